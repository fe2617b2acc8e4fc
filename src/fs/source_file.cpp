#include "source_file.h"

#include "owned_handle.h"
#include "system_file_identity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utility>

#ifdef Q_OS_WIN
#include "win32_long_path.h"
#include "win32_retry.h"

#include <fcntl.h>
#include <io.h>
#include <string>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace virellock::fs {

namespace {

const QString kNotRegular = QStringLiteral("not a regular file");

SourceOpening failed(QString why, FailureCause cause = {})
{
    return {false, std::move(why), cause};
}

SourceOpening notRegular()
{
    return failed(kNotRegular, FailureReason::NotRegularFile);
}

// A found file that is no longer there as the walk found it.
SourceOpening notFound(const QString& why)
{
    return failed(QStringLiteral("the file is not as the folder walk found it (%1)").arg(why),
                  FailureReason::FileChanged);
}

// Hands an open descriptor to file, which closes it from then on.
SourceOpening adopt(QFile& file, int descriptor, QIODevice::OpenMode extra)
{
    if (file.open(descriptor, QIODevice::ReadOnly | extra, QFileDevice::AutoCloseHandle))
        return {true, {}, {}};
        // A failed open leaves the descriptor to its caller.
#ifdef Q_OS_WIN
    ::_close(descriptor);
#else
    ::close(descriptor);
#endif
    return failed(file.errorString());
}

#ifdef Q_OS_WIN

// Hands the handle to file through a C runtime descriptor, which owns it from then on.
SourceOpening adoptHandle(QFile& file, OwnedHandle& handle, QIODevice::OpenMode extra)
{
    const int descriptor =
        ::_open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
    if (descriptor < 0)
        return failed(qt_error_string(int(GetLastError())));
    handle.release();
    return adopt(file, descriptor, extra);
}

SourceOpening openOnSystem(QFile& file, QIODevice::OpenMode extra)
{
    const std::wstring path = longPath(file.fileName());
    // The sharing Qt's own open() asks for. A folder cannot be opened this way at all. A
    // program that holds the file for a moment is waited for.
    OwnedHandle handle;
    const DWORD error = retryWhileHeld([&] {
        handle.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (handle.isValid())
            return DWORD(ERROR_SUCCESS);
        const DWORD code = GetLastError();
        // A folder answers access denied, for good.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                   ? DWORD(ERROR_DIRECTORY)
                   : code;
    });
    if (error == ERROR_DIRECTORY)
        return notRegular();
    if (!handle.isValid())
        return failed(qt_error_string(int(error)), reasonOfWin32Error(error));
    // Pipes, consoles and other character devices are not disk files.
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle.get()) != FILE_TYPE_DISK)
        return notRegular();
    if (!GetFileInformationByHandle(handle.get(), &information))
        return failed(qt_error_string(int(GetLastError())));
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return notRegular();
    return adoptHandle(file, handle, extra);
}

SourceOpening openFoundOnSystem(QFile& file, const FoundFile& found, QIODevice::OpenMode extra)
{
    const std::wstring path = longPath(found.path());
    // The reparse point itself, where one took the file's name: never what it leads to.
    OwnedHandle handle;
    const DWORD error = retryWhileHeld([&] {
        handle.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        return handle.isValid() ? DWORD(ERROR_SUCCESS) : GetLastError();
    });
    if (!handle.isValid()) {
        // A folder answers access denied.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        const bool folderThere =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || folderThere)
            return notFound(qt_error_string(int(error)));
        return failed(qt_error_string(int(error)), reasonOfWin32Error(error));
    }
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(handle.get(), &information))
        return notFound(QStringLiteral("not the file the folder walk found"));
    if ((information.dwFileAttributes &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0 ||
        identityOf(information) != found.identity)
        return notFound(QStringLiteral("not the file the folder walk found"));
    return adoptHandle(file, handle, extra);
}

#else

SourceOpening openFailed(int error)
{
    return failed(qt_error_string(error), error == EACCES || error == EPERM
                                              ? FailureReason::AccessDenied
                                              : FailureReason::None);
}

// Hands descriptor, opened without waiting, to file when it is a regular file (and, with
// expected, that very file): reads of a regular file wait for the disk, as everyone expects.
SourceOpening adoptRegular(QFile& file, OwnedHandle descriptor, QIODevice::OpenMode extra,
                           const FileIdentity* expected = nullptr)
{
    struct stat status;
    if (::fstat(descriptor.get(), &status) != 0)
        return failed(qt_error_string(errno));
    if (expected && identityOf(status) != *expected)
        return notFound(QStringLiteral("not the file the folder walk found"));
    if (!S_ISREG(status.st_mode))
        return notRegular();
    const int flags = ::fcntl(descriptor.get(), F_GETFL);
    if (flags < 0 || ::fcntl(descriptor.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failed(qt_error_string(errno));
    return adopt(file, descriptor.release(), extra);
}

SourceOpening openOnSystem(QFile& file, QIODevice::OpenMode extra)
{
    // Without waiting: opening a FIFO for reading would otherwise wait for a writer. No
    // terminal becomes the program's controlling one by being named.
    OwnedHandle descriptor(::open(QFile::encodeName(file.fileName()).constData(),
                                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!descriptor.isValid())
        return openFailed(errno);
    return adoptRegular(file, std::move(descriptor), extra);
}

// One step down from parent: a subfolder, or the file at the end. O_NOFOLLOW: a link at the name
// is not followed (ELOOP, or ENOTDIR where a folder is asked for). Subfolders need only be
// searched (O_PATH, where there is one); the file is opened for reading without waiting.
int openStep(int parent, const QString& name, bool folder)
{
    const QByteArray bytes = QFile::encodeName(name);
#ifdef O_PATH
    constexpr int kFolderAccess = O_PATH;
#else
    constexpr int kFolderAccess = O_RDONLY;
#endif
    const int flags = folder ? kFolderAccess | O_DIRECTORY : O_RDONLY | O_NONBLOCK | O_NOCTTY;
    return ::openat(parent, bytes.constData(), flags | O_NOFOLLOW | O_CLOEXEC);
}

SourceOpening openFoundOnSystem(QFile& file, const FoundFile& found, QIODevice::OpenMode extra)
{
    if (found.beneath.isEmpty())
        return notFound(QStringLiteral("no name beneath the folder"));
    // The folder named is followed, as when it was walked.
    OwnedHandle folder(
        ::open(QFile::encodeName(found.top).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (qsizetype i = 0; folder.isValid() && i + 1 < found.beneath.size(); ++i)
        folder.reset(openStep(folder.get(), found.beneath.at(i), true));
    OwnedHandle descriptor(
        folder.isValid() ? openStep(folder.get(), found.beneath.constLast(), false) : -1);
    if (!descriptor.isValid()) {
        // A link or something other than a folder where the walk went through one, or a name
        // gone: the tree changed since the walk.
        if (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)
            return notFound(qt_error_string(errno));
        return openFailed(errno);
    }
    return adoptRegular(file, std::move(descriptor), extra, &found.identity);
}

#endif

} // namespace

SourceOpening openSourceFile(QFile& file, QIODevice::OpenMode extra)
{
    Q_ASSERT(!file.isOpen() && !file.fileName().isEmpty());
    if (file.isOpen() || file.fileName().isEmpty())
        return failed(QStringLiteral("no file name, or the file is open already"));
    return openOnSystem(file, extra);
}

SourceOpening openFoundFile(QFile& file, const FoundFile& found, QIODevice::OpenMode extra)
{
    Q_ASSERT(!file.isOpen());
    if (file.isOpen())
        return failed(QStringLiteral("the file is open already"));
    return openFoundOnSystem(file, found, extra);
}

SourceOpening openSourceFile(QFile& file, const FoundFile* found, QIODevice::OpenMode extra)
{
    return found ? openFoundFile(file, *found, extra) : openSourceFile(file, extra);
}

} // namespace virellock::fs
