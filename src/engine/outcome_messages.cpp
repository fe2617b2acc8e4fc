#include "outcome_messages.h"

#include "messages.h"

namespace virellock::engine {

QString successMessage(Direction direction)
{
    return direction == Direction::Encrypt ? messages::encryptSucceeded()
                                           : messages::decryptSucceeded();
}

QString failureMessage(Direction direction, const JobResult& result)
{
    if (direction == Direction::Encrypt)
        return messages::encryptFailed();
    // Only an enhanced file's own password check tells a wrong password for certain; a standard
    // file read with the wrong password is as foreign as any other.
    if (result.step == JobStep::PasswordCheck)
        return messages::wrongPassword();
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

} // namespace virellock::engine
