#pragma once

#include "engine/direction.h"
#include "host_services.h"

#include <QList>
#include <QString>

#include <optional>

namespace virellock::app {

// How one file of a command's run ended, in the words its closing message uses.
struct FileReport
{
    enum class Ended
    {
        Done,
        Failed,
        Cancelled, // the file at work when the person cancelled: left as it was
    };

    QString name; // without its folder
    Ended ended = Ended::Done;
    // Failed: the command's failure text for it, which says what the failure means and what to
    // do (not ours, wrong password, not written); the files it fits are listed under it.
    QString text;
    // Why it failed, or what its success came with; empty when there is nothing to say.
    QString said;
};

struct ClosingMessage
{
    QString text;
    MessageStyle style = MessageStyle::Information;
    QString title;
};

// The message that ends a command given several files. It counts the files done and failed,
// then gives each failure under its text, "name: why", in groups in the order the files came,
// each group after an empty line:
//
//   3 个文件加密成功,1 个文件加密失败:
//
//   对该文件加密失败!
//   ro.txt: 该文件是只读的
//
// After a cancel it says so, with the file that was left as it was and how many were not
// started; nothing when the cancel came before any file was finished, as for one file.
// doneNotes go beneath the count when any file was done (for encrypting, the method used).
std::optional<ClosingMessage> severalFilesMessage(engine::Direction direction, qsizetype fileCount,
                                                  const QList<FileReport>& files,
                                                  const QString& doneNotes);

} // namespace virellock::app
