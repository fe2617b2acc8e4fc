#include "refusal_diagnosis.h"

#include "crypto/password_check.h"
#include "format/chunk_cipher.h"
#include "format/enhanced_record.h"
#include "format/zstd_frames.h"
#include "fs/source_file.h"

#include <QFile>

#include <algorithm>
#include <functional>
#include <limits>

namespace virellock::engine {

namespace {

using Kind = RefusalFinding::Kind;
using Finding = RefusalFinding;
using format::CipherAlgorithm;

// As much of a file's start as tells random bytes from others (format::couldBeCipherOutput()).
constexpr qint64 kSampleSize = 64 * 1024;

CipherAlgorithm otherCipher(CipherAlgorithm cipher)
{
    return cipher == CipherAlgorithm::Des ? CipherAlgorithm::Rc4 : CipherAlgorithm::Des;
}

// The refused file, opened again as the job opened it, and read where the diagnosis looks.
class RefusedFile
{
public:
    RefusedFile(const QString& path, const fs::FoundFile* found) : m_file(path)
    {
        m_open = fs::openSourceFile(m_file, found).opened;
        m_size = m_open ? m_file.size() : 0;
    }

    bool isOpen() const { return m_open; }
    qint64 size() const { return m_size; }
    QIODevice& device() { return m_file; }

    // Up to length bytes from offset: fewer where the file ends, none when it cannot be read.
    QByteArray read(qint64 offset, qint64 length)
    {
        if (offset < 0 || offset > m_size || !m_file.seek(offset))
            return {};
        return m_file.read(std::min(length, m_size - offset));
    }

private:
    QFile m_file;
    bool m_open = false;
    qint64 m_size = 0;
};

// Whether the file holds an enhanced record, whole or not: its first two values and a 64-byte
// password check, which random bytes give once in 2^64.
struct RecordShape
{
    enum Status
    {
        None,
        Whole,
        Short, // the payload's length runs past the end: difference bytes are missing
        Long,  // difference bytes follow the payload
    };
    Status status = None;
    format::RecordLayout layout;
    qint64 difference = 0;
};

RecordShape recordShape(RefusedFile& file)
{
    format::Result<format::RecordLayout> layout = format::readRecordLayout(file.device());
    if (!layout || layout->password_check.size() != crypto::kPasswordCheckSize)
        return {};
    RecordShape shape;
    shape.layout = std::move(*layout);
    const qint64 left = file.size() - shape.layout.payloadOffset;
    const quint64 declared = shape.layout.payloadLength;
    if (declared == quint64(left)) {
        shape.status = RecordShape::Whole;
    } else if (declared > quint64(left)) {
        shape.status = RecordShape::Short;
        // A length no file could reach is no cut: it says nothing of how much is missing.
        shape.difference = declared - quint64(left) < quint64(std::numeric_limits<qint64>::max())
                               ? qint64(declared - quint64(left))
                               : -1;
    } else {
        shape.status = RecordShape::Long;
        shape.difference = left - qint64(declared);
    }
    return shape;
}

enum class PayloadKind
{
    Cipher,  // begins with the scrypt salt of the record's password check: DES or RC4
    Frames,  // begins with a zstd frame header: the MD5 method's
    Unknown, // neither, as when its first bytes are damaged
};

PayloadKind payloadKind(RefusedFile& file, const RecordShape& shape)
{
    const QByteArray start = file.read(shape.layout.payloadOffset, format::kCipherHeaderSize);
    const QByteArrayView checkSalt = crypto::passwordCheckSalt(shape.layout.password_check);
    if (start.size() == format::kCipherHeaderSize && start.startsWith(checkSalt))
        return PayloadKind::Cipher;
    if (format::readFrameHeader(start).ok())
        return PayloadKind::Frames;
    return PayloadKind::Unknown;
}

// A cipher output in the file, from its header at start to start + length, with the keys of
// its scrypt salt as the run has them.
class CipherOutput
{
public:
    CipherOutput(RefusedFile& file, qint64 start, qint64 length, crypto::MasterKeys& keys)
        : m_file(file), m_start(start)
    {
        const QByteArray header = file.read(start, format::kCipherHeaderSize);
        const qint64 sealed = length - format::kCipherHeaderSize;
        if (header.size() != format::kCipherHeaderSize || sealed <= 0)
            return;
        const std::optional<crypto::MasterKey> master =
            keys.forSalt(QByteArrayView(header).first(crypto::kSaltSize));
        if (master)
            m_cipher = format::ChunkCipher::fromMaster(
                CipherAlgorithm::Des, *master, QByteArrayView(header).sliced(crypto::kSaltSize));
        m_chunks = *format::chunkCount(sealed, true); // sealed > 0 has a layout
        m_lastSize = sealed - (m_chunks - 1) * format::kSealedChunkSize;
        m_first = chunk(0);
    }

    bool hasKeys() const { return m_cipher && m_chunks > 0; }
    qint64 chunkCount() const { return m_chunks; }
    format::ChunkCipher cipher(CipherAlgorithm algorithm) const
    {
        return m_cipher->withAlgorithm(algorithm);
    }

    // Whether the first chunk carries the tag the algorithm would have given it.
    bool firstChunkFits(CipherAlgorithm algorithm) const
    {
        return cipher(algorithm).authentic(0, m_chunks == 1, m_first).ok();
    }

    // Where a part starts in the file: the first with the header, since a damaged salt or nonce
    // fails the first tag as a damaged chunk does.
    qint64 partOffset(qint64 index) const
    {
        return index == 0 ? m_start
                          : m_start + format::kCipherHeaderSize + index * format::kSealedChunkSize;
    }

    QByteArray chunk(qint64 index) const
    {
        const qint64 at = m_start + format::kCipherHeaderSize + index * format::kSealedChunkSize;
        return m_file.read(at, index + 1 == m_chunks ? m_lastSize : format::kSealedChunkSize);
    }

private:
    RefusedFile& m_file;
    const qint64 m_start;
    std::optional<format::ChunkCipher> m_cipher;
    qint64 m_chunks = 0;
    qint64 m_lastSize = 0;
    QByteArray m_first;
};

// The first chunk authenticated under the chosen cipher, so the password and the method are
// right: the part the job refused is damaged, or, at the end, cut short or changed.
RefusalFindings afterFirstChunk(const CipherOutput& output, CipherAlgorithm algorithm,
                                const JobResult& refusal)
{
    const qint64 part = refusal.refusedPart;
    if (part < 0 || part >= output.chunkCount())
        return {};
    const qint64 offset = output.partOffset(part);
    if (part == 0 || part + 1 < output.chunkCount())
        return {Finding::placed(Kind::DamagedPart, part, offset)};
    // Cut at a chunk's end, the file ends with a whole chunk sealed as one that is not the last.
    const QByteArray last = output.chunk(part);
    if (last.size() == format::kSealedChunkSize &&
        output.cipher(algorithm).authentic(quint64(part), false, last).ok())
        return {Finding::sized(Kind::TruncatedFile, -1)};
    if (refusal.formatError == format::FormatError::LastChunkSize)
        return {Finding::of(Kind::ImpossibleLength)};
    if (refusal.formatError == format::FormatError::BadPadding)
        return {Finding::placed(Kind::DamagedPart, part, offset)};
    return {Finding::placed(Kind::EndDoesNotFit, part, offset)};
}

// A file without a record that no method of ours could have written: shorter than every output,
// or far from random. Otherwise what is said of it is otherwise.
RefusalFindings foreignOr(RefusedFile& file, RefusalFinding otherwise)
{
    if (file.size() < format::kShortestCipherOutput)
        return {Finding::sized(Kind::TooShort, file.size())};
    if (!format::couldBeCipherOutput(file.read(0, kSampleSize)))
        return {Finding::of(Kind::NotRandom)};
    return {otherwise};
}

// The frame of an MD5 payload that was refused: the one the job names, or the first whose
// headers break the rules.
RefusalFindings damagedFrame(RefusedFile& file, qint64 payloadOffset, qint64 payloadLength,
                             qint64 refusedPart)
{
    const format::ReadAt read = [&file, payloadOffset](qint64 offset, char* data, qint64 size) {
        const QByteArray bytes = file.read(payloadOffset + offset, size);
        std::copy_n(bytes.constData(), bytes.size(), data);
        return bytes.size() == size;
    };
    format::FrameWalker walker(read, payloadLength);
    qint64 offset = 0;
    for (qint64 index = 0; index == 0 || offset < payloadLength; ++index) {
        const format::Result<format::FrameExtent> frame = walker.walk(offset);
        if (!frame || index == refusedPart)
            return {Finding::placed(Kind::DamagedPart, index, payloadOffset + offset)};
        offset += frame->size;
    }
    return {};
}

// A standard method met an enhanced record. Its payload tells the MD5 method without the
// password; with the password, the check and the first tag tell DES from RC4.
RefusalFindings recordReadAsStandard(RefusedFile& file, const RecordShape& shape,
                                     crypto::MasterKeys* keys)
{
    RefusalFindings findings{Finding::of(Kind::EnhancedFile)};
    if (shape.status != RecordShape::Whole) {
        findings.append(shape.status == RecordShape::Short
                            ? Finding::sized(Kind::TruncatedFile, shape.difference)
                            : Finding::sized(Kind::ExtraBytes, shape.difference));
        return findings;
    }
    const PayloadKind kind = payloadKind(file, shape);
    const bool passed = keys && crypto::verifyPasswordCheck(shape.layout.password_check, *keys);
    if (kind == PayloadKind::Frames)
        findings.append(Finding::needing(Method::Md5Enhanced));
    if (kind == PayloadKind::Cipher) {
        std::optional<Method> fitting;
        if (passed) {
            const CipherOutput output(file, shape.layout.payloadOffset,
                                      qint64(shape.layout.payloadLength), *keys);
            for (const CipherAlgorithm cipher : {CipherAlgorithm::Des, CipherAlgorithm::Rc4})
                if (!fitting && output.hasKeys() && output.firstChunkFits(cipher))
                    fitting = methodOf(cipher, true);
        }
        findings.append(fitting ? Finding::needing(*fitting)
                                : Finding::of(Kind::NeedsEnhancedCipher));
        if (passed && !fitting)
            findings.append(Finding::placed(Kind::DamagedPart, 0, shape.layout.payloadOffset));
    }
    if (keys && !passed)
        findings.append(Finding::of(Kind::CheckRefusesPassword));
    return findings;
}

// A standard method refused a file that holds no record.
RefusalFindings standardRefused(RefusedFile& file, CipherAlgorithm chosen, crypto::MasterKeys* keys,
                                const JobResult& refusal)
{
    if (file.size() < format::kShortestCipherOutput)
        return {Finding::sized(Kind::TooShort, file.size())};
    if (!keys)
        return {};
    const CipherOutput output(file, 0, file.size(), *keys);
    if (!output.hasKeys())
        return {};
    if (output.firstChunkFits(chosen))
        return afterFirstChunk(output, chosen, refusal);
    if (output.firstChunkFits(otherCipher(chosen)))
        return {Finding::needing(methodOf(otherCipher(chosen), false))};
    return foreignOr(file, Finding::of(Kind::PasswordDoesNotFit));
}

// An enhanced method's password check refused the typed password; the payload may still tell
// which enhanced method the file needs.
RefusalFindings passwordRefused(RefusedFile& file, const RecordShape& shape, Method chosen)
{
    RefusalFindings findings{Finding::of(Kind::CheckRefusesPassword)};
    const PayloadKind kind = payloadKind(file, shape);
    if (kind == PayloadKind::Frames && chosen != Method::Md5Enhanced)
        findings.append(Finding::needing(Method::Md5Enhanced));
    if (kind == PayloadKind::Cipher && chosen == Method::Md5Enhanced)
        findings.append(Finding::of(Kind::NeedsEnhancedCipher));
    return findings;
}

// An enhanced method refused the payload of a record whose check the password passed.
RefusalFindings payloadRefused(RefusedFile& file, const RecordShape& shape, Method chosen,
                               crypto::MasterKeys& keys, const JobResult& refusal)
{
    const qint64 payloadOffset = shape.layout.payloadOffset;
    const qint64 payloadLength = qint64(shape.layout.payloadLength);
    const PayloadKind kind = payloadKind(file, shape);
    if (kind == PayloadKind::Frames) {
        if (chosen != Method::Md5Enhanced)
            return {Finding::needing(Method::Md5Enhanced)};
        return damagedFrame(file, payloadOffset, payloadLength, refusal.refusedPart);
    }
    const std::optional<CipherAlgorithm> chosenCipher = cipherOf(chosen);
    // The MD5 method derived no key for a payload of another salt than the check's.
    if (kind == PayloadKind::Unknown && !chosenCipher)
        return {Finding::placed(Kind::DamagedPart, 0, payloadOffset)};
    const CipherOutput output(file, payloadOffset, payloadLength, keys);
    if (!output.hasKeys())
        return {};
    if (chosenCipher && output.firstChunkFits(*chosenCipher))
        return afterFirstChunk(output, *chosenCipher, refusal);
    for (const CipherAlgorithm cipher : {CipherAlgorithm::Des, CipherAlgorithm::Rc4})
        if (cipher != chosenCipher && output.firstChunkFits(cipher))
            return {Finding::needing(methodOf(cipher, true))};
    // The password passed the check, so it is not the password: the first part is damaged.
    RefusalFindings findings;
    if (!chosenCipher)
        findings.append(Finding::of(Kind::NeedsEnhancedCipher));
    findings.append(Finding::placed(Kind::DamagedPart, 0, payloadOffset));
    return findings;
}

// A file read with an enhanced method that holds no record.
RefusalFindings missingRecord(RefusedFile& file)
{
    const RecordShape shape = recordShape(file);
    switch (shape.status) {
    case RecordShape::Short:
        return {Finding::sized(Kind::TruncatedFile, shape.difference)};
    case RecordShape::Long:
        return {Finding::sized(Kind::ExtraBytes, shape.difference)};
    case RecordShape::Whole: // a record after all: the file changed since
        return {};
    case RecordShape::None:
        break;
    }
    return foreignOr(file, Finding::of(Kind::NotEnhancedFile));
}

// Opens the refused file again and says what look finds in it; an empty file is said as such.
// Nothing for a job that was not refused, or a file that no longer opens.
RefusalFindings readAgain(const QString& path, const fs::FoundFile* found, const JobResult& refusal,
                          const std::function<RefusalFindings(RefusedFile&)>& look)
{
    if (refusal.outcome != JobOutcome::BadInput)
        return {};
    RefusedFile file(path, found);
    if (!file.isOpen())
        return {};
    if (file.size() == 0)
        return {Finding::of(Kind::EmptyFile)};
    return look(file);
}

} // namespace

RefusalFindings diagnoseMissingRecord(const QString& path, const fs::FoundFile* found,
                                      const JobResult& refusal)
{
    return readAgain(path, found, refusal, missingRecord);
}

RefusalFindings diagnoseRefusal(const QString& path, const fs::FoundFile* found, Method chosen,
                                crypto::MasterKeys* keys, const JobResult& refusal)
{
    return readAgain(path, found, refusal, [&](RefusedFile& file) -> RefusalFindings {
        if (refusal.step == JobStep::Record)
            return missingRecord(file);
        const RecordShape shape = recordShape(file);
        if (!isEnhanced(chosen)) {
            if (shape.status != RecordShape::None)
                return recordReadAsStandard(file, shape, keys);
            return standardRefused(file, *cipherOf(chosen), keys, refusal);
        }
        // The record was read whole before the refusal; anything else changed since.
        if (shape.status != RecordShape::Whole)
            return {};
        if (refusal.step == JobStep::PasswordCheck)
            return passwordRefused(file, shape, chosen);
        if (refusal.step == JobStep::Content && keys)
            return payloadRefused(file, shape, chosen, *keys, refusal);
        return {};
    });
}

} // namespace virellock::engine
