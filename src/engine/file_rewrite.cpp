#include "file_rewrite.h"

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
        return otherwise == JobStep::OpenTemporaryFile ? JobStep::NoRoom : otherwise;
    case fs::FailureReason::FileChanged:
        return JobStep::FileChanged;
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

bool sameRecord(const format::EnhancedRecord& now, const format::EnhancedRecord& before)
{
    return now.head == before.head && now.payload.offset == before.payload.offset &&
           now.payload.size == before.payload.size;
}

} // namespace

JobResult sourceNotOpened(const fs::SourceOpening& opening)
{
    if (opening.cause.reason == fs::FailureReason::NotRegularFile)
        return {JobOutcome::SourceUnreadable, JobStep::OpenFile, opening.failure, opening.cause};
    return systemFailure(JobOutcome::SourceUnreadable, JobStep::OpenFile, opening.failure,
                         opening.cause);
}

FileRewrite::FileRewrite(const QString& path, const JobOptions& options)
    : m_source(path), m_writer(path), m_options(options)
{}

JobResult FileRewrite::openSource(const format::EnhancedRecord* record)
{
    // Unbuffered: walking zstd's frames reads a few header bytes every 128 KiB, and QFile
    // would read 16 KiB into a buffer of its own for each, the start of a block that zstd may
    // have stored as it is among them. The pieces are read whole either way.
    if (const fs::SourceOpening opening =
            fs::openSourceFile(m_source, m_options.foundFile(), QIODevice::Unbuffered);
        !opening.opened)
        return sourceNotOpened(opening);
    m_range = {0, m_source.size()};
    if (record) {
        const format::Result<format::EnhancedRecord> now = format::readEnhancedRecord(m_source);
        if (!now || !sameRecord(*now, *record)) {
            JobResult changed =
                fileChanged(QStringLiteral("the file no longer holds the record that was read"),
                            JobStep::RecordChanged);
            if (!now)
                changed.formatError = now.error();
            return changed;
        }
        m_range = record->payload;
    }
    if (!m_source.seek(m_range.offset))
        return systemFailure(JobOutcome::SourceUnreadable, JobStep::ReadFile,
                             m_source.errorString());
    return JobOutcome::Done;
}

JobResult FileRewrite::openWriter(qint64 maxSize)
{
    if (m_options.checkOnly)
        return JobOutcome::Done;
    if (!m_writer.open(maxSize, &m_source))
        m_refusal = failed(m_writer, JobStep::OpenTemporaryFile);
    else if (m_options.beforeReplace)
        m_writer.setBeforeReplace(m_options.beforeReplace);
    m_writable = m_refusal.done();
    if (m_refusal.step == JobStep::NoRoom)
        return m_refusal;
    return JobOutcome::Done;
}

JobResult FileRewrite::finish(const JobResult& transformed, const Completion& complete)
{
    if (!transformed.done())
        return transformed;
    // What was added to the file while it was read would be lost, what was taken away kept.
    if (m_source.size() != m_range.offset + m_range.size || !m_source.atEnd())
        return fileChanged(QStringLiteral("the file holds %1 bytes, %2 were read")
                               .arg(m_source.size())
                               .arg(m_range.offset + m_range.size));
    if (m_options.checkOnly)
        return JobOutcome::Done;
    if (!m_writable)
        return m_refusal;
    if (complete) {
        if (const JobResult completed = complete(m_writer); !completed.done())
            return completed;
    }
    // Windows cannot replace a file that is still open without delete sharing, as Qt opens it.
    m_source.close();
    if (!m_writer.commit())
        return failed(m_writer, JobStep::Replace);
    JobResult done(JobOutcome::Done);
    QStringList warnings, details;
    if (const QStringList flags = m_writer.flagsNotKept(); !flags.isEmpty()) {
        warnings.append(messages::flagsNotKept(flags));
        details.append(QStringLiteral("the file's flags %1 could not be kept")
                           .arg(flags.join(QStringLiteral(", "))));
    }
    if (!m_writer.warning().isEmpty()) {
        warnings.append(messages::folderNotSynced());
        details.append(m_writer.warning());
    }
    done.warning = warnings.join(u'\n');
    done.detail = details.join(QStringLiteral("; "));
    return done;
}

JobResult FileRewrite::syncAhead()
{
    if (m_writable && !m_writer.syncAhead())
        return failed(m_writer, JobStep::Replace);
    return JobOutcome::Done;
}

JobResult writeFailed(const fs::AtomicFileWriter& writer, JobStep step)
{
    return failed(writer, step);
}

} // namespace virellock::engine
