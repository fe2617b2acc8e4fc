#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "engine/messages.h"
#include "fs/folder_room.h"
#include "fs/leftover_files.h"
#include "support/command_inputs.h"
#include "support/file_helpers.h"
#include "support/linux_process.h"
#include "support/refusal_cases.h"
#include "support/restore_file.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"
#include "support/traced_environment.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace virellock;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("fails 失败");
constexpr int kMethod = 1; // RC4 standard: the new content's bound is exact both ways

QString failureText(bool decrypting)
{
    return decrypting ? QStringLiteral("该文件解密失败!") : QStringLiteral("对该文件加密失败!");
}

QString successText(bool decrypting, int method)
{
    return decrypting ? QStringLiteral("该文件解密成功!") : encryptSucceededText(method);
}

engine::JobResult rewrite(bool decrypting, const QString& file, int method,
                          const engine::JobOptions& options = {})
{
    return decrypting
               ? restoreFile(file, method, kPassword, options)
               : engine::encryptFile(file, engine::Method(method), kPassword, QString(), options);
}

// Runs the command driver on file under strace, which meets the driver's system calls with
// injection (strace's -e inject=...).
void startTraced(QProcess& traced, const QString& strace, const QString& injection, bool decrypting,
                 int method, const QString& file)
{
    traced.setProcessEnvironment(tracedEnvironment());
    traced.start(strace, {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                          QStringLiteral("-e"), QStringLiteral("inject=") + injection,
                          QStringLiteral(VIRELLOCK_COMMAND_DRIVER),
                          decrypting ? QStringLiteral("decrypt") : QStringLiteral("encrypt"),
                          QString::number(method), file, kPassword});
}

// Stands in for the system's answer about every folder while it lives.
class FolderRoomStandIn
{
public:
    explicit FolderRoomStandIn(fs::FolderRoom room)
    {
        fs::detail::setFolderRoomForTests([room](const QString&) { return room; });
    }
    ~FolderRoomStandIn() { fs::detail::setFolderRoomForTests(nullptr); }
    FolderRoomStandIn(const FolderRoomStandIn&) = delete;
    FolderRoomStandIn& operator=(const FolderRoomStandIn&) = delete;
};

} // namespace

Q_DECLARE_METATYPE(fs::FailureReason)
Q_DECLARE_METATYPE(fs::FolderRoom)

// A rewrite that cannot be done well is not done: a sync that fails, a file that changes or is
// replaced before the rename, a disk without room for the new content. The file stays as it
// was, nothing is left beside it, and the person is told why beneath the failure text.
class TestRewriteFailures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedSync_data();
    void failedSync();
    void killedAtTheRename_data();
    void killedAtTheRename();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();
    void fileChangedBeforeReplacing_data();
    void fileChangedBeforeReplacing();
    void noRoom_data();
    void noRoom();
    void noRoomOnASmallDisk_data();
    void noRoomOnASmallDisk();
    void reasonBeneathTheMessage_data();
    void reasonBeneathTheMessage();
    void sizesAsPeopleReadThem_data();
    void sizesAsPeopleReadThem();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("precious.bin")); }
    // The file as the rewrite expects it: plain to encrypt, encrypted by method to decrypt.
    void prepare(const QString& file, bool decrypting, int method, const QByteArray& plain);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_mounted;
};

void TestRewriteFailures::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRewriteFailures::cleanup()
{
#ifdef Q_OS_UNIX
    if (!m_mounted.isEmpty())
        ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
#endif
    m_mounted.clear();
    m_dir.reset();
}

void TestRewriteFailures::prepare(const QString& file, bool decrypting, int method,
                                  const QByteArray& plain)
{
    QVERIFY(writeFile(file, plain));
    if (decrypting)
        QCOMPARE(engine::encryptFile(file, engine::Method(method), kPassword, QString()),
                 engine::JobOutcome::Done);
}

void TestRewriteFailures::failedSync_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<QString>("failing"); // the system call made to fail
    QTest::addColumn<int>("method");
    for (bool decrypting : {false, true}) {
        const char* direction = decrypting ? "decrypt" : "encrypt";
        QTest::addRow("%s, the temporary file's sync", direction)
            << decrypting << QStringLiteral("fdatasync") << kMethod;
        QTest::addRow("%s, the folder's sync", direction)
            << decrypting << QStringLiteral("fsync") << kMethod;
    }
    // The MD5 method's file is restored and synced while the password is typed: an error
    // then fails the rewrite as one at the commit's sync does.
    QTest::addRow("decrypt MD5, the sync while the password is typed")
        << true << QStringLiteral("fdatasync") << int(engine::Method::Md5Enhanced);
}

// The disk reports an error when the new content is synced: the rewrite fails and the file
// stays as it was. When the folder's sync fails after the rename, the file is rewritten and
// the person is told, beneath the success text, that a power cut could still undo it.
void TestRewriteFailures::failedSync()
{
    QFETCH(bool, decrypting);
    QFETCH(QString, failing);
    QFETCH(int, method);
#ifdef Q_OS_WIN
    QSKIP("strace makes the syncs fail, on Linux");
#endif
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (apt-get install strace)");
    const QByteArray plain = textThenRandom(3 << 20, 4);
    prepare(path(), decrypting, method, plain);
    const QByteArray before = readFile(path());

    QProcess traced;
    startTraced(traced, strace, QStringLiteral("%1:error=EIO").arg(failing), decrypting, method,
                path());
    QVERIFY(traced.waitForFinished(120000));
    const QString output = QString::fromUtf8(traced.readAllStandardOutput());
    const QString log = QString::fromUtf8(traced.readAllStandardError());
    if (traced.exitCode() != 0 && log.contains(QLatin1String("ptrace")))
        QSKIP(qPrintable(QStringLiteral("strace cannot trace here: ") + log));
    QCOMPARE(traced.exitCode(), 0);

    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious.bin")});
    if (failing == QLatin1String("fdatasync")) {
        const QString expected = QStringLiteral("message 0x10 ") + failureText(decrypting) +
                                 QStringLiteral("\n写入磁盘时出错\n") +
                                 QStringLiteral("result %1 %2: ")
                                     .arg(int(engine::JobOutcome::WriteFailed))
                                     .arg(int(engine::JobStep::Replace));
        QVERIFY2(output.contains(expected), qPrintable(output + log));
        QVERIFY(readFile(path()) == before);
        return;
    }
    // Done, with the warning beneath the success text and the system's words in its result.
    const QString expected = QStringLiteral("message 0x40 ") + successText(decrypting, method) +
                             u'\n' + engine::messages::folderNotSynced() + u'\n' +
                             QStringLiteral("result %1 %2: the folder could not be synced")
                                 .arg(int(engine::JobOutcome::Done))
                                 .arg(int(engine::JobStep::None));
    QVERIFY2(output.contains(expected), qPrintable(output + log));
    if (decrypting)
        QVERIFY(readFile(path()) == plain);
    else
        QCOMPARE(restoreFile(path(), method, kPassword), engine::JobOutcome::Done);
}

void TestRewriteFailures::killedAtTheRename_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("RC4 standard") << 1;
    QTest::newRow("MD5 enhanced") << int(engine::Method::Md5Enhanced);
}

// The temporary file made without a name is named beside the file just before the rename that
// puts it in the file's place. Killed in between, the process leaves it under that name, plain
// text after a decryption: its record is written before the name exists, so that the next
// start removes it.
void TestRewriteFailures::killedAtTheRename()
{
#ifndef Q_OS_LINUX
    QSKIP("strace holds the driver at its rename, which Linux's /proc shows");
#else
    QFETCH(int, method);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        QSKIP("strace is not installed (apt-get install strace)");
    const QByteArray plain = textThenRandom(3 << 20, 6);
    prepare(path(), true, method, plain);
    const QByteArray before = readFile(path());

    QProcess traced;
    // Every rename waits two seconds at its start: the records' own too.
    startTraced(traced, strace, QStringLiteral("rename,renameat,renameat2:delay_enter=2000000"),
                true, method, path());
    QVERIFY(traced.waitForStarted());
    const auto renaming = [](qint64 pid) {
        for (const SystemCall& call : systemCallsOf(pid)) {
            if (call.number == SYS_rename || call.number == SYS_renameat ||
                call.number == SYS_renameat2)
                return true;
        }
        return false;
    };
    bool killed = false;
    while (!killed && !traced.waitForFinished(5)) {
        const qint64 driver =
            childRunning(traced.processId(), QStringLiteral(VIRELLOCK_COMMAND_DRIVER));
        // At the rename of the temporary file, which has its name now.
        if (driver > 0 && renaming(driver) && folderEntries(m_dir->path()).size() > 1) {
            ::kill(pid_t(driver), SIGKILL);
            killed = true;
        }
    }
    QVERIFY(traced.waitForFinished(120000));
    if (!killed && traced.readAllStandardError().contains("ptrace"))
        QSKIP("strace cannot trace here");
    QVERIFY2(killed, "the driver was never seen renaming its named temporary file");

    QVERIFY(readFile(path()) == before);
    QCOMPARE(folderEntries(m_dir->path()).size(), 2);
    fs::removeLeftoverFiles();
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious.bin")});
#endif
}

void TestRewriteFailures::fileChangedWhileRead_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("grows");
    for (bool decrypting : {false, true})
        for (int method = 0; method < engine::kMethodCount; ++method)
            for (bool grows : {true, false})
                QTest::addRow("%s, method %d, %s", decrypting ? "decrypt" : "encrypt", method,
                              grows ? "grows" : "shrinks")
                    << decrypting << method << grows;
}

// The file grows or shrinks while it is read: whichever check finds it, the rewrite ends the
// same way, and the person is told the same.
void TestRewriteFailures::fileChangedWhileRead()
{
    QFETCH(bool, decrypting);
    QFETCH(int, method);
    QFETCH(bool, grows);
    prepare(path(), decrypting, method, textThenRandom(6 << 20, 9));
    const qint64 size = QFileInfo(path()).size();
    engine::JobOptions options;
    bool changed = false;
    options.progress = [&](qint64 done, qint64) {
        if (done > 0 && !changed) {
            QFile file(path());
            changed = grows ? file.open(QIODevice::Append) && file.write("more") == 4
                            : file.resize(size - 4);
        }
        return true;
    };
    const engine::JobResult result = rewrite(decrypting, path(), method, options);
    QVERIFY(changed);
    QCOMPARE(result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(result.step, engine::JobStep::FileChanged);
    QCOMPARE(result.cause.reason, fs::FailureReason::FileChanged);
    QCOMPARE(QFileInfo(path()).size(), grows ? size + 4 : size - 4);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious.bin")});
}

void TestRewriteFailures::fileChangedBeforeReplacing_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<int>("method");
    QTest::addColumn<QString>("change");
    for (bool decrypting : {false, true}) {
        for (int method : {1, 4}) {
            for (const char* change : {"another file renamed over it", "written in place",
                                       "permissions changed", "removed"})
                QTest::addRow("%s, method %d, %s", decrypting ? "decrypt" : "encrypt", method,
                              change)
                    << decrypting << method << QString::fromLatin1(change);
        }
    }
}

// Another program changes the file, or puts another in its place, after it was read and
// before the new content replaces it: the rewrite is refused and what that program left
// stays as it left it.
void TestRewriteFailures::fileChangedBeforeReplacing()
{
    QFETCH(bool, decrypting);
    QFETCH(int, method);
    QFETCH(QString, change);
    prepare(path(), decrypting, method, textThenRandom(600000, 2));
    const QString newer = m_dir->filePath(QStringLiteral("newer"));
    const QByteArray newerContent("the newer version, saved by another program");

    engine::JobOptions options;
    bool changed = false;
    options.beforeReplace = [&] {
        changed = true;
        if (change == QLatin1String("another file renamed over it")) {
            QVERIFY(writeFile(newer, newerContent));
#ifdef Q_OS_WIN
            QVERIFY(MoveFileExW(
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(newer).utf16()),
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path()).utf16()),
                MOVEFILE_REPLACE_EXISTING));
#else
            QCOMPARE(::rename(QFile::encodeName(newer).constData(),
                              QFile::encodeName(path()).constData()),
                     0);
#endif
        } else if (change == QLatin1String("written in place")) {
            QVERIFY(writeFile(path(), newerContent));
        } else if (change == QLatin1String("permissions changed")) {
#ifdef Q_OS_WIN
            // What stands for permissions there: the attributes.
            QVERIFY(SetFileAttributesW(
                reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(path()).utf16()),
                FILE_ATTRIBUTE_HIDDEN));
#else
            QVERIFY(QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ReadGroup));
#endif
        } else {
            QVERIFY(QFile::remove(path()));
        }
    };
    const QByteArray before = readFile(path());
    const engine::JobResult result = rewrite(decrypting, path(), method, options);
    QVERIFY(changed);
    QCOMPARE(result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(result.step, engine::JobStep::FileChanged);
    QCOMPARE(result.cause.reason, fs::FailureReason::FileChanged);
    if (change == QLatin1String("removed")) {
        QVERIFY(folderEntries(m_dir->path()).isEmpty());
        return;
    }
    const QByteArray expected =
        change == QLatin1String("permissions changed") ? before : newerContent;
    QVERIFY(readFile(path()) == expected);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious.bin")});
}

void TestRewriteFailures::noRoom_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<int>("method");
    QTest::addColumn<fs::FolderRoom>("room");
    QTest::addColumn<fs::FailureReason>("reason");
    const qint64 size = 300000;
    for (bool decrypting : {false, true}) {
        for (int method : {0, 1, 3, 4}) {
            const char* direction = decrypting ? "decrypt" : "encrypt";
            QTest::addRow("%s, method %d, a byte short of the plain size", direction, method)
                << decrypting << method << fs::FolderRoom{size - 1, -1}
                << fs::FailureReason::NoSpace;
            QTest::addRow("%s, method %d, a FAT-like limit", direction, method)
                << decrypting << method << fs::FolderRoom{-1, size - 1}
                << fs::FailureReason::FileTooLarge;
        }
    }
}

// A disk with less free space than the new content may take, or a file system that holds no
// file that large, as the folder-room stand-in tells it: refused at the room check, before
// the temporary file is made, with the sizes for the message. The free space counts the old
// content as taken: it is freed only after the rename.
void TestRewriteFailures::noRoom()
{
    QFETCH(bool, decrypting);
    QFETCH(int, method);
    QFETCH(fs::FolderRoom, room);
    QFETCH(fs::FailureReason, reason);
    qInfo("through the folder-room stand-in");
    // Random bytes: the MD5 method's frames do not shrink them, so every new content is at
    // least as large as the plain text.
    const QByteArray plain = patternBytes(300000, 6);
    prepare(path(), decrypting, method, plain);
    const QByteArray before = readFile(path());

    engine::JobResult result;
    engine::JobOptions options;
    // A late check would write the whole content first and refuse only at the rename.
    bool reachedReplace = false;
    options.beforeReplace = [&] { reachedReplace = true; };
    {
        const FolderRoomStandIn standIn(room);
        result = rewrite(decrypting, path(), method, options);
    }
    QVERIFY(!reachedReplace);
    QCOMPARE(result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(result.step, engine::JobStep::NoRoom);
    QCOMPARE(result.cause.reason, reason);
    QVERIFY(result.cause.bytesNeeded >= plain.size());
    QCOMPARE(result.cause.bytesAvailable,
             reason == fs::FailureReason::NoSpace ? room.freeBytes : room.largestFile);
    QVERIFY(readFile(path()) == before);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("precious.bin")});

    // With the room there is, the same rewrite goes through.
    QVERIFY(rewrite(decrypting, path(), method).done());
}

void TestRewriteFailures::noRoomOnASmallDisk_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<int>("method");
    for (bool decrypting : {false, true})
        for (int method : {0, 4})
            QTest::addRow("%s, method %d", decrypting ? "decrypt" : "encrypt", method)
                << decrypting << method;
}

// The same on a real disk of 1 MiB (a tmpfs, which only root may mount) holding a file of
// 600 KiB: its new content cannot fit beside it, and the command says so before writing.
void TestRewriteFailures::noRoomOnASmallDisk()
{
    QFETCH(bool, decrypting);
    QFETCH(int, method);
    const QString disk = m_dir->filePath(QStringLiteral("small disk"));
#ifdef Q_OS_WIN
    Q_UNUSED(decrypting);
    Q_UNUSED(method);
    QSKIP("a tmpfs is mounted on Linux; noRoom() plays the same through the folder-room stand-in");
#else
    QVERIFY(QDir().mkdir(disk));
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=1m") != 0)
        QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted (%1); noRoom() plays the "
                                        "same through the folder-room stand-in")
                             .arg(qt_error_string(errno))));
    m_mounted = disk;
    qInfo("on a real 1 MiB tmpfs");
    // Made outside, where there is room for the encrypting.
    const QString outside = m_dir->filePath(QStringLiteral("made outside"));
    prepare(outside, decrypting, method, patternBytes(600 * 1024, 3));
    const QString file = disk + QStringLiteral("/precious.bin");
    QVERIFY(QFile::copy(outside, file));
    const QByteArray before = readFile(file);

    ScriptedHostServices host;
    host.answers = {app::Answer::Yes};
    host.typedTexts = {kPassword};
    const app::CommandResult run =
        decrypting
            ? app::runDecryptCommand(decryptInputs(method, {file}), host)
            : app::runEncryptCommand(encryptInputs(method, kPassword, QString(), {file}), host);
    QCOMPARE(host.messages.size(), decrypting ? 2 : 1);
    const QString expected = failureText(decrypting) + QStringLiteral("\n磁盘空间不足:需要 ");
    QVERIFY2(host.messages.last().text.startsWith(expected), qPrintable(host.messages.last().text));
    QCOMPARE(run.files.size(), 1);
    QCOMPARE(run.files.constFirst().result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(run.files.constFirst().result.step, engine::JobStep::NoRoom);
    QCOMPARE(run.files.constFirst().result.cause.reason, fs::FailureReason::NoSpace);
    QVERIFY(readFile(file) == before);
    QCOMPARE(folderEntries(disk), QStringList{QStringLiteral("precious.bin")});
#endif
}

void TestRewriteFailures::reasonBeneathTheMessage_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    // 5000 bytes of plain text seal to 5048 with RC4; the stand-in has 1000 bytes free, or
    // holds files of at most 4000.
    QTest::newRow("encrypt, read-only") << false << "read-only"
                                        << "对该文件加密失败!\n该文件是只读的";
    QTest::newRow("decrypt, read-only") << true << "read-only"
                                        << "该文件解密失败!\n该文件是只读的";
    QTest::newRow("encrypt, hard link")
        << false << "hard link"
        << "对该文件加密失败!\n该文件有多个硬链接,加密后其他链接仍会保留原内容";
    // What the content takes and the room a rewrite leaves free (1 MiB on a disk this full).
    QTest::newRow("encrypt, no space")
        << false << "no space"
        << "对该文件加密失败!\n磁盘空间不足:需要 1.1 MiB,只有 1000 字节";
    QTest::newRow("decrypt, no space")
        << true << "no space"
        << "该文件解密失败!\n磁盘空间不足:需要 1.1 MiB,只有 1000 字节";
    QTest::newRow("encrypt, too large")
        << false << "too large"
        << "对该文件加密失败!\n文件系统无法容纳这么大的文件:需要 5.0 KiB,最大 3.9 KiB";
    // A refused file: what the bytes could tell, here random bytes under a standard method.
    QTest::newRow("decrypt, foreign")
        << true << "foreign"
        << "该文件不是由此软件加密而成的!\n" + refusal::kPasswordDoesNotFit;
}

// One file that fails: the failure text as ever, and on the line beneath it why.
void TestRewriteFailures::reasonBeneathTheMessage()
{
    QFETCH(bool, decrypting);
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString file = path();
    if (kind == QLatin1String("foreign"))
        QVERIFY(writeFile(file, patternBytes(5000, 1)));
    else
        prepare(file, decrypting, kMethod, patternBytes(5000, 1));
    if (kind == QLatin1String("read-only"))
        makeReadOnly(file);
    if (kind == QLatin1String("hard link"))
        QVERIFY(makeHardLink(file, m_dir->filePath(QStringLiteral("other name"))));
    std::optional<FolderRoomStandIn> standIn;
    if (kind == QLatin1String("no space"))
        standIn.emplace(fs::FolderRoom{1000, -1});
    if (kind == QLatin1String("too large"))
        standIn.emplace(fs::FolderRoom{-1, 4000});

    ScriptedHostServices host;
    host.answers = {app::Answer::Yes};
    host.typedTexts = {kPassword};
    if (decrypting)
        app::runDecryptCommand(decryptInputs(kMethod, {file}), host);
    else
        app::runEncryptCommand(encryptInputs(kMethod, kPassword, QString(), {file}), host);
    QVERIFY(!host.messages.isEmpty());
    QCOMPARE(host.messages.last(),
             (ShownMessage{message, app::MessageStyle::Error, engine::messages::errorTitle()}));
}

void TestRewriteFailures::sizesAsPeopleReadThem_data()
{
    QTest::addColumn<qint64>("needed");
    QTest::addColumn<qint64>("available");
    QTest::addColumn<QString>("text");
    constexpr qint64 KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB;
    QTest::newRow("GiB and MiB") << 3 * GiB + GiB / 2 << 700 * MiB
                                 << ":需要 3.5 GiB,只有 700.0 MiB";
    // Needed rounds up, what there is rounds down: the need never looks met.
    QTest::newRow("rounded apart") << MiB + 1 << 2 * MiB - 1 << ":需要 1.1 MiB,只有 1.9 MiB";
    QTest::newRow("a byte short") << MiB + 1 << MiB << ":需要 1.1 MiB,只有 1.0 MiB";
    QTest::newRow("nothing free") << 10 * KiB << qint64(0) << ":需要 10.0 KiB,只有 0 字节";
}

void TestRewriteFailures::sizesAsPeopleReadThem()
{
    QFETCH(qint64, needed);
    QFETCH(qint64, available);
    QFETCH(QString, text);
    QCOMPARE(engine::messages::failureReason({fs::FailureReason::NoSpace, needed, available}),
             QStringLiteral("磁盘空间不足") + text);
}

QTEST_GUILESS_MAIN(TestRewriteFailures)
#include "tst_rewrite_failures.moc"
