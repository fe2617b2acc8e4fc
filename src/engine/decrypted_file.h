#pragma once

// Restoring the plain content of an encrypted file, in place.

#include "crypto/master_key.h"
#include "encrypted_file.h"
#include "methods.h"

#include <memory>

namespace virellock::engine {

// Reads the record of an enhanced-method file; nothing when the file cannot be opened or does
// not hold exactly a record.
std::optional<format::EnhancedRecord> readEnhancedRecordFile(const QString& path,
                                                             const fs::FoundFile* found = nullptr);

// The same, with the reason when there is no record.
struct EnhancedRecordReading
{
    std::optional<format::EnhancedRecord> record;
    // When there is none: SourceUnreadable at JobStep::OpenFile when the file could not be
    // opened (a FIFO, a device or a folder among others), else BadInput at JobStep::Record.
    JobResult failure;
};
// found: the file as a folder walk found it (JobOptions::foundAs), or null to open path as given.
[[nodiscard]] EnhancedRecordReading
readEnhancedRecordOrFailure(const QString& path, const fs::FoundFile* found = nullptr);

// Decrypts a standard-method file with the password and writes the plain content over it.
// Every chunk is authenticated before its plain bytes go to the temporary file, and the file is
// replaced only when all of it was good and reads back right: a wrong password, a wrong method
// and a damaged or foreign file all end in BadInput with the file untouched. With
// options.checkOnly the same checks run and nothing is written (file_job.h).
// keys: the run's master keys (crypto/master_key.h), so that the files of a batch made
// together derive their master once; with a password, the file is a run of its own.
[[nodiscard]] JobResult decryptStandardFile(const QString& path, format::CipherAlgorithm cipher,
                                            crypto::MasterKeys& keys,
                                            const JobOptions& options = {});
[[nodiscard]] JobResult decryptStandardFile(const QString& path, format::CipherAlgorithm cipher,
                                            const QString& password,
                                            const JobOptions& options = {});

// Restores the payload of an enhanced-method file read as record: decrypted with the password
// for the DES and RC4 methods, decompressed for the MD5 method. The password is checked against
// the record's password_check on a thread of its own, at the same time as the payload is
// restored into the temporary file (MD5); for DES and RC4 the payload's keys come from the
// same master as the check's, derived once (keys: as for decryptStandardFile()); a wrong password
// ends in BadInput at JobStep::PasswordCheck with the file untouched and no temporary file
// left. The file must still hold that record byte for byte (someone may have replaced the file
// meanwhile), or nothing is written.
[[nodiscard]] JobResult restoreEnhancedFile(const QString& path, Method method,
                                            const format::EnhancedRecord& record,
                                            crypto::MasterKeys& keys,
                                            const JobOptions& options = {});
[[nodiscard]] JobResult restoreEnhancedFile(const QString& path, Method method,
                                            const format::EnhancedRecord& record,
                                            const QString& password,
                                            const JobOptions& options = {});

// The MD5 enhanced method's payload needs no key, and anyone can read it: its restore into the
// temporary file starts on a thread of its own as soon as the file and its record are known,
// while the person types the password, and finish() is left with the password check and the
// commit. Going without finish(), as when the prompt is cancelled, cancels the restore and
// discards the temporary file; so does a wrong password.
class EarlyRestore
{
public:
    // options: those of the run the file is then restored in; their progress hears of the
    // restore until finish() gives the run's.
    EarlyRestore(const QString& path, const format::EnhancedRecord& record,
                 const JobOptions& options);
    ~EarlyRestore();
    EarlyRestore(const EarlyRestore&) = delete;
    EarlyRestore& operator=(const EarlyRestore&) = delete;

    const QString& path() const;

    // Waits for the restore, its progress told to progress from now on (false cancels it),
    // checks the password against the record through keys, and replaces the file only when it
    // passed, as restoreEnhancedFile() would. A file changed since the restore began that
    // still holds a record is restored again from it, which must be the record shown.
    [[nodiscard]] JobResult finish(crypto::MasterKeys& keys, const ProgressCallback& progress);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace virellock::engine
