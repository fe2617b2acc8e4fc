#include "encrypted_file.h"

#include "crypto/password_check.h"
#include "file_rewrite.h"
#include "format/typed_data.h"
#include "fs/file_services.h"
#include "parallel_cipher_job.h"
#include "parallel_frame_job.h"

namespace virellock::engine {

namespace {

// The most bytes the new content may take: the record head of an enhanced method, then the
// header (scrypt salt and nonce) and the sealed chunks, or the frames at their worst.
qint64 largestContent(Method method, qint64 plainSize, qsizetype headSize)
{
    if (const std::optional<format::CipherAlgorithm> cipher = cipherOf(method))
        return headSize + format::sealedSize(*cipher, plainSize);
    return headSize + format::compressedSizeBound(plainSize);
}

JobResult startsWith(fs::AtomicFileWriter& writer, const QByteArray& prefix)
{
    QByteArray readBack(prefix.size(), Qt::Uninitialized);
    if (!writer.flush() || !writer.readAt(0, readBack.data(), readBack.size()) ||
        readBack != prefix)
        return {
            JobOutcome::WriteFailed, JobStep::ReadBack,
            QStringLiteral("the record head or the cipher header did not read back as written")};
    return JobOutcome::Done;
}

// What an encryption writes: the enhanced record's head (password check, hint, and the
// payload's length, patched in once the payload is written), then the payload: the header and
// the chunks sealed on all cores (DES, RC4) or the zstd frames compressed on all cores (MD5),
// each checked as it is written.
class EncryptedContent
{
public:
    EncryptedContent(Method method, const EncryptionKeys& keys, const QString& hint)
        : m_method(method), m_cipher(cipherOf(method)), m_keys(keys), m_hint(hint),
          m_emptyHead(isEnhanced(method) ? format::enhancedRecordHead(keys.passwordCheck, hint, 0)
                                         : QByteArray())
    {}

    qint64 largestSize(qint64 plainSize) const
    {
        return largestContent(m_method, plainSize, m_emptyHead.size());
    }

    JobResult writePayload(FileRewrite& rewrite, const JobOptions& options)
    {
        fs::AtomicFileWriter& writer = *rewrite.writer();
        if (writer.device().write(m_emptyHead) != m_emptyHead.size())
            return writeFailed(writer);
        m_payloadStart = writer.device().pos();
        m_plainSize = rewrite.size();
        if (!m_cipher) {
            FrameJob job;
            job.compress = true;
            job.source = &rewrite.source();
            job.length = m_plainSize;
            job.writer = &writer;
            return runFrameJob(job, options);
        }
        if (writer.device().write(m_keys.header) != format::kCipherHeaderSize)
            return writeFailed(writer);
        CipherJob job;
        job.cipher = &*m_keys.cipher;
        job.encrypt = true;
        job.source = &rewrite.source();
        job.length = m_plainSize;
        job.writer = &writer;
        return runCipherJob(job, options);
    }

    // Once the payload is written: its length in the record head, and what precedes it
    // checked byte for byte (the chunks and frames were checked as they were written).
    JobResult complete(fs::AtomicFileWriter& writer, const JobOptions& options) const
    {
        const qint64 payloadEnd = writer.device().pos();
        const qint64 payloadSize = payloadEnd - m_payloadStart;
        // Exactly what the chunks seal to, or something was lost or written twice.
        if (m_cipher && payloadSize != format::sealedSize(*m_cipher, m_plainSize))
            return {JobOutcome::WriteFailed, JobStep::WriteTemporaryFile,
                    QStringLiteral("%1 bytes were written where the chunks seal to %2")
                        .arg(payloadSize)
                        .arg(format::sealedSize(*m_cipher, m_plainSize))};
        QByteArray head;
        if (isEnhanced(m_method)) {
            head = format::enhancedRecordHead(m_keys.passwordCheck, m_hint, payloadSize);
            if (!writer.device().seek(m_payloadStart - format::kTypedLengthSize) ||
                !format::writeTypedLength(writer.device(), payloadSize) ||
                !writer.device().seek(payloadEnd))
                return writeFailed(writer);
        }
        if (options.verifyBeforeReplacing)
            return startsWith(writer, head + m_keys.header);
        return JobOutcome::Done;
    }

private:
    const Method m_method;
    const std::optional<format::CipherAlgorithm> m_cipher;
    const EncryptionKeys& m_keys;
    const QString& m_hint;
    const QByteArray m_emptyHead;
    qint64 m_payloadStart = 0;
    qint64 m_plainSize = 0;
};

} // namespace

JobResult encryptFile(const QString& path, EncryptionKeys keys, const QString& hint,
                      const JobOptions& options)
{
    // An encryption that wrote nothing would leave the plain file where the caller expects an
    // encrypted one.
    if (options.checkOnly)
        return {JobOutcome::WriteFailed, JobStep::None,
                QStringLiteral("encryption has no check-only mode")};
    FileRewrite rewrite(path, options);
    if (const JobResult opened = rewrite.openSource(); !opened.done())
        return opened;
    // The rewrite gives the chosen name a new file: the file's other names would keep the
    // plain text.
    if (const int names = fs::hardLinkCount(path); names > 1)
        return {JobOutcome::WriteFailed, JobStep::RefusedFile,
                QStringLiteral("the file has %1 names (hard links)").arg(names),
                fs::FailureReason::SeveralNames};

    EncryptedContent content(keys.method, keys, hint);
    if (const JobResult opened = rewrite.openWriter(content.largestSize(rewrite.size()));
        !opened.done())
        return opened;
    // Nothing to tell apart before the file is refused: refused at once.
    if (!rewrite.writer())
        return rewrite.refusal();
    return rewrite.finish(
        content.writePayload(rewrite, options),
        [&](fs::AtomicFileWriter& writer) { return content.complete(writer, options); });
}

JobResult encryptFile(const QString& path, Method method, crypto::MasterKeys& keys,
                      const QString& hint, const JobOptions& options)
{
    // The run's master is derived by the first file that asks, unless a preparation has.
    const std::optional<crypto::MasterKey> master = keys.forEncrypting();
    std::optional<EncryptionKeys> fileKeys =
        master ? makeEncryptionKeys(method, *master) : std::nullopt;
    if (!fileKeys)
        return {JobOutcome::WriteFailed, JobStep::DeriveKeys,
                QStringLiteral("no random bytes, or the keys could not be derived")};
    return encryptFile(path, std::move(*fileKeys), hint, options);
}

JobResult encryptFile(const QString& path, Method method, const QString& password,
                      const QString& hint, const JobOptions& options)
{
    crypto::MasterKeys keys(password);
    return encryptFile(path, method, keys, hint, options);
}

} // namespace virellock::engine
