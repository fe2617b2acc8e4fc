#include "leftover_removal.h"
#include "owned_handle.h"
#include "system_file_identity.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace virellock::fs {

namespace {

// The file the record names and one this user may remove: the user's own regular file with no
// other name (another name would be a file someone still uses), and no bigger than the
// rewrite could have made it. Inode numbers are reused, so the identity alone proves nothing.
bool isRecordedFile(const struct stat& status, const LeftoverFields& record)
{
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           identityOf(status) == record.identity && status.st_size <= record.maxSize;
}

bool fillWithZeros(int descriptor, qint64 size)
{
    static const QByteArray zeros(1 << 20, '\0');
    for (qint64 offset = 0; offset < size;) {
        const auto piece = std::size_t(std::min<qint64>(size - offset, zeros.size()));
        const ssize_t written = ::pwrite(descriptor, zeros.constData(), piece, off_t(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        offset += written;
    }
    return ::fsync(descriptor) == 0;
}

} // namespace

std::optional<FileIdentity> identityOfOpenFile(qintptr nativeHandle, const QString& path)
{
    struct stat open, named;
    if (::fstat(int(nativeHandle), &open) != 0 ||
        ::lstat(QFile::encodeName(path).constData(), &named) != 0 ||
        identityOf(open) != identityOf(named))
        return std::nullopt;
    return identityOf(open);
}

std::optional<FileIdentity> identityOfFile(const QString& path)
{
    struct stat status;
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return identityOf(status);
}

bool processIsRunning(qint64 processId)
{
    return processId > 0 && (::kill(pid_t(processId), 0) == 0 || errno == EPERM);
}

#ifdef Q_OS_LINUX
namespace {

QByteArray firstLineOf(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readLine().trimmed();
}

// When the process started, in clock ticks after the boot (the 22nd field of its stat): a
// process id used again is used by a process that started later. Nothing when there is no
// such process; errno says why.
std::optional<QByteArray> startTimeOf(qint64 processId)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(processId));
    if (!stat.open(QIODevice::ReadOnly)) {
        errno = stat.error() == QFileDevice::OpenError && !stat.exists() ? ENOENT : EACCES;
        return std::nullopt;
    }
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid ...": the name may hold anything, the fields follow its last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 20) {
        errno = EINVAL;
        return std::nullopt;
    }
    return fields.at(19);
}

// "linux HOST BOOT NAMESPACE START", each part without blanks.
QList<QByteArray> instanceParts(const QByteArray& instance)
{
    const QList<QByteArray> parts = instance.split(' ');
    if (parts.size() != 5 || parts.first() != "linux")
        return {};
    return parts;
}

QByteArray readProcessInstance()
{
    QByteArray host = QSysInfo::machineHostName().toUtf8().toPercentEncoding();
    const QByteArray boot = firstLineOf("/proc/sys/kernel/random/boot_id");
    const QByteArray space = QFile::symLinkTarget(QStringLiteral("/proc/self/ns/pid")).toUtf8();
    const std::optional<QByteArray> start = startTimeOf(QCoreApplication::applicationPid());
    if (host.isEmpty())
        host = "-";
    if (boot.isEmpty() || space.isEmpty() || space.contains(' ') || !start)
        return {};
    return "linux " + host + ' ' + boot + ' ' + space + ' ' + *start;
}

} // namespace

QByteArray currentProcessInstance()
{
    // Read once: the clean-up at start asks for it with every record it judges.
    static const QByteArray instance = readProcessInstance();
    return instance;
}

bool processMayBeRunning(qint64 processId, const QByteArray& instance)
{
    const QList<QByteArray> theirs = instanceParts(instance);
    const QList<QByteArray> ours = instanceParts(currentProcessInstance());
    if (theirs.isEmpty() || ours.isEmpty())
        return processIsRunning(processId);
    // Another machine that shares the home folder: its processes cannot be seen from here.
    if (theirs.at(1) != ours.at(1))
        return true;
    // This machine, before it was last started.
    if (theirs.at(2) != ours.at(2))
        return false;
    // Another PID namespace (a container that shares the home folder): its ids mean nothing
    // here.
    if (theirs.at(3) != ours.at(3))
        return true;
    const std::optional<QByteArray> start = startTimeOf(processId);
    if (!start)
        return errno == ENOENT ? false : processIsRunning(processId);
    return *start == theirs.at(4);
}
#else
QByteArray currentProcessInstance()
{
    return {};
}

bool processMayBeRunning(qint64 processId, const QByteArray&)
{
    return processIsRunning(processId);
}
#endif

Removal wipeAndRemove(const LeftoverFields& record)
{
    // Everything through the folder as it was opened, by the file's name in it, never
    // following a link at that name: a folder renamed or a name replaced meanwhile can only
    // make the checks below fail.
    const QFileInfo temporary(record.temporaryPath);
    const OwnedHandle folder(::open(QFile::encodeName(temporary.absolutePath()).constData(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        return errno == ENOTDIR ? Removal::NotOurs : Removal::Retry;
    const QByteArray name = QFile::encodeName(temporary.fileName());
    struct stat named;
    if (::fstatat(folder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? Removal::Gone : Removal::Retry;
    // Checked before opening, as opening a device or a FIFO can have effects of its own.
    if (!isRecordedFile(named, record))
        return Removal::NotOurs;
    const OwnedHandle file(::openat(folder.get(), name.constData(),
                                    O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid())
        return errno == ENOENT ? Removal::Gone : errno == ELOOP ? Removal::NotOurs : Removal::Retry;
    struct stat opened;
    if (::fstat(file.get(), &opened) != 0)
        return Removal::Retry;
    if (!isRecordedFile(opened, record))
        return Removal::NotOurs;
    if (!fillWithZeros(file.get(), opened.st_size))
        return Removal::Retry;
    // The name must still lead to the file just overwritten, or it is another's now.
    if (::fstatat(folder.get(), name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        identityOf(named) != identityOf(opened))
        return Removal::NotOurs;
    if (::unlinkat(folder.get(), name.constData(), 0) != 0)
        return Removal::Retry;
    ::fsync(folder.get());
    return Removal::Removed;
}

} // namespace virellock::fs
