#include "crypto/master_key.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "support/file_helpers.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace virellock;
using namespace virellock::engine;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("早 password");
constexpr qsizetype kSize = qsizetype(24) << 20; // several frames, some time to restore

} // namespace

// The MD5 enhanced payload restored while the password is typed: nothing replaces the file
// before the password has passed, and a prompt left without an answer leaves nothing behind.
class TestEarlyRestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void restoresBeforeThePassword();
    void wrongPasswordLeavesTheFile();
    void droppedPromptLeavesTheFile();
    void fileChangedWhileTyping_data();
    void fileChangedWhileTyping();

private:
    QByteArray m_plain;
    QByteArray m_encrypted;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
    format::EnhancedRecord m_record;
};

void TestEarlyRestore::initTestCase()
{
    m_plain = textThenRandom(kSize, 5);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    QVERIFY(writeFile(file, m_plain));
    QCOMPARE(encryptFile(file, Method::Md5Enhanced, kPassword, QStringLiteral("提示")),
             JobOutcome::Done);
    m_encrypted = readFile(file);
}

void TestEarlyRestore::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("secret"));
    QVERIFY(writeFile(m_file, m_encrypted));
    const std::optional<format::EnhancedRecord> record = readEnhancedRecordFile(m_file);
    QVERIFY(record);
    m_record = *record;
}

// The whole payload is restored before finish() is called; then only the check and the commit
// are left, and the run's progress hears of nothing left to do.
void TestEarlyRestore::restoresBeforeThePassword()
{
    std::atomic<qint64> before{0};
    std::atomic<qint64> total{-1};
    JobOptions options;
    options.progress = [&](qint64 done, qint64 all) {
        before = done;
        total = all;
        return true;
    };
    EarlyRestore early(m_file, m_record, options);
    QTRY_VERIFY_WITH_TIMEOUT(total > 0 && before == total, 60000);
    QCOMPARE(readFile(m_file), m_encrypted);

    qint64 after = 0;
    crypto::MasterKeys keys(kPassword);
    const JobResult result = early.finish(keys, [&](qint64 done, qint64) {
        after = std::max(after, done);
        return true;
    });
    QCOMPARE(result.outcome, JobOutcome::Done);
    QCOMPARE(readFile(m_file), m_plain);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("secret")});
}

void TestEarlyRestore::wrongPasswordLeavesTheFile()
{
    EarlyRestore early(m_file, m_record, {});
    crypto::MasterKeys keys(kPassword + u' ');
    const JobResult result = early.finish(keys, {});
    QCOMPARE(result.outcome, JobOutcome::BadInput);
    QCOMPARE(result.step, JobStep::PasswordCheck);
    QCOMPARE(readFile(m_file), m_encrypted);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("secret")});
}

// A cancelled prompt drops the restore, wherever it is.
void TestEarlyRestore::droppedPromptLeavesTheFile()
{
    for (int waitMs : {0, 20, 200}) {
        {
            EarlyRestore early(m_file, m_record, {});
            QTest::qWait(waitMs);
        }
        QCOMPARE(readFile(m_file), m_encrypted);
        QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("secret")});
    }
}

void TestEarlyRestore::fileChangedWhileTyping_data()
{
    QTest::addColumn<bool>("sameBytes");
    QTest::newRow("written again with the same bytes") << true;
    QTest::newRow("replaced by another file") << false;
}

// Once restored, the file changes before the password comes: the same record is restored again
// from what the file now holds, another one is refused and kept.
void TestEarlyRestore::fileChangedWhileTyping()
{
    QFETCH(bool, sameBytes);
    std::atomic<bool> restored{false};
    JobOptions options;
    options.progress = [&](qint64 done, qint64 total) {
        restored = done == total;
        return true;
    };
    EarlyRestore early(m_file, m_record, options);
    QTRY_VERIFY_WITH_TIMEOUT(restored, 60000);
    QByteArray replacement = m_encrypted;
    if (!sameBytes) {
        const QString other = m_dir->filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "another file"));
        QCOMPARE(encryptFile(other, Method::Md5Enhanced, kPassword, QStringLiteral("提示")),
                 JobOutcome::Done);
        replacement = readFile(other);
        QVERIFY(QFile::remove(other));
    }
    QTest::qWait(20); // a modification time of its own
    QVERIFY(writeFile(m_file, replacement));

    crypto::MasterKeys keys(kPassword);
    const JobResult result = early.finish(keys, {});
    if (sameBytes) {
        QCOMPARE(result.outcome, JobOutcome::Done);
        QCOMPARE(readFile(m_file), m_plain);
    } else {
        QCOMPARE(result.step, JobStep::RecordChanged);
        QCOMPARE(readFile(m_file), replacement);
    }
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("secret")});
}

QTEST_GUILESS_MAIN(TestEarlyRestore)
#include "tst_early_restore.moc"
