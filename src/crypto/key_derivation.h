#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace virellock::crypto {

// scrypt cost: N = 2^16, r = 8, p = 1 takes 64 MiB and about a tenth of a second, which makes
// each guess at a password as expensive for an attacker. Stored files carry no parameters,
// so these values are part of the file format.
inline constexpr quint64 kScryptN = quint64(1) << 16;
inline constexpr quint32 kScryptR = 8;
inline constexpr quint32 kScryptP = 1;
// The block one scrypt call allocates, as OpenSSL 3 makes it (its B and V arrays in one):
// what a LargeAllocationReserve made ahead of a derivation holds. A reserve of another size
// is left unused, which costs only its speed.
inline constexpr std::size_t kScryptMemoryBytes =
    std::size_t(128) * kScryptR * kScryptP + std::size_t(128) * kScryptR * (kScryptN + 2);

// The scrypt salt: fresh random bytes for each file encrypted alone, and for each batch.
inline constexpr qsizetype kSaltSize = 16;

// The bytes a password stands for: Unicode normal form C, then UTF-8, so that the same
// password typed on systems that compose characters differently derives the same keys.
// Nothing is trimmed and case is kept.
// Wipe them (secure_wipe.h) once they are used.
[[nodiscard]] QByteArray passwordToBytes(QStringView password);

// Cryptographically strong random bytes, or nothing when the generator fails.
[[nodiscard]] std::optional<QByteArray> randomBytes(qsizetype count);

// scrypt with the parameters above into outLength bytes at out; false when OpenSSL fails.
[[nodiscard]] bool deriveScrypt(QByteArrayView password, QByteArrayView salt, unsigned char* out,
                                std::size_t outLength);

// How many scrypt calls this process has made: what a batch of files costs in key derivation,
// which the tests and the benchmark read.
[[nodiscard]] quint64 scryptCallCount();

// HKDF-SHA-256 (RFC 5869, extract then expand) of key under salt with info as the label, into
// outLength bytes at out; false when OpenSSL fails.
[[nodiscard]] bool deriveHkdf(QByteArrayView key, QByteArrayView salt, QByteArrayView info,
                              unsigned char* out, std::size_t outLength);

} // namespace virellock::crypto
