/*
 * Derives master keys from a password with scrypt, one for each scrypt salt, and expands a master
 * into labelled output keys with HKDF. MasterKeys holds the password's bytes and, under one mutex,
 * the run's encrypting master and each master derived for a salt met while decrypting. forSalt
 * looks at the encrypting master first, then at the met list, and derives only when neither
 * matches. Its destructor wipes the password bytes.
 */
#include "master_key.h"

#include "key_derivation.h"

#include <algorithm>

namespace virellock::crypto {

std::optional<MasterKey> MasterKey::derive(QByteArrayView passwordBytes, QByteArrayView scryptSalt)
{
    if (scryptSalt.size() != kSaltSize)
        return std::nullopt;
    MasterKey master;
    // The salt is kept so that forSalt and verifyPasswordCheck can match a master to the salt a
    // file names.
    master.m_scryptSalt = scryptSalt.toByteArray();
    if (!deriveScrypt(passwordBytes, scryptSalt, master.m_key.data(), master.m_key.size()))
        return std::nullopt;
    return master;
}

bool MasterKey::expandInto(QByteArrayView nonce, QByteArrayView label, unsigned char* out,
                           std::size_t length) const
{
    if (nonce.size() != kNonceSize)
        return false;
    const QByteArrayView key(m_key.data(), qsizetype(m_key.size()));
    return deriveHkdf(key, nonce, label, out, length);
}

MasterKeys::MasterKeys(QStringView password) : m_passwordBytes(passwordToBytes(password)) {}

MasterKeys::~MasterKeys()
{
    wipe(m_passwordBytes);
}

std::optional<MasterKey> MasterKeys::forEncrypting()
{
    const std::lock_guard lock(m_mutex);
    if (!m_encrypting && !m_encryptingFailed) {
        const std::optional<QByteArray> salt = randomBytes(kSaltSize);
        if (salt)
            m_encrypting = MasterKey::derive(m_passwordBytes, *salt);
        // A failed generator or scrypt is not tried again for every file of the run.
        m_encryptingFailed = !m_encrypting;
    }
    return m_encrypting;
}

std::optional<MasterKey> MasterKeys::forSalt(QByteArrayView scryptSalt)
{
    const std::lock_guard lock(m_mutex);
    if (m_encrypting && m_encrypting->scryptSalt() == scryptSalt)
        return m_encrypting;
    const auto met = std::find_if(m_met.begin(), m_met.end(), [&](const MasterKey& master) {
        return master.scryptSalt() == scryptSalt;
    });
    if (met != m_met.end())
        return *met;
    // Derived under the lock: a second caller for the same salt waits and finds it here.
    std::optional<MasterKey> master = MasterKey::derive(m_passwordBytes, scryptSalt);
    // A failed derivation is not cached, so the next call for that salt tries scrypt again.
    if (master)
        m_met.push_back(*master);
    return master;
}

} // namespace virellock::crypto
