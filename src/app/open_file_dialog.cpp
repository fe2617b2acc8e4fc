/*
 * Gives one open-file dialog its control name and fixed options, with the caller's title.
 */
#include "open_file_dialog.h"

namespace virellock::app {

OpenFileDialog::OpenFileDialog(const QString& objectName, const QString& title, QObject* parent)
    : QObject(parent), m_options{title, QStringLiteral("所有文件"), true}
{
    setObjectName(objectName);
}

} // namespace virellock::app
