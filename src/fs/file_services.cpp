#include "file_services.h"

#include <QFile>

#ifdef Q_OS_WIN
#include "owned_handle.h"
#include "win32_long_path.h"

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
    // No access asked: a file another program holds without sharing still answers.
    const OwnedHandle file(CreateFileW(
        longPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    Status status;
    if (!file.isValid() || !GetFileInformationByHandle(file.get(), &status))
        return std::nullopt;
    return status;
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
