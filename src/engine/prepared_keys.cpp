#include "prepared_keys.h"

#include "crypto/key_derivation.h"
#include "crypto/password_check.h"
#include "crypto/secure_wipe.h"
#include "crypto/thread_state.h"

#include <QThreadPool>

namespace virellock::engine {

EncryptionKeys::~EncryptionKeys()
{
    crypto::wipe(header);
    crypto::wipe(passwordCheck);
}

std::optional<EncryptionKeys> makeEncryptionKeys(Method method, const crypto::MasterKey& master)
{
    EncryptionKeys keys;
    keys.method = method;
    if (isEnhanced(method)) {
        std::optional<QByteArray> check = crypto::makePasswordCheck(master);
        if (!check)
            return std::nullopt;
        keys.passwordCheck = std::move(*check);
    }
    if (const std::optional<format::CipherAlgorithm> algorithm = cipherOf(method)) {
        const std::optional<QByteArray> nonce = crypto::randomBytes(crypto::kNonceSize);
        if (!nonce)
            return std::nullopt;
        keys.header = master.scryptSalt() + *nonce;
        keys.cipher = format::ChunkCipher::fromMaster(*algorithm, master, *nonce);
        if (!keys.cipher)
            return std::nullopt;
    }
    return keys;
}

KeyPreparation::KeyPreparation(QStringView password)
    : m_keys(std::make_shared<crypto::MasterKeys>(password))
{
    // The worker holds the keys as long as it runs: when the preparation goes first, the last
    // holder wipes them. Qt's global pool, not a thread of our own: the application waits for
    // it as it quits, so a derivation never outlives OpenSSL.
    QThreadPool::globalInstance()->start([keys = m_keys] {
        (void)keys->forEncrypting();
        // The pool thread outlives this task: see releaseThreadState().
        crypto::releaseThreadState();
    });
}

} // namespace virellock::engine
