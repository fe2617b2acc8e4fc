/*
 * Turns a file job's result into log lines. describe() names the step, describeFailure() adds the
 * result's detail, and logJobResult() chooses the log level from the outcome and the warning.
 */
#include "file_job.h"

// Defines the category declared in file_job.h; logging rules turn file-job lines on or off by this
// name.
Q_LOGGING_CATEGORY(lcFileJobs, "virellock.files")

namespace virellock::engine {

QString describe(JobStep step)
{
    switch (step) {
    case JobStep::None:
        return QStringLiteral("nothing");
    case JobStep::OpenFile:
        return QStringLiteral("opening the file");
    case JobStep::ReadFile:
        return QStringLiteral("reading the file");
    case JobStep::FileChanged:
        return QStringLiteral("the file changed while it was read");
    case JobStep::RefusedFile:
        return QStringLiteral("the file may not be rewritten");
    case JobStep::Record:
        return QStringLiteral("reading the record");
    case JobStep::PasswordCheck:
        return QStringLiteral("checking the password");
    case JobStep::RecordChanged:
        return QStringLiteral("the file changed after its password was checked");
    case JobStep::DeriveKeys:
        return QStringLiteral("deriving the keys");
    case JobStep::OpenTemporaryFile:
        return QStringLiteral("making the temporary file");
    case JobStep::NoRoom:
        return QStringLiteral("not enough free disk space");
    case JobStep::WriteTemporaryFile:
        return QStringLiteral("writing the temporary file");
    case JobStep::Content:
        return QStringLiteral("the content is not what the method reads");
    case JobStep::ReadBack:
        return QStringLiteral("reading the temporary file back");
    case JobStep::Replace:
        return QStringLiteral("replacing the file");
    case JobStep::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the enumerators, such as one cast from an int; it then
    // gives an empty text.
    return {};
}

QString describeFailure(const JobResult& result)
{
    const QString step = describe(result.step);
    return result.detail.isEmpty() ? step : step + QStringLiteral(" (") + result.detail + u')';
}

void logJobResult(const char* command, const QString& path, const JobResult& result)
{
    // Tested before plain success, which would otherwise log it as info; it logs detail, the
    // technical words, rather than the person's warning text.
    if (result.done() && !result.warning.isEmpty()) {
        qCWarning(lcFileJobs).noquote() << command << path << "done, but:" << result.detail;
        return;
    }
    // A cancel is the user's choice, not a failure, so it logs at info level.
    if (result.done() || result.outcome == JobOutcome::Cancelled) {
        qCInfo(lcFileJobs).noquote() << command << path << (result.done() ? "done" : "cancelled");
        return;
    }
    qCWarning(lcFileJobs).noquote() << command << path << "failed:" << describeFailure(result);
}

} // namespace virellock::engine
