#include "data_ops.h"

#include "chunk_cipher.h"
#include "crypto/key_derivation.h"
#include "zstd_frames.h"

namespace virellock::format {

// The whole byte set is in memory, so the chunks are sealed and opened one after another on
// this thread; files go through the engine's parallel job, which writes the same bytes.
std::optional<QByteArray> EncryptData(QByteArrayView data, QStringView password, int algorithm)
{
    const std::optional<CipherAlgorithm> cipherAlgorithm = cipherAlgorithmFromSelector(algorithm);
    if (!cipherAlgorithm)
        return std::nullopt;
    // An output that stands alone: a scrypt salt and a nonce of its own.
    std::optional<QByteArray> output = crypto::randomBytes(kCipherHeaderSize);
    if (!output)
        return std::nullopt;
    const std::optional<ChunkCipher> cipher =
        ChunkCipher::fromPassword(*cipherAlgorithm, password, *output);
    if (!cipher || !cipher->sealAll(data, *output))
        return std::nullopt;
    return output;
}

Result<QByteArray> decryptWithReason(QByteArrayView data, QStringView password, int algorithm)
{
    const std::optional<CipherAlgorithm> cipherAlgorithm = cipherAlgorithmFromSelector(algorithm);
    if (!cipherAlgorithm)
        return FormatError::UnknownAlgorithm;
    if (data.size() < kCipherHeaderSize)
        return {FormatError::TooShortForSalt, 0};
    const std::optional<ChunkCipher> cipher =
        ChunkCipher::fromPassword(*cipherAlgorithm, password, data.first(kCipherHeaderSize));
    if (!cipher)
        return FormatError::CipherUnavailable;
    QByteArray plain;
    if (const Result<> opened = cipher->openAll(data.sliced(kCipherHeaderSize), plain); !opened)
        return {opened.error(),
                opened.offset() < 0 ? opened.offset() : kCipherHeaderSize + opened.offset()};
    return plain;
}

std::optional<QByteArray> DecryptData(QByteArrayView data, QStringView password, int algorithm)
{
    return decryptWithReason(data, password, algorithm).take();
}

// Frames one after another on this thread, as for the ciphers above; files compress and
// decompress their frames on all cores, with the same bytes.
std::optional<QByteArray> CompressData(QByteArrayView data)
{
    return compressFrames(data);
}

std::optional<QByteArray> DecompressData(QByteArrayView data)
{
    return decompressFrames(data).take();
}

} // namespace virellock::format
