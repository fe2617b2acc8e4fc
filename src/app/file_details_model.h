#pragma once

#include <QIdentityProxyModel>

namespace virellock::app {

// The file dialog's columns of details in the program's language. Qt's file model writes sizes
// and dates in the system's locale ("0 bytes", "13 Dec 2026") and names a folder's type with a
// text its Chinese translation lacks ("Folder"); this shows them as the default locale (Chinese)
// writes them, and leaves the rest (names, file types, icons, sorting) to the file model.
class FileDetailsModel final : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

} // namespace virellock::app
