#include "parallel_cipher_job.h"

#include "parallel_job.h"
#include "piece_refusals.h"

#include <algorithm>

namespace virellock::engine {

using format::kChunkSize;
using format::kSealedChunkSize;

namespace {

class CipherWork final : public PieceWork
{
public:
    CipherWork(const CipherJob& job, qint64 chunkCount) : m_job(job), m_chunkCount(chunkCount) {}

    qint64 inputSize() const override { return m_job.length; }
    // A chunk with its tag and padding room, or less for a short input: the buffers are wiped
    // whole, and a batch of small files would otherwise wipe a MiB a buffer for each.
    qsizetype pieceCapacity() const override
    {
        return qsizetype(std::min<qint64>(format::kChunkRoom,
                                          m_job.length + format::kChunkRoom - format::kChunkSize));
    }

    JobResult read(JobPiece& piece) override
    {
        piece.last = piece.index + 1 == quint64(m_chunkCount);
        const qint64 size = piece.last
                                ? m_job.length - m_done
                                : (m_job.encrypt ? format::kChunkSize : format::kSealedChunkSize);
        if (JobResult result = readPieceInput(*m_job.source, size, piece); !result.done())
            return result;
        m_done += size;
        return JobOutcome::Done;
    }

    bool transform(JobPiece& piece) const override
    {
        if (m_job.encrypt)
            return m_job.cipher->seal(piece.index, piece.last, piece.input, piece.output);
        const format::Result<> opened =
            m_job.cipher->open(piece.index, piece.last, piece.input, piece.output);
        if (!opened)
            m_refusals.note(piece.index, opened.error());
        return opened.ok();
    }

    JobResult transformFailed(const JobPiece& piece) const override
    {
        if (m_job.encrypt)
            return {JobOutcome::WriteFailed, JobStep::Content,
                    QStringLiteral("chunk %1 could not be sealed").arg(piece.index)};
        const format::FormatError error =
            m_refusals.of(piece.index).value_or(format::FormatError::TagMismatch);
        return refusedContent(
            QStringLiteral("chunk %1: %2").arg(piece.index).arg(format::describe(error)), error,
            qint64(piece.index));
    }

    // A sealed chunk must read back whole and carry the right tag over the ciphertext as it
    // reads back: what decrypting will check first, at the cost of one HMAC and without
    // deciphering again. Plain text must read back byte for byte as it was opened, which costs
    // a comparison with what is still in memory.
    ReadBackCheck readBackCheck() const override
    {
        return m_job.encrypt ? ReadBackCheck::WholePiece : ReadBackCheck::SameBytes;
    }

    bool verify(const JobPiece& piece, QByteArrayView readBack) const override
    {
        return readBack.size() == piece.output.size() &&
               m_job.cipher->authentic(piece.index, piece.last, readBack).ok();
    }

private:
    const CipherJob& m_job;
    const qint64 m_chunkCount;
    qint64 m_done = 0;
    mutable PieceRefusals m_refusals;
};

} // namespace

JobResult runCipherJob(const CipherJob& job, const JobOptions& options)
{
    // The callers fill the job from files they have opened and measured: a missing member or a
    // negative length is a mistake in the program. A release build still refuses the job.
    Q_ASSERT(job.cipher && job.source && job.length >= 0);
    if (!job.cipher || !job.source || job.length < 0)
        return {JobOutcome::BadInput, JobStep::Content, QStringLiteral("incomplete job")};
    const std::optional<qint64> chunkCount = format::chunkCount(job.length, !job.encrypt);
    if (!chunkCount)
        return refusedContent(QStringLiteral("no sealed chunk"), format::FormatError::NoChunk);
    CipherWork work(job, *chunkCount);
    return runPieces(work, job.writer, options);
}

} // namespace virellock::engine
