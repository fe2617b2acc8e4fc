#include "decrypted_file.h"

#include "crypto/password_check.h"
#include "crypto/thread_state.h"
#include "file_rewrite.h"
#include "fs/folder_room.h"
#include "fs/source_file.h"
#include "parallel_cipher_job.h"
#include "parallel_frame_job.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

namespace virellock::engine {

namespace {

// An enhanced record's password check, verified on a thread of its own (scrypt, 0.2 s, unless
// the run met its salt before) while the caller restores the payload into the temporary file,
// or asks for the payload's master: the same salt as the check's in every file we write, which
// the keys derive once, so the caller waits for the check's derivation rather than repeating
// it. Without a record there is nothing to check.
class PasswordCheckAside
{
public:
    PasswordCheckAside(const format::EnhancedRecord* record, crypto::MasterKeys& keys)
    {
        if (record)
            m_passed = std::async(std::launch::async, [record, &keys] {
                return crypto::verifyPasswordCheck(record->password_check, keys);
            });
    }
    // Waits for the check when it still runs: it reads the record and the keys.
    ~PasswordCheckAside()
    {
        if (m_passed.valid())
            m_passed.wait();
    }
    PasswordCheckAside(const PasswordCheckAside&) = delete;
    PasswordCheckAside& operator=(const PasswordCheckAside&) = delete;

    // Done when there was no record or the password passed; else the failure to report.
    [[nodiscard]] JobResult result()
    {
        if (m_passed.valid())
            m_failed = !m_passed.get();
        if (!m_failed)
            return JobOutcome::Done;
        return {JobOutcome::BadInput, JobStep::PasswordCheck,
                QStringLiteral("the password does not match the record's check")};
    }

    // A failure that came before the check was needed gives way to a wrong password, which
    // says more: the user learns what to type again.
    [[nodiscard]] JobResult before(const JobResult& failure)
    {
        JobResult checked = result();
        return checked.done() ? failure : checked;
    }

private:
    std::future<bool> m_passed;
    bool m_failed = false;
};

// The most plain bytes that sealed chunks of the given length open to: a tag comes off each.
// Too short for the tags, they open to nothing.
qint64 largestPlainText(qint64 sealedLength)
{
    const std::optional<qint64> chunks = format::chunkCount(sealedLength, true);
    return chunks ? std::max<qint64>(0, sealedLength - *chunks * format::kTagSize) : 0;
}

JobResult decryptRange(const QString& path, const format::EnhancedRecord* record,
                       format::CipherAlgorithm algorithm, crypto::MasterKeys& keys,
                       const JobOptions& options)
{
    PasswordCheckAside check(record, keys);
    FileRewrite rewrite(path, options);
    if (const JobResult opened = rewrite.openSource(record); !opened.done())
        return check.before(opened);
    const QByteArray header = rewrite.source().read(format::kCipherHeaderSize);
    if (header.size() != format::kCipherHeaderSize)
        return check.before(refusedContent(format::describe(format::FormatError::TooShortForSalt),
                                           format::FormatError::TooShortForSalt));
    const qint64 sealedLength = rewrite.size() - format::kCipherHeaderSize;
    if (const JobResult opened = rewrite.openWriter(largestPlainText(sealedLength)); !opened.done())
        return check.before(opened);
    // Nothing is deciphered or written before the password has passed.
    const std::optional<crypto::MasterKey> master =
        keys.forSalt(QByteArrayView(header).first(crypto::kSaltSize));
    const std::optional<format::ChunkCipher> cipher =
        master ? format::ChunkCipher::fromMaster(algorithm, *master,
                                                 QByteArrayView(header).sliced(crypto::kSaltSize))
               : std::nullopt;
    if (JobResult checked = check.result(); !checked.done())
        return checked;
    if (!cipher)
        return {JobOutcome::WriteFailed, JobStep::DeriveKeys,
                QStringLiteral("the keys could not be derived")};
    CipherJob job;
    job.cipher = &*cipher;
    job.encrypt = false;
    job.source = &rewrite.source();
    job.length = sealedLength;
    job.writer = rewrite.writer();
    return rewrite.finish(runCipherJob(job, options));
}

// Before anything is written: the content the frames declare, walked from their headers without
// decompressing, must fit in the free space of the disk the temporary file goes to. A small
// foreign payload that declares gigabytes is turned away after a few reads, before it can fill
// the disk; each frame is held to what it declares as it is decompressed. The walk of a long
// payload can be cancelled like the work that follows it. Sets contentSize to what they declare.
JobResult checkRoom(const QString& path, QIODevice& payload, qint64 length,
                    const ProgressCallback& progress, qint64& contentSize, qint64& available)
{
    const QFileInfo file(path);
    // The temporary file goes beside the file a symbolic link leads to.
    const QString target = file.canonicalFilePath();
    const QStorageInfo disk(QFileInfo(target.isEmpty() ? file.absoluteFilePath() : target).path());
    available = disk.isValid() ? disk.bytesAvailable() : -1;
    // What a rewrite may fill, as the temporary file's own check counts it; a disk that does
    // not say is left to refuse the writes itself.
    const qint64 limit =
        available >= 0 ? fs::usableRoom(available) : std::numeric_limits<qint64>::max();
    const format::KeepGoing keepGoing = [&progress, length] {
        return !progress || progress(0, length);
    };
    const format::FrameSequence frames = walkFramesOf(payload, length, limit, keepGoing);
    switch (frames.status) {
    case format::FrameSequence::Good:
        contentSize = frames.contentSize;
        return JobOutcome::Done;
    case format::FrameSequence::Cancelled:
        return JobOutcome::Cancelled;
    case format::FrameSequence::TooLarge:
        return {JobOutcome::WriteFailed, JobStep::NoRoom,
                QStringLiteral("the first %1 frames declare %2 bytes, the disk has %3 free")
                    .arg(frames.frames)
                    .arg(frames.contentSize)
                    .arg(available),
                fs::roomFor(frames.contentSize, fs::FolderRoom{available, -1})};
    case format::FrameSequence::Refused:
        break;
    }
    return refusedContent(
        QStringLiteral("the payload is not a sequence of frames by the rules: %1 of the payload")
            .arg(format::describe(frames.refusal)),
        frames.refusal.error);
}

// Asked once the room for the restore was checked, before anything is written, with what the
// frames declare and what the disk has for it (-1: it does not say): false cancels.
using BeforeWriting = std::function<bool(qint64 contentSize, qint64 available)>;

// The MD5 method's payload needs no key: walks its frames, checks the room and restores it into
// rewrite's temporary file (with options.checkOnly, only tells whether it would restore).
JobResult restorePayload(FileRewrite& rewrite, const QString& path,
                         const format::EnhancedRecord& record, const JobOptions& options,
                         const BeforeWriting& beforeWriting = {})
{
    if (const JobResult opened = rewrite.openSource(&record); !opened.done())
        return opened;
    qint64 contentSize = -1;
    if (!options.checkOnly) {
        qint64 available = -1;
        const JobResult room = checkRoom(path, rewrite.source(), rewrite.size(), options.progress,
                                         contentSize, available);
        if (!room.done())
            return room;
        if (beforeWriting && !beforeWriting(contentSize, available))
            return JobOutcome::Cancelled;
        if (const JobResult opened = rewrite.openWriter(contentSize); !opened.done())
            return opened;
    }
    FrameJob job;
    job.compress = false;
    job.source = &rewrite.source();
    job.length = rewrite.size();
    job.writer = rewrite.writer();
    job.declaredContent = contentSize;
    return runFrameJob(job, options);
}

// What was restored replaces the file only once the password has passed; a failure that came
// before the check was needed gives way to a wrong password, and a cancel ends it all.
JobResult finishOncePassed(PasswordCheckAside& check, FileRewrite& rewrite,
                           const JobResult& restored)
{
    if (restored.outcome == JobOutcome::Cancelled)
        return restored;
    if (!restored.done())
        return check.before(restored);
    if (JobResult checked = check.result(); !checked.done())
        return checked;
    return rewrite.finish(restored);
}

// The payload is restored while the password is checked, and replaces the file only when the
// password passed. A wrong password is told as such, whatever the payload holds, and the
// temporary file goes.
JobResult decompressRange(const QString& path, const format::EnhancedRecord& record,
                          crypto::MasterKeys& keys, const JobOptions& options)
{
    PasswordCheckAside check(&record, keys);
    FileRewrite rewrite(path, options);
    return finishOncePassed(check, rewrite, restorePayload(rewrite, path, record, options));
}

} // namespace

EnhancedRecordReading readEnhancedRecordOrFailure(const QString& path, const fs::FoundFile* found)
{
    QFile file(path);
    if (const fs::SourceOpening opening = fs::openSourceFile(file, found); !opening.opened)
        return {std::nullopt, sourceNotOpened(opening)};
    format::Result<format::EnhancedRecord> record = format::readEnhancedRecord(file);
    if (!record) {
        JobResult failure{JobOutcome::BadInput, JobStep::Record,
                          QStringLiteral("not exactly three values within their bounds: %1")
                              .arg(format::describe(record.refusal()))};
        failure.formatError = record.error();
        return {std::nullopt, std::move(failure)};
    }
    return {std::move(record).take(), JobOutcome::Done};
}

std::optional<format::EnhancedRecord> readEnhancedRecordFile(const QString& path,
                                                             const fs::FoundFile* found)
{
    return readEnhancedRecordOrFailure(path, found).record;
}

JobResult decryptStandardFile(const QString& path, format::CipherAlgorithm cipher,
                              crypto::MasterKeys& keys, const JobOptions& options)
{
    return decryptRange(path, nullptr, cipher, keys, options);
}

JobResult decryptStandardFile(const QString& path, format::CipherAlgorithm cipher,
                              const QString& password, const JobOptions& options)
{
    crypto::MasterKeys keys(password);
    return decryptStandardFile(path, cipher, keys, options);
}

JobResult restoreEnhancedFile(const QString& path, Method method,
                              const format::EnhancedRecord& record, crypto::MasterKeys& keys,
                              const JobOptions& options)
{
    if (const std::optional<format::CipherAlgorithm> cipher = cipherOf(method))
        return decryptRange(path, &record, *cipher, keys, options);
    return decompressRange(path, record, keys, options);
}

JobResult restoreEnhancedFile(const QString& path, Method method,
                              const format::EnhancedRecord& record, const QString& password,
                              const JobOptions& options)
{
    crypto::MasterKeys keys(password);
    return restoreEnhancedFile(path, method, record, keys, options);
}

namespace {

// The most a restore writes before the password has passed: a file anyone can hand the person
// could otherwise fill their disk for as long as the prompt stays open. A content that fits in
// half the room the disk has for it, and in 1 GiB, is restored while the password is typed; a
// larger one waits for the password.
constexpr qint64 kEarlyRestoreLimit = qint64(1) << 30;

bool restoresEarly(qint64 contentSize, qint64 available)
{
    return available >= 0 &&
           contentSize <= std::min(kEarlyRestoreLimit, fs::usableRoom(available) / 2);
}

} // namespace

struct EarlyRestore::State
{
    QString path;
    format::EnhancedRecord record;
    JobOptions options;
    std::mutex mutex;
    // Told when the password has passed or the restore is cancelled.
    std::condition_variable decided;
    ProgressCallback progress; // finish()'s, once it is called
    bool cancelled = false;
    bool passed = false;
    std::optional<FileRewrite> rewrite;
    JobResult restored;
    std::thread worker;

    // Stops the restore at its next piece, or where it waits for the password.
    void cancel()
    {
        {
            const std::lock_guard lock(mutex);
            cancelled = true;
        }
        decided.notify_all();
    }
};

EarlyRestore::EarlyRestore(const QString& path, const format::EnhancedRecord& record,
                           const JobOptions& options)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.path = path;
    state.record = record;
    state.options = options;
    // Told to the caller's own progress until finish() gives the run's; a cancel stops the
    // restore.
    state.options.progress = [&state, before = options.progress](qint64 done, qint64 total) {
        const std::lock_guard lock(state.mutex);
        if (state.cancelled)
            return false;
        const ProgressCallback& progress = state.progress ? state.progress : before;
        return !progress || progress(done, total);
    };
    state.rewrite.emplace(state.path, state.options);
    state.worker = std::thread([&state] {
        // A content too large to restore before the password waits for it, or for the cancel.
        const BeforeWriting waitIfLarge = [&state](qint64 contentSize, qint64 available) {
            if (restoresEarly(contentSize, available))
                return true;
            std::unique_lock lock(state.mutex);
            state.decided.wait(lock, [&state] { return state.passed || state.cancelled; });
            return !state.cancelled;
        };
        state.restored =
            restorePayload(*state.rewrite, state.path, state.record, state.options, waitIfLarge);
        // On the disk while the person still types, so that the commit after the password
        // waits for nothing but the rename.
        if (state.restored.done())
            state.restored = state.rewrite->syncAhead();
        crypto::releaseThreadState();
    });
}

EarlyRestore::~EarlyRestore()
{
    m_state->cancel();
    if (m_state->worker.joinable())
        m_state->worker.join();
    // The rewrite goes with the state, and its temporary file with it.
}

const QString& EarlyRestore::path() const
{
    return m_state->path;
}

JobResult EarlyRestore::finish(crypto::MasterKeys& keys, const ProgressCallback& progress)
{
    State& state = *m_state;
    {
        const std::lock_guard lock(state.mutex);
        state.progress = progress;
    }
    // The password is checked while the rest of the payload, if any, is restored. A wrong one
    // stops the restore at its next piece and is told at once, not once the restore is done.
    PasswordCheckAside check(&state.record, keys);
    if (JobResult checked = check.result(); !checked.done()) {
        state.cancel();
        state.worker.join();
        state.rewrite.reset();
        return checked;
    }
    {
        const std::lock_guard lock(state.mutex);
        state.passed = true;
    }
    state.decided.notify_all();
    state.worker.join();
    const JobResult result = finishOncePassed(check, *state.rewrite, state.restored);
    // Whatever the end, the temporary file goes now, not later with this object: where it has
    // a name, the folder would show it meanwhile.
    state.rewrite.reset();

    // Changed while the person typed, and still a record (written again with the same one,
    // perhaps, or replaced by another): restored again from what it holds now, with the run's
    // progress, which tells which. A file that holds no record now is told as it was found.
    if (result.cause.reason == fs::FailureReason::FileChanged &&
        readEnhancedRecordFile(state.path, state.options.foundFile())) {
        JobOptions again = state.options;
        again.progress = progress;
        return restoreEnhancedFile(state.path, Method::Md5Enhanced, state.record, keys, again);
    }
    return result;
}

} // namespace virellock::engine
