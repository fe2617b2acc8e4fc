/*
 * Turns the atomic writer's results into the JobResults that file jobs report. Each failure is
 * WriteFailed, carrying the writer's error text and failure cause, with the step moved by that
 * cause to where the person should see it. A commit that succeeded is Done, and it carries a
 * warning when the writer reported one.
 */
#include "rewrite_steps.h"

#include "messages.h"

namespace virellock::engine {

namespace {

// Where a refusal shows in the log: the file is one that may not be rewritten, there is no
// room for it, or it changed; the rest failed where they happened.
JobStep stepOf(fs::FailureReason reason, JobStep otherwise)
{
    switch (reason) {
    case fs::FailureReason::ReadOnly:
    case fs::FailureReason::SeveralNames:
    case fs::FailureReason::NotRegularFile:
    case fs::FailureReason::PermissionsNotKept:
        return JobStep::RefusedFile;
    case fs::FailureReason::NoSpace:
    case fs::FailureReason::FileTooLarge:
        // Lack of room is told as NoRoom only when it stops the temporary file from opening. At
        // any later step, such as WriteTemporaryFile, the caller's step stays.
        return otherwise == JobStep::OpenTemporaryFile ? JobStep::NoRoom : otherwise;
    case fs::FailureReason::FileChanged:
        return JobStep::FileChanged;
    // These causes say nothing about where the refusal belongs, so the caller's step is kept.
    case fs::FailureReason::None:
    case fs::FailureReason::FileInUse:
    case fs::FailureReason::AccessDenied:
    case fs::FailureReason::DiskError:
        break;
    }
    return otherwise;
}

JobResult failed(const fs::AtomicFileWriter& writer, JobStep step)
{
    const fs::FailureCause cause = writer.failureCause();
    return {JobOutcome::WriteFailed, stepOf(cause.reason, step), writer.errorString(), cause};
}

} // namespace

JobResult openRewrite(fs::AtomicFileWriter& writer, qint64 maxSize, const QFileDevice& source,
                      const JobOptions& options)
{
    if (!writer.open(maxSize, &source))
        return failed(writer, JobStep::OpenTemporaryFile);
    if (options.beforeReplace)
        writer.setBeforeReplace(options.beforeReplace);
    return JobOutcome::Done;
}

JobResult writeFailed(const fs::AtomicFileWriter& writer, JobStep step)
{
    return failed(writer, step);
}

JobResult commitRewrite(fs::AtomicFileWriter& writer)
{
    if (!writer.commit())
        return failed(writer, JobStep::Replace);
    JobResult done(JobOutcome::Done);
    // A commit can succeed and still leave a writer warning. The job stays Done, but the person is
    // told the folder was not synced, with the writer's text as detail.
    if (!writer.warning().isEmpty()) {
        done.warning = messages::folderNotSynced();
        done.detail = writer.warning();
    }
    return done;
}

} // namespace virellock::engine
