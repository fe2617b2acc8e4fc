#pragma once

// Runs the file jobs of one password over a list of files, one after another, as both front
// ends do: a failed file leaves the others to go on, a cancelled one ends the run and the files
// after it are not started. Asks nothing and shows nothing; each file's result says how it
// ended and why.

#include "crypto/master_key.h"
#include "decrypted_file.h"
#include "file_job.h"
#include "format/enhanced_record.h"
#include "methods.h"
#include "progress.h"

#include <QList>
#include <QStringList>

namespace virellock::engine {

struct FileResult
{
    QString path;
    JobResult result;
};

// Whether any file of the run was cancelled: the run ended there.
[[nodiscard]] bool anyCancelled(const QList<FileResult>& results);

// Encrypts each file in place with the method and the password of keys; the enhanced methods
// store the hint. Every file is encrypted under the run's one master (keys.forEncrypting()),
// with nonces of its own: the run costs one scrypt call, and each file still stands alone.
[[nodiscard]] QList<FileResult> encryptFiles(const QStringList& files, Method method,
                                             crypto::MasterKeys& keys, const QString& hint,
                                             const JobOptions& options,
                                             const ProgressReport& report);

// The enhanced methods ask for the password once, showing the hint of the first file that holds
// a record: that file and its record, and the results of the files before it, which hold none.
// No record at all when no file is ours: then there is nothing to ask for, and these results
// are the run's, with what each file could tell (diagnoseMissingRecord()).
struct HintRecord
{
    qsizetype fileIndex = -1;
    std::optional<format::EnhancedRecord> record;
    QList<FileResult> filesBefore;
};
// found: the one file's as a folder walk found it (JobOptions::foundAs), or null.
[[nodiscard]] HintRecord findHintRecord(const QStringList& files,
                                        const fs::FoundFile* found = nullptr);

// Restores the plain content of each file in place (with options.checkOnly, tells whether it
// would). The enhanced methods take hint, from findHintRecord() over the same files, so that its
// file is read as the password was asked for; every other file's record is read as it comes.
// keys keep each master the run derives, so files encrypted together cost one scrypt call.
// early: the hint file's payload, restored while the password was typed (MD5 enhanced), or
// null. A refused file's result carries what it could tell (refusal_diagnosis.h).
[[nodiscard]] QList<FileResult> decryptFiles(const QStringList& files, Method method,
                                             crypto::MasterKeys& keys, const HintRecord& hint,
                                             const JobOptions& options,
                                             const ProgressReport& report,
                                             EarlyRestore* early = nullptr);

} // namespace virellock::engine
