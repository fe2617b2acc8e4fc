#pragma once

// The key hierarchy: one scrypt call per password and scrypt salt gives a master key; every key
// an output uses comes from the master through HKDF-SHA-256 with that output's own random
// nonce and a label naming the key's use. A guess at the password still costs an attacker one
// scrypt call, while a batch of files made together costs one, not one a file; and since every
// output has a nonce of its own, no two outputs share a key, which RC4 requires.

#include "key_derivation.h"
#include "secure_wipe.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringView>

#include <mutex>
#include <optional>
#include <vector>

namespace virellock::crypto {

// The nonce each output draws, HKDF's salt for its keys.
inline constexpr qsizetype kNonceSize = 16;

class MasterKey
{
public:
    // scrypt(password bytes, scryptSalt, 32 bytes); nothing for a salt of another size than
    // kSaltSize or when OpenSSL fails.
    [[nodiscard]] static std::optional<MasterKey> derive(QByteArrayView passwordBytes,
                                                         QByteArrayView scryptSalt);

    const QByteArray& scryptSalt() const { return m_scryptSalt; }

    // HKDF-SHA-256 with the master as input key, nonce as salt and label as info, into
    // out.size() bytes; false when OpenSSL fails.
    template <std::size_t N>
    [[nodiscard]] bool expand(QByteArrayView nonce, QByteArrayView label, SecretBytes<N>& out) const
    {
        return expandInto(nonce, label, out.data(), N);
    }

private:
    MasterKey() = default;
    [[nodiscard]] bool expandInto(QByteArrayView nonce, QByteArrayView label, unsigned char* out,
                                  std::size_t length) const;

    QByteArray m_scryptSalt;
    SecretBytes<32> m_key;
};

// The master keys of one password as a run of files meets them, kept until the run ends and
// wiped with the password's bytes. Encrypting, the run draws one scrypt salt and derives its
// master once; decrypting, each scrypt salt met costs one derivation, so the files of a batch
// made together cost one. Thread-safe: a file's password check and its payload may ask for the
// same master at once, and the second waits for the first's derivation rather than repeating
// it.
class MasterKeys
{
public:
    explicit MasterKeys(QStringView password);
    ~MasterKeys();
    MasterKeys(const MasterKeys&) = delete;
    MasterKeys& operator=(const MasterKeys&) = delete;

    // The master every output of this run is encrypted under, its scrypt salt fresh random
    // bytes; the same on every call. Nothing when the random generator or scrypt failed.
    [[nodiscard]] std::optional<MasterKey> forEncrypting();
    // The master of the given scrypt salt; nothing when scrypt failed.
    [[nodiscard]] std::optional<MasterKey> forSalt(QByteArrayView scryptSalt);

private:
    std::mutex m_mutex;
    QByteArray m_passwordBytes;
    std::optional<MasterKey> m_encrypting;
    bool m_encryptingFailed = false;
    std::vector<MasterKey> m_met;
};

} // namespace virellock::crypto
