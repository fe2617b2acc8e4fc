#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "engine/decrypted_file.h"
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

constexpr qsizetype MiB = 1 << 20;
const QString kPassword = QStringLiteral("共同 password");

const QString kStandardPrompt =
    QStringLiteral("请输入密码:\r\n警告:由于这是标准加密法,因此不具有密码效验,请输入正确的密码,"
                   "否则解密会失败,建议您使用该解密法之前请备份文件!");

// What a file of the run is: "good" (plain for encryption, encrypted with the password for
// decryption), "foreign" (random bytes), "other password" (encrypted with another password),
// "read-only" (good, but read-only).
using Kinds = QStringList;

// The file's plain content: a few chunks, so that a cancel can fall in its middle.
QByteArray plainOf(int index)
{
    return patternBytes(3 * MiB + index, quint32(index + 1));
}

// Restores a file encrypted by method with the password; nothing when it does not restore.
std::optional<QByteArray> restored(const QString& file, int method, const QString& password)
{
    const QString copy = file + QStringLiteral(".restored");
    QFile::remove(copy);
    if (!QFile::copy(file, copy))
        return std::nullopt;
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    engine::JobResult result;
    if (method < 2) {
        result =
            engine::decryptStandardFile(copy, *engine::cipherOf(engine::Method(method)), password);
    } else {
        const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(copy);
        if (!record)
            return std::nullopt;
        result = engine::restoreEnhancedFile(copy, engine::Method(method), *record, password);
    }
    const QByteArray content = readFile(copy);
    QFile::remove(copy);
    return result.done() ? std::optional(content) : std::nullopt;
}

} // namespace

class TestSeveralFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void severalFiles_data();
    void severalFiles();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSeveralFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSeveralFiles::severalFiles_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<int>("method");
    QTest::addColumn<Kinds>("kinds");
    QTest::addColumn<bool>("fromDialog"); // chosen in the dialog, else given
    QTest::addColumn<int>("cancelIn");    // the file whose progress is cancelled halfway; -1
    QTest::addColumn<QString>("message"); // the last message; empty: none after the question

    const Kinds threeGood{"good", "good", "good"};
    QTest::newRow("encrypt DES, all good")
        << false << 0 << threeGood << false << -1 << allEncryptedText(3, 0);
    QTest::newRow("encrypt MD5, all good, chosen in the dialog")
        << false << 4 << threeGood << true << -1 << allEncryptedText(3, 4);
    QTest::newRow("encrypt RC4 enhanced, one read-only")
        << false << 3 << Kinds{"good", "read-only", "good"} << false << -1
        << "2 个文件加密成功,1 个文件加密失败:\n" + encryptNotes(3).join(u'\n') +
               "\n\n对该文件加密失败!\n1 read-only.txt: 该文件是只读的";
    QTest::newRow("encrypt RC4, cancelled in the second")
        << false << 1 << threeGood << false << 1
        << "已取消:1 个文件加密成功\n1 good.txt 保持原样,未加密\n还有 1 个文件未开始\n" +
               encryptNotes(1).join(u'\n');
    QTest::newRow("encrypt MD5, cancelled in the last")
        << false << 4 << threeGood << false << 2
        << "已取消:2 个文件加密成功\n2 good.txt 保持原样,未加密\n" + encryptNotes(4).join(u'\n');
    QTest::newRow("encrypt DES, one read-only, cancelled in the third")
        << false << 0 << Kinds{"read-only", "good", "good", "good"} << false << 2
        << "已取消:1 个文件加密成功,1 个文件加密失败\n2 good.txt 保持原样,未加密\n"
           "还有 1 个文件未开始\n" +
               encryptNotes(0).join(u'\n') +
               "\n\n对该文件加密失败!\n0 read-only.txt: 该文件是只读的";

    QTest::newRow("decrypt RC4, all good")
        << true << 1 << threeGood << false << -1 << "3 个文件解密成功!";
    QTest::newRow("decrypt DES enhanced, all good, chosen in the dialog")
        << true << 2 << threeGood << true << -1 << "3 个文件解密成功!";
    QTest::newRow("decrypt DES, one foreign among good ones")
        << true << 0 << Kinds{"good", "foreign", "good"} << false << -1
        << "2 个文件解密成功,1 个文件解密失败:\n\n该文件不是由此软件加密而成的!\n1 foreign.txt: " +
               refusal::kPasswordDoesNotFit;
    QTest::newRow("decrypt MD5, one foreign among good ones")
        << true << 4 << Kinds{"good", "good", "foreign"} << false << -1
        << "2 个文件解密成功,1 个文件解密失败:\n\n该文件不是由此软件加密而成的!\n2 foreign.txt: " +
               refusal::kNotEnhanced;
    // No check at the prompt for a standard method: another password makes content it cannot
    // read, as a foreign file's.
    QTest::newRow("decrypt RC4, foreign and another password")
        << true << 1 << Kinds{"other password", "good", "foreign"} << false << -1
        << "1 个文件解密成功,2 个文件解密失败:\n\n"
           "该文件不是由此软件加密而成的!\n0 other password.txt: " +
               refusal::kPasswordDoesNotFit + "\n2 foreign.txt: " + refusal::kPasswordDoesNotFit;
    // The enhanced methods tell a wrong password for certain, and keep it apart; the hint is
    // the first file's that holds a record.
    QTest::newRow("decrypt MD5, foreign first, another password, read-only")
        << true << 4 << Kinds{"foreign", "other password", "good", "read-only", "foreign"} << false
        << -1
        << "1 个文件解密成功,4 个文件解密失败:\n\n"
           "该文件不是由此软件加密而成的!\n0 foreign.txt: " +
               refusal::kNotEnhanced + "\n4 foreign.txt: " + refusal::kNotEnhanced +
               "\n\n密码错误,无法解密码!\n1 other password.txt: " + refusal::kCheckRefuses +
               "\n\n该文件解密失败!\n3 read-only.txt: 该文件是只读的";
    QTest::newRow("decrypt RC4 enhanced, none ours")
        << true << 3 << Kinds{"foreign", "foreign"} << false << -1
        << "0 个文件解密成功,2 个文件解密失败:\n\n"
           "该文件不是由此软件加密而成的!\n0 foreign.txt: " +
               refusal::kNotEnhanced + "\n1 foreign.txt: " + refusal::kNotEnhanced;
    QTest::newRow("decrypt MD5, cancelled in the second")
        << true << 4 << threeGood << false << 1
        << "已取消:1 个文件解密成功\n1 good.txt 保持原样,未解密\n还有 1 个文件未开始";
    // Nothing was finished: as silent as the cancel of one file.
    QTest::newRow("decrypt DES, cancelled in the first")
        << true << 0 << threeGood << false << 0 << "";
}

// Several files under one command: asked once, worked one after another under one progress
// dialog that names each and counts the whole run's bytes, each on its own (a failure leaves
// that file as it was and the rest go on), ended by one message that counts the files done and
// gives each failure with why. A cancel leaves the file at work as it was and starts none after
// it; the message then says so, unless nothing was finished before it.
void TestSeveralFiles::severalFiles()
{
    QFETCH(bool, decrypting);
    QFETCH(int, method);
    QFETCH(Kinds, kinds);
    QFETCH(bool, fromDialog);
    QFETCH(int, cancelIn);
    QFETCH(QString, message);

    QStringList files;
    QList<QByteArray> before;
    QString hint; // the first record's, for the prompt
    for (int i = 0; i < kinds.size(); ++i) {
        const QString& kind = kinds.at(i);
        const QString file = m_dir->filePath(QStringLiteral("%1 %2.txt").arg(i).arg(kind));
        files.append(QDir::toNativeSeparators(file));
        QVERIFY(writeFile(file,
                          kind == QLatin1String("foreign") ? patternBytes(5000, 99) : plainOf(i)));
        if (decrypting && kind != QLatin1String("foreign")) {
            const QString password =
                kind == QLatin1String("other password") ? QStringLiteral("other") : kPassword;
            const QString fileHint = QStringLiteral("提示 %1").arg(i);
            QCOMPARE(engine::encryptFile(file, engine::Method(method), password, fileHint),
                     engine::JobOutcome::Done);
            if (hint.isEmpty())
                hint = fileHint;
        }
        if (kind == QLatin1String("read-only"))
            makeReadOnly(file);
        before.append(readFile(file));
    }

    ScriptedHostServices host;
    host.answers = {app::Answer::Yes};
    host.typedTexts = {kPassword};
    if (fromDialog)
        host.chosenFiles = {files};
    if (cancelIn >= 0) {
        host.cancelAt = 0.5;
        host.cancelInFile = cancelIn;
    }
    const QStringList given = fromDialog ? QStringList() : files;
    const app::CommandResult run =
        decrypting
            ? app::runDecryptCommand(decryptInputs(method, given), host)
            : app::runEncryptCommand(encryptInputs(method, kPassword, QString(), given), host);
    const app::CommandOutcome outcome = run.outcome;

    QCOMPARE(host.unexpectedCalls, 0);
    QCOMPARE(host.fileDialogs.size(), fromDialog ? 1 : 0);
    // Asked once: the question and the prompt for decryption, with the first record's hint.
    QList<ShownMessage> messages = host.messages;
    if (decrypting) {
        QVERIFY(!messages.isEmpty());
        QCOMPARE(messages.takeFirst().style, app::MessageStyle::Question);
        const bool prompted = method < 2 || !hint.isEmpty();
        QCOMPARE(host.prompts.size(), prompted ? 1 : 0);
        if (prompted)
            QCOMPARE(host.prompts.first().prompt,
                     method < 2 ? kStandardPrompt : QStringLiteral("请输入密码:\r\n\r\n") + hint);
    } else {
        QVERIFY(host.prompts.isEmpty());
    }
    // The files finished before a cancel, or all of them.
    const Kinds finished = cancelIn >= 0 ? kinds.first(cancelIn) : kinds;
    const bool failures = finished.count(QStringLiteral("good")) < finished.size();
    if (message.isEmpty()) {
        QVERIFY(messages.isEmpty());
    } else {
        QCOMPARE(messages.size(), 1);
        const app::MessageStyle style =
            failures ? app::MessageStyle::Error : app::MessageStyle::Information;
        const QString title = failures        ? QStringLiteral("错误:")
                              : cancelIn >= 0 ? QStringLiteral("提示:")
                                              : QStringLiteral("恭喜:");
        QCOMPARE(messages.first(), (ShownMessage{message, style, title}));
    }
    QCOMPARE(outcome, cancelIn >= 0 ? app::CommandOutcome::Cancelled
                      : failures    ? app::CommandOutcome::Failed
                                    : app::CommandOutcome::Succeeded);

    // One progress dialog, which named the files it started, in order: after a cancel, none.
    const qsizetype started = cancelIn >= 0 ? cancelIn + 1 : kinds.size();
    const bool worked = !decrypting || method < 2 || !hint.isEmpty();
    QCOMPARE(host.progressTitles.size(), worked ? 1 : 0);
    QStringList named;
    for (qsizetype i = 0; worked && i < started; ++i)
        named << QStringLiteral("%1/%2 %3")
                     .arg(i + 1)
                     .arg(kinds.size())
                     .arg(QFileInfo(files.at(i)).fileName());
    QCOMPARE(host.progressFiles, named);

    // The progress counts the whole run's bytes, from the files' sizes when it began: each
    // state within its file's share, never going back, all of it once the last file is done.
    QList<qint64> runBefore{0}; // the bytes of the files before each, then of all
    for (const QByteArray& content : std::as_const(before))
        runBefore.append(runBefore.constLast() + content.size());
    qint64 lastDone = 0;
    for (const engine::ProgressState& state : std::as_const(host.progressStates)) {
        QCOMPARE(state.runTotal, runBefore.constLast());
        QVERIFY(state.runDone >= runBefore.at(state.fileIndex));
        QVERIFY(state.runDone <= runBefore.at(state.fileIndex + 1));
        QVERIFY(state.runDone >= lastDone);
        lastDone = state.runDone;
    }
    if (worked && cancelIn < 0 && kinds.constLast() == QLatin1String("good"))
        QCOMPARE(lastDone, runBefore.constLast());

    for (int i = 0; i < kinds.size(); ++i) {
        const QString& file = files.at(i);
        const bool done = kinds.at(i) == QLatin1String("good") && (cancelIn < 0 || i < cancelIn);
        if (!done) {
            QCOMPARE(readFile(file), before.at(i));
            if (cancelIn < 0) { // its result says where it failed
                QVERIFY(i < run.files.size());
                const engine::FileResult& result = run.files.at(i);
                QCOMPARE(result.path, file);
                QVERIFY(!result.result.done());
                QVERIFY(result.result.outcome != engine::JobOutcome::Cancelled);
                if (kinds.at(i) == QLatin1String("read-only"))
                    QCOMPARE(result.result.step, engine::JobStep::RefusedFile);
                if (kinds.at(i) == QLatin1String("other password") && method >= 2)
                    QCOMPARE(result.result.step, engine::JobStep::PasswordCheck);
            }
        } else if (decrypting) {
            QCOMPARE(readFile(file), plainOf(i));
        } else {
            QCOMPARE(restored(file, method, kPassword), plainOf(i));
        }
    }
    QCOMPARE(folderEntries(m_dir->path()).size(), kinds.size());
}

QTEST_GUILESS_MAIN(TestSeveralFiles)
#include "tst_several_files.moc"
