#include "crypto/key_derivation.h"
#include "engine/batch_runner.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "support/documented_keys.h"
#include "support/file_helpers.h"
#include "support/restore_file.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

using namespace virellock;
using namespace virellock::engine;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("批 password");

// Goes on always, noting which file of how many each report spoke of.
struct ReportLog
{
    QStringList files; // "index/count name", once a file
    ProgressReport report()
    {
        return [this](const ProgressState& state) {
            const QString file = QStringLiteral("%1/%2 %3")
                                     .arg(state.fileIndex)
                                     .arg(state.fileCount)
                                     .arg(state.fileName);
            if (files.isEmpty() || files.constLast() != file)
                files.append(file);
            return true;
        };
    }
};

// A run of its own under the password, as a front end makes one.
QList<FileResult> encryptAll(const QStringList& files, Method method, const QString& password,
                             const ProgressReport& report, const JobOptions& options = {})
{
    crypto::MasterKeys keys(password);
    return encryptFiles(files, method, keys, {}, options, report);
}

QList<FileResult> decryptAll(const QStringList& files, Method method, const QString& password,
                             const HintRecord& hint, const ProgressReport& report,
                             const JobOptions& options = {})
{
    crypto::MasterKeys keys(password);
    return decryptFiles(files, method, keys, hint, options, report);
}

const ProgressReport goOn = [](const ProgressState&) { return true; };

// What a file's bytes say about its keys, read by the layout alone.
struct FileKeys
{
    QByteArray checkSalt, checkNonce;     // the enhanced methods
    QByteArray payloadSalt, payloadNonce; // DES and RC4
    QByteArray cipherKey, macKey;         // DES and RC4, as documented
};

FileKeys readFileKeys(const QString& file, Method method, const QString& password)
{
    const QByteArray content = readFile(file);
    FileKeys keys;
    QByteArray payload = content;
    if (isEnhanced(method)) {
        const std::optional<format::EnhancedRecord> record = readEnhancedRecordFile(file);
        if (!record)
            return {};
        keys.checkSalt = record->password_check.first(16);
        keys.checkNonce = record->password_check.sliced(16, 16);
        // The check's value, as documented.
        const QByteArray value = documentedKey(documentedMaster(password.toUtf8(), keys.checkSalt),
                                               keys.checkNonce, "virellock password check");
        if (value != record->password_check.sliced(32))
            return {};
        payload = content.sliced(record->payload.offset, record->payload.size);
    }
    const std::optional<format::CipherAlgorithm> cipher = cipherOf(method);
    if (!cipher)
        return keys;
    keys.payloadSalt = payload.first(16);
    keys.payloadNonce = payload.sliced(16, 16);
    const QByteArray master = documentedMaster(password.toUtf8(), keys.payloadSalt);
    keys.cipherKey = documentedKey(master, keys.payloadNonce, "virellock cipher key");
    keys.macKey = documentedKey(master, keys.payloadNonce, "virellock mac key");
    // The lone chunk's tag under the documented MAC key: these are the file's keys.
    const QByteArrayView chunk = QByteArrayView(payload).sliced(32);
    if (documentedLoneChunkTag(keys.macKey, char(*cipher), chunk.chopped(32)) != chunk.last(32))
        return {};
    return keys;
}

} // namespace

// One password over several files, as both front ends run it.
class TestBatchRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void eachFileOnItsOwn_data();
    void eachFileOnItsOwn();
    void cancelEndsTheRun();
    void hintOfTheFirstRecord();
    void oneMasterPerBatch_data();
    void oneMasterPerBatch();

private:
    QString makeFile(const QString& name, const QByteArray& content);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestBatchRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestBatchRunner::makeFile(const QString& name, const QByteArray& content)
{
    const QString path = m_dir->filePath(name);
    return writeFile(path, content) ? path : QString();
}

void TestBatchRunner::eachFileOnItsOwn_data()
{
    QTest::addColumn<int>("method");
    for (int method = 0; method < kMethodCount; ++method)
        QTest::addRow("method %d", method) << method;
}

// A failed file leaves the others to go on, in order; each result names its file and says
// where it failed. Decrypting reads each file's own record and checks the password against it.
void TestBatchRunner::eachFileOnItsOwn()
{
    QFETCH(int, method);
    const QStringList files = {makeFile(QStringLiteral("a"), patternBytes(3000, 1)),
                               makeFile(QStringLiteral("b"), patternBytes(3000, 2)),
                               makeFile(QStringLiteral("c"), patternBytes(3000, 3))};
    makeReadOnly(files.at(1));
    ReportLog encrypting;
    const QList<FileResult> encrypted =
        encryptAll(files, Method(method), kPassword, encrypting.report());
    QCOMPARE(encrypting.files, (QStringList{"0/3 a", "1/3 b", "2/3 c"}));
    QCOMPARE(encrypted.size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(encrypted.at(i).path, files.at(i));
    QCOMPARE(encrypted.at(0).result.outcome, JobOutcome::Done);
    QCOMPARE(encrypted.at(1).result.step, JobStep::RefusedFile);
    QCOMPARE(encrypted.at(1).result.cause.reason, fs::FailureReason::ReadOnly);
    QCOMPARE(encrypted.at(2).result.outcome, JobOutcome::Done);
    QCOMPARE(readFile(files.at(1)), patternBytes(3000, 2));

    // The first file again under another password: the enhanced methods' check refuses it.
    QCOMPARE(restoreFile(files.at(0), method, kPassword), JobOutcome::Done);
    QCOMPARE(encryptFile(files.at(0), Method(method), QStringLiteral("other"), {}),
             JobOutcome::Done);
    const HintRecord hint = findHintRecord(files);
    ReportLog decrypting;
    const QList<FileResult> decrypted =
        decryptAll(files, Method(method), kPassword, hint, decrypting.report());
    QCOMPARE(decrypting.files, (QStringList{"0/3 a", "1/3 b", "2/3 c"}));
    QCOMPARE(decrypted.size(), 3);
    QCOMPARE(decrypted.at(0).result.outcome, JobOutcome::BadInput);
    QCOMPARE(decrypted.at(0).result.step, method >= 2 ? JobStep::PasswordCheck : JobStep::Content);
    // Not ours: never encrypted.
    QCOMPARE(decrypted.at(1).result.outcome, JobOutcome::BadInput);
    QCOMPARE(decrypted.at(2).result.outcome, JobOutcome::Done);
    QCOMPARE(readFile(files.at(2)), patternBytes(3000, 3));
}

// A cancel ends the run in that file: it and the files after it are untouched, and the files
// after it have no result.
void TestBatchRunner::cancelEndsTheRun()
{
    const QStringList files = {makeFile(QStringLiteral("a"), patternBytes(3000, 1)),
                               makeFile(QStringLiteral("b"), patternBytes(3000, 2)),
                               makeFile(QStringLiteral("c"), patternBytes(3000, 3))};
    const ProgressReport cancelInSecond = [](const ProgressState& state) {
        return state.fileIndex != 1;
    };
    const QList<FileResult> results =
        encryptAll(files, Method::Md5Enhanced, kPassword, cancelInSecond);
    QCOMPARE(results.size(), 2);
    QCOMPARE(results.at(0).result.outcome, JobOutcome::Done);
    QCOMPARE(results.at(1).result.outcome, JobOutcome::Cancelled);
    QVERIFY(anyCancelled(results));
    QCOMPARE(readFile(files.at(1)), patternBytes(3000, 2));
    QCOMPARE(readFile(files.at(2)), patternBytes(3000, 3));
}

// The prompt shows the hint of the first file that holds a record; those before it are not ours.
void TestBatchRunner::hintOfTheFirstRecord()
{
    const QStringList files = {makeFile(QStringLiteral("foreign"), patternBytes(5000, 4)),
                               makeFile(QStringLiteral("first"), "one"),
                               makeFile(QStringLiteral("second"), "two")};
    QCOMPARE(encryptFile(files.at(1), Method::DesEnhanced, kPassword, QStringLiteral("提示 1")),
             JobOutcome::Done);
    QCOMPARE(encryptFile(files.at(2), Method::DesEnhanced, kPassword, QStringLiteral("提示 2")),
             JobOutcome::Done);
    const HintRecord hint = findHintRecord(files);
    QCOMPARE(hint.fileIndex, 1);
    QVERIFY(hint.record);
    QCOMPARE(hint.record->hint, QStringLiteral("提示 1"));
    QCOMPARE(hint.filesBefore.size(), 1);
    QCOMPARE(hint.filesBefore.at(0).path, files.at(0));
    QCOMPARE(hint.filesBefore.at(0).result.step, JobStep::Record);

    const HintRecord none = findHintRecord({files.at(0)});
    QVERIFY(!none.record);
    QCOMPARE(none.filesBefore.size(), 1);
    QCOMPARE(none.filesBefore.at(0).result.outcome, JobOutcome::BadInput);
}

void TestBatchRunner::oneMasterPerBatch_data()
{
    eachFileOnItsOwn_data();
}

// The files of a run share one scrypt salt and one derivation, and no key: each output has
// nonces of its own, and the keys its bytes lead to by the documented derivation differ.
// Decrypting derives once per salt met; each file still restores alone, and another password is
// refused for each.
void TestBatchRunner::oneMasterPerBatch()
{
    QFETCH(int, method);
    const Method m = Method(method);
    const QStringList batch = {makeFile(QStringLiteral("a"), patternBytes(3000, 1)),
                               makeFile(QStringLiteral("b"), patternBytes(3000, 2))};
    const QString alone = makeFile(QStringLiteral("c"), patternBytes(3000, 3));
    const quint64 before = crypto::scryptCallCount();
    for (const FileResult& file : encryptAll(batch, m, kPassword, goOn))
        QCOMPARE(file.result.outcome, JobOutcome::Done);
    QCOMPARE(crypto::scryptCallCount() - before, quint64(1));
    QCOMPARE(encryptFile(alone, m, kPassword, {}), JobOutcome::Done);

    const FileKeys a = readFileKeys(batch.at(0), m, kPassword);
    const FileKeys b = readFileKeys(batch.at(1), m, kPassword);
    const FileKeys c = readFileKeys(alone, m, kPassword);
    const QByteArray salt = isEnhanced(m) ? a.checkSalt : a.payloadSalt;
    QCOMPARE(salt.size(), 16);
    for (const FileKeys& keys : {a, b}) {
        if (isEnhanced(m))
            QCOMPARE(keys.checkSalt, salt);
        if (cipherOf(m)) {
            QCOMPARE(keys.payloadSalt, salt);
            QCOMPARE(keys.cipherKey.size(), 32);
            QCOMPARE(keys.macKey.size(), 32);
        }
    }
    QVERIFY((isEnhanced(m) ? c.checkSalt : c.payloadSalt) != salt);
    const QList<QByteArray> distinct = {a.checkNonce, b.checkNonce, a.payloadNonce, b.payloadNonce,
                                        a.cipherKey,  b.cipherKey,  a.macKey,       b.macKey};
    for (const QByteArray& value : distinct)
        QVERIFY(value.isEmpty() || distinct.count(value) == 1);

    const QStringList all = batch + QStringList{alone};
    const JobOptions checkOnly{.checkOnly = true};
    for (const QString& file : all) {
        const QList<FileResult> wrong =
            decryptAll({file}, m, QStringLiteral("wrong"), findHintRecord({file}), goOn, checkOnly);
        QCOMPARE(wrong.at(0).result.outcome, JobOutcome::BadInput);
        QCOMPARE(wrong.at(0).result.step,
                 isEnhanced(m) ? JobStep::PasswordCheck : JobStep::Content);
        const QList<FileResult> right =
            decryptAll({file}, m, kPassword, findHintRecord({file}), goOn, checkOnly);
        QCOMPARE(right.at(0).result.outcome, JobOutcome::Done);
    }

    // Both batches in one run: one derivation for each salt.
    const quint64 beforeRestoring = crypto::scryptCallCount();
    for (const FileResult& file : decryptAll(all, m, kPassword, findHintRecord(all), goOn))
        QCOMPARE(file.result.outcome, JobOutcome::Done);
    QCOMPARE(crypto::scryptCallCount() - beforeRestoring, quint64(2));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(readFile(all.at(i)), patternBytes(3000, i + 1));
}

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batch_runner.moc"
