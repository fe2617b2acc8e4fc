/*
 * Turns how a file's job ended into the texts the person is shown, every string taken from
 * messages.h. successMessage builds on successNotes, failureMessage gives the headline of a
 * failure and failureReason the lines beneath it.
 */
#include "outcome_messages.h"

#include "messages.h"

#include <QStringList>

namespace virellock::engine {

QString successMessage(Direction direction, Method method)
{
    if (direction == Direction::Decrypt)
        return messages::decryptSucceeded();
    // Reusing successNotes keeps a single file's notes the same as those beneath a several-file
    // count.
    return messages::encryptSucceeded() + u'\n' + successNotes(direction, method);
}

QString successNotes(Direction direction, Method method)
{
    if (direction == Direction::Decrypt)
        return {};
    QString text = messages::encryptedWith(method);
    if (method == Method::Md5Enhanced)
        text += u'\n' + messages::onlyCompressed();
    return text;
}

QString failureMessage(Direction direction, const JobResult& result)
{
    if (direction == Direction::Encrypt)
        return messages::encryptFailed();
    // Only an enhanced file's own password check tells a wrong password for certain; a standard
    // file read with the wrong password is as foreign as any other.
    if (result.step == JobStep::PasswordCheck)
        return messages::wrongPassword();
    // Unreadable or refused input reads as not ours; Done, Cancelled and WriteFailed fall through
    // to the plain decrypt failure.
    switch (result.outcome) {
    case JobOutcome::SourceUnreadable:
    case JobOutcome::BadInput:
        return messages::notOurFile();
    case JobOutcome::Done:
    case JobOutcome::Cancelled:
    case JobOutcome::WriteFailed:
        break;
    }
    return messages::decryptFailed();
}

QString failureReason(const JobResult& result)
{
    QStringList lines;
    // The write cause comes first, then one line per finding; an empty cause adds no blank line.
    if (const QString cause = messages::failureReason(result.cause); !cause.isEmpty())
        lines.append(cause);
    for (const RefusalFinding& finding : result.findings)
        lines.append(messages::findingText(finding));
    return lines.join(u'\n');
}

QString oneLine(const QString& lines)
{
    // The copy is needed because replace works in place; "a\nb" becomes "a; b".
    return QString(lines).replace(u'\n', QStringLiteral("; "));
}

} // namespace virellock::engine
