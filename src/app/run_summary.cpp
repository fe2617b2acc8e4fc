/*
 * Builds the closing message for a command run on several files. severalFilesMessage walks the
 * reports once, in order, counting done and failed files until the first cancelled one, keeping
 * the notes of done files and grouping failures by their text. countLines turns the counts into
 * the opening lines, and the rest is joined into paragraphs separated by empty lines, with a style
 * and a title.
 */
#include "run_summary.h"

#include "engine/messages.h"
#include "engine/outcome_messages.h"

#include <QStringList>

#include <algorithm>

namespace virellock::app {

namespace {

using Ended = FileReport::Ended;

// "3 个文件加密成功", "1 个文件解密失败".
QString counted(qsizetype files, engine::Direction direction, bool succeeded)
{
    const QString verb =
        direction == engine::Direction::Encrypt ? QStringLiteral("加密") : QStringLiteral("解密");
    return QStringLiteral("%1 个文件").arg(files) + verb +
           (succeeded ? QStringLiteral("成功") : QStringLiteral("失败"));
}

// The first lines: what became of the files, told as a count.
QStringList countLines(engine::Direction direction, qsizetype fileCount, qsizetype done,
                       qsizetype failed, const FileReport* cancelled, qsizetype finished)
{
    QString count = counted(done, direction, true);
    if (failed > 0)
        count += u',' + counted(failed, direction, false);
    // Without a cancel, failures end the count with a colon that introduces the groups below;
    // otherwise encrypting adds the password reminder and decrypting an exclamation mark.
    if (!cancelled) {
        if (failed > 0)
            return {count + u':'};
        return {direction == engine::Direction::Encrypt ? count + QStringLiteral(",请牢记你的密码!")
                                                        : count + u'!'};
    }
    QStringList lines{QStringLiteral("已取消:") + count,
                      cancelled->name + QStringLiteral(" 保持原样,未") +
                          (direction == engine::Direction::Encrypt ? QStringLiteral("加密")
                                                                   : QStringLiteral("解密"))};
    // The cancelled file is neither finished nor unstarted, hence the extra 1: 5 files with 2
    // finished before the cancel gives 5 - 2 - 1 = 2 not started.
    const qsizetype notStarted = fileCount - finished - 1;
    if (notStarted > 0)
        lines.append(QStringLiteral("还有 %1 个文件未开始").arg(notStarted));
    return lines;
}

// A file's name and what is said of it, on the one line.
QString nameWith(const FileReport& file)
{
    // oneLine keeps a reason of several lines on the file's own line.
    return file.said.isEmpty() ? file.name
                               : file.name + QStringLiteral(": ") + engine::oneLine(file.said);
}

} // namespace

std::optional<ClosingMessage> severalFilesMessage(engine::Direction direction, qsizetype fileCount,
                                                  const QList<FileReport>& files,
                                                  const QString& doneNotes)
{
    namespace messages = engine::messages;
    qsizetype done = 0, failed = 0;
    const FileReport* cancelled = nullptr;
    QStringList warnings;                            // files done, with what came with them
    QList<std::pair<QString, QStringList>> failures; // text, files with why
    for (const FileReport& file : files) {
        // Reports after the cancelled one are not looked at.
        if (file.ended == Ended::Cancelled) {
            cancelled = &file;
            break;
        }
        if (file.ended == Ended::Done) {
            ++done;
            if (!file.said.isEmpty())
                warnings.append(nameWith(file));
            continue;
        }
        ++failed;
        // Groups are matched by exact failure text; a new text opens a group at the end, so groups
        // follow the order in which their first file came.
        auto group = std::find_if(failures.begin(), failures.end(),
                                  [&file](const auto& entry) { return entry.first == file.text; });
        if (group == failures.end())
            group = failures.insert(failures.end(), {file.text, {}});
        group->second.append(nameWith(file));
    }
    // A cancel before any file was finished changed nothing: nothing to tell.
    if (cancelled && done + failed == 0)
        return std::nullopt;

    // finished is done + failed: every report before the cancelled one.
    QStringList head = countLines(direction, fileCount, done, failed, cancelled, done + failed);
    if (done > 0 && !doneNotes.isEmpty())
        head.append(doneNotes);
    QStringList paragraphs{(head + warnings).join(u'\n')};
    for (const auto& [text, names] : std::as_const(failures))
        paragraphs.append(text + u'\n' + names.join(u'\n'));
    ClosingMessage message;
    message.text = paragraphs.join(QStringLiteral("\n\n"));
    // One failure makes the whole message an error, even with files done; otherwise it stays
    // Information, titled as a notice after a cancel.
    if (failed > 0) {
        message.style = MessageStyle::Error;
        message.title = messages::errorTitle();
    } else {
        message.title = cancelled ? messages::noticeTitle() : messages::successTitle();
    }
    return message;
}

} // namespace virellock::app
