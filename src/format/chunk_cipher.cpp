/*
 * Seals and opens data in chunks, with DES-CBC or RC4, each chunk under its own key and followed
 * by an HMAC-SHA256 tag. A ChunkCipher holds a cipher key and a MAC key, got from a master and the
 * header's nonce, from a password and header, or given directly. The cipher key yields each
 * chunk's key from the selector and index, and the MAC key tags the selector, index, last flag and
 * ciphertext. sealAll and openAll walk the layout that chunkCount and sealedSize describe, and on
 * failure they cut out back to its size before the call.
 */
#include "chunk_cipher.h"

#include "crypto/key_derivation.h"
#include "crypto/openssl_support.h"

#include <QtEndian>

#include <openssl/crypto.h>

namespace virellock::format {

using crypto::detail::cryptoAlgorithms;
using crypto::detail::hmacSha256;
using crypto::detail::OpenSslPtr;

namespace {

constexpr qsizetype kDesBlockSize = 8;
// kChunkRoom must hold the largest sealed chunk: a full plain chunk, one block of DES padding and
// the tag.
static_assert(kChunkRoom >= kChunkSize + kDesBlockSize + kTagSize);
// RC4's first key-stream bytes are biased; skipping 3072 of them (RC4-drop[3072]) removes
// the known early-byte biases.
constexpr qsizetype kRc4Drop = 3072;

} // namespace

// Only the two defined selector values map to an algorithm; any other value gives nullopt.
std::optional<CipherAlgorithm> cipherAlgorithmFromSelector(int selector)
{
    switch (selector) {
    case int(CipherAlgorithm::Des):
        return CipherAlgorithm::Des;
    case int(CipherAlgorithm::Rc4):
        return CipherAlgorithm::Rc4;
    default:
        return std::nullopt;
    }
}

// For a last DES chunk: 0 plain bytes give 8 + kTagSize, 13 give 16 + kTagSize, and 16 give 24 +
// kTagSize. RC4 and full chunks add only the tag.
qint64 sealedChunkSize(CipherAlgorithm algorithm, qint64 plainLength, bool last)
{
    // DES pads only the last chunk (PKCS#7: always at least one byte); full chunks are a
    // whole number of blocks already.
    if (algorithm == CipherAlgorithm::Des && last)
        return (plainLength / kDesBlockSize + 1) * kDesBlockSize + kTagSize;
    return plainLength + kTagSize;
}

// The plain text is cut into full chunks plus one last chunk shorter than kChunkSize, which may be
// empty. A size of exactly 2 × kChunkSize therefore still ends with an empty last chunk, which for
// DES is one block of padding.
qint64 sealedSize(CipherAlgorithm algorithm, qint64 plainSize)
{
    const qint64 fullChunks = plainSize / kChunkSize;
    const qint64 lastLength = plainSize % kChunkSize;
    return kCipherHeaderSize + fullChunks * kSealedChunkSize +
           sealedChunkSize(algorithm, lastLength, true);
}

// Sealed: every chunk but the last is kSealedChunkSize bytes, so with S for that size, S bytes
// give 1 chunk, S+1 give 2, and 0 give none. Plain: length / kChunkSize + 1, matching sealedSize's
// empty last chunk; a negative length has none.
std::optional<qint64> chunkCount(qint64 length, bool sealed)
{
    if (sealed)
        return length > 0 ? std::optional((length - 1) / kSealedChunkSize + 1) : std::nullopt;
    return length >= 0 ? std::optional(length / kChunkSize + 1) : std::nullopt;
}

// A sample under 1 KiB is too small to judge and passes. Example: 1024 bytes all of one value
// expect 4 per value, giving 1020²/4 + 255 × 4 = 261120, far above the bound, so it is refused.
bool couldBeCipherOutput(QByteArrayView sample)
{
    constexpr qsizetype kFewestBytes = 1024;
    if (sample.size() < kFewestBytes)
        return true;
    // Pearson's chi-squared statistic of the byte counts against the even spread, with 255
    // degrees of freedom: about 255 for random bytes, give or take 23. Text gives ten thousand
    // and more from 1 KiB on. A Chernoff bound on the counts (taken as Poisson) puts the chance
    // that random bytes pass 3000 below 10^-35 for 1 KiB, and far lower for more.
    constexpr double kBound = 3000.0;
    qint64 counts[256] = {};
    for (const char byte : sample)
        ++counts[static_cast<unsigned char>(byte)];
    const double expected = double(sample.size()) / 256.0;
    double statistic = 0.0;
    for (const qint64 count : counts)
        statistic += (double(count) - expected) * (double(count) - expected) / expected;
    return statistic <= kBound;
}

// Both keys come from the master and nonce under different labels, and the algorithm does not
// enter. The same master and nonce therefore give the same keys for either algorithm. If either
// expansion fails, there is no cipher.
std::optional<ChunkCipher> ChunkCipher::fromMaster(CipherAlgorithm algorithm,
                                                   const crypto::MasterKey& master,
                                                   QByteArrayView nonce)
{
    static const QByteArrayView cipherLabel("virellock cipher key");
    static const QByteArrayView macLabel("virellock mac key");
    ChunkCipher cipher(algorithm);
    if (!master.expand(nonce, cipherLabel, cipher.m_cipherKey) ||
        !master.expand(nonce, macLabel, cipher.m_macKey))
        return std::nullopt;
    return cipher;
}

// The header is the salt (its first kSaltSize bytes) followed by the nonce. A header of any other
// length is refused before any derivation.
std::optional<ChunkCipher> ChunkCipher::derive(CipherAlgorithm algorithm,
                                               QByteArrayView passwordBytes, QByteArrayView header)
{
    if (header.size() != kCipherHeaderSize)
        return std::nullopt;
    const std::optional<crypto::MasterKey> master =
        crypto::MasterKey::derive(passwordBytes, header.first(crypto::kSaltSize));
    if (!master)
        return std::nullopt;
    return fromMaster(algorithm, *master, header.sliced(crypto::kSaltSize));
}

// Both keys must be exactly Key::size() bytes, or no cipher is made.
std::optional<ChunkCipher> ChunkCipher::fromKeys(CipherAlgorithm algorithm,
                                                 QByteArrayView cipherKey, QByteArrayView macKey)
{
    constexpr qsizetype kKeySize = qsizetype(Key::size());
    if (cipherKey.size() != kKeySize || macKey.size() != kKeySize)
        return std::nullopt;
    ChunkCipher cipher(algorithm);
    std::copy_n(cipherKey.data(), Key::size(), cipher.m_cipherKey.data());
    std::copy_n(macKey.data(), Key::size(), cipher.m_macKey.data());
    return cipher;
}

std::optional<ChunkCipher> ChunkCipher::fromPassword(CipherAlgorithm algorithm,
                                                     QStringView password, QByteArrayView header)
{
    QByteArray passwordBytes = crypto::passwordToBytes(password);
    std::optional<ChunkCipher> cipher = derive(algorithm, passwordBytes, header);
    // The password bytes are wiped whether derivation succeeded or not.
    crypto::wipe(passwordBytes);
    return cipher;
}

// Keeps both keys and changes only the algorithm. Because the selector enters every chunk key and
// tag, the copy's tags differ from this one's over the same ciphertext.
ChunkCipher ChunkCipher::withAlgorithm(CipherAlgorithm algorithm) const
{
    ChunkCipher other(*this);
    other.m_algorithm = algorithm;
    return other;
}

// HMAC-SHA256 under the cipher key, over the selector byte and the 8-byte little-endian index. It
// gives each chunk index and algorithm its own 32-byte key, of which transform uses the first 16.
bool ChunkCipher::chunkKey(quint64 index, unsigned char* out) const
{
    Q_ASSERT(out);
    const unsigned char selector = static_cast<unsigned char>(m_algorithm);
    unsigned char indexBytes[8];
    qToLittleEndian(index, indexBytes);
    return hmacSha256(m_cipherKey.data(), m_cipherKey.size(),
                      {{&selector, 1}, {indexBytes, sizeof indexBytes}}, out);
}

// The last flag is tagged, so a full chunk checked as the last one fails its tag: a file cut just
// after a full chunk does not authenticate. The selector is tagged as well, so a chunk checked
// under the other algorithm fails too.
bool ChunkCipher::tag(quint64 index, bool last, QByteArrayView ciphertext,
                      unsigned char (&out)[32]) const
{
    const unsigned char selector = static_cast<unsigned char>(m_algorithm);
    const unsigned char lastFlag = last ? 1 : 0;
    unsigned char indexBytes[8];
    qToLittleEndian(index, indexBytes);
    return hmacSha256(m_macKey.data(), m_macKey.size(),
                      {{&selector, 1},
                       {indexBytes, sizeof indexBytes},
                       {&lastFlag, 1},
                       {ciphertext.data(), static_cast<std::size_t>(ciphertext.size())}},
                      out);
}

// DES-CBC with the chunk's key and IV, padding only the last chunk; or RC4 keyed per chunk.
Result<> ChunkCipher::transform(quint64 index, bool last, bool encrypt, QByteArrayView in,
                                QByteArray& out) const
{
    // A new context is made for each call, since each chunk has its own key, and RC4's key stream
    // restarts for every chunk.
    const auto& algorithms = crypto::detail::cryptoAlgorithms();
    const bool des = m_algorithm == CipherAlgorithm::Des;
    const EVP_CIPHER* cipher = des ? algorithms.desCbc : algorithms.rc4;
    // seal() and open() pass one chunk at most, which also keeps the sizes below within int.
    Q_ASSERT(in.size() <= kChunkSize);
    // When this OpenSSL lacks the algorithm, every call fails as CipherUnavailable.
    if (!cipher)
        return FormatError::CipherUnavailable;

    crypto::SecretBytes<32> key;
    if (!chunkKey(index, key.data()))
        return FormatError::CipherUnavailable;

    crypto::detail::OpenSslPtr<EVP_CIPHER_CTX> context(EVP_CIPHER_CTX_new());
    if (!context)
        return FormatError::CipherUnavailable;
    // DES takes key bytes 0-7 and IV bytes 8-15; RC4 takes bytes 0-15 as its key, no IV.
    const unsigned char* iv = des ? key.data() + 8 : nullptr;
    if (EVP_CipherInit_ex2(context.get(), cipher, key.data(), iv, encrypt ? 1 : 0, nullptr) != 1)
        return FormatError::CipherUnavailable;
    // Padding is on only for the last DES chunk. Full DES chunks are whole blocks, and RC4 never
    // pads.
    EVP_CIPHER_CTX_set_padding(context.get(), des && last ? 1 : 0);

    if (!des) {
        // The dropped key stream is used up by running zeros through the cipher, in either
        // direction, so sealing and opening both start at the same point of the stream.
        unsigned char discard[kRc4Drop] = {};
        int written = 0;
        if (EVP_CipherUpdate(context.get(), discard, &written, discard, kRc4Drop) != 1)
            return FormatError::CipherUnavailable;
    }

    const qsizetype start = out.size();
    // Leaves room for one extra block of DES padding when sealing the last chunk. The size is cut
    // back to what was written once the cipher finishes.
    out.resize(start + in.size() + kDesBlockSize);
    auto* target = reinterpret_cast<unsigned char*>(out.data() + start);
    int written = 0;
    int finalWritten = 0;
    const bool updated = EVP_CipherUpdate(context.get(), target, &written,
                                          reinterpret_cast<const unsigned char*>(in.data()),
                                          static_cast<int>(in.size())) == 1;
    // Deciphering the last DES chunk, the final step fails only on its padding.
    const bool finished =
        updated && EVP_CipherFinal_ex(context.get(), target + written, &finalWritten) == 1;
    // On failure, the partly written bytes are wiped and out goes back to its size before the
    // call. Only a final step that fails after a good update, while deciphering the last DES
    // chunk, is reported as BadPadding.
    if (!finished) {
        crypto::secureWipe(target, static_cast<std::size_t>(out.size() - start));
        out.resize(start);
        return updated && des && last && !encrypt ? FormatError::BadPadding
                                                  : FormatError::CipherUnavailable;
    }
    out.resize(start + written + finalWritten);
    return Ok{};
}

bool ChunkCipher::seal(quint64 index, bool last, QByteArrayView plain, QByteArray& out) const
{
    // Full chunks must be exactly kChunkSize and the last strictly shorter, as in sealedSize's
    // layout.
    const bool sizeFits = last ? plain.size() < kChunkSize : plain.size() == kChunkSize;
    Q_ASSERT_X(sizeFits, "ChunkCipher::seal", "the plain text was cut at the wrong place");
    if (!sizeFits)
        return false;
    const qsizetype start = out.size();
    // Room for the padding and the tag, so that appending the tag copies nothing.
    out.reserve(start + plain.size() + kDesBlockSize + kTagSize);
    if (!transform(index, last, true, plain, out))
        return false;
    unsigned char mac[kTagSize];
    // The tag covers only the ciphertext just appended, from start on, not what out held before.
    if (!tag(index, last, QByteArrayView(out).sliced(start), mac)) {
        out.resize(start);
        return false;
    }
    out.append(reinterpret_cast<const char*>(mac), kTagSize);
    return true;
}

// Checks the chunk's shape before its tag. A chunk that is not last must hold exactly kChunkSize
// ciphertext bytes. A last DES chunk must hold a non-empty whole number of blocks up to
// kChunkSize. A last RC4 chunk must hold fewer than kChunkSize bytes, possibly none.
Result<> ChunkCipher::authentic(quint64 index, bool last, QByteArrayView sealed) const
{
    if (sealed.size() < kTagSize)
        return FormatError::ChunkShorterThanTag;
    const QByteArrayView ciphertext = sealed.first(sealed.size() - kTagSize);
    const QByteArrayView storedTag = sealed.last(kTagSize);
    const bool des = m_algorithm == CipherAlgorithm::Des;
    if (!last && ciphertext.size() != kChunkSize)
        return FormatError::ChunkNotFull;
    if (last && (des ? ciphertext.isEmpty() || ciphertext.size() % kDesBlockSize != 0 ||
                           ciphertext.size() > kChunkSize
                     : ciphertext.size() >= kChunkSize))
        return FormatError::LastChunkSize;

    unsigned char expected[kTagSize];
    if (!tag(index, last, ciphertext, expected))
        return FormatError::CipherUnavailable;
    // CRYPTO_memcmp takes the same time wherever the bytes differ.
    if (CRYPTO_memcmp(expected, storedTag.data(), kTagSize) != 0)
        return FormatError::TagMismatch;
    return Ok{};
}

Result<> ChunkCipher::open(quint64 index, bool last, QByteArrayView sealed, QByteArray& out) const
{
    // Deciphering comes after the tag check, so BadPadding can only come from a chunk whose tag
    // matched.
    if (Result<> checked = authentic(index, last, sealed); !checked)
        return checked;
    return transform(index, last, false, sealed.first(sealed.size() - kTagSize), out);
}

bool ChunkCipher::sealAll(QByteArrayView plain, QByteArray& out) const
{
    const std::optional<qint64> count = chunkCount(plain.size(), false);
    Q_ASSERT(count); // any size of plain text has a layout
    const qsizetype start = out.size();
    out.reserve(start + qsizetype(sealedSize(m_algorithm, plain.size()) - kCipherHeaderSize));
    // Example: kChunkSize + 5 plain bytes give two chunks: chunk 0 is the first kChunkSize bytes,
    // and chunk 1 is the last 5, sealed as last.
    for (qint64 index = 0; index < *count; ++index) {
        const bool last = index + 1 == *count;
        const qsizetype at = qsizetype(index) * kChunkSize;
        const QByteArrayView chunk = last ? plain.sliced(at) : plain.sliced(at, kChunkSize);
        if (!seal(quint64(index), last, chunk, out)) {
            out.resize(start);
            return false;
        }
    }
    return true;
}

Result<> ChunkCipher::openAll(QByteArrayView sealed, QByteArray& out) const
{
    // An empty input has no chunk and is refused as NoChunk at offset 0. Otherwise the input is
    // cut every kSealedChunkSize bytes, and the rest forms the last chunk.
    const std::optional<qint64> count = chunkCount(sealed.size(), true);
    if (!count)
        return {FormatError::NoChunk, 0};
    const qsizetype start = out.size();
    out.reserve(start + sealed.size());
    for (qint64 index = 0; index < *count; ++index) {
        const bool last = index + 1 == *count;
        const qsizetype at = qsizetype(index) * kSealedChunkSize;
        const QByteArrayView chunk = last ? sealed.sliced(at) : sealed.sliced(at, kSealedChunkSize);
        if (const Result<> opened = open(quint64(index), last, chunk, out); !opened) {
            // The chunks before this one were authentic, but the input as a whole is not.
            crypto::secureWipe(out.data() + start, static_cast<std::size_t>(out.size() - start));
            out.resize(start);
            // The error carries the failing chunk's offset in the sealed input; for chunk 2 that
            // is 2 × kSealedChunkSize.
            return {opened.error(), at};
        }
    }
    return Ok{};
}

} // namespace virellock::format
