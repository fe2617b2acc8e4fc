#pragma once

#include "master_key.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <optional>

namespace virellock::crypto {

// A one-way verifier that tells whether a typed password is right without revealing it: the
// master's scrypt salt, a nonce of its own, and HKDF of the master under that nonce with the
// check's label. Testing a guess against it costs one scrypt call.
inline constexpr qsizetype kPasswordCheckValueSize = 32;
inline constexpr qsizetype kPasswordCheckSize = kSaltSize + kNonceSize + kPasswordCheckValueSize;

// A check under the master, with a fresh nonce; nothing when the generator or HKDF fails.
[[nodiscard]] std::optional<QByteArray> makePasswordCheck(const MasterKey& master);
// A check for the password alone, with a fresh scrypt salt.
[[nodiscard]] std::optional<QByteArray> makePasswordCheck(QStringView password);

// The scrypt salt a check was made under; empty for a check of the wrong size.
[[nodiscard]] QByteArrayView passwordCheckSalt(QByteArrayView passwordCheck);

// Constant-time comparison; false for a check of the wrong size, and for a master of another
// scrypt salt than the check's.
[[nodiscard]] bool verifyPasswordCheck(QByteArrayView passwordCheck, const MasterKey& master);
// The same, deriving the master the check names through keys (once for all the checks of a
// batch) or from the password.
[[nodiscard]] bool verifyPasswordCheck(QByteArrayView passwordCheck, MasterKeys& keys);
[[nodiscard]] bool verifyPasswordCheck(QByteArrayView passwordCheck, QStringView password);

} // namespace virellock::crypto
