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
    std::optional<QByteArray> output = crypto::randomBytes(crypto::kSaltSize);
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
    if (data.size() < crypto::kSaltSize)
        return {FormatError::TooShortForSalt, 0};
    const std::optional<ChunkCipher> cipher =
        ChunkCipher::fromPassword(*cipherAlgorithm, password, data.first(crypto::kSaltSize));
    if (!cipher)
        return FormatError::CipherUnavailable;
    QByteArray plain;
    if (const Result<> opened = cipher->openAll(data.sliced(crypto::kSaltSize), plain); !opened)
        return {opened.error(),
                opened.offset() < 0 ? opened.offset() : crypto::kSaltSize + opened.offset()};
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
