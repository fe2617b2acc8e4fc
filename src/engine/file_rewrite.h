#pragma once

// The rewrite of one file in place, in either direction: the file is read through, its new
// content goes to a temporary file beside it, and only when all of it was made, checked and
// the file did not change meanwhile does the temporary file replace it. On any failure or
// cancel the temporary file goes and the file stays as it was. The steps that fail say so as
// file jobs report them: the step and the cause the person is told.

#include "file_job.h"
#include "format/enhanced_record.h"
#include "fs/atomic_file_writer.h"
#include "fs/source_file.h"

#include <QFile>

#include <functional>

namespace virellock::engine {

// A file that could not be opened to be read: the system's words, unless the path names no
// regular file at all, which its cause says alone.
[[nodiscard]] JobResult sourceNotOpened(const fs::SourceOpening& opening);

class FileRewrite
{
public:
    FileRewrite(const QString& path, const JobOptions& options);

    // Opens the file to read it, at the start of what is to be read: all of it, or the payload
    // of record, the record the password was checked against. The file must still hold
    // exactly that record, byte for byte, or someone replaced it meanwhile.
    [[nodiscard]] JobResult openSource(const format::EnhancedRecord* record = nullptr);

    QFile& source() { return m_source; }
    // The bytes to read, as measured once when the file was opened.
    qint64 size() const { return m_range.size; }

    // Makes the temporary file for a new content of at most maxSize bytes. A content that
    // cannot fit is refused at once; a file that may not be rewritten (read-only, not a
    // regular file) only at finish(), so that decrypting calls a foreign file foreign whatever
    // else it is; refusal() tells it at once to those who want it. Nothing with
    // options.checkOnly.
    [[nodiscard]] JobResult openWriter(qint64 maxSize);
    // Done, or why the file may not be rewritten.
    const JobResult& refusal() const { return m_refusal; }

    // Null for a file that cannot be rewritten and when only checking: the work then only
    // tells good input from bad.
    fs::AtomicFileWriter* writer() { return m_writable ? &m_writer : nullptr; }

    // Finishes the content before it replaces the file: what can only be written once the
    // rest is (a length before the payload), and the checks of what the pieces did not
    // cover.
    using Completion = std::function<JobResult(fs::AtomicFileWriter& writer)>;

    // Ends the rewrite as transformed, how the content was made, says: when it was made and
    // the whole file was read, completes the content and replaces the file; with
    // options.checkOnly only says whether all went well.
    [[nodiscard]] JobResult finish(const JobResult& transformed, const Completion& complete = {});

    // Syncs the content made so far to the disk ahead of finish(), whose own sync then has
    // nothing left to wait for: for a caller that must wait for something else first. Done
    // when there is nothing to sync.
    [[nodiscard]] JobResult syncAhead();

private:
    QFile m_source;
    fs::AtomicFileWriter m_writer;
    format::FileRange m_range;
    const JobOptions& m_options;
    bool m_writable = false;
    JobResult m_refusal;
};

// A write to the temporary file failed at step.
[[nodiscard]] JobResult writeFailed(const fs::AtomicFileWriter& writer,
                                    JobStep step = JobStep::WriteTemporaryFile);

} // namespace virellock::engine
