#pragma once

// The keys of a run of encryptions. A run (one file, or the files of one command) derives one
// master key (scrypt, 0.2 s and 64 MiB) under a fresh scrypt salt, and each file then expands
// keys of its own from it under fresh nonces, which costs microseconds. The salt does not
// depend on the files, so the encrypt command starts the derivation on a worker as soon as its
// checks pass, and the user's time in the open-file dialog hides it.

#include "crypto/master_key.h"
#include "format/chunk_cipher.h"
#include "methods.h"

#include <QByteArray>
#include <QStringView>

#include <memory>
#include <optional>

namespace virellock::engine {

// What encryptFile() writes a file with: the payload's header (the run's scrypt salt and a
// nonce of this file's) and keys (DES, RC4), and the enhanced record's password check (the
// same salt, a nonce of its own). They serve exactly one file: no two outputs share a nonce,
// so none share a key, which RC4 must never do.
struct EncryptionKeys
{
    Method method = Method::Md5Enhanced;
    QByteArray header;                         // DES and RC4
    std::optional<format::ChunkCipher> cipher; // DES and RC4; its keys wipe themselves
    QByteArray passwordCheck;                  // the enhanced methods

    EncryptionKeys() = default;
    EncryptionKeys(const EncryptionKeys&) = delete;
    EncryptionKeys& operator=(const EncryptionKeys&) = delete;
    EncryptionKeys(EncryptionKeys&&) = default;
    EncryptionKeys& operator=(EncryptionKeys&&) = default;
    ~EncryptionKeys();
};

// One file's keys under the run's master, with fresh nonces; nothing when the random generator
// or HKDF fails.
[[nodiscard]] std::optional<EncryptionKeys> makeEncryptionKeys(Method method,
                                                               const crypto::MasterKey& master);
// A run's master keys (crypto::MasterKeys), their encrypting master derived on a thread of
// Qt's pool from the start. keys() waits for nothing: the first file that asks for the master
// waits there for the derivation under way. A preparation dropped before any file is written,
// as when the open-file dialog is cancelled, leaves its thread to finish on its own and wipe
// what it derived: the caller does not wait for scrypt.
class KeyPreparation
{
public:
    explicit KeyPreparation(QStringView password);
    KeyPreparation(const KeyPreparation&) = delete;
    KeyPreparation& operator=(const KeyPreparation&) = delete;

    [[nodiscard]] crypto::MasterKeys& keys() { return *m_keys; }

private:
    std::shared_ptr<crypto::MasterKeys> m_keys;
};

} // namespace virellock::engine
