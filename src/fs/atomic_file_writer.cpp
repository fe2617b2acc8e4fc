/*
 * Carries out the rewrite steps common to every system and hands each system call to a
 * detail::SystemRewrite made by makeSystemRewrite(). open() clears the last error and checks the
 * target, the original and the folder's room, in that order. Only then does it make and open the
 * temporary file. commit() checks the size, syncs, runs the test hook, checks the path, replaces
 * and finishes. Failures are stored in the rewrite's error and cause fields, which errorString()
 * and failureCause() prefer over the device's own report. cancel() runs at each open() and in the
 * destructor, so a temporary file from an earlier attempt is discarded.
 */
#include "atomic_file_writer.h"

#include "system_rewrite.h"

#include <QFileInfo>

#include <atomic>

namespace virellock::fs {

namespace detail {

Q_LOGGING_CATEGORY(lcRewrite, "virellock.rewrite")

QString systemError(const QString& what, int error)
{
    // Appends the system's text for the error code in parentheses after what.
    return what + QStringLiteral(" (") + qt_error_string(error) + u')';
}

namespace {
// Atomic, so a test may flip it while rewrites on other threads read it.
std::atomic<bool> unnamedAllowed{true};
} // namespace

bool unnamedTemporaryFilesAllowed()
{
    return unnamedAllowed.load();
}

void setUnnamedTemporaryFilesForTests(bool allowed)
{
    unnamedAllowed.store(allowed);
}

} // namespace detail

namespace {

// 1 MiB per read-back piece: a 2.5 MiB file goes to the sink as 1, 1 and 0.5 MiB.
constexpr qint64 kReadBackPieceSize = qint64(1) << 20;

QString noRoomText(qint64 maxSize, const FailureCause& lacking, const FolderRoom& room)
{
    // Any other reason is told as the file system's largest-file limit.
    if (lacking.reason == FailureReason::NoSpace)
        return QStringLiteral("the new content may take %1 bytes and %2 are to stay free, the "
                              "disk has %3 free")
            .arg(maxSize)
            .arg(roomToLeave(room.freeBytes))
            .arg(room.freeBytes);
    return QStringLiteral("the new content may take %1 bytes, the file system holds files of at "
                          "most %2")
        .arg(maxSize)
        .arg(room.largestFile);
}

} // namespace

AtomicFileWriter::AtomicFileWriter(const QString& path) : m_rewrite(detail::makeSystemRewrite())
{
    m_rewrite->path = path;
}

AtomicFileWriter::~AtomicFileWriter()
{
    cancel();
}

bool AtomicFileWriter::open(qint64 maxSize, const QFileDevice* readFrom)
{
    Q_ASSERT(maxSize >= 0);
    // Drops any temporary file left by an earlier open(), so open() may be called again on the
    // same writer.
    cancel();
    detail::SystemRewrite& rewrite = *m_rewrite;
    rewrite.error.clear();
    rewrite.cause = {};
    rewrite.warning.clear();
    rewrite.flagsNotKept.clear();
    if (!rewrite.findTarget() || !rewrite.takeOriginal(readFrom))
        return false;
    // A room set by a test takes the place of what the system reports.
    const FolderRoom room =
        detail::folderRoomForTests(rewrite.folderPath()).value_or(rewrite.systemRoom());
    // Checked before the temporary file is made, so a refusal leaves nothing to remove.
    if (const FailureCause lacking = roomFor(maxSize, room); lacking.reason != FailureReason::None)
        return rewrite.fail(lacking, noRoomText(maxSize, lacking, room));
    if (!rewrite.makeTemporary(maxSize))
        return false;
    if (!rewrite.openDevice())
        return rewrite.fail({}, QStringLiteral("the temporary file cannot be opened"));
    return true;
}

QIODevice& AtomicFileWriter::device()
{
    return m_rewrite->device();
}

bool AtomicFileWriter::readBack(const std::function<bool(QByteArrayView)>& sink)
{
    if (!flush())
        return false;
    const qint64 size = m_rewrite->systemSize();
    if (size < 0)
        return false;
    // The buffer is the smaller of the file and one piece; for an empty file the loop never runs
    // and true is returned.
    QByteArray buffer(qsizetype(std::min(size, kReadBackPieceSize)), Qt::Uninitialized);
    for (qint64 offset = 0; offset < size;) {
        const qint64 wanted = std::min<qint64>(buffer.size(), size - offset);
        if (!readAt(offset, buffer.data(), wanted) ||
            !sink(QByteArrayView(buffer).first(qsizetype(wanted))))
            return false;
        offset += wanted;
    }
    return true;
}

bool AtomicFileWriter::flush()
{
    // Every write goes to the system as it is made.
    return m_rewrite->device().isOpen();
}

bool AtomicFileWriter::readAt(qint64 offset, char* data, qint64 size) const
{
    // Negative values are refused here, before they reach the system call.
    if (offset < 0 || size < 0)
        return false;
    return m_rewrite->readAt(offset, data, size);
}

void AtomicFileWriter::startWriteBack(qint64 offset, qint64 size)
{
    // A zero or negative size asks for nothing and is dropped.
    if (size > 0)
        m_rewrite->startWriteBack(offset, size);
}

bool AtomicFileWriter::syncAhead()
{
    if (!m_rewrite->device().isOpen()) {
        // An earlier, more specific error is kept rather than replaced.
        if (m_rewrite->error.isEmpty())
            m_rewrite->error = QStringLiteral("the temporary file is not open");
        return false;
    }
    return m_rewrite->syncData();
}

bool AtomicFileWriter::commit()
{
    detail::SystemRewrite& rewrite = *m_rewrite;
    QIODevice& device = rewrite.device();
    if (!device.isOpen()) {
        if (rewrite.error.isEmpty())
            rewrite.error = QStringLiteral("the temporary file is not open");
        return false;
    }
    // device.pos() stands for the bytes written, so the device must not have been moved back
    // before commit().
    if (const qint64 size = rewrite.systemSize(); size != device.pos())
        return rewrite.fail({}, QStringLiteral("the temporary file holds %1 bytes where %2 were "
                                               "written")
                                    .arg(size)
                                    .arg(device.pos()));
    if (!rewrite.syncTemporary())
        return false;
    // Runs after the sync and before the path check, so a test can change the file here and see
    // commit() refuse.
    if (rewrite.beforeReplace)
        rewrite.beforeReplace();
    if (!rewrite.stillTheFile())
        return rewrite.fail(FailureReason::FileChanged,
                            QStringLiteral("the path no longer names the file as it was read"));
    if (!rewrite.replace())
        return false;
    rewrite.finishReplaced();
    return true;
}

void AtomicFileWriter::cancel()
{
    m_rewrite->discard();
}

QString AtomicFileWriter::errorString() const
{
    // The writer's own message wins; the device's is used only when none was set.
    return m_rewrite->error.isEmpty() ? m_rewrite->device().errorString() : m_rewrite->error;
}

FailureCause AtomicFileWriter::failureCause() const
{
    if (!m_rewrite->error.isEmpty())
        return m_rewrite->cause;
    // Without a stored message, a failure the device reports comes first, then the stored cause.
    return m_rewrite->deviceFailure().value_or(m_rewrite->cause);
}

QString AtomicFileWriter::warning() const
{
    return m_rewrite->warning;
}

QStringList AtomicFileWriter::flagsNotKept() const
{
    return m_rewrite->flagsNotKept;
}

void AtomicFileWriter::setBeforeReplace(std::function<void()> hook)
{
    m_rewrite->beforeReplace = std::move(hook);
}

bool isReadOnlyFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return false;
    // Not WriteUser: that says whether this process may write, and root always may.
    constexpr auto writeBits =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Any one write bit, even only for others, makes the file writable here.
    return (info.permissions() & writeBits) == 0;
}

} // namespace virellock::fs
