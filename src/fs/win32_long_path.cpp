#include "win32_long_path.h"

#include <QDir>
#include <QFileInfo>

namespace virellock::fs {

std::wstring longPath(const QString& path)
{
    const QString native =
        QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native.toStdWString();
    // For example, a share path \\server\share\f becomes \\?\UNC\server\share\f, and C:/a/../b
    // becomes \\?\C:\b.
    if (native.startsWith(QLatin1String("\\\\")))
        return (QLatin1String("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    return (QLatin1String("\\\\?\\") + native).toStdWString();
}

QString fromLongPath(QStringView path)
{
    if (path.startsWith(QLatin1String("\\\\?\\UNC\\")))
        return QDir::fromNativeSeparators(QLatin1String("\\\\") + path.mid(8).toString());
    if (path.startsWith(QLatin1String("\\\\?\\")))
        return QDir::fromNativeSeparators(path.mid(4).toString());
    return QDir::fromNativeSeparators(path.toString());
}

} // namespace virellock::fs
