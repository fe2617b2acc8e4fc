/*
 * Answers questions about what a path names, each by one fresh look at the system: how many names
 * the file has, its identity through a symbolic link or of the link itself, and why a path names
 * nothing. Status is the platform's record, which statusOf fills by following a link and
 * identityOf turns into a FileIdentity. Each call looks anew, so two calls on one path may see two
 * different files if it is replaced between them.
 */
#include "file_services.h"

#include "system_file_identity.h"

#include <QFile>

#ifdef Q_OS_WIN
#include "owned_handle.h"
#include "win32_file_checks.h"
#include "win32_long_path.h"

#include <windows.h>
#else
#include <cerrno>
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
    // stat follows a symbolic link, so this is the record of the file it leads to; encodeName
    // gives the path in the system's 8-bit encoding.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}
#endif

} // namespace

int hardLinkCount(const QString& path)
{
    const std::optional<Status> status = statusOf(path);
    // A failed look gives 0.
    if (!status)
        return 0;
#ifdef Q_OS_WIN
    return int(status->nNumberOfLinks);
#else
    return int(status->st_nlink);
#endif
}

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    const std::optional<Status> status = statusOf(path);
    if (!status)
        return std::nullopt;
    return identityOf(*status);
}

std::optional<FileIdentity> identityAt(const QString& path)
{
#ifdef Q_OS_WIN
    // Only its attributes are asked for, with full sharing: no holder stands in the way.
    const OwnedHandle entry(
        CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    // The short circuit keeps GetFileInformationByHandle from being called with a handle that
    // failed to open.
    if (!entry.isValid() || !GetFileInformationByHandle(entry.get(), &information))
        return std::nullopt;
    return identityOf(information);
#else
    struct stat status;
    // lstat does not follow a link, so a link gives its own device and inode.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
#endif
}

std::optional<QString> whyNothingAt(const QString& path)
{
#ifdef Q_OS_WIN
    // Any attributes at all mean something is there; only a failure says why not.
    if (GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    // The error is taken straight after the failing call, before another call could replace it.
    return qt_error_string(int(GetLastError()));
#else
    struct stat status;
    // lstat succeeds on a dangling link, so that counts as something.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0)
        return std::nullopt;
    return qt_error_string(errno);
#endif
}

} // namespace virellock::fs
