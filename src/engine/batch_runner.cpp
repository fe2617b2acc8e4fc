#include "batch_runner.h"

#include "decrypted_file.h"
#include "encrypted_file.h"
#include "refusal_diagnosis.h"

#include <QFileInfo>

#include <algorithm>

namespace virellock::engine {

namespace {

using FileJob = std::function<JobResult(qsizetype index, const JobOptions& options)>;

QList<FileResult> runFiles(const QStringList& files, const JobOptions& options,
                           const ProgressReport& report, const FileJob& job)
{
    // The run's progress counts every file's size, so that it tells how much of the whole run
    // is done; a file that goes away meanwhile counts as it was.
    QList<qint64> sizes;
    qint64 runTotal = 0;
    for (const QString& path : files) {
        sizes.append(std::max(qint64(0), QFileInfo(path).size()));
        runTotal += sizes.constLast();
    }
    QList<FileResult> results;
    qint64 runDone = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QFileInfo info(files.at(i));
        const ProgressState file{0,       sizes.at(i), info.fileName(), int(i), int(files.size()),
                                 runDone, runTotal};
        runDone += sizes.at(i);
        // Told before the file's own work starts: a cancel since the last file ends here.
        results.append({files.at(i), report(file) ? job(i, withProgress(options, report, file))
                                                  : JobResult(JobOutcome::Cancelled)});
        if (results.constLast().result.outcome == JobOutcome::Cancelled)
            break;
    }
    return results;
}

} // namespace

bool anyCancelled(const QList<FileResult>& results)
{
    return std::any_of(results.begin(), results.end(), [](const FileResult& file) {
        return file.result.outcome == JobOutcome::Cancelled;
    });
}

QList<FileResult> encryptFiles(const QStringList& files, Method method, crypto::MasterKeys& keys,
                               const QString& hint, const JobOptions& options,
                               const ProgressReport& report)
{
    return runFiles(files, options, report, [&](qsizetype i, const JobOptions& job) {
        return encryptFile(files.at(i), method, keys, hint, job);
    });
}

HintRecord findHintRecord(const QStringList& files, const fs::FoundFile* found)
{
    Q_ASSERT(!found || files.size() == 1);
    HintRecord hint;
    for (qsizetype i = 0; i < files.size(); ++i) {
        EnhancedRecordReading reading = readEnhancedRecordOrFailure(files.at(i), found);
        if (reading.record) {
            hint.fileIndex = i;
            hint.record = std::move(reading.record);
            break;
        }
        JobResult failure = reading.failure;
        failure.findings = diagnoseMissingRecord(files.at(i), found, failure);
        hint.filesBefore.append({files.at(i), std::move(failure)});
    }
    return hint;
}

QList<FileResult> decryptFiles(const QStringList& files, Method method, crypto::MasterKeys& keys,
                               const HintRecord& hint, const JobOptions& options,
                               const ProgressReport& report, EarlyRestore* early)
{
    // A refused file is read again for what it can tell: which method it needs, or whether the
    // password, its end or a part of it is at fault. Nothing more is written.
    const fs::FoundFile* found = options.foundFile();
    const auto explained = [&](qsizetype i, JobResult result) {
        result.findings = diagnoseRefusal(files.at(i), found, method, &keys, result);
        return result;
    };
    if (!isEnhanced(method)) {
        const format::CipherAlgorithm cipher = *cipherOf(method);
        return runFiles(files, options, report, [&](qsizetype i, const JobOptions& job) {
            return explained(i, decryptStandardFile(files.at(i), cipher, keys, job));
        });
    }
    // Each file passes its own password check, while its payload is restored or its payload's
    // keys are made: a file whose check fails is a failed file like any other.
    return runFiles(files, options, report, [&](qsizetype i, const JobOptions& job) -> JobResult {
        if (early && i == hint.fileIndex && early->path() == files.at(i))
            return explained(i, early->finish(keys, job.progress));
        const EnhancedRecordReading reading =
            i == hint.fileIndex && hint.record
                ? EnhancedRecordReading{hint.record, JobOutcome::Done}
                : readEnhancedRecordOrFailure(files.at(i), found);
        if (!reading.record)
            return explained(i, reading.failure);
        return explained(i, restoreEnhancedFile(files.at(i), method, *reading.record, keys, job));
    });
}

} // namespace virellock::engine
