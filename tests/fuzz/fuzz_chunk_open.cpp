// Opening one sealed chunk, below key derivation: the keys are derived once, at start-up, so
// that each input costs microseconds instead of an scrypt call.
//
// Input: byte 0 picks the algorithm (bit 0: DES or RC4) and the mode (bits 1-2), bytes 1-8 are
// the chunk index (little-endian), bit 0 of byte 9 the last-chunk flag, the rest the body:
//   mode 0, 3  the body is a sealed chunk, opened as it is;
//   mode 1     the body is a ciphertext; the harness appends the tag that FORMAT.md describes,
//              so that deciphering and DES padding are reached with any ciphertext;
//   mode 2     byte 0 of the body picks a change, bytes 1-3 its details, the rest is a plain
//              text that is sealed, opened, changed, and must then be refused.
// Whatever is opened must seal back to the very bytes it was opened from.

#include "crypto/key_derivation.h"
#include "format/chunk_cipher.h"
#include "fuzz_check.h"
#include "support/documented_keys.h"

#include <QString>
#include <QtEndian>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstddef>
#include <cstdint>

using namespace virellock;

namespace {

// The keys of the format fixtures des-text.bin and rc4-text.bin (their password and headers),
// so that the chunks in those files open and make seeds.
const QString kPassword = QStringLiteral(u"\u5BC6\u7801 Pass ");
const QByteArray kDesHeader = QByteArray("salt/f3.........nonce/f3p.......");
const QByteArray kRc4Header = QByteArray("salt/f4.........nonce/f4p.......");

struct Keys
{
    format::ChunkCipher cipher;
    QByteArray macKey;
};

Keys deriveKeys(format::CipherAlgorithm algorithm, const QByteArray& header)
{
    const QByteArray password = crypto::passwordToBytes(kPassword);
    std::optional<format::ChunkCipher> cipher =
        format::ChunkCipher::derive(algorithm, password, header);
    FUZZ_CHECK(cipher.has_value());
    // The MAC key as documented, through OpenSSL alone.
    const QByteArray macKey = test::documentedKey(
        test::documentedMaster(password, header.first(16)), header.sliced(16), "virellock mac key");
    FUZZ_CHECK(macKey.size() == 32);
    return {*cipher, macKey};
}

const Keys& keysFor(format::CipherAlgorithm algorithm)
{
    static const Keys des = deriveKeys(format::CipherAlgorithm::Des, kDesHeader);
    static const Keys rc4 = deriveKeys(format::CipherAlgorithm::Rc4, kRc4Header);
    return algorithm == format::CipherAlgorithm::Des ? des : rc4;
}

// HMAC-SHA-256(Km, sel || LE64(i) || last || ciphertext), written from FORMAT.md alone.
QByteArray documentedTag(const Keys& keys, quint64 index, bool last, QByteArrayView ciphertext)
{
    QByteArray message;
    message.append(char(keys.cipher.algorithm()));
    char indexBytes[8];
    qToLittleEndian(index, indexBytes);
    message.append(indexBytes, sizeof indexBytes);
    message.append(char(last ? 1 : 0));
    message.append(ciphertext);
    QByteArray tag(format::kTagSize, '\0');
    unsigned int tagSize = 0;
    FUZZ_CHECK(HMAC(EVP_sha256(), keys.macKey.constData(), int(keys.macKey.size()),
                    reinterpret_cast<const unsigned char*>(message.constData()),
                    std::size_t(message.size()), reinterpret_cast<unsigned char*>(tag.data()),
                    &tagSize) != nullptr);
    FUZZ_CHECK(tagSize == format::kTagSize);
    return tag;
}

// Whether a ciphertext of this size can be a chunk at all.
bool possibleCiphertextSize(format::CipherAlgorithm algorithm, bool last, qsizetype size)
{
    if (!last)
        return size == format::kChunkSize;
    if (algorithm == format::CipherAlgorithm::Des)
        return size > 0 && size % 8 == 0 && size <= format::kChunkSize;
    return size < format::kChunkSize;
}

std::optional<QByteArray> open(const format::ChunkCipher& cipher, quint64 index, bool last,
                               QByteArrayView sealed)
{
    QByteArray plain;
    if (const format::Result<> opened = cipher.open(index, last, sealed, plain); !opened) {
        FUZZ_CHECK(plain.isEmpty());
        // The size is judged before the tag, the tag before the padding.
        using format::FormatError;
        if (sealed.size() < format::kTagSize)
            FUZZ_CHECK(opened.error() == FormatError::ChunkShorterThanTag);
        else if (!possibleCiphertextSize(cipher.algorithm(), last,
                                         sealed.size() - format::kTagSize))
            FUZZ_CHECK(opened.error() ==
                       (last ? FormatError::LastChunkSize : FormatError::ChunkNotFull));
        else
            FUZZ_CHECK(opened.error() == FormatError::TagMismatch ||
                       (opened.error() == FormatError::BadPadding &&
                        cipher.algorithm() == format::CipherAlgorithm::Des && last));
        return std::nullopt;
    }
    // Sealing is deterministic, so an authentic chunk is exactly what its plain text seals to.
    QByteArray again;
    FUZZ_CHECK(cipher.seal(index, last, plain, again));
    FUZZ_CHECK(again == sealed);
    return plain;
}

void sealChangeAndOpen(const format::ChunkCipher& cipher, quint64 index, bool last,
                       QByteArrayView body)
{
    if (body.size() < 4)
        return;
    const auto detail = [&body](int i) { return static_cast<unsigned char>(body[i]); };
    const QByteArrayView plain = body.sliced(4);

    // seal() takes only the sizes the chunk layout gives (any other is the caller's mistake,
    // asserted), and must then succeed.
    if (last ? plain.size() >= format::kChunkSize : plain.size() != format::kChunkSize)
        return;
    QByteArray sealed;
    FUZZ_CHECK(cipher.seal(index, last, plain, sealed));
    FUZZ_CHECK(sealed.size() == format::sealedChunkSize(cipher.algorithm(), plain.size(), last));
    FUZZ_CHECK(open(cipher, index, last, sealed) == plain.toByteArray());

    const qsizetype position = (detail(1) << 8 | detail(2)) % sealed.size();
    quint64 openIndex = index;
    bool openLast = last;
    switch (detail(0) % 4) {
    case 0:
        sealed[position] = char(sealed[position] ^ (detail(3) ? detail(3) : 0x80));
        break;
    case 1:
        sealed.chop(position + 1);
        break;
    case 2:
        openIndex ^= quint64(detail(3)) + 1;
        break;
    default:
        openLast = !last;
        break;
    }
    FUZZ_CHECK(!open(cipher, openIndex, openLast, sealed));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    keysFor(format::CipherAlgorithm::Des);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 10)
        return 0;
    const format::CipherAlgorithm algorithm =
        data[0] & 1 ? format::CipherAlgorithm::Rc4 : format::CipherAlgorithm::Des;
    const int mode = (data[0] >> 1) & 3;
    const quint64 index = qFromLittleEndian<quint64>(data + 1);
    const bool last = data[9] & 1;
    const QByteArrayView body(data + 10, qsizetype(size - 10));
    const Keys& keys = keysFor(algorithm);

    switch (mode) {
    case 1: {
        QByteArray sealed = body.toByteArray() + documentedTag(keys, index, last, body);
        const bool opened = open(keys.cipher, index, last, sealed).has_value();
        if (!possibleCiphertextSize(algorithm, last, body.size()))
            FUZZ_CHECK(!opened);
        else if (algorithm == format::CipherAlgorithm::Rc4)
            FUZZ_CHECK(opened); // no padding that could be refused
        break;
    }
    case 2:
        sealChangeAndOpen(keys.cipher, index, last, body);
        break;
    default:
        open(keys.cipher, index, last, body);
        break;
    }
    return 0;
}
