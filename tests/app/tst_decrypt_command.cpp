/*
 * Tests the decrypt command end to end through scripted host services. Each test writes a file
 * into a fresh temporary folder and scripts the confirmation answer, the chosen file and the typed
 * password. It then runs the command and checks the messages shown, the dialog and prompt
 * requested, the reported result, the file's bytes, and that nothing else is left in the folder.
 * initTestCase encrypts one text once with every method, and later tests reuse those bytes. Rows
 * cover round trips, refusals of foreign, damaged or wrongly opened files, cancelled runs,
 * read-only files and files replaced while the password is typed.
 */
#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "engine/methods.h"
#include "support/command_inputs.h"
#include "support/file_helpers.h"
#include "support/refusal_cases.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <atomic>

using namespace virellock;
using namespace virellock::test;

namespace {

// 1 << 20 is 1048576 bytes; the "a few MiB" row uses three of these plus 333, which is 3146061
// bytes.
constexpr qsizetype MiB = 1 << 20;
// The password mixes ASCII, a blank and non-ASCII letters, so every file encrypted with it also
// tests typed text beyond ASCII.
const QString kPassword = QStringLiteral("Pass 密码");
const QString kHint = QStringLiteral("猫的名字");

// The prompt shown for methods 0 and 1; roundTrip expects it exactly, in plain mode and with no
// hint after it.
const QString kStandardPrompt =
    QStringLiteral("请输入密码:\r\n警告:由于这是标准加密法,因此不具有密码效验,请输入正确的密码,"
                   "否则解密会失败,建议您使用该解密法之前请备份文件!");

// An Error-style message with the error title, the form every refusal checked here takes.
ShownMessage error(const char* text)
{
    return {QString::fromUtf8(text), app::MessageStyle::Error, QStringLiteral("错误:")};
}

// The message a restored file ends with; refusalTable builds the same style and title for rows
// that expect success.
const ShownMessage kSuccess{QStringLiteral("该文件解密成功!"), app::MessageStyle::Information,
                            QStringLiteral("恭喜:")};
const ShownMessage kNotOurs = error("该文件不是由此软件加密而成的!");
const ShownMessage kWrongPassword = error("密码错误,无法解密码!");

// The message with lines beneath its text.
ShownMessage with(ShownMessage message, const QStringList& beneath)
{
    // Each line is joined with '\n', so with(kNotOurs, {a, b}) gives kNotOurs's text followed by a
    // and b, each on its own line.
    for (const QString& line : beneath)
        message.text += u'\n' + line;
    return message;
}
const ShownMessage kWriteFailed = error("该文件解密失败!");

ShownMessage confirmation(int method)
{
    // The texts are indexed by method, so method must be 0 to 4; this question is the first
    // message of every run that has a method chosen.
    static const char* texts[] = {"DES标准加密法", "RC4标准加密法", "DES增强加密法",
                                  "RC4增强加密法", "MD5增强加密法"};
    return {QStringLiteral("您确认要使用:") + QString::fromUtf8(texts[method]) +
                QStringLiteral("来解密文件吗?"),
            app::MessageStyle::Question, QStringLiteral("询问:")};
}

QByteArray textContent()
{
    // Mixes CRLF and LF endings, repeated 500 times, so a restore that changed line endings would
    // show in the byte comparison.
    return QByteArray("第一行 first line\r\n第二行\n").repeated(500);
}

} // namespace

class TestDecryptCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void roundTrip_data();
    void roundTrip();
    void refusalTable_data();
    void refusalTable();
    void foreignInput_data();
    void foreignInput();
    void wrongPasswords_data();
    void wrongPasswords();
    void silentEnds_data();
    void silentEnds();
    void noMethodSelected();
    void readOnlyFile();
    void fileReplacedWhilePrompting_data();
    void fileReplacedWhilePrompting();
    void restoredWhilePrompting();

private:
    // Encrypts the file through the encrypt command.
    void encryptFile(const QString& file, int method, const QString& password, const QString& hint);
    // Runs the decrypt command with Yes, the file and the typed password; returns the host.
    ScriptedHostServices& decrypt(const QString& file, int method, const QString& password);

    // init() makes a new one before each test row, so folderEntries sees only that row's files.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Reset by decrypt() and by the tests that script it by hand; its lists record what the
    // command showed and asked.
    ScriptedHostServices m_host;
    app::CommandResult m_result;                  // of the last decrypt()
    QByteArray m_encrypted[engine::kMethodCount]; // the same text, encrypted by each method
    // The refusal table's files, encrypted by each method.
    std::array<QByteArray, engine::kMethodCount> m_refusalFiles;
};

void TestDecryptCommand::encryptFile(const QString& file, int method, const QString& password,
                                     const QString& hint)
{
    // Uses a host of its own, so m_host and m_result keep the decrypt run under test.
    ScriptedHostServices host;
    host.chosenFiles = {file};
    app::runEncryptCommand(encryptInputs(method, password, hint), host);
    // Requires exactly one Information message, so a failed encryption stops the test here.
    QCOMPARE(host.messages.size(), 1);
    QCOMPARE(host.messages.first().style, app::MessageStyle::Information);
}

ScriptedHostServices& TestDecryptCommand::decrypt(const QString& file, int method,
                                                  const QString& password)
{
    // Assigning a fresh host drops what the previous call recorded. The single Yes answers the
    // confirmation; the dialog then gets file and the prompt gets password.
    m_host = {};
    m_host.answers = {app::Answer::Yes};
    m_host.chosenFiles = {file};
    m_host.typedTexts = {password};
    m_result = app::runDecryptCommand(decryptInputs(method), m_host);
    return m_host;
}

void TestDecryptCommand::initTestCase()
{
    // The folder and its one file "f" are removed when initTestCase ends; only the encrypted bytes
    // are kept.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("f"));
    for (int method = 0; method < engine::kMethodCount; ++method) {
        // The plain text is written again each time, because the previous encryption replaced it
        // with ciphertext.
        QVERIFY(writeFile(file, textContent()));
        encryptFile(file, method, kPassword, kHint);
        m_encrypted[method] = readFile(file);
    }
    m_refusalFiles = refusal::encryptedFiles(dir.path());
    // An empty first entry would mean refusal::encryptedFiles made nothing.
    QVERIFY(!m_refusalFiles[0].isEmpty());
}

void TestDecryptCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDecryptCommand::roundTrip_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("name");

    // Sizes run from nothing, through one byte, up to past 3 MiB.
    const QList<std::pair<const char*, QByteArray>> contents = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("\x00", 1)},
        {"one chunk", patternBytes(MiB, 2)},
        {"a few MiB", patternBytes(3 * MiB + 333, 3)},
        {"text", textContent()},
    };
    const QStringList passwords = {QStringLiteral("ascii"), QStringLiteral(" with  blanks "),
                                   QStringLiteral("中文密码")};
    const QStringList hints = {QString(), QStringLiteral("提示 hint")};
    const QStringList names = {QStringLiteral("plain"), QStringLiteral("名字 with blanks.txt")};
    // row counts across all methods. Passwords cycle by 3, hints and names by 2: row 0 gets
    // "ascii", no hint and "plain"; row 1 gets the password with blanks, the second hint and the
    // second name. Five contents per method shift the pairing from one method to the next.
    int row = 0;
    for (int method = 0; method < engine::kMethodCount; ++method) {
        for (const auto& [what, content] : contents) {
            QTest::addRow("method %d, %s", method, what)
                << method << content << passwords.at(row % 3) << hints.at(row % 2)
                << names.at(row % 2);
            ++row;
        }
    }
}

void TestDecryptCommand::roundTrip()
{
    QFETCH(int, method);
    QFETCH(QByteArray, content);
    QFETCH(QString, password);
    QFETCH(QString, hint);
    QFETCH(QString, name);

    const QString file = m_dir->filePath(name);
    QVERIFY(writeFile(file, content));
    encryptFile(file, method, password, hint);
    // Even the empty file must change, which shows the encryption wrote something.
    QVERIFY(readFile(file) != content);

    const ScriptedHostServices& host = decrypt(file, method, password);
    QCOMPARE(host.messages, (QList<ShownMessage>{confirmation(method), kSuccess}));
    QCOMPARE(host.dialogTitles, QStringList{QStringLiteral("打开欲解密的文件:")});
    QCOMPARE(host.prompts.size(), 1);
    const ShownPrompt& prompt = host.prompts.first();
    QCOMPARE(prompt.title, QStringLiteral("解密:"));
    QCOMPARE(prompt.initialText, QString());
    // Methods 0 and 1 show the fixed prompt in plain mode with no hint; the others mask the input
    // and show the hint given at encryption below the prompt.
    if (method < 2) {
        QCOMPARE(prompt.prompt, kStandardPrompt);
        QCOMPARE(prompt.mode, app::InputMode::Plain);
    } else {
        QCOMPARE(prompt.prompt, QStringLiteral("请输入密码:\r\n\r\n") + hint);
        QCOMPARE(prompt.mode, app::InputMode::Password);
    }
    // The plain text comes back byte for byte, and no temporary file is left beside it.
    QCOMPARE(readFile(file), content);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{name});
}

void TestDecryptCommand::refusalTable_data()
{
    refusal::addRows();
}

// Only the method that made a file restores it. Every other choice, a wrong password, a damaged,
// cut, foreign or empty file is refused with the message the program always showed, says
// beneath it what the file needs or what is wrong with it, and leaves the file as it was.
void TestDecryptCommand::refusalTable()
{
    QFETCH(refusal::Case, row);
    const QString file = m_dir->filePath(QStringLiteral("file"));
    const QByteArray before = refusal::fileOf(row, m_refusalFiles);
    QVERIFY(writeFile(file, before));

    const ScriptedHostServices& host = decrypt(file, row.openedWith, refusal::typedPassword(row));
    // Only a row whose text is refusal::kSucceeded expects the file restored; its message takes
    // the Information style and the success title, and every other row takes the error ones.
    const bool restored = row.text == refusal::kSucceeded;
    const ShownMessage shown{row.text,
                             restored ? app::MessageStyle::Information : app::MessageStyle::Error,
                             restored ? QStringLiteral("恭喜:") : QStringLiteral("错误:")};
    QCOMPARE(host.messages,
             (QList<ShownMessage>{confirmation(row.openedWith), with(shown, row.beneath)}));
    // Some refusals come before the password is asked for, so each row says whether a prompt was
    // shown.
    QCOMPARE(host.prompts.size(), row.prompted ? 1 : 0);
    // Host calls the script did not provide for are counted here and must be none.
    QCOMPARE(host.unexpectedCalls, 0);
    QVERIFY(readFile(file) == (restored ? refusal::plainContent() : before));
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("file")});
}

void TestDecryptCommand::foreignInput_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<ShownMessage>("expected");
    QTest::addColumn<engine::JobStep>("step"); // where it failed

    // The program's own icon serves as a common file that was not encrypted by it.
    QFile png(QStringLiteral(VIRELLOCK_TEST_DATA_DIR "/../../resources/icons/virellock-32.png"));
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = png.readAll();
    // The smallest valid ZIP archive: an empty end-of-central-directory record.
    const QByteArray zip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    for (int method = 0; method < engine::kMethodCount; ++method) {
        const QByteArray& mine = m_encrypted[method];
        // Captures method by reference, so each row is named and filled with the method of the
        // current iteration.
        auto row = [&](const char* what, const QByteArray& content, const ShownMessage& expected,
                       engine::JobStep step) {
            QTest::addRow("method %d, %s", method, what) << method << content << expected << step;
        };
        // The standard methods find out while deciphering; the enhanced ones already when
        // reading the record, unless the damage lies inside a well-formed one.
        const engine::JobStep shape =
            method < 2 ? engine::JobStep::Content : engine::JobStep::Record;
        // Damage inside a well-formed record is found only while deciphering, by every method.
        const engine::JobStep content = engine::JobStep::Content;
        // Beneath the refusal: what a standard method can tell of bytes that look random under
        // the password, and what an enhanced one can tell of bytes that hold no record.
        const ShownMessage random =
            with(kNotOurs, {method < 2 ? refusal::kPasswordDoesNotFit : refusal::kNotEnhanced});
        // Short files get their own line beneath the refusal, differing only in the number, 22 or
        // 10.
        const ShownMessage tooShort22 =
            with(kNotOurs, {QStringLiteral("该文件只有 22 字节, 比此软件加密后的任何文件都短")});
        const ShownMessage tooShort10 =
            with(kNotOurs, {QStringLiteral("该文件只有 10 字节, 比此软件加密后的任何文件都短")});
        // A record's lengths tell a cut or a longer file; one chunk or frame holds the whole
        // payload, and the password passed its check: that chunk is damaged.
        const ShownMessage cut =
            method < 2
                ? random
                : with(kNotOurs, {QStringLiteral("文件不完整: 它被截断了, 末尾缺少 1 字节")});
        // For the enhanced methods, one byte too many gets a line of its own; the standard methods
        // give the same line as for random bytes.
        const ShownMessage longer =
            method < 2 ? random : with(kNotOurs, {QStringLiteral("文件已损坏: 末尾多出了 1 字节")});
        const ShownMessage damaged =
            method < 2 ? random
                       : with(kNotOurs, {QStringLiteral("文件已损坏: 第 1 个数据块(从文件的第 "
                                                        "100 字节起)通不过校验")});
        row("random bytes", patternBytes(5000, 4), random, shape);
        row("PNG image", pngBytes, random, shape);
        // The archive is 4 + 18 = 22 bytes, so it expects tooShort22 rather than random.
        row("ZIP archive", zip, tooShort22, shape);
        row("empty file", QByteArray(), with(kNotOurs, {refusal::kEmpty}), shape);
        // These ten bytes are expected to be refused with the line naming 10.
        row("shorter than a record", QByteArray("\x05\0\0\0\0\0\0\0ab", 10), tooShort10, shape);
        // One byte short of the method's real file, encrypted with kPassword.
        row("truncated", mine.chopped(1), cut, shape);
        row("byte appended", mine + 'x', longer, shape);
        // Reported at the Content step by every method, after the record has been read.
        row("bit flipped near the end", flipBit(mine, mine.size() - 3), damaged, content);
        // In the middle of the payload: the enhanced records' payload follows 100 bytes of
        // check, hint and lengths.
        const qsizetype payloadStart = method < 2 ? 0 : 100;
        // For example, a 1000-byte enhanced file is flipped at (100 + 1000) / 2 = 550, and a
        // 1000-byte standard file at 500.
        row("bit flipped in the payload", flipBit(mine, (payloadStart + mine.size()) / 2), damaged,
            content);
        // Only the enhanced methods get this row; flipping a bit at byte 28 makes them refuse
        // kPassword at the PasswordCheck step.
        if (method >= 2) // the password check itself damaged: it no longer matches
            row("password check damaged", flipBit(mine, 8 + 20),
                with(kWrongPassword, {refusal::kCheckRefuses}), engine::JobStep::PasswordCheck);
    }
}

void TestDecryptCommand::foreignInput()
{
    QFETCH(int, method);
    QFETCH(QByteArray, content);
    QFETCH(ShownMessage, expected);
    QFETCH(engine::JobStep, step);
    const QString file = m_dir->filePath(QStringLiteral("foreign"));
    QVERIFY(writeFile(file, content));
    // Every row types the right password, so each refusal comes from the content itself.
    const ScriptedHostServices& host = decrypt(file, method, kPassword);
    QCOMPARE(host.messages, (QList<ShownMessage>{confirmation(method), expected}));
    QCOMPARE(m_result.files.size(), 1);
    QCOMPARE(m_result.files.constFirst().path, file);
    // Each row must end as BadInput at the step it expects, with the file's bytes unchanged.
    QCOMPARE(m_result.files.constFirst().result.outcome, engine::JobOutcome::BadInput);
    QCOMPARE(m_result.files.constFirst().result.step, step);
    QCOMPARE(readFile(file), content);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("foreign")});
}

void TestDecryptCommand::wrongPasswords_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<ShownMessage>("expected");
    for (int method = 0; method < engine::kMethodCount; ++method) {
        // The standard layouts hold no check: a wrong password is refused as foreign content,
        // and told beneath it as what it most likely is.
        const ShownMessage expected = method < 2 ? with(kNotOurs, {refusal::kPasswordDoesNotFit})
                                                 : with(kWrongPassword, {refusal::kCheckRefuses});
        // Near misses: the first letter in lower case, an added trailing blank, and an empty text.
        // All must be refused.
        QTest::addRow("method %d, case differs", method)
            << method << QStringLiteral("pass 密码") << expected;
        QTest::addRow("method %d, trailing blank", method)
            << method << kPassword + u' ' << expected;
        QTest::addRow("method %d, empty", method) << method << QString() << expected;
    }
}

void TestDecryptCommand::wrongPasswords()
{
    QFETCH(int, method);
    QFETCH(QString, typed);
    QFETCH(ShownMessage, expected);
    const QString file = m_dir->filePath(QStringLiteral("locked"));
    // Starts from the bytes initTestCase encrypted with kPassword.
    QVERIFY(writeFile(file, m_encrypted[method]));
    const ScriptedHostServices& host = decrypt(file, method, typed);
    QCOMPARE(host.messages, (QList<ShownMessage>{confirmation(method), expected}));
    QCOMPARE(readFile(file), m_encrypted[method]);
    // Nothing written beside it either: the MD5 method restores into a temporary file while
    // the password is checked, and that file goes.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("locked")});
}

void TestDecryptCommand::silentEnds_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("step"); // 0: No, 1: dialog cancelled, 2: prompt cancelled
    // Methods 0, 3 and 4; each row ends the run at a different question.
    for (int method : {0, 3, 4}) {
        QTest::addRow("method %d, No", method) << method << 0;
        QTest::addRow("method %d, dialog cancelled", method) << method << 1;
        QTest::addRow("method %d, prompt cancelled", method) << method << 2;
    }
}

void TestDecryptCommand::silentEnds()
{
    QFETCH(int, method);
    QFETCH(int, step);
    const QString file = m_dir->filePath(QStringLiteral("kept"));
    QVERIFY(writeFile(file, m_encrypted[method]));
    m_host = {};
    // Step 0 answers No at the confirmation. Later steps answer Yes, then end at the dialog
    // (nullopt as the chosen file) or at the prompt (nullopt as the typed text).
    m_host.answers = {step == 0 ? app::Answer::No : app::Answer::Yes};
    m_host.chosenFiles = {step == 1 ? std::nullopt : std::optional(file)};
    m_host.typedTexts = {step == 2 ? std::nullopt : std::optional(kPassword)};
    app::runDecryptCommand(decryptInputs(method), m_host);

    // Ending at any of the three shows no message beyond the confirmation and leaves the file as
    // it was.
    QCOMPARE(m_host.messages, QList<ShownMessage>{confirmation(method)});
    QCOMPARE(m_host.dialogTitles.size(), step >= 1 ? 1 : 0);
    QCOMPARE(m_host.prompts.size(), step == 2 ? 1 : 0);
    QCOMPARE(readFile(file), m_encrypted[method]);
}

void TestDecryptCommand::noMethodSelected()
{
    m_host = {};
    // -1 means no method is chosen; the command refuses at once, before any confirmation, dialog
    // or prompt.
    app::runDecryptCommand(decryptInputs(-1), m_host);
    QCOMPARE(m_host.messages, QList<ShownMessage>{error("请先选择一种解密方式!")});
    QVERIFY(m_host.dialogTitles.isEmpty());
    QVERIFY(m_host.prompts.isEmpty());
}

// A read-only file is refused and kept; its content is still judged first, so a foreign one
// is called foreign.
void TestDecryptCommand::readOnlyFile()
{
    const QString file = m_dir->filePath(QStringLiteral("read-only"));
    for (int method : {1, 4}) {
        for (const QByteArray& content : {m_encrypted[method], patternBytes(3000, 8)}) {
            // Each pass ends with the file read-only; giving the owner write permission first lets
            // the next pass overwrite it.
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(writeFile(file, content));
            makeReadOnly(file);
            // Only the file this method encrypted counts as its own; the pattern bytes are
            // foreign.
            const bool mine = content == m_encrypted[method];
            QCOMPARE(decrypt(file, method, kPassword).messages.last(),
                     mine ? error("该文件解密失败!\n该文件是只读的")
                          : with(kNotOurs, {method < 2 ? refusal::kPasswordDoesNotFit
                                                       : refusal::kNotEnhanced}));
            if (mine) {
                // A refused file of its own fails at RefusedFile with the ReadOnly cause, after
                // its content was judged.
                const engine::JobResult& result = m_result.files.constFirst().result;
                QCOMPARE(result.step, engine::JobStep::RefusedFile);
                QCOMPARE(result.cause, fs::FailureCause(fs::FailureReason::ReadOnly));
            }
            QCOMPARE(readFile(file), content);
        }
    }
}

void TestDecryptCommand::fileReplacedWhilePrompting_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("otherMethod");
    QTest::addColumn<QString>("otherPassword");
    QTest::addColumn<QString>("otherHint");
    QTest::addColumn<bool>("restored");
    // The same hint length keeps the record's head the same length: only its bytes differ.
    QTest::newRow("another MD5 file, another password")
        << 4 << 4 << QStringLiteral("其他 password") << QStringLiteral("狗的名字") << false;
    QTest::newRow("an RC4 enhanced file, the same password")
        << 4 << 3 << kPassword << kHint << false;
    QTest::newRow("another DES enhanced file, another password")
        << 2 << 2 << QStringLiteral("other") << QStringLiteral("狗的名字") << false;
    // -1 means no other file: the file is written back with its own bytes, and the restore still
    // succeeds.
    QTest::newRow("its own bytes") << 4 << -1 << QString() << QString() << true;
}

// The file is replaced while the user types the password: what is restored must be the record
// the password was checked against, or nothing is written.
void TestDecryptCommand::fileReplacedWhilePrompting()
{
    QFETCH(int, method);
    QFETCH(int, otherMethod);
    QFETCH(QString, otherPassword);
    QFETCH(QString, otherHint);
    QFETCH(bool, restored);
    const QString file = m_dir->filePath(QStringLiteral("swapped"));
    QVERIFY(writeFile(file, m_encrypted[method]));
    QByteArray replacement = m_encrypted[method];
    // The other file is encrypted through the command and then removed, so only "swapped" is left
    // in the folder at the end.
    if (otherMethod >= 0) {
        const QString other = m_dir->filePath(QStringLiteral("other"));
        QVERIFY(writeFile(other, "another file's content"));
        encryptFile(other, otherMethod, otherPassword, otherHint);
        replacement = readFile(other);
        QVERIFY(QFile::remove(other));
    }

    m_host = {};
    m_host.answers = {app::Answer::Yes};
    m_host.chosenFiles = {file};
    m_host.typedTexts = {kPassword};
    // Runs while the password prompt is shown, after the command has read the record whose hint
    // the prompt shows and before anything is written.
    m_host.whilePrompting = [&] { QVERIFY(writeFile(file, replacement)); };
    const app::CommandResult run = app::runDecryptCommand(decryptInputs(method), m_host);
    if (restored) {
        QCOMPARE(m_host.messages.last(), kSuccess);
        QCOMPARE(readFile(file), textContent());
    } else {
        // A changed file is not written: the run fails at RecordChanged with the FileChanged
        // cause, and the replacement stays in place.
        QCOMPARE(m_host.messages.last(), error("该文件解密失败!\n读取期间文件被修改"));
        QCOMPARE(run.files.size(), 1);
        QCOMPARE(run.files.constFirst().result.step, engine::JobStep::RecordChanged);
        QCOMPARE(run.files.constFirst().result.cause,
                 fs::FailureCause(fs::FailureReason::FileChanged));
        QCOMPARE(readFile(file), replacement);
    }
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("swapped")});
}

// The MD5 method's payload needs no key: it is restored while the prompt is shown, and replaces
// the file once the password has passed.
void TestDecryptCommand::restoredWhilePrompting()
{
    const QString file = m_dir->filePath(QStringLiteral("early"));
    QVERIFY(writeFile(file, m_encrypted[4]));
    // Atomic so that the values the progress callback writes are seen by the polling in
    // whilePrompting.
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{-1};
    engine::JobOptions options;
    // Stores each report and returns true so the job goes on.
    options.progress = [&](qint64 now, qint64 all) {
        done = now;
        total = all;
        return true;
    };
    m_host = {};
    m_host.answers = {app::Answer::Yes};
    m_host.chosenFiles = {file};
    m_host.typedTexts = {kPassword};
    bool restoredFirst = false;
    m_host.whilePrompting = [&] {
        // QTRY_VERIFY polls, letting events run, until progress reports the whole payload done, or
        // fails after its timeout; total starts at -1, so the check cannot pass before the first
        // report.
        QTRY_VERIFY(total > 0 && done == total);
        // The payload is restored but not yet written: the file must still hold the encrypted
        // bytes while the password is unchecked.
        restoredFirst = readFile(file) == m_encrypted[4];
    };
    app::runDecryptCommand(decryptInputs(4), m_host, options);
    QVERIFY(restoredFirst);
    QCOMPARE(m_host.messages.last(), kSuccess);
    QCOMPARE(readFile(file), textContent());
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDecryptCommand)
#include "tst_decrypt_command.moc"
