#include "file_details_model.h"

#include <QFileSystemModel>
#include <QLocale>

namespace virellock::app {

namespace {

// QFileSystemModel's columns.
enum Column
{
    Name,
    Size,
    Type,
    Modified,
};

} // namespace

QVariant FileDetailsModel::data(const QModelIndex& index, int role) const
{
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!files || role != Qt::DisplayRole || !index.isValid())
        return QIdentityProxyModel::data(index, role);
    const QModelIndex file = mapToSource(index);
    const QLocale locale; // the default: the program's language
    switch (index.column()) {
    case Size:
        if (!files->isDir(file))
            return locale.formattedDataSize(files->size(file));
        break;
    case Type:
        // A drive's type, like a file's (its MIME type's comment), is already in the language.
        if (files->isDir(file) && !files->fileInfo(file).isRoot())
            return QStringLiteral("文件夹");
        break;
    case Modified:
        return locale.toString(files->lastModified(file), QLocale::ShortFormat);
    default:
        break;
    }
    return QIdentityProxyModel::data(index, role);
}

} // namespace virellock::app
