#pragma once

#include "crypto/master_key.h"
#include "crypto/secure_wipe.h"
#include "format_error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace virellock::format {

// The values double as the selector byte that every tag authenticates.
enum class CipherAlgorithm : quint8
{
    Des = 1,
    Rc4 = 2,
};

[[nodiscard]] std::optional<CipherAlgorithm> cipherAlgorithmFromSelector(int selector);

struct CipherBackendCheck; // cipher_backend.cpp

// Cipher output: the scrypt salt and the output's nonce, then chunks. Every chunk but the last
// holds exactly kChunkSize plain bytes; the last holds fewer (possibly none), so a writer never has
// to look ahead to know which chunk is the last. Each sealed chunk is its ciphertext followed by a
// tag.
inline constexpr qsizetype kCipherHeaderSize = crypto::kSaltSize + crypto::kNonceSize;
inline constexpr qsizetype kChunkSize = qsizetype(1) << 20;
inline constexpr qsizetype kTagSize = 32;
// A full chunk seals to this many bytes with either algorithm.
inline constexpr qsizetype kSealedChunkSize = kChunkSize + kTagSize;
// The most room seal() and open() take in their output for one chunk while they work: the
// cipher may write a block of padding before the tag is added.
inline constexpr qsizetype kChunkRoom = kSealedChunkSize + 8;

// Sealed size of one chunk, and of the whole output for a plain text of the given size.
[[nodiscard]] qint64 sealedChunkSize(CipherAlgorithm algorithm, qint64 plainLength, bool last);
[[nodiscard]] qint64 sealedSize(CipherAlgorithm algorithm, qint64 plainSize);

// How many chunks length bytes are cut into: a plain text (sealed false), or the sealed chunks
// that follow the header (sealed true). All but the last are full, kChunkSize plain or
// kSealedChunkSize sealed bytes; the last holds the rest. A plain text always ends with a last
// chunk, empty when its size is a multiple of kChunkSize, so sealed chunks are never empty.
// Nothing for a length no input of the kind can have. Every writer and reader cuts this way.
[[nodiscard]] std::optional<qint64> chunkCount(qint64 length, bool sealed);

// The shortest cipher output: the header, then an empty last chunk of RC4 (its tag alone).
inline constexpr qint64 kShortestCipherOutput = kCipherHeaderSize + kTagSize;

// Whether sample, the first bytes of some input, could be the start of a cipher output. Every
// byte of one (scrypt salt, nonce, ciphertext, tags) is indistinguishable from random, so a
// sample whose byte values are far from evenly spread is not one; the bound lies so far out
// that a cipher output fails it less often than once in 10^35 tries. A sample of less than
// 1 KiB, or of random-looking bytes (compressed, or another program's enciphered data), could
// be one. This says nothing of the password.
[[nodiscard]] bool couldBeCipherOutput(QByteArrayView sample);

// Encrypt-then-MAC of independent chunks, in the manner of the STREAM construction: chunk i
// is enciphered under its own key (and, for DES, its own IV) derived from the cipher key and
// i, and carries an HMAC-SHA-256 tag over the selector, i, the last-chunk flag and the
// ciphertext. Dropping, reordering or appending chunks, or reading the output with the other
// algorithm, breaks a tag. Chunks share nothing, so any thread can seal or open any chunk.
class ChunkCipher
{
public:
    // The cipher and MAC keys of the output whose nonce is given, expanded from the master with
    // HKDF-SHA-256 under their labels (crypto/master_key.h); nothing for a nonce of another
    // size or when OpenSSL fails.
    [[nodiscard]] static std::optional<ChunkCipher>
    fromMaster(CipherAlgorithm algorithm, const crypto::MasterKey& master, QByteArrayView nonce);
    // The same from the password's bytes and an output's header (kCipherHeaderSize bytes: the
    // scrypt salt, then the nonce): one scrypt call, for an output that stands alone.
    [[nodiscard]] static std::optional<ChunkCipher>
    derive(CipherAlgorithm algorithm, QByteArrayView passwordBytes, QByteArrayView header);
    // The same from the password as typed; its bytes are wiped once the keys are made.
    [[nodiscard]] static std::optional<ChunkCipher>
    fromPassword(CipherAlgorithm algorithm, QStringView password, QByteArrayView header);

    ChunkCipher(const ChunkCipher& other) = default;
    ChunkCipher& operator=(const ChunkCipher& other) = default;
    ~ChunkCipher() = default; // the keys wipe themselves

    CipherAlgorithm algorithm() const { return m_algorithm; }

    // The same keys under the other selector. Neither key depends on the selector, which only
    // the tags and the chunk keys take in: a reader that was refused can ask, at the cost of one
    // HMAC and no key derivation, whether the chunk is the other algorithm's output under the
    // same password.
    [[nodiscard]] ChunkCipher withAlgorithm(CipherAlgorithm algorithm) const;

    // Appends the sealed chunk to out. A chunk that is not the last must hold exactly
    // kChunkSize bytes, the last one fewer: the caller cuts the plain text, so another size is
    // a mistake in the program, asserted in debug builds and refused in release ones.
    [[nodiscard]] bool seal(quint64 index, bool last, QByteArrayView plain, QByteArray& out) const;

    // Checks the tag before anything is deciphered; appends the plain bytes to out only when
    // the chunk is authentic. A sealed chunk of any size is input, refused when impossible.
    // The refusal carries no offset: the caller knows where the chunk lies. Thread-safe, like
    // seal().
    Result<> open(quint64 index, bool last, QByteArrayView sealed, QByteArray& out) const;

    // Whether a sealed chunk is of a possible size and carries the right tag, without
    // deciphering it: what open() checks first. Thread-safe.
    Result<> authentic(quint64 index, bool last, QByteArrayView sealed) const;

    // Every chunk of a plain text held in memory, one at a time on the calling thread, appended
    // to out (without the header): the same bytes as the file job's on any number of threads.
    [[nodiscard]] bool sealAll(QByteArrayView plain, QByteArray& out) const;
    // The reverse; appends nothing unless every chunk is authentic and the last one ends the
    // input. A refusal's offset is where the chunk that broke a rule starts in sealed.
    Result<> openAll(QByteArrayView sealed, QByteArray& out) const;

private:
    using Key = crypto::SecretBytes<32>;

    // The check of the cipher backend seals and opens under fixed keys, without the cost of
    // scrypt; files always derive theirs from a password.
    friend struct CipherBackendCheck;
    [[nodiscard]] static std::optional<ChunkCipher>
    fromKeys(CipherAlgorithm algorithm, QByteArrayView cipherKey, QByteArrayView macKey);

    explicit ChunkCipher(CipherAlgorithm algorithm) : m_algorithm(algorithm) {}
    [[nodiscard]] bool chunkKey(quint64 index, unsigned char* out) const;
    [[nodiscard]] bool tag(quint64 index, bool last, QByteArrayView ciphertext,
                           unsigned char (&out)[32]) const;
    Result<> transform(quint64 index, bool last, bool encrypt, QByteArrayView in,
                       QByteArray& out) const;

    CipherAlgorithm m_algorithm;
    Key m_cipherKey;
    Key m_macKey;
};

} // namespace virellock::format
