#pragma once

// The part of an AtomicFileWriter that differs by system. atomic_file_writer.cpp takes the
// steps in the same order everywhere and keeps what they tell; each system's file
// (atomic_file_writer_posix.cpp, atomic_file_writer_windows.cpp) makes its calls.

#include "failure_reason.h"
#include "folder_room.h"

#include <QFileDevice>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace virellock::fs::detail {

Q_DECLARE_LOGGING_CATEGORY(lcRewrite)

// Tries at a free random name before giving up: a clash is one in 56 billion.
inline constexpr int kTemporaryNameAttempts = 16;

// What failed, with the system's words for the error.
QString systemError(const QString& what, int error);

// Whether a temporary file may be made without a name; only tests say no.
bool unnamedTemporaryFilesAllowed();

class SystemRewrite
{
public:
    SystemRewrite() = default;
    SystemRewrite(const SystemRewrite&) = delete;
    SystemRewrite& operator=(const SystemRewrite&) = delete;
    virtual ~SystemRewrite() = default;

    QString path;
    // Why the last step failed: in the system's words and for the person.
    QString error;
    FailureCause cause;
    // What went wrong once the file was replaced, too late to undo.
    QString warning;
    // The file's flags that the new file could not be given, by name.
    QStringList flagsNotKept;
    std::function<void()> beforeReplace;

    // Keeps why, discards the temporary file and returns false, so that a step fails with it.
    bool fail(FailureCause why, const QString& text)
    {
        cause = why;
        error = text;
        discard();
        return false;
    }

    // The steps of open(), in order. findTarget() follows the path to the file that is
    // rewritten and forgets what an earlier rewrite noted of it.
    virtual bool findTarget() = 0;
    virtual bool takeOriginal(const QFileDevice* readFrom) = 0;
    // The folder the temporary file goes to, and the room its file system has.
    virtual QString folderPath() const = 0;
    virtual FolderRoom systemRoom() const = 0;
    virtual bool makeTemporary(qint64 maxSize) = 0;
    virtual bool openDevice() = 0;

    virtual QIODevice& device() = 0;
    // The reason of the device's last failed write; nothing when none failed.
    virtual std::optional<FailureCause> deviceFailure() const = 0;
    virtual bool readAt(qint64 offset, char* data, qint64 size) const = 0;
    virtual void startWriteBack(qint64, qint64) {}
    // The temporary file's data on the disk; fails the rewrite when it cannot be.
    virtual bool syncData() = 0;
    // The temporary file's size as the system has it, or -1.
    virtual qint64 systemSize() const = 0;

    // The steps of commit(), in order: the temporary file on the disk, then (after the path is
    // found to still name the file) in its place, then what is left to do once it is.
    virtual bool syncTemporary() = 0;
    virtual bool stillTheFile() const = 0;
    virtual bool replace() = 0;
    virtual void finishReplaced() = 0;

    // Removes the temporary file, where there is one.
    virtual void discard() = 0;
};

// This system's rewrite.
std::unique_ptr<SystemRewrite> makeSystemRewrite();

} // namespace virellock::fs::detail
