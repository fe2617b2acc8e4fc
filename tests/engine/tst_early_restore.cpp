#include "crypto/master_key.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "format/zstd_frames.h"
#include "support/file_helpers.h"
#include "support/test_bytes.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#ifdef Q_OS_LINUX
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

using namespace virellock;
using namespace virellock::engine;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("早 password");
constexpr qsizetype kSize = qsizetype(24) << 20; // several frames, some time to restore

// An MD5-method file of a few KiB that restores to frames frames of 4 MiB of zeros and a byte,
// as anyone could hand it to the person: made in scratch, a folder with room for the zeros.
QByteArray zerosFile(qint64 frames, const QString& scratch)
{
    const QString file = scratch + QStringLiteral("/zeros");
    if (!writeFile(file, QByteArray(qsizetype(frames * format::kFrameContentSize + 1), '\0')) ||
        !encryptFile(file, Method::Md5Enhanced, kPassword, QStringLiteral("零")).done())
        return {};
    const QByteArray encrypted = readFile(file);
    QFile::remove(file);
    return encrypted;
}

#ifdef Q_OS_LINUX
// The free space of the file system that path is on.
qint64 freeSpace(const QString& path)
{
    struct statvfs space;
    if (::statvfs(QFile::encodeName(path).constData(), &space) != 0)
        return -1;
    return qint64(space.f_bavail) * qint64(space.f_frsize);
}
#endif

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
    void wrongPasswordStopsTheRestore();
    void boundedBeforeThePassword_data();
    void boundedBeforeThePassword();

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

// A wrong password stops the restore at its next piece and is told at once: the restore does not
// run on to its end before the person hears of it.
void TestEarlyRestore::wrongPasswordStopsTheRestore()
{
    constexpr qint64 kFrames = 40;
    const QByteArray encrypted = zerosFile(kFrames, m_dir->path());
    QVERIFY(!encrypted.isEmpty());
    QVERIFY(writeFile(m_file, encrypted));
    const std::optional<format::EnhancedRecord> record = readEnhancedRecordFile(m_file);
    QVERIFY(record);
    // Each piece takes a while, so the restore would outlast the password check by far.
    std::atomic<int> pieces{0};
    const ProgressCallback slow = [&pieces](qint64, qint64) {
        ++pieces;
        QThread::msleep(50);
        return true;
    };
    JobOptions options;
    options.progress = slow;
    EarlyRestore early(m_file, *record, options);
    crypto::MasterKeys keys(kPassword + u'!');
    const JobResult result = early.finish(keys, slow);
    const int seen = pieces;

    QCOMPARE(result.step, JobStep::PasswordCheck);
    // The walk of the frames asks too; the restore asks once a frame and once at its end.
    QVERIFY2(seen < kFrames, qPrintable(QString::number(seen)));
    QThread::msleep(200);
    QCOMPARE(int(pieces), seen);
    QCOMPARE(readFile(m_file), encrypted);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("secret")});
}

void TestEarlyRestore::boundedBeforeThePassword_data()
{
    QTest::addColumn<qint64>("frames"); // of 4 MiB, on a disk of 96 MiB
    QTest::addColumn<bool>("early");    // restored while the password is typed
    QTest::addColumn<bool>("fits");
    // 92 MiB: less than the disk has free, but more than leaves it a margin.
    QTest::newRow("more than the disk has room for") << qint64(23) << false << false;
    QTest::newRow("more than half the room: waits for the password") << qint64(12) << false << true;
    QTest::newRow("a little: restored while the password is typed") << qint64(4) << true << true;
}

// Before the password has passed, the restore takes no more than half the room the disk has,
// so that a small file that declares much cannot fill the disk while the prompt is open; a
// content that needs more waits for the password, and one that does not fit at all leaves the
// disk a margin.
void TestEarlyRestore::boundedBeforeThePassword()
{
#ifndef Q_OS_LINUX
    QSKIP("the small disk is a tmpfs that Linux mounts");
#else
    QFETCH(qint64, frames);
    QFETCH(bool, early);
    QFETCH(bool, fits);
    if (::geteuid() != 0)
        QSKIP("mounting a small disk takes root");
    const QByteArray encrypted = zerosFile(frames, m_dir->path());
    QVERIFY(!encrypted.isEmpty());
    const QString disk = m_dir->filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkdir(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=96m") != 0)
        QSKIP(
            qPrintable(QStringLiteral("tmpfs cannot be mounted here: ") + qt_error_string(errno)));
    const auto unmount = qScopeGuard([&disk] { ::umount(QFile::encodeName(disk).constData()); });
    const QString file = disk + QStringLiteral("/handed over");
    QVERIFY(writeFile(file, encrypted));
    const std::optional<format::EnhancedRecord> record = readEnhancedRecordFile(file);
    QVERIFY(record);
    const qint64 freeAtFirst = freeSpace(disk);

    std::atomic<bool> restored{false};
    JobOptions options;
    options.progress = [&restored](qint64 done, qint64 total) {
        restored = done == total;
        return true;
    };
    {
        EarlyRestore restore(file, *record, options);
        if (early)
            QTRY_VERIFY_WITH_TIMEOUT(restored, 60000);
        else
            QTest::qWait(1000); // time enough to restore all of it, were it allowed to
        // While the prompt is open: most of the disk is still free.
        QVERIFY2(freeSpace(disk) >= freeAtFirst / 4 * 3,
                 qPrintable(QStringLiteral("%1 of %2 free").arg(freeSpace(disk)).arg(freeAtFirst)));
        QCOMPARE(bool(restored), early);

        crypto::MasterKeys keys(kPassword);
        const JobResult result = restore.finish(keys, {});
        QCOMPARE(result.done(), fits);
        if (!fits)
            QCOMPARE(result.step, JobStep::NoRoom);
    }
    if (fits)
        QVERIFY(readFile(file) ==
                QByteArray(qsizetype(frames * format::kFrameContentSize + 1), '\0'));
    else
        QVERIFY(readFile(file) == encrypted);
    QCOMPARE(folderEntries(disk), QStringList{QStringLiteral("handed over")});
#endif
}

QTEST_GUILESS_MAIN(TestEarlyRestore)
#include "tst_early_restore.moc"
