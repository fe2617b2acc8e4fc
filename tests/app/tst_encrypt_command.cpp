/*
 * Drives app::runEncryptCommand against a scripted host that hands out the chosen files and
 * records every message and dialog title, then reads the files back to check what each method
 * index wrote. Every test function starts from init(): a fresh temporary folder, inputs built by
 * encryptInputs with method 4, kPassword and a hint, and an empty host. The encrypt() helper
 * resets the host again and keeps the command's result for the per-file checks. Methods 0 and 1
 * leave bare cipher output. Methods 2 to 4 leave a typed record of password check, hint and
 * payload, and for method 4 the payload is only compressed.
 */
#include "app/encrypt_command.h"
#include "crypto/key_derivation.h"
#include "crypto/password_check.h"
#include "engine/encrypted_file.h"
#include "engine/methods.h"
#include "format/data_ops.h"
#include "format/typed_data.h"
#include "support/command_inputs.h"
#include "support/file_helpers.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <zstd.h>

#include <memory>

using namespace virellock;
using namespace virellock::test;

namespace {

// Mixes ASCII, a blank and Chinese characters, so its UTF-8, local 8-bit and UTF-16 forms can
// differ byte for byte.
const QString kPassword = QStringLiteral("pass 密码");

// Builds the expected error message: the text read as UTF-8, the error style and the fixed title
// that every error row compares against.
ShownMessage error(const char* text)
{
    return {QString::fromUtf8(text), app::MessageStyle::Error, QStringLiteral("错误:")};
}

// The success text, and beneath it the method used; for the MD5 method also what it protects.
ShownMessage success(int method)
{
    // Compared whole against the host's recorded message, so the style and title must match as
    // well as the text.
    return {encryptSucceededText(method), app::MessageStyle::Information, QStringLiteral("恭喜:")};
}
// The bare failure message with nothing beneath it; fileCases appends its extra line after a
// newline.
const ShownMessage kFailure = error("对该文件加密失败!");

// The three fields of a typed record, in the order ReadTypedData fills them.
struct Record
{
    QByteArray check;
    QString hint;
    QByteArray payload;
};

// Empty when the file cannot be opened or does not parse as a typed record;
// methodsWriteTheirLayout relies on the empty case to show that methods 0 and 1 write no record.
std::optional<Record> readRecord(const QString& path)
{
    QFile file(path);
    Record record;
    if (!file.open(QIODevice::ReadOnly) ||
        !format::ReadTypedData(file, record.check, record.hint, record.payload))
        return std::nullopt;
    return record;
}

// Whatever zstd itself can decompress from any frame start in the data, frame after frame,
// cut short where it fails: more than the program would accept.
QByteArray everythingDecompressible(const QByteArray& data)
{
    // Deleter, so each decompression context is freed when its frame attempt ends, including after
    // a break.
    struct Free
    {
        void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
    };
    QByteArray out;
    // One output chunk of zstd's recommended stream size; each decoded piece is appended to out
    // before the buffer is reused.
    QByteArray buffer(qsizetype(ZSTD_DStreamOutSize()), Qt::Uninitialized);
    // The zstd frame magic as it is stored in the data. Searching resumes one byte after each hit,
    // so every occurrence is tried, including one inside an earlier frame.
    const QByteArray magic = QByteArray::fromHex("28b52ffd");
    for (qsizetype at = data.indexOf(magic); at >= 0; at = data.indexOf(magic, at + 1)) {
        // A fresh context for each start, so an error in one attempt does not carry into the next.
        const std::unique_ptr<ZSTD_DCtx, Free> context(ZSTD_createDCtx());
        // Input runs from this start to the end of the data, so frames that follow it are decoded
        // in the same pass.
        ZSTD_inBuffer in{data.constData() + at, std::size_t(data.size() - at), 0};
        // Keeps going while input is left, or while the last call filled the buffer and zstd may
        // still hold output with no input left to feed.
        for (bool outputFull = false; in.pos < in.size || outputFull;) {
            ZSTD_outBuffer piece{buffer.data(), std::size_t(buffer.size()), 0};
            const std::size_t result = ZSTD_decompressStream(context.get(), &piece, &in);
            // Partial output is kept even when the call then reports an error; this is how the
            // result is cut short where decoding fails.
            out.append(buffer.constData(), qsizetype(piece.pos));
            // Stops on an error, or once all input is consumed and nothing more came out.
            if (ZSTD_isError(result) || (piece.pos == 0 && in.pos == in.size))
                break;
            // A full buffer means more output may be pending, so another call is needed even when
            // the input is used up.
            outputFull = piece.pos == piece.size;
        }
    }
    return out;
}

} // namespace

// Each private slot is a Qt Test function; each _data slot fills rows that its same-named slot
// reads with QFETCH.
class TestEncryptCommand : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checks_data();
    void checks();
    void cancelledDialogChangesNothing();
    void methodsWriteTheirLayout_data();
    void methodsWriteTheirLayout();
    void md5PayloadIgnoresThePassword();
    void passwordAppearsNowhere_data();
    void passwordAppearsNowhere();
    void fileCases_data();
    void fileCases();
    void encryptingTwiceNestsLayers();
    void readBackCatchesABadWrite_data();
    void readBackCatchesABadWrite();
    void runSharesOneMaster_data();
    void runSharesOneMaster();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    ShownMessage encrypt(const QString& file, int method, const engine::JobOptions& options = {});

    std::unique_ptr<QTemporaryDir> m_dir;
    // Reused across calls: tests change one field at a time, and encrypt() sets methodIndex.
    app::EncryptInputs m_inputs;
    // chosenFiles scripts what the file dialog returns, with std::nullopt standing for a cancel;
    // messages, dialogTitles and unexpectedCalls record what the command did.
    ScriptedHostServices m_host;
    // Lets tests inspect the per-file outcome and step after encrypt() has returned only the
    // message.
    app::CommandResult m_result; // of the last encrypt()
};

// Runs before every test function and every data row, so no file or host state leaks between them.
void TestEncryptCommand::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_inputs = encryptInputs(4, kPassword, QStringLiteral("提示 hint"));
    m_host = {};
}

// Runs the command on file with the method; returns its one message.
ShownMessage TestEncryptCommand::encrypt(const QString& file, int method,
                                         const engine::JobOptions& options)
{
    // Cleared first, so messages left by an earlier call in the same test are not counted.
    m_host = {};
    m_host.chosenFiles = {file};
    m_inputs.methodIndex = method;
    m_result = app::runEncryptCommand(m_inputs, m_host, options);
    // Any other count, or a stray host call, yields a message that matches no expected one, so the
    // caller's QCOMPARE fails and prints it.
    if (m_host.messages.size() != 1 || m_host.unexpectedCalls != 0)
        return {QStringLiteral("expected one message and no unexpected call"), {}, {}};
    return m_host.messages.first();
}

void TestEncryptCommand::checks_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message"); // empty: the checks pass

    QTest::newRow("no method, empty boxes") << -1 << ""
                                            << ""
                                            << "请先选择一种加密方式!";
    QTest::newRow("both empty") << 0 << ""
                                << ""
                                << "请将密码输入完整!";
    QTest::newRow("password of blanks only") << 1 << "  \u3000 "
                                             << "  \u3000 "
                                             << "请将密码输入完整!";
    QTest::newRow("blank confirmation") << 2 << "secret"
                                        << "   "
                                        << "请将密码输入完整!";
    QTest::newRow("empty confirmation") << 3 << "secret"
                                        << ""
                                        << "请将密码输入完整!";
    QTest::newRow("leading blank differs") << 4 << " secret"
                                           << "secret"
                                           << "两次密码不一致,请重新输入!";
    QTest::newRow("case differs") << 0 << "Secret"
                                  << "secret"
                                  << "两次密码不一致,请重新输入!";
    QTest::newRow("inner blank typed the same") << 0 << "sec ret"
                                                << "sec ret"
                                                << "";
}

void TestEncryptCommand::checks()
{
    QFETCH(int, index);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);

    const QString file = path(QStringLiteral("plain.txt"));
    QVERIFY(writeFile(file, "some plain text"));
    m_inputs.methodIndex = index;
    m_inputs.password = password;
    m_inputs.confirmation = confirmation;
    m_host.chosenFiles = {file};
    app::runEncryptCommand(m_inputs, m_host);

    // Exactly one message either way: a failed check shows only its error.
    QCOMPARE(m_host.messages.size(), 1);
    if (!message.isEmpty()) {
        QCOMPARE(m_host.messages.first(), error(message.toUtf8().constData()));
        // No dialog title means a failed check stops the command before the file dialog opens, and
        // the file keeps its text.
        QVERIFY(m_host.dialogTitles.isEmpty());
        QCOMPARE(readFile(file), QByteArray("some plain text"));
        return;
    }
    QCOMPARE(m_host.messages.first(), success(index));
    QCOMPARE(m_host.dialogTitles, QStringList{QStringLiteral("打开欲加密的文件:")});
    // Encrypted with the password exactly as typed, inner blank included.
    QCOMPARE(format::DecryptData(readFile(file), password, 1), QByteArray("some plain text"));
    // Decrypting with the blank removed must fail, so the inner blank was not dropped on the way
    // in.
    QVERIFY(!format::DecryptData(readFile(file), QStringLiteral("secret"), 1));
}

// A cancelled dialog shows no message, leaves the file unchanged and adds nothing to the folder.
void TestEncryptCommand::cancelledDialogChangesNothing()
{
    const QString file = path(QStringLiteral("plain.txt"));
    QVERIFY(writeFile(file, "unchanged"));
    m_host.chosenFiles = {std::nullopt};
    app::runEncryptCommand(m_inputs, m_host);
    QVERIFY(m_host.messages.isEmpty());
    QCOMPARE(m_host.dialogTitles.size(), 1);
    QCOMPARE(readFile(file), QByteArray("unchanged"));
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("plain.txt")});
}

void TestEncryptCommand::methodsWriteTheirLayout_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("hint");
    QTest::newRow("DES standard") << 0 << "";
    QTest::newRow("RC4 standard") << 1 << "";
    QTest::newRow("DES enhanced") << 2 << "生日";
    QTest::newRow("RC4 enhanced, empty hint") << 3 << "";
    QTest::newRow("MD5 enhanced") << 4 << " hint with blanks ";
}

void TestEncryptCommand::methodsWriteTheirLayout()
{
    QFETCH(int, method);
    QFETCH(QString, hint);

    // Not a round number of MiB, with a long tail of one repeated byte that compresses well.
    const QByteArray plain = patternBytes(3 * 1024 * 1024 + 5, 1) + QByteArray(100000, 'a');
    const QString file = path(QStringLiteral("data.bin"));
    QVERIFY(writeFile(file, plain));
    m_inputs.hint = hint;
    QCOMPARE(encrypt(file, method), success(method));
    // Only the original name remains: no temporary or extra file is left beside it.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("data.bin")});

    const QByteArray content = readFile(file);
    // Cipher numbers come from the method index. Methods 0 and 1 add one, and methods 2 and 3
    // subtract one, so method 3 (RC4 enhanced) decrypts with 2, like method 1.
    if (method < 2) {
        // Bare cipher output and nothing else.
        QCOMPARE(format::DecryptData(content, kPassword, method + 1), plain);
        QVERIFY(!readRecord(file));
        return;
    }
    const std::optional<Record> record = readRecord(file);
    QVERIFY(record);
    QVERIFY(crypto::verifyPasswordCheck(record->check, kPassword));
    QCOMPARE(record->hint, hint);
    if (method == 4)
        QCOMPARE(format::DecompressData(record->payload), plain);
    else
        QCOMPARE(format::DecryptData(record->payload, kPassword, method - 1), plain);
}

// The same plain text under two passwords gives byte-identical payloads, so for method 4 the
// password reaches only the check, never the payload.
void TestEncryptCommand::md5PayloadIgnoresThePassword()
{
    const QByteArray plain = QByteArray("same content\n").repeated(1000);
    QByteArray payloads[2];
    const QString passwords[2] = {QStringLiteral("first"), QStringLiteral("second")};
    for (int i = 0; i < 2; ++i) {
        const QString file = path(QStringLiteral("file%1").arg(i));
        QVERIFY(writeFile(file, plain));
        m_inputs.password = m_inputs.confirmation = passwords[i];
        QCOMPARE(encrypt(file, 4), success(4));
        const auto record = readRecord(file);
        QVERIFY(record);
        QVERIFY(crypto::verifyPasswordCheck(record->check, passwords[i]));
        payloads[i] = record->payload;
    }
    QCOMPARE(payloads[0], payloads[1]);
}

void TestEncryptCommand::passwordAppearsNowhere_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("DES enhanced") << 2;
    QTest::newRow("RC4 enhanced") << 3;
    QTest::newRow("MD5 enhanced") << 4;
}

void TestEncryptCommand::passwordAppearsNowhere()
{
    QFETCH(int, method);
    const QString password = QStringLiteral("Unmistakable口令");
    const QString file = path(QStringLiteral("doc.txt"));
    QVERIFY(writeFile(file, "a document that does not contain the password"));
    m_inputs.password = m_inputs.confirmation = password;
    QCOMPARE(encrypt(file, method), success(method));

    const QByteArray content = readFile(file);
    // Also searched after decompressing, so a password that reached a compressed payload would
    // still be found.
    const QByteArray decompressed = everythingDecompressible(content);
    // UTF-8, the local 8-bit encoding, and raw UTF-16 in host byte order.
    for (const QByteArray& form :
         {password.toUtf8(), password.toLocal8Bit(),
          QByteArray(reinterpret_cast<const char*>(password.utf16()), password.size() * 2)}) {
        QVERIFY(!content.contains(form));
        QVERIFY(!decompressed.contains(form));
    }
    if (method == 4) // the payload decompressed: the check above looked at real output
        QVERIFY(decompressed.contains("a document"));
}

void TestEncryptCommand::fileCases_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("succeeds");
    // JobStep::None goes with every succeeding row.
    QTest::addColumn<engine::JobStep>("step"); // where it failed
    QTest::addColumn<QString>("beneath");      // beneath the failure text; empty for nothing
    QTest::newRow("empty file") << "empty" << QByteArray() << false << true << engine::JobStep::None
                                << QString();
    QTest::newRow("read-only file")
        << "locked" << QByteArray("keep") << true << false << engine::JobStep::RefusedFile
        << QStringLiteral("该文件是只读的");
    QTest::newRow("missing file") << "missing" << QByteArray() << false << false
                                  << engine::JobStep::OpenFile << QString();
    QTest::newRow("a folder") << "folder" << QByteArray() << false << false
                              << engine::JobStep::OpenFile << QStringLiteral("这不是一个普通文件");
    QTest::newRow("blanks, Chinese and a leading dash")
        << "-文件 名.txt" << QByteArray("x") << false << true << engine::JobStep::None << QString();
}

void TestEncryptCommand::fileCases()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, readOnly);
    QFETCH(bool, succeeds);
    QFETCH(engine::JobStep, step);
    QFETCH(QString, beneath);
    // The expected failure gets the extra line, after a newline, only when the row names one.
    ShownMessage failure = kFailure;
    if (!beneath.isEmpty())
        failure.text += u'\n' + beneath;

    const QString file = path(name);
    if (name == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(file));
    else if (name != QLatin1String("missing"))
        QVERIFY(writeFile(file, content));
    if (readOnly)
        makeReadOnly(file);
    const QStringList before = folderEntries(m_dir->path());

    // Every method runs on the same file. After a success the original content is written back, so
    // each method starts from the same input.
    for (int method = 0; method < engine::kMethodCount; ++method) {
        QCOMPARE(encrypt(file, method), succeeds ? success(method) : failure);
        // No method adds or removes a folder entry, whether it fails or succeeds.
        QCOMPARE(folderEntries(m_dir->path()), before);
        QCOMPARE(m_result.files.size(), 1);
        QCOMPARE(m_result.files.constFirst().path, file);
        QCOMPARE(m_result.files.constFirst().result.step, step);
        if (!succeeds) {
            // A folder or a missing file has no content to compare; any other file must be left as
            // it was after a failure.
            if (QFileInfo(file).isFile())
                QCOMPARE(readFile(file), content);
            continue;
        }
        // Restore it for the next method, checking it on the way.
        const QByteArray encrypted = readFile(file);
        std::optional<QByteArray> plain;
        if (method < 2) {
            plain = format::DecryptData(encrypted, kPassword, method + 1);
        } else {
            const auto record = readRecord(file);
            QVERIFY(record);
            plain = method == 4 ? format::DecompressData(record->payload)
                                : format::DecryptData(record->payload, kPassword, method - 1);
        }
        QCOMPARE(plain, content);
        QVERIFY(writeFile(file, content));
    }
}

// Encrypting an encrypted file wraps it again: one decryption gives back the first output byte for
// byte, and a second gives the plain text.
void TestEncryptCommand::encryptingTwiceNestsLayers()
{
    const QString file = path(QStringLiteral("twice"));
    QVERIFY(writeFile(file, "inner"));
    QCOMPARE(encrypt(file, 1), success(1));
    const QByteArray once = readFile(file);
    QCOMPARE(encrypt(file, 1), success(1));
    const auto outer = format::DecryptData(readFile(file), kPassword, 2);
    QVERIFY(outer);
    QCOMPARE(*outer, once);
    QCOMPARE(format::DecryptData(*outer, kPassword, 2), QByteArray("inner"));
}

void TestEncryptCommand::readBackCatchesABadWrite_data()
{
    QTest::addColumn<int>("method");
    for (int method = 0; method < engine::kMethodCount; ++method)
        QTest::addRow("method %d", method) << method;
}

// A byte changed on its way to the disk is caught before the file is replaced.
void TestEncryptCommand::readBackCatchesABadWrite()
{
    QFETCH(int, method);
    const QString file = path(QStringLiteral("precious"));
    const QByteArray plain = patternBytes(200000, 9);
    QVERIFY(writeFile(file, plain));
    engine::JobOptions options;
    // Called with the temporary output before it is checked. It overwrites from 40 bytes before
    // the current position with badWrite() and then restores the position, so the read-back meets
    // changed bytes.
    options.beforeVerify = [](QIODevice& temporary) {
        const qint64 end = temporary.pos();
        temporary.seek(end - 40);
        temporary.write(badWrite());
        temporary.seek(end);
    };
    QCOMPARE(encrypt(file, method, options), kFailure);
    QCOMPARE(m_result.files.size(), 1);
    // The failure is reported as a write failure at the read-back step, not at an earlier one.
    QCOMPARE(m_result.files.constFirst().result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(m_result.files.constFirst().result.step, engine::JobStep::ReadBack);
    // The original content stays, and no temporary file remains after the failed read-back.
    QCOMPARE(readFile(file), plain);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious")});
}

void TestEncryptCommand::runSharesOneMaster_data()
{
    QTest::addColumn<int>("method");
    for (int method = 0; method < engine::kMethodCount; ++method)
        QTest::addRow("method %d", method) << method;
}

// The master derived while the dialog is shown serves the whole run: one scrypt call for both
// files, whose outputs (and, for the enhanced methods, checks) share its salt and each have a
// nonce of their own (for RC4, one key for two files would reuse the key stream); both decrypt.
void TestEncryptCommand::runSharesOneMaster()
{
    QFETCH(int, method);
    const QStringList files = {path(QStringLiteral("one")), path(QStringLiteral("two"))};
    const QByteArray plain = patternBytes(100000, 3);
    for (const QString& file : files)
        QVERIFY(writeFile(file, plain));
    m_host = {};
    m_host.chosenFiles = {files};
    m_inputs.methodIndex = method;
    // Counts scrypt calls across the whole run, so two files must still give a difference of one.
    const quint64 before = crypto::scryptCallCount();
    app::runEncryptCommand(m_inputs, m_host);
    const ShownMessage bothDone{test::allEncryptedText(2, method), app::MessageStyle::Information,
                                QStringLiteral("恭喜:")};
    QCOMPARE(m_host.messages, QList<ShownMessage>{bothDone});
    QCOMPARE(crypto::scryptCallCount() - before, quint64(1));

    QList<QByteArray> salts;  // of the payload and, for the enhanced methods, of the check
    QList<QByteArray> nonces; // likewise
    for (const QString& file : files) {
        const QByteArray content = readFile(file);
        if (method < 2) {
            QCOMPARE(format::DecryptData(content, kPassword, method + 1), plain);
            // The first 16 bytes are taken as the salt and the next 16 as the nonce; a record's
            // check and its cipher payload are sliced the same way.
            salts.append(content.first(16));
            nonces.append(content.sliced(16, 16));
            continue;
        }
        const std::optional<Record> record = readRecord(file);
        QVERIFY(record);
        QVERIFY(crypto::verifyPasswordCheck(record->check, kPassword));
        salts.append(record->check.first(16));
        nonces.append(record->check.sliced(16, 16));
        if (method == 4) {
            QCOMPARE(format::DecompressData(record->payload), plain);
        } else {
            QCOMPARE(format::DecryptData(record->payload, kPassword, method - 1), plain);
            salts.append(record->payload.first(16));
            nonces.append(record->payload.sliced(16, 16));
        }
    }
    // Every salt equals the first, so one derived master served both files and both kinds of
    // output.
    QCOMPARE(salts.count(salts.constFirst()), salts.size());
    // Each nonce appears once. Two files give 2 nonces for methods 0, 1 and 4, and 4 for methods 2
    // and 3, whose files each carry a check and a cipher payload.
    for (const QByteArray& nonce : nonces)
        QCOMPARE(nonces.count(nonce), qsizetype(1));
}

QTEST_GUILESS_MAIN(TestEncryptCommand)
#include "tst_encrypt_command.moc"
