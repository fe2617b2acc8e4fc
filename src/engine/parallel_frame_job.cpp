#include "parallel_frame_job.h"

#include "parallel_job.h"
#include "piece_refusals.h"
#include "reuse_pool.h"

namespace virellock::engine {

namespace {

// Reads the compressed bytes at offsets counted from where they start in the source.
format::ReadAt readerOf(QIODevice& source, qint64 start)
{
    return [&source, start](qint64 offset, char* data, qint64 size) {
        return source.seek(start + offset) && source.read(data, size) == size;
    };
}

class CompressWork final : public PieceWork
{
public:
    explicit CompressWork(const FrameJob& job)
        : m_job(job), m_frames(format::frameCount(job.length))
    {}

    qint64 inputSize() const override { return m_job.length; }
    // A frame's plain text, or the room zstd asks for to compress it; less for a short input,
    // since the buffers are wiped whole.
    qsizetype pieceCapacity() const override
    {
        return qsizetype(
            std::min<qint64>(format::kMaxFrameSize, format::compressedSizeBound(std::min<qint64>(
                                                        m_job.length, format::kFrameContentSize))));
    }

    JobResult read(JobPiece& piece) override
    {
        piece.last = piece.index + 1 == quint64(m_frames);
        const qint64 size = piece.last ? m_job.length - m_done : format::kFrameContentSize;
        if (JobResult result = readPieceInput(*m_job.source, size, piece); !result.done())
            return result;
        m_done += size;
        return JobOutcome::Done;
    }

    bool transform(JobPiece& piece) const override
    {
        auto compressor = m_compressors.lease();
        return compressor->isValid() && compressor->compress(piece.input, piece.output);
    }

    JobResult transformFailed(const JobPiece& piece) const override
    {
        return {JobOutcome::WriteFailed, JobStep::Content,
                QStringLiteral("frame %1 could not be compressed").arg(piece.index)};
    }

    // The frame as it reads back is the frame in memory: a comparison, not a decompression.
    ReadBackCheck readBackCheck() const override { return ReadBackCheck::SameBytes; }

private:
    const FrameJob& m_job;
    const qint64 m_frames;
    qint64 m_done = 0;
    mutable PerWorker<format::FrameCompressor> m_compressors;
};

class DecompressWork final : public PieceWork
{
public:
    explicit DecompressWork(const FrameJob& job)
        : m_job(job), m_start(job.source->pos()), m_read(readerOf(*job.source, m_start)),
          m_walker(m_read, job.length)
    {}

    qint64 inputSize() const override { return m_job.length; }
    // A whole frame as read and its plain text; for a payload walked before, no more than it
    // holds and declares, since the buffers are wiped whole.
    qsizetype pieceCapacity() const override
    {
        if (m_job.declaredContent < 0)
            return format::kMaxFrameSize;
        return qsizetype(std::min<qint64>(
            format::kMaxFrameSize, std::max<qint64>({m_job.length, m_job.declaredContent, 1})));
    }

    // One whole frame, found by walking its header and block headers; the rules of the layout
    // hold here whether or not the whole payload was walked before.
    JobResult read(JobPiece& piece) override
    {
        const format::Result<format::FrameExtent> frame = m_walker.walk(m_offset);
        if (!frame)
            return shrunkOr(refusedContent(QStringLiteral("frame %1 breaks the rules of the "
                                                          "format: %2 of the payload")
                                               .arg(piece.index)
                                               .arg(format::describe(frame.refusal())),
                                           frame.error()));
        // The buffers and the room were measured for what the walk before found: the frames
        // so far, this one with them, may declare no more than that in all. A frame that
        // declares more was changed since, and would write past what the room was checked for.
        if (m_job.declaredContent >= 0 &&
            frame->contentSize > m_job.declaredContent - m_declaredSoFar)
            return fileChanged(QStringLiteral("frames 0 to %1 declare %2 bytes, the walk before "
                                              "found %3 in all")
                                   .arg(piece.index)
                                   .arg(m_declaredSoFar + frame->contentSize)
                                   .arg(m_job.declaredContent));
        m_declaredSoFar += frame->contentSize;
        const qint64 end = m_offset + frame->size;
        piece.last = frame->contentSize < format::kFrameContentSize;
        if (piece.last != (end == m_job.length))
            return piece.last ? refusedContent(QStringLiteral("bytes follow the last frame"),
                                               format::FormatError::BytesAfterLastFrame)
                              : refusedContent(QStringLiteral("the frames end with a full one"),
                                               format::FormatError::FullFrameAtEnd);
        piece.input.resize(qsizetype(frame->size));
        if (!m_read(m_offset, piece.input.data(), frame->size))
            return shrunkOr(systemFailure(JobOutcome::SourceUnreadable, JobStep::ReadFile,
                                          m_job.source->errorString()));
        m_offset = end;
        return JobOutcome::Done;
    }

    bool transform(JobPiece& piece) const override
    {
        auto decompressor = m_decompressors.lease();
        const format::Result<> decoded = decompressor->decompress(piece.input, piece.output);
        if (!decoded)
            m_refusals.note(piece.index, decoded.error());
        return decoded.ok();
    }

    JobResult transformFailed(const JobPiece& piece) const override
    {
        const format::FormatError error =
            m_refusals.of(piece.index).value_or(format::FormatError::CorruptFrame);
        return refusedContent(QStringLiteral("frame %1 does not decompress to its content: %2")
                                  .arg(piece.index)
                                  .arg(format::describe(error)),
                              error, qint64(piece.index));
    }

    // The plain text as it reads back is what was decompressed, still in memory.
    ReadBackCheck readBackCheck() const override { return ReadBackCheck::SameBytes; }

private:
    // The length was checked when the file was opened: when the file no longer holds it, that
    // is why a read failed.
    JobResult shrunkOr(JobResult failure) const
    {
        const qint64 missing = m_start + m_job.length - m_job.source->size();
        if (missing > 0)
            return fileChanged(QStringLiteral("it now ends %1 bytes early").arg(missing));
        return failure;
    }

    const FrameJob& m_job;
    const qint64 m_start;
    const format::ReadAt m_read;
    // One for all the frames: its reads grow over a run of small blocks, whichever frame
    // they are in.
    format::FrameWalker m_walker;
    qint64 m_offset = 0;
    // What the frames read so far declare.
    qint64 m_declaredSoFar = 0;
    mutable PerWorker<format::FrameDecompressor> m_decompressors;
    mutable PieceRefusals m_refusals;
};

} // namespace

JobResult runFrameJob(const FrameJob& job, const JobOptions& options)
{
    // As for the cipher job: the callers measured what they pass.
    Q_ASSERT(job.source && job.length >= 0);
    if (!job.source || job.length < 0)
        return {JobOutcome::BadInput, JobStep::Content, QStringLiteral("incomplete job")};
    if (job.compress) {
        CompressWork work(job);
        return runPieces(work, job.writer, options);
    }
    // The last frame read leaves the source at the end of the frames, as reading them straight
    // through would.
    DecompressWork work(job);
    return runPieces(work, job.writer, options);
}

format::FrameSequence walkFramesOf(QIODevice& source, qint64 length, qint64 contentLimit,
                                   const format::KeepGoing& keepGoing)
{
    const qint64 start = source.pos();
    const format::FrameSequence sequence =
        format::walkFrames(readerOf(source, start), length, contentLimit, keepGoing);
    if (!source.seek(start))
        return {format::FrameSequence::Refused, 0, 0, {format::FormatError::ReadFailed, start}};
    return sequence;
}

} // namespace virellock::engine
