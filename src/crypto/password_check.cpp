/*
 * Makes and verifies a password check laid out as the master's scrypt salt, then a fresh nonce,
 * then an HKDF value of the master under that nonce and a fixed label. Verifying reads the salt
 * from the check and gets the master for it, either through a run's MasterKeys or through one made
 * for a single password. It then recomputes the value under the stored nonce and compares the two
 * in constant time.
 */
#include "password_check.h"

#include "key_derivation.h"

#include <QScopeGuard>

#include <openssl/crypto.h>

namespace virellock::crypto {

namespace {

const QByteArrayView kCheckLabel("virellock password check");

} // namespace

std::optional<QByteArray> makePasswordCheck(const MasterKey& master)
{
    const std::optional<QByteArray> nonce = randomBytes(kNonceSize);
    SecretBytes<kPasswordCheckValueSize> value;
    if (!nonce || !master.expand(*nonce, kCheckLabel, value))
        return std::nullopt;
    // The layout is kSaltSize salt bytes, then kNonceSize nonce bytes, then
    // kPasswordCheckValueSize value bytes; verification slices at these same offsets.
    QByteArray check = master.scryptSalt() + *nonce;
    check.append(reinterpret_cast<const char*>(value.data()), value.size());
    return check;
}

std::optional<QByteArray> makePasswordCheck(QStringView password)
{
    MasterKeys keys(password);
    const std::optional<MasterKey> master = keys.forEncrypting();
    return master ? makePasswordCheck(*master) : std::nullopt;
}

QByteArrayView passwordCheckSalt(QByteArrayView passwordCheck)
{
    return passwordCheck.size() == kPasswordCheckSize ? passwordCheck.first(kSaltSize)
                                                      : QByteArrayView();
}

bool verifyPasswordCheck(QByteArrayView passwordCheck, const MasterKey& master)
{
    // Comparing the salts first keeps a master of another salt from being tested against a value
    // it never made.
    if (passwordCheck.size() != kPasswordCheckSize ||
        master.scryptSalt() != passwordCheck.first(kSaltSize))
        return false;
    SecretBytes<kPasswordCheckValueSize> value;
    if (!master.expand(passwordCheck.sliced(kSaltSize, kNonceSize), kCheckLabel, value))
        return false;
    return CRYPTO_memcmp(value.data(), passwordCheck.sliced(kSaltSize + kNonceSize).data(),
                         value.size()) == 0;
}

bool verifyPasswordCheck(QByteArrayView passwordCheck, MasterKeys& keys)
{
    // A check of the wrong size costs no derivation.
    const QByteArrayView salt = passwordCheckSalt(passwordCheck);
    if (salt.isEmpty())
        return false;
    const std::optional<MasterKey> master = keys.forSalt(salt);
    return master && verifyPasswordCheck(passwordCheck, *master);
}

bool verifyPasswordCheck(QByteArrayView passwordCheck, QStringView password)
{
    MasterKeys keys(password);
    return verifyPasswordCheck(passwordCheck, keys);
}

} // namespace virellock::crypto
