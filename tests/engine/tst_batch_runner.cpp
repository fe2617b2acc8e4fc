#include "engine/batch_runner.h"
#include "engine/encrypted_file.h"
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
        encryptFiles(files, Method(method), kPassword, {}, {}, encrypting.report());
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
    QCOMPARE(encryptFile(files.at(0), Method(method), QStringLiteral("other"), {}), JobOutcome::Done);
    const HintRecord hint = findHintRecord(files);
    ReportLog decrypting;
    const QList<FileResult> decrypted =
        decryptFiles(files, Method(method), kPassword, hint, {}, decrypting.report());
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
        encryptFiles(files, Method::Md5Enhanced, kPassword, {}, {}, cancelInSecond);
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
    QCOMPARE(encryptFile(files.at(1), Method::DesEnhanced, kPassword, QStringLiteral("提示 1")), JobOutcome::Done);
    QCOMPARE(encryptFile(files.at(2), Method::DesEnhanced, kPassword, QStringLiteral("提示 2")), JobOutcome::Done);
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

QTEST_GUILESS_MAIN(TestBatchRunner)
#include "tst_batch_runner.moc"
