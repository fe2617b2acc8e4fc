/*
 * Computes reference keys and tags with OpenSSL. documentedMaster stretches the password with
 * scrypt; documentedKey expands that master with HKDF under a nonce and a label;
 * documentedLoneChunkTag authenticates a single chunk with HMAC. Both KDF paths go through
 * documentedKdf, so any failure yields an empty array.
 */
#pragma once

// The keys of an output computed as docs/FORMAT.md gives them, straight through OpenSSL's
// default library context, without the program's own derivation: what a test compares the
// program's files against.

#include <QByteArray>
#include <QByteArrayView>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdint>

namespace virellock::test {

// Fetches the named KDF from the default library context and derives exactly length bytes with the
// caller's parameter list.
inline QByteArray documentedKdf(const char* name, const OSSL_PARAM* params, std::size_t length)
{
    QByteArray out(qsizetype(length), '\0');
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, name, nullptr);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    const bool ok = context && EVP_KDF_derive(context, reinterpret_cast<unsigned char*>(out.data()),
                                              length, params) == 1;
    // Both free calls accept null, so a failed fetch or context creation still ends here without
    // leaks.
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    // Returns an empty array on failure instead of the zero-filled buffer, which could otherwise
    // pass for a key.
    return ok ? out : QByteArray();
}

// M = scrypt(password bytes, scrypt salt, 32) with N = 2^16, r = 8, p = 1.
inline QByteArray documentedMaster(QByteArray passwordUtf8, QByteArray salt)
{
    // OpenSSL takes scrypt's N as a 64-bit value; 1 << 16 is 65536.
    std::uint64_t n = std::uint64_t(1) << 16;
    std::uint32_t r = 8;
    std::uint32_t p = 1;
    char none = 0;
    // An empty password passes the address of none with length 0, so the parameter never carries a
    // null pointer.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          passwordUtf8.isEmpty() ? &none : passwordUtf8.data(),
                                          std::size_t(passwordUtf8.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, salt.data(),
                                          std::size_t(salt.size())),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_end(),
    };
    return documentedKdf("SCRYPT", params, 32);
}

// HKDF-SHA-256(M, nonce, label, 32).
inline QByteArray documentedKey(QByteArray master, QByteArray nonce, QByteArray label)
{
    // The digest name is a mutable array because the construct call takes a char pointer; length 0
    // makes OpenSSL measure it with strlen.
    char digest[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, master.data(),
                                          std::size_t(master.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, nonce.data(),
                                          std::size_t(nonce.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, label.data(),
                                          std::size_t(label.size())),
        OSSL_PARAM_construct_end(),
    };
    return documentedKdf("HKDF", params, 32);
}

// The tag of the only chunk of a short cipher output: HMAC-SHA-256(Km, sel ‖ LE64(0) ‖ 01 ‖
// ciphertext).
inline QByteArray documentedLoneChunkTag(QByteArray macKey, char selector,
                                         QByteArrayView ciphertext)
{
    // The message is 10 bytes of header plus the ciphertext, so a 5-byte ciphertext gives 15
    // bytes.
    QByteArray message(1, selector);
    message += QByteArray(8, '\0') + '\x01' + ciphertext.toByteArray();
    unsigned char tag[32];
    std::size_t length = sizeof tag;
    // EVP_Q_mac returns null on failure, and length receives the size written.
    const bool ok = EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, macKey.constData(),
                              std::size_t(macKey.size()),
                              reinterpret_cast<const unsigned char*>(message.constData()),
                              std::size_t(message.size()), tag, sizeof tag, &length) != nullptr;
    return ok ? QByteArray(reinterpret_cast<const char*>(tag), 32) : QByteArray();
}

} // namespace virellock::test
