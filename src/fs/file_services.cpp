#include "file_services.h"

#include <QFile>

#ifdef Q_OS_WIN
#include "win32_file_checks.h"

#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace virellock::fs {

namespace {

#ifdef Q_OS_WIN
using Status = BY_HANDLE_FILE_INFORMATION;

std::optional<Status> statusOf(const QString& path)
{
    return fileInformation(path);
}
#else
using Status = struct stat;

std::optional<Status> statusOf(const QString& path)
{
    Status status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}
#endif

} // namespace

int hardLinkCount(const QString& path)
{
    const std::optional<Status> status = statusOf(path);
    if (!status)
        return 0;
#ifdef Q_OS_WIN
    return int(status->nNumberOfLinks);
#else
    return int(status->st_nlink);
#endif
}

std::optional<FileSystemIdentity> fileIdentity(const QString& path)
{
    const std::optional<Status> status = statusOf(path);
    if (!status)
        return std::nullopt;
#ifdef Q_OS_WIN
    return FileSystemIdentity{status->dwVolumeSerialNumber,
                              (quint64(status->nFileIndexHigh) << 32) | status->nFileIndexLow};
#else
    return FileSystemIdentity{quint64(status->st_dev), quint64(status->st_ino)};
#endif
}

} // namespace virellock::fs
