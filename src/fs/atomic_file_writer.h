#pragma once

#include "failure_reason.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace virellock::fs {

namespace detail {
class SystemRewrite;
} // namespace detail

// Rewrites a file without ever leaving it half-written: the new content goes to a temporary
// file beside it, which can be read back from the disk and checked before it is synced and
// renamed over the original. Until commit() the original is untouched; without commit() the
// temporary file is removed. A symbolic link is followed, so its target is rewritten and the
// link stays a link. The new file is the same file to everyone who could open the old one:
// its owner, group, permission bits and extended attributes (the access list among them) are
// carried over, or the rewrite is refused. A temporary file that a killed process leaves
// behind is removed at the next start (leftover_files.h).
//
// The steps, their order and what they tell are the same on every system
// (atomic_file_writer.cpp); the calls differ (system_rewrite.h): atomic_file_writer_posix.cpp
// (an unnamed temporary file where the system makes one, syncs that fail the rewrite, owner and
// attributes carried over) and atomic_file_writer_windows.cpp (a named, recorded temporary file
// put in the file's place by ReplaceFileW, which keeps its access list and attributes; a
// program that holds the file for a moment is waited for).
class AtomicFileWriter
{
public:
    explicit AtomicFileWriter(const QString& path);
    ~AtomicFileWriter();

    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Makes the temporary file and gives it what makes the file this file, so that a file
    // whose owner or access cannot be kept is refused before a byte is written. maxSize: the
    // most bytes the new content may take; refused at once, with nothing made, when the disk
    // has less free space or the file system holds no file that large. readFrom: the file the
    // new content is made from, open; the path must name that very file. False for a
    // read-only file, a file that is not a regular one, and when the temporary file cannot be
    // made or given the file's owner and access; failureCause() says why.
    [[nodiscard]] bool open(qint64 maxSize, const QFileDevice* readFrom = nullptr);

    // The temporary file, open for writing.
    QIODevice& device();

    // Flushes what was written and reads it back from the disk, piece by piece, from the start.
    [[nodiscard]] bool readBack(const std::function<bool(QByteArrayView)>& sink);

    // Hands what was written so far to the system, so that readAt() sees it.
    [[nodiscard]] bool flush();

    // Reads size bytes at offset from the temporary file as the system has it, without moving
    // the position the writer writes at. Safe to call from other threads while this one goes
    // on writing; call flush() first.
    [[nodiscard]] bool readAt(qint64 offset, char* data, qint64 size) const;
    // Asks the system to start writing size bytes at offset, flushed already, to the disk
    // and returns without waiting for them: the sync at commit() then finds little left to do,
    // where it would otherwise wait for the whole file. Only a hint, where the system takes it
    // (Linux); commit() still syncs everything.
    void startWriteBack(qint64 offset, qint64 size);
    // Syncs what was written so far to the disk now, for a caller with time on its hands before
    // it may commit (a password still being typed): commit() then finds nothing left to wait
    // for. A failure fails the rewrite as commit()'s sync would, and discards the temporary
    // file: after a failed sync a second one may report success for data the first one lost.
    [[nodiscard]] bool syncAhead();

    // Syncs the temporary file to the disk and renames it over the original, provided the
    // system holds exactly as many bytes as were written (a write that landed anywhere but
    // where it was meant to shows as a different size), the file's owner and access are still
    // carried over, and the path still names the file it named at open(): the same file, size
    // and modification time. The device must be at the end of what was written. Close every
    // handle on the original first: Windows refuses to replace a file that is open without
    // delete sharing, which is how Qt opens files there.
    [[nodiscard]] bool commit();

    // Discards the temporary file; the original stays as it was.
    void cancel();

    // Why the last open, write or commit failed, in the system's words.
    QString errorString() const;
    // The same, for the person: what they can act on.
    FailureCause failureCause() const;
    // What went wrong once the new content had replaced the file, when it was too late to undo:
    // the folder could not be synced, so a power cut may yet bring the old content back.
    // Empty when nothing did.
    QString warning() const;
    // The flags of the file that the new file could not be given (Linux: chattr's, such as
    // "d (nodump)"), for the person to know; the rewrite went on without them.
    QStringList flagsNotKept() const;

    // Test seam: runs in commit() once the temporary file is on the disk, just before the path
    // is checked to still name the file and is replaced.
    void setBeforeReplace(std::function<void()> hook);

private:
    std::unique_ptr<detail::SystemRewrite> m_rewrite;
};

namespace detail {
// Test seam: false makes every rewrite use a named temporary file, as on a file system that has
// no unnamed ones (POSIX; Windows always names it).
void setUnnamedTemporaryFilesForTests(bool allowed);
} // namespace detail

// True when no one may write the file: all its write permission bits are off (on Windows,
// its read-only attribute is set). Also for root, who could write it anyway.
bool isReadOnlyFile(const QString& path);

} // namespace virellock::fs
