// The rewrite on Linux and other POSIX systems. The temporary file has no name where the system
// can make one so (O_TMPFILE): a killed process then leaves nothing behind. Everything is done
// through a descriptor of the folder, so a folder renamed or replaced meanwhile cannot send the
// new content elsewhere.

#include "atomic_file_writer.h"
#include "descriptor_device.h"
#include "file_access_posix.h"
#include "folder_room.h"
#include "leftover_files.h"
#include "owned_handle.h"
#include "system_file_identity.h"
#include "system_rewrite.h"
#include "temporary_name.h"

#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#ifdef Q_OS_LINUX
#include "inode_flags_linux.h"

#include <linux/magic.h>
#include <sys/vfs.h>
#endif

namespace virellock::fs {

namespace {

// How many symbolic links a path may pass through, as the system allows.
constexpr int kMaxLinkHops = 40;
// What the person can do about a failed system call.
FailureReason reasonOf(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return FailureReason::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return FailureReason::NoSpace;
    case EFBIG:
        return FailureReason::FileTooLarge;
    case EBUSY:
    case ETXTBSY:
        return FailureReason::FileInUse;
    case EIO:
        return FailureReason::DiskError;
    default:
        return FailureReason::None;
    }
}

// The path names this file only while it stays the same: the same file, size and modification
// time, and the same change time, which any change of owner, permissions or attributes moves.
struct FileSnapshot
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileSnapshot of(const struct stat& status)
    {
        return {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    }
    bool operator==(const FileSnapshot& other) const
    {
        const auto same = [](timespec a, timespec b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        return device == other.device && inode == other.inode && size == other.size &&
               same(modified, other.modified) && same(changed, other.changed);
    }
};

// A file by its folder and its name in it.
struct Place
{
    QByteArray folder;
    QByteArray name;
};

Place split(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return {QByteArrayLiteral("."), path};
    return {slash == 0 ? QByteArrayLiteral("/") : path.left(slash), path.mid(slash + 1)};
}

// Where the rewrite lands: the file the path leads to once its symbolic links are followed,
// which need not exist. Nothing, with errno in error, when a link loops or cannot be read, or
// the path names a folder.
std::optional<Place> placeOf(QByteArray path, int* error)
{
    for (int hops = 0; hops <= kMaxLinkHops; ++hops) {
        const Place place = split(path);
        if (place.name.isEmpty() || place.name == "." || place.name == "..") {
            *error = EISDIR;
            return std::nullopt;
        }
        struct stat status;
        if (::lstat(path.constData(), &status) != 0) {
            if (errno == ENOENT)
                return place;
            *error = errno;
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode))
            return place;
        QByteArray target(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), target.size());
        if (length < 0 || length >= target.size()) {
            *error = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        target.truncate(length);
        path = target.startsWith('/') ? target : place.folder + '/' + target;
    }
    *error = ELOOP;
    return std::nullopt;
}

FolderRoom roomOfFolder(int folder)
{
    FolderRoom room;
    struct statvfs space;
    if (::fstatvfs(folder, &space) == 0)
        room.freeBytes = qint64(space.f_bavail) * qint64(space.f_frsize);
#ifdef Q_OS_LINUX
    struct statfs system;
    if (::fstatfs(folder, &system) == 0 && system.f_type == MSDOS_SUPER_MAGIC)
        room.largestFile = kFatLargestFile;
#endif
    return room;
}

#ifdef Q_OS_LINUX
// The file systems on a local disk that free a large file's blocks slowly.
bool isLocalDiskFileSystem(decltype(statfs::f_type) type)
{
    switch (type) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
        return true;
    default:
        return false;
    }
}

// Replacing a file frees the blocks of its old content within the rename, when nothing else
// holds it: tens of milliseconds for a few hundred MiB, which the person would wait for. A
// descriptor held on the old content across the rename leaves that work to its close, done on
// a worker afterwards. Only on the local file systems where freeing costs that much: a network
// file system may treat a replaced file that is still open in ways of its own. -1 when not
// held; the rename then frees it itself.
int holdReplacedContent(int folder, const QByteArray& name)
{
    const int descriptor =
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor == -1)
        return -1;
    struct statfs system;
    if (::fstatfs(descriptor, &system) == 0 && isLocalDiskFileSystem(system.f_type))
        return descriptor;
    ::close(descriptor);
    return -1;
}

void releaseInBackground(int descriptor)
{
    if (descriptor != -1)
        QThreadPool::globalInstance()->start([descriptor] { ::close(descriptor); });
}
#endif

class PosixRewrite final : public detail::SystemRewrite
{
public:
    bool findTarget() override;
    bool takeOriginal(const QFileDevice* readFrom) override;
    QString folderPath() const override { return QFile::decodeName(place.folder); }
    FolderRoom systemRoom() const override;
    bool makeTemporary(qint64 maxSize) override;
    bool openDevice() override
    {
        return temporaryDevice.openDescriptor(temporary.get(), QIODevice::ReadWrite);
    }
    QIODevice& device() override { return temporaryDevice; }
    std::optional<FailureCause> deviceFailure() const override
    {
        if (temporaryDevice.lastError() == 0)
            return std::nullopt;
        return reasonOf(temporaryDevice.lastError());
    }
    bool readAt(qint64 offset, char* data, qint64 size) const override;
    void startWriteBack(qint64 offset, qint64 size) override;
    qint64 systemSize() const override;
    bool syncData() override;
    bool syncTemporary() override;
    bool stillTheFile() const override;
    bool replace() override;
    void finishReplaced() override;
    void discard() override;

private:
    Place place;
    // The full path of the file that is rewritten, links followed.
    QString targetPath;
    OwnedHandle folder;
    // Nothing when there was no file yet: the new one is then made as any new file is.
    std::optional<FileSnapshot> original;
    std::optional<FileAccess> access;
    // Linux: the original's inode flags, 0 where it has none or they cannot be read.
    unsigned originalFlags = 0;
    OwnedHandle temporary;
    // The temporary file's name in the folder; empty while it has none.
    QByteArray temporaryName;
    std::optional<LeftoverRecord> record;
    DescriptorDevice temporaryDevice;
    // Attributes that guard nothing and could not be carried over, for the log.
    QStringList leftOut;

    // What failed, told with errno as the system call left it.
    bool failSystem(const QString& what)
    {
        const int code = errno;
        return fail(reasonOf(code), detail::systemError(what, code));
    }

    // Whether the temporary file's name still leads to it.
    bool temporaryNamed() const
    {
        struct stat named, own;
        return !temporaryName.isEmpty() && temporary.isValid() &&
               ::fstatat(folder.get(), temporaryName.constData(), &named, AT_SYMLINK_NOFOLLOW) ==
                   0 &&
               ::fstat(temporary.get(), &own) == 0 && named.st_dev == own.st_dev &&
               named.st_ino == own.st_ino;
    }

    bool giveAccess();
    // The original's inode flags on the temporary file, those that go on before its content is
    // written or after (inode_flags_linux.h), noting those that would not go on.
    void carryFlags(bool written);
    bool makeTemporaryFile(qint64 maxSize);
    bool nameTemporary();
    bool moveIntoPlace();
};

// Removes the temporary file: only while its name still leads to it, so that a file another
// program put in its place stays.
void PosixRewrite::discard()
{
    temporaryDevice.close();
    if (temporaryNamed())
        ::unlinkat(folder.get(), temporaryName.constData(), 0);
    temporaryName.clear();
    temporary.reset();
    record.reset();
}

// Notes what the path names now: the file to keep, or none.
bool PosixRewrite::takeOriginal(const QFileDevice* readFrom)
{
    const char* name = place.name.constData();
    struct stat status;
    if (::fstatat(folder.get(), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return failSystem(QStringLiteral("the file cannot be found"));
        if (readFrom)
            return fail(FailureReason::FileChanged,
                        QStringLiteral("the file that was read is gone"));
        return true;
    }
    if (S_ISLNK(status.st_mode))
        return fail(FailureReason::FileChanged,
                    QStringLiteral("a symbolic link took the file's place"));
    if (!S_ISREG(status.st_mode))
        return fail(FailureReason::NotRegularFile, QStringLiteral("not a regular file"));
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return fail(FailureReason::ReadOnly, QStringLiteral("the file is read-only"));

    // Opened to read what it has; a file this process may write but not read is reached by
    // a descriptor that reads nothing.
    OwnedHandle opened(
        ::openat(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
#ifdef O_PATH
    if (!opened.isValid() && errno == EACCES)
        opened.reset(::openat(folder.get(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
#endif
    struct stat now;
    if (!opened.isValid() || ::fstat(opened.get(), &now) != 0)
        return failSystem(QStringLiteral("the file cannot be opened"));
    if (now.st_dev != status.st_dev || now.st_ino != status.st_ino)
        return fail(FailureReason::FileChanged,
                    QStringLiteral("another file took the file's name"));
    if (readFrom) {
        struct stat read;
        if (readFrom->handle() < 0 || ::fstat(readFrom->handle(), &read) != 0 ||
            read.st_dev != now.st_dev || read.st_ino != now.st_ino)
            return fail(FailureReason::FileChanged,
                        QStringLiteral("the path no longer names the file that was read"));
    }
#ifdef Q_OS_LINUX
    const std::optional<unsigned> flags = inodeFlagsOf(opened.get());
    if (flags && forbidsRewriting(*flags))
        return fail(FailureReason::ReadOnly,
                    QStringLiteral("the file is immutable or append-only (chattr +i, +a)"));
    originalFlags = flags.value_or(0);
#endif
    if (::faccessat(folder.get(), name, W_OK, AT_EACCESS) != 0)
        return failSystem(QStringLiteral("the file may not be written"));
    QString why;
    access = readFileAccess(opened.get(), &why, &leftOut);
    if (!access)
        return fail(FailureReason::PermissionsNotKept, why);
    original = FileSnapshot::of(now);
    return true;
}

bool PosixRewrite::makeTemporaryFile(qint64 maxSize)
{
    // A file that replaces another gets that one's access before anything is written to it; a
    // new one is made as any new file is, under the umask and the folder's default access list.
    const mode_t mode = original ? 0600 : 0666;
#ifdef O_TMPFILE
    if (detail::unnamedTemporaryFilesAllowed()) {
        temporary.reset(::openat(folder.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (temporary.isValid())
            return true;
        // Refused where the file system has no unnamed files; a named one says why it fails,
        // if it does too.
    }
#endif
    for (int attempt = 0; attempt < detail::kTemporaryNameAttempts; ++attempt) {
        const QString temporaryPath = temporaryPathFor(targetPath);
        const QByteArray name = QFile::encodeName(QFileInfo(temporaryPath).fileName());
        temporary.reset(::openat(folder.get(), name.constData(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!temporary.isValid() && errno == EEXIST)
            continue;
        if (!temporary.isValid())
            break;
        temporaryName = name;
        record = LeftoverRecord::create(targetPath, temporaryPath, temporary.get(), maxSize);
        return true;
    }
    return failSystem(QStringLiteral("the temporary file cannot be made"));
}

bool PosixRewrite::giveAccess()
{
    if (!access)
        return true;
    const GivenAccess given = giveFileAccess(temporary.get(), *access);
    if (!given.refusal.isEmpty())
        return fail(FailureReason::PermissionsNotKept, given.refusal);
    for (const QString& attribute : given.leftOut) {
        if (!leftOut.contains(attribute))
            leftOut.append(attribute);
    }
    return true;
}

bool PosixRewrite::stillTheFile() const
{
    struct stat now;
    if (::fstatat(folder.get(), place.name.constData(), &now, AT_SYMLINK_NOFOLLOW) != 0)
        return !original && errno == ENOENT;
    return original && FileSnapshot::of(now) == *original;
}

// Gives the unnamed temporary file a name beside the file, for the rename: a link cannot
// replace a file. The name is recorded before it exists, so that a kill between this and the
// rename leaves nothing the next start does not remove: the new content may be plain text.
bool PosixRewrite::nameTemporary()
{
    const QByteArray source =
        QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(temporary.get());
    struct stat status;
    if (::fstat(temporary.get(), &status) != 0)
        return failSystem(QStringLiteral("the temporary file cannot be looked at"));
    const FileIdentity identity = identityOf(status);
    for (int attempt = 0; attempt < detail::kTemporaryNameAttempts; ++attempt) {
        const QString temporaryPath = temporaryPathFor(targetPath);
        const QByteArray name = QFile::encodeName(QFileInfo(temporaryPath).fileName());
        record = LeftoverRecord::createBeforeNaming(targetPath, temporaryPath, identity,
                                                    qint64(status.st_size));
        if (::linkat(AT_FDCWD, source.constData(), folder.get(), name.constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            temporaryName = name;
            return true;
        }
        const int error = errno;
        record.reset();
        errno = error;
        if (errno != EEXIST)
            break;
    }
    return failSystem(QStringLiteral("the temporary file cannot be named"));
}

bool PosixRewrite::moveIntoPlace()
{
    const char* name = place.name.constData();
    const auto renameFailed = [this](int error) {
        return fail(error == EEXIST ? FailureCause(FailureReason::FileChanged) : reasonOf(error),
                    detail::systemError(
                        QStringLiteral("the temporary file cannot replace the file"), error));
    };
    if (temporaryName.isEmpty()) {
#ifdef O_TMPFILE
        // A new file: a link to the name is made only while no other file has it.
        if (!original) {
            const QByteArray source =
                QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(temporary.get());
            if (::linkat(AT_FDCWD, source.constData(), folder.get(), name, AT_SYMLINK_FOLLOW) != 0)
                return renameFailed(errno);
            return true;
        }
#endif
        if (!nameTemporary())
            return false;
    }
#ifdef RENAME_NOREPLACE
    if (!original) {
        if (::renameat2(folder.get(), temporaryName.constData(), folder.get(), name,
                        RENAME_NOREPLACE) == 0)
            return true;
        // A file system that cannot promise it: the name was free a moment ago.
        if (errno != EINVAL && errno != ENOSYS)
            return renameFailed(errno);
    }
#endif
    if (::renameat(folder.get(), temporaryName.constData(), folder.get(), name) != 0)
        return renameFailed(errno);
    return true;
}

bool PosixRewrite::findTarget()
{
    leftOut.clear();
    original.reset();
    access.reset();
    int error = 0;
    const std::optional<Place> found = placeOf(QFile::encodeName(path), &error);
    if (!found) {
        errno = error;
        return failSystem(QStringLiteral("the path cannot be followed"));
    }
    place = *found;
    targetPath = QFileInfo(QFile::decodeName(place.folder + '/' + place.name)).absoluteFilePath();
    folder.reset(::open(place.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
    // A folder this process may write but not list; only its sync after the rename is lost.
    if (!folder.isValid() && errno == EACCES)
        folder.reset(::open(place.folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
#endif
    if (!folder.isValid())
        return failSystem(QStringLiteral("the folder cannot be opened"));
    return true;
}

FolderRoom PosixRewrite::systemRoom() const
{
    return roomOfFolder(folder.get());
}

bool PosixRewrite::makeTemporary(qint64 maxSize)
{
    if (!makeTemporaryFile(maxSize) || !giveAccess())
        return false;
    carryFlags(false);
    return true;
}

void PosixRewrite::carryFlags([[maybe_unused]] bool written)
{
#ifdef Q_OS_LINUX
    if (!original)
        return;
    const FlagsStage stage = written ? FlagsStage::AfterWriting : FlagsStage::BeforeWriting;
    for (const QString& flag : carryInodeFlags(temporary.get(), originalFlags, stage)) {
        if (!flagsNotKept.contains(flag))
            flagsNotKept.append(flag);
    }
#endif
}

bool PosixRewrite::readAt(qint64 offset, char* data, qint64 size) const
{
    const int descriptor = temporary.get();
    if (descriptor < 0)
        return false;
    // pread() leaves the descriptor's position alone.
    while (size > 0) {
        const ssize_t read = ::pread(descriptor, data, std::size_t(size), off_t(offset));
        if (read < 0 && errno == EINTR)
            continue;
        if (read <= 0)
            return false;
        offset += read;
        data += read;
        size -= read;
    }
    return true;
}

void PosixRewrite::startWriteBack([[maybe_unused]] qint64 offset, [[maybe_unused]] qint64 size)
{
#ifdef Q_OS_LINUX
    // Starts the write-out of these pages and does not wait for it. No data is lost when it
    // is refused: the sync at commit() writes whatever is still dirty.
    if (temporary.isValid())
        ::sync_file_range(temporary.get(), off_t(offset), off_t(size), SYNC_FILE_RANGE_WRITE);
#endif
}

qint64 PosixRewrite::systemSize() const
{
    struct stat status;
    if (!temporary.isValid() || ::fstat(temporary.get(), &status) != 0)
        return -1;
    return qint64(status.st_size);
}

bool PosixRewrite::syncTemporary()
{
    // Writing clears setuid, setgid and file capabilities: they go back on.
    if (!giveAccess())
        return false;
    carryFlags(true);
    // The data, and what reading it back needs, on the disk before the rename makes it the
    // file. The rename itself comes after it in the file system's journal, and with it the
    // owner and access given before.
    return syncData();
}

bool PosixRewrite::syncData()
{
    if (::fdatasync(temporary.get()) != 0) {
        const int error = errno;
        const FailureReason reason = reasonOf(error);
        return fail(reason == FailureReason::None ? FailureReason::DiskError : reason,
                    detail::systemError(
                        QStringLiteral("the temporary file cannot be synced to the disk"), error));
    }
    return true;
}

bool PosixRewrite::replace()
{
#ifdef Q_OS_LINUX
    const int replaced = original ? holdReplacedContent(folder.get(), place.name) : -1;
    const bool moved = moveIntoPlace();
    releaseInBackground(replaced);
    return moved;
#else
    return moveIntoPlace();
#endif
}

void PosixRewrite::finishReplaced()
{
    // The temporary file is the file now: nothing of it is left to remove.
    temporaryName.clear();
    discard();
    // The rename is lasting only once the folder is on the disk. Too late to undo: the caller
    // is told beside its success.
    if (::fsync(folder.get()) != 0) {
        const int error = errno;
        warning = detail::systemError(
            QStringLiteral("the folder could not be synced to the disk after the rename"), error);
    }
    for (const QString& attribute : std::as_const(leftOut))
        qCWarning(detail::lcRewrite).noquote() << targetPath << "rewritten without" << attribute;
}

} // namespace

namespace detail {

std::unique_ptr<SystemRewrite> makeSystemRewrite()
{
    return std::make_unique<PosixRewrite>();
}

} // namespace detail

} // namespace virellock::fs
