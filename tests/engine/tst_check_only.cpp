/*
 * Checks that decrypting with JobOptions::checkOnly set reports what a decryption would report for
 * every method and leaves everything untouched. The cases are a good file, a read-only file, a
 * file damaged at its end and a wrong password. A file is encrypted for real, optionally damaged
 * or made read-only, and snapshotted. The decrypt command then runs with scripted answers, and the
 * test compares the last message, the file's bytes, the folder listing and whether beforeVerify
 * was called. A second test shows that encryptFile rejects checkOnly with WriteFailed for every
 * method.
 */
#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "engine/encrypted_file.h"
#include "support/command_inputs.h"
#include "support/file_helpers.h"
#include "support/refusal_cases.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

using namespace virellock;
using namespace virellock::test;

namespace {

// 1 << 20 = 1048576 bytes, so the test file of 2 * MiB + 100 is 2097252 bytes.
constexpr qsizetype MiB = 1 << 20;
// The wrong-password rows type "check 密", this password with its last character dropped.
const QString kPassword = QStringLiteral("check 密码");
const QString kFileName = QStringLiteral("kept.bin");

} // namespace

// JobOptions::checkOnly: the decrypt command runs every check of a decryption and writes
// nothing, whatever the outcome.
class TestCheckOnly : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void decryptChecksWithoutWriting_data();
    void decryptChecksWithoutWriting();
    void encryptionRefusesIt();

private:
    // Recreated by init() before every test function and data row, so each folder listing starts
    // from an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCheckOnly::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCheckOnly::decryptChecksWithoutWriting_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    const QString decrypted = QStringLiteral("该文件解密成功!");
    const QString notOurs = QStringLiteral("该文件不是由此软件加密而成的!");
    for (int method = 0; method < engine::kMethodCount; ++method) {
        // Methods 2 and up answer a wrong password with a password error and
        // refusal::kCheckRefuses, while methods 0 and 1 call the file foreign and add
        // refusal::kPasswordDoesNotFit.
        const bool enhanced = method >= 2;
        QTest::addRow("method %d, good", method) << method << "good" << kPassword << decrypted;
        QTest::addRow("method %d, good and read-only", method)
            << method << "read-only" << kPassword << decrypted;
        // The last chunk's tag, or the frame's checksum: only reading all of it finds this, and
        // says so as decrypting would.
        QTest::addRow("method %d, damaged at the end", method)
            << method << "damaged" << kPassword
            << notOurs + u'\n' +
                   (method == 4
                        ? QStringLiteral("文件已损坏: 第 1 个数据块(从文件的第 94 字节起)"
                                         "通不过校验")
                        : QStringLiteral("文件末尾的数据(从文件的 2.0 MiB 处起)通不过校验, "
                                         "它前面的数据完好: 文件被截断了, 或者末尾被改动过"));
        QTest::addRow("method %d, wrong password", method)
            << method << "good" << QStringLiteral("check 密")
            << (enhanced ? QStringLiteral("密码错误,无法解密码!\n") + refusal::kCheckRefuses
                         : notOurs + u'\n' + refusal::kPasswordDoesNotFit);
    }
}

void TestCheckOnly::decryptChecksWithoutWriting()
{
    QFETCH(int, method);
    QFETCH(QString, file);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const QString path = m_dir->filePath(kFileName);
    // Three chunks, the last one short.
    QVERIFY(writeFile(path, patternBytes(2 * MiB + 100, 3)));
    ScriptedHostServices encryptHost;
    encryptHost.chosenFiles = {path};
    app::runEncryptCommand(encryptInputs(method, kPassword, QStringLiteral("提示")), encryptHost);
    // The encryption must have ended in a single information message before the file is damaged or
    // locked.
    QCOMPARE(encryptHost.messages.size(), 1);
    QCOMPARE(encryptHost.messages.first().style, app::MessageStyle::Information);
    if (file == QLatin1String("damaged")) {
        const QByteArray encrypted = readFile(path);
        // Flips a bit two bytes before the end, inside the last chunk's tag or the frame's
        // checksum.
        QVERIFY(writeFile(path, flipBit(encrypted, encrypted.size() - 2)));
    } else if (file == QLatin1String("read-only")) {
        makeReadOnly(path);
    }
    // Taken after the damage or the read-only change, so the comparison below shows that the check
    // itself wrote nothing.
    const QByteArray before = readFile(path);

    ScriptedHostServices host;
    host.answers = {app::Answer::Yes};
    host.chosenFiles = {path};
    host.typedTexts = {typed};
    engine::JobOptions options;
    options.checkOnly = true;
    bool temporaryFileMade = false;
    // A call to beforeVerify counts as a temporary file having been made, and a check-only run
    // must never reach it.
    options.beforeVerify = [&temporaryFileMade](QIODevice&) { temporaryFileMade = true; };
    app::runDecryptCommand(decryptInputs(method), host, options);

    QCOMPARE(host.unexpectedCalls, 0);
    QCOMPARE(host.messages.size(), 2); // the question, then the outcome
    QCOMPARE(host.messages.last().text, expected);
    QVERIFY(readFile(path) == before);
    QVERIFY(!temporaryFileMade);
    // Only the original file remains, so no temporary or leftover file was left beside it.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{kFileName});
}

void TestCheckOnly::encryptionRefusesIt()
{
    const QString path = m_dir->filePath(kFileName);
    const QByteArray plain = patternBytes(1000, 4);
    QVERIFY(writeFile(path, plain));
    engine::JobOptions options;
    options.checkOnly = true;
    for (int method = 0; method < engine::kMethodCount; ++method) {
        const engine::JobResult result =
            engine::encryptFile(path, engine::Method(method), kPassword, QString(), options);
        // Every method rejects a check-only encryption with WriteFailed and keeps the plain bytes.
        QCOMPARE(result.outcome, engine::JobOutcome::WriteFailed);
        QVERIFY(readFile(path) == plain);
    }
    QCOMPARE(folderEntries(m_dir->path()), QStringList{kFileName});
}

QTEST_GUILESS_MAIN(TestCheckOnly)
#include "tst_check_only.moc"
