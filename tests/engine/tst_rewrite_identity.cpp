#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "engine/messages.h"
#include "fs/atomic_file_writer.h"
#include "fs/file_access_posix.h"
#include "fs/inode_flags_linux.h"
#include "support/file_helpers.h"
#include "support/file_identity.h"
#include "support/method_texts.h"
#include "support/reachable_program.h"
#include "support/restore_file.h"
#include "support/test_bytes.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace virellock;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("same file 同一个");
constexpr int kMethod = 3; // RC4 enhanced: a record and chunks
constexpr uid_t kOtherUser = 1234;
constexpr gid_t kOtherGroup = 2345;
constexpr gid_t kThirdGroup = 3456;
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool setOwner(const QString& path, uid_t owner, gid_t group)
{
    return ::chown(QFile::encodeName(path).constData(), owner, group) == 0;
}

bool setAttribute(const QString& path, const char* name, const QByteArray& value)
{
    return ::setxattr(QFile::encodeName(path).constData(), name, value.constData(),
                      std::size_t(value.size()), 0) == 0;
}

// The file's access list, empty when it has none.
QByteArray accessListOf(int descriptor)
{
    QByteArray list(4096, '\0');
    const ssize_t size =
        ::fgetxattr(descriptor, "system.posix_acl_access", list.data(), std::size_t(list.size()));
    return size < 0 ? QByteArray() : list.first(size);
}

// Linux's inode flags of the file (chattr); nothing where the file system has none.
std::optional<unsigned> inodeFlags(const QString& path)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int flags = 0;
    const bool read = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return read ? std::optional(unsigned(flags)) : std::nullopt;
}

bool setInodeFlags(const QString& path, unsigned flags)
{
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    int value = int(flags);
    const bool set = descriptor >= 0 && ::ioctl(descriptor, FS_IOC_SETFLAGS, &value) == 0;
    if (descriptor >= 0)
        ::close(descriptor);
    return set;
}

// Takes the given flags off the file when it goes, so that the folder can be removed.
class FlagsTakenOff
{
public:
    FlagsTakenOff(QString path, unsigned flags) : m_path(std::move(path)), m_flags(flags) {}
    ~FlagsTakenOff()
    {
        if (const std::optional<unsigned> flags = inodeFlags(m_path))
            setInodeFlags(m_path, *flags & ~m_flags);
    }
    FlagsTakenOff(const FlagsTakenOff&) = delete;
    FlagsTakenOff& operator=(const FlagsTakenOff&) = delete;

private:
    QString m_path;
    unsigned m_flags;
};

} // namespace

// The rewritten file is the same file to everyone who could open the old one: its owner,
// group, permission bits (setgid included), access list and extended attributes come along,
// and what cannot come along refuses the rewrite, leaving the file as it was.
class TestRewriteIdentity : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void identityIsKept_data();
    void identityIsKept();
    void ordinaryUser_data();
    void ordinaryUser();
    void neverMoreOpenThanTheFile_data();
    void neverMoreOpenThanTheFile();
    void flagsAreKept_data();
    void flagsAreKept();
    void frozenFileRefused_data();
    void frozenFileRefused();

private:
    enum class Setup
    {
        Done,
        Unsupported, // the system cannot: the file system, or not root
        Failed,
    };
    // Gives the file what the case names; why, when it could not.
    Setup prepare(const QString& kind, const QString& file, QString& why);
    // Where the case's file lives: a setgid folder of another group for one case.
    QString fileFor(const QString& kind);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRewriteIdentity::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestRewriteIdentity::fileFor(const QString& kind)
{
    if (kind != QLatin1String("setgid folder"))
        return m_dir->filePath(QStringLiteral("kept file"));
    const QString folder = m_dir->filePath(QStringLiteral("shared folder"));
    if (!QDir().mkdir(folder) || !setOwner(folder, 0, kOtherGroup) || !setMode(folder, 02775))
        return {};
    return folder + QStringLiteral("/kept file");
}

TestRewriteIdentity::Setup TestRewriteIdentity::prepare(const QString& kind, const QString& file,
                                                        QString& why)
{
    const bool root = ::geteuid() == 0;
    // Unsupported where the system lacks what the case needs; failed on any other error.
    const auto failed = [&why](bool unsupported) {
        why = qt_error_string(errno);
        return unsupported ? Setup::Unsupported : Setup::Failed;
    };
    if (kind == QLatin1String("access list")) {
        if (!setMode(file, 0600))
            return failed(false);
        if (!setAttribute(file, "system.posix_acl_access",
                          accessListGrantingRead(0600, kOtherUser)))
            return failed(errno == ENOTSUP);
    } else if (kind == QLatin1String("setgid folder")) {
        why = QStringLiteral("giving a file another group takes root");
        if (!root)
            return Setup::Unsupported;
        if (!setOwner(file, 0, kThirdGroup) || !setMode(file, 0640))
            return failed(false);
    } else if (kind == QLatin1String("another owner")) {
        why = QStringLiteral("giving a file another owner takes root");
        if (!root)
            return Setup::Unsupported;
        if (!setOwner(file, kOtherUser, kOtherGroup))
            return failed(false);
    } else if (kind == QLatin1String("user attribute")) {
        if (!setAttribute(file, "user.tag", "hello"))
            return failed(errno == ENOTSUP);
    } else if (kind == QLatin1String("0755")) {
        if (!setMode(file, 0755))
            return failed(false);
    } else if (kind == QLatin1String("setgid file")) {
        if (!setMode(file, 02755))
            return failed(false);
    } else {
        why = QStringLiteral("no such case: ") + kind;
        return Setup::Failed;
    }
    return Setup::Done;
}

void TestRewriteIdentity::identityIsKept_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("decrypting");
    for (const char* kind : {"access list", "setgid folder", "another owner", "user attribute",
                             "0755", "setgid file"}) {
        for (bool decrypting : {false, true})
            QTest::addRow("%s, %s", kind, decrypting ? "decrypt" : "encrypt")
                << QString::fromLatin1(kind) << decrypting;
    }
}

// Encrypting or decrypting keeps mode, owner, group, access list and attributes as they were:
// a file only its owner and one other user could read is not left readable by its whole group.
void TestRewriteIdentity::identityIsKept()
{
    QFETCH(QString, kind);
    QFETCH(bool, decrypting);
    const QString file = fileFor(kind);
    QVERIFY(!file.isEmpty());
    const QByteArray plain = textThenRandom(300000, 5);
    QVERIFY(writeFile(file, plain));
    if (decrypting)
        QCOMPARE(engine::encryptFile(file, engine::Method(kMethod), kPassword, QString()),
                 engine::JobOutcome::Done);
    QString why;
    switch (prepare(kind, file, why)) {
    case Setup::Done:
        break;
    case Setup::Unsupported:
        QSKIP(qPrintable(why));
    case Setup::Failed:
        QFAIL(qPrintable(why));
    }
    const std::optional<FileIdentity> before = identityOf(file);
    QVERIFY(before);

    const engine::JobResult result =
        decrypting ? restoreFile(file, kMethod, kPassword)
                   : engine::encryptFile(file, engine::Method(kMethod), kPassword, QString());
    QVERIFY2(result.done(), qPrintable(engine::describe(result.step) + u' ' + result.detail));
    QCOMPARE(identityOf(file), before);
    QCOMPARE(readFile(file) == plain, decrypting);
    QCOMPARE(folderEntries(QFileInfo(file).path()), QStringList{QStringLiteral("kept file")});
}

void TestRewriteIdentity::ordinaryUser_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<bool>("kept"); // else refused
    for (bool decrypting : {false, true}) {
        const char* direction = decrypting ? "decrypt" : "encrypt";
        // Writable by all, but only root could make a file that another user owns.
        QTest::addRow("another user's file, %s", direction)
            << QStringLiteral("another owner") << decrypting << false;
        QTest::addRow("own file of a group not its own, %s", direction)
            << QStringLiteral("foreign group") << decrypting << false;
        QTest::addRow("own file with an access list, %s", direction)
            << QStringLiteral("access list") << decrypting << true;
        // Writing clears setgid for a user without the right to keep it: it must go back on.
        QTest::addRow("own setgid file, %s", direction)
            << QStringLiteral("setgid") << decrypting << true;
    }
}

// An ordinary user, in a process of its own: a file whose owner or group that user cannot give
// the new file is refused, byte for byte as it was and with nothing left beside it; the user's
// own files keep what they had.
void TestRewriteIdentity::ordinaryUser()
{
    QFETCH(QString, kind);
    QFETCH(bool, decrypting);
    QFETCH(bool, kept);
    if (::geteuid() != 0)
        QSKIP("making another user's files and becoming that user take root");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        QSKIP("setpriv (util-linux) is not installed");
    const QString folder = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(setMode(m_dir->path(), 0755));
    QVERIFY(setMode(folder, 0777));
    const QString file = folder + QStringLiteral("/notes.txt");
    const QByteArray plain = textThenRandom(200000, 8);
    QVERIFY(writeFile(file, plain));
    if (decrypting)
        QCOMPARE(engine::encryptFile(file, engine::Method(kMethod), kPassword, QString()),
                 engine::JobOutcome::Done);
    if (kind == QLatin1String("another owner")) {
        QVERIFY(setOwner(file, kOtherUser, kOtherGroup));
        QVERIFY(setMode(file, 0666));
    } else if (kind == QLatin1String("foreign group")) {
        QVERIFY(setOwner(file, kNobody, kOtherGroup));
        QVERIFY(setMode(file, 0664));
    } else if (kind == QLatin1String("access list")) {
        QVERIFY(setOwner(file, kNobody, kNoGroup));
        QVERIFY(setMode(file, 0600));
        if (!setAttribute(file, "system.posix_acl_access",
                          accessListGrantingRead(0600, kOtherUser)))
            QSKIP("the file system keeps no access lists");
    } else {
        QVERIFY(setOwner(file, kNobody, kNoGroup));
        QVERIFY(setMode(file, 02755));
    }
    const QByteArray content = readFile(file);
    const std::optional<FileIdentity> before = identityOf(file);
    QVERIFY(before);

    const QString driver = reachableCopyOf(QStringLiteral(VIRELLOCK_COMMAND_DRIVER));
    QVERIFY(!driver.isEmpty());
    QProcess user;
    user.start(setpriv, {QStringLiteral("--reuid=%1").arg(kNobody),
                         QStringLiteral("--regid=%1").arg(kNoGroup),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"), driver,
                         decrypting ? QStringLiteral("decrypt") : QStringLiteral("encrypt"),
                         QString::number(kMethod), file, kPassword});
    QVERIFY(user.waitForFinished(60000));
    QCOMPARE(user.exitCode(), 0);
    const QString output = QString::fromUtf8(user.readAllStandardOutput());
    const QString log = QString::fromUtf8(user.readAllStandardError());

    QCOMPARE(identityOf(file), before);
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("notes.txt")});
    // The driver prints what the person was shown, then the file's result on a line of its own.
    const qsizetype resultLine = output.lastIndexOf(QStringLiteral("\nresult "));
    QVERIFY2(resultLine >= 0, qPrintable(output + log));
    const QString shown = output.left(resultLine + 1);
    if (kept) {
        const QString success =
            QStringLiteral("message 0x40 ") +
            (decrypting ? QStringLiteral("该文件解密成功!") : encryptSucceededText(kMethod)) +
            u'\n';
        QVERIFY2(shown.endsWith(success), qPrintable(output + log));
        QVERIFY(readFile(file) != content);
        if (decrypting)
            QVERIFY(readFile(file) == plain);
        return;
    }
    const QString failure = (decrypting ? QStringLiteral("message 0x10 该文件解密失败!")
                                        : QStringLiteral("message 0x10 对该文件加密失败!")) +
                            QStringLiteral("\n无法保留文件的权限(所有者、组或访问控制列表)\n");
    QVERIFY2(shown.endsWith(failure), qPrintable(output + log));
    QVERIFY(readFile(file) == content);
}

void TestRewriteIdentity::neverMoreOpenThanTheFile_data()
{
    QTest::addColumn<QString>("kind");
    // Group members may read the file, but one of them is named in its access list with no
    // access at all.
    QTest::newRow("a group member the file's access list denies") << "denied member";
    // The folder gives new files an access list that lets another user read them; the file has
    // none of its own.
    QTest::newRow("the folder's default access list, the file without one") << "folder default";
}

// Where the file system makes no unnamed temporary files, the new content has a name beside the
// file from the start, and anyone who may open it can read what is written to it: plain text,
// when decrypting. At every step of giving it the file's owner and access, it grants no one
// more than the file did: it is open to its owner alone until it is the file's equal.
void TestRewriteIdentity::neverMoreOpenThanTheFile()
{
    QFETCH(QString, kind);
    const QString folder = m_dir->filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(folder));
    const QString file = folder + QStringLiteral("/notes.txt");
    const QByteArray plain = textThenRandom(200000, 3);
    QVERIFY(writeFile(file, plain));
    QCOMPARE(engine::encryptFile(file, engine::Method(kMethod), kPassword, QString()),
             engine::JobOutcome::Done);
    if (kind == QLatin1String("denied member")) {
        QVERIFY(setMode(file, 0640));
        if (!setAttribute(file, "system.posix_acl_access",
                          accessList({{AccessEntry::Owner, 6},
                                      {AccessEntry::NamedUser, 0, kOtherUser},
                                      {AccessEntry::OwningGroup, 4},
                                      {AccessEntry::Mask, 4},
                                      {AccessEntry::Others, 0}})))
            QSKIP("the file system keeps no access lists");
    } else {
        if (!setAttribute(folder, "system.posix_acl_default",
                          accessList({{AccessEntry::Owner, 7},
                                      {AccessEntry::NamedUser, 4, kOtherUser},
                                      {AccessEntry::OwningGroup, 5},
                                      {AccessEntry::Mask, 5},
                                      {AccessEntry::Others, 5}})))
            QSKIP("the file system keeps no access lists");
        QVERIFY(setMode(file, 0640));
    }
    const std::optional<FileIdentity> before = identityOf(file);
    QVERIFY(before);
    const QByteArray fileList = before->attributes.value("system.posix_acl_access");
    const mode_t fileMode = before->mode & 0777;

    QStringList widened;
    int steps = 0;
    fs::detail::setUnnamedTemporaryFilesForTests(false);
    fs::detail::setAccessStepObserverForTests([&](int descriptor) {
        ++steps;
        struct stat status;
        QVERIFY(::fstat(descriptor, &status) == 0);
        const mode_t mode = status.st_mode & 0777;
        const QByteArray list = accessListOf(descriptor);
        const bool ownerOnly = (mode & 077) == 0;
        const bool asTheFile = list == fileList && (mode & ~fileMode) == 0;
        if (!ownerOnly && !asTheFile)
            widened.append(QStringLiteral("step %1: mode %2, access list %3")
                               .arg(steps)
                               .arg(mode, 4, 8, QLatin1Char('0'))
                               .arg(QString::fromLatin1(list.toHex())));
    });
    const engine::JobResult result = restoreFile(file, kMethod, kPassword);
    fs::detail::setAccessStepObserverForTests(nullptr);
    fs::detail::setUnnamedTemporaryFilesForTests(true);

    QVERIFY2(result.done(), qPrintable(engine::describe(result.step) + u' ' + result.detail));
    QVERIFY(steps > 0);
    QVERIFY2(widened.isEmpty(), qPrintable(widened.join(u'\n')));
    QVERIFY(readFile(file) == plain);
    QCOMPARE(identityOf(file), before);
    QCOMPARE(folderEntries(folder), QStringList{QStringLiteral("notes.txt")});
}

void TestRewriteIdentity::flagsAreKept_data()
{
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<unsigned>("refused"); // by the file system, as a stand-in makes it
    QTest::addColumn<QStringList>("notKept");
    QTest::addColumn<bool>("decrypting");
    for (bool decrypting : {false, true}) {
        const char* direction = decrypting ? "decrypt" : "encrypt";
        QTest::addRow("nodump, %s", direction)
            << unsigned(FS_NODUMP_FL) << 0u << QStringList() << decrypting;
        QTest::addRow("nodump, noatime and synchronous, %s", direction)
            << unsigned(FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL) << 0u << QStringList()
            << decrypting;
        QTest::addRow("nodump where it cannot be kept, %s", direction)
            << unsigned(FS_NODUMP_FL | FS_NOATIME_FL) << unsigned(FS_NODUMP_FL)
            << QStringList{QStringLiteral("d (nodump)")} << decrypting;
    }
}

// The flags a user sets with chattr stay on the rewritten file: a file kept out of backups is
// not put back into them as plain text once decrypted. One that cannot be kept is said beneath
// the success text.
void TestRewriteIdentity::flagsAreKept()
{
    QFETCH(unsigned, flags);
    QFETCH(unsigned, refused);
    QFETCH(QStringList, notKept);
    QFETCH(bool, decrypting);
    const QString file = m_dir->filePath(QStringLiteral("kept file"));
    const QByteArray plain = textThenRandom(300000, 7);
    QVERIFY(writeFile(file, plain));
    if (decrypting)
        QCOMPARE(engine::encryptFile(file, engine::Method(kMethod), kPassword, QString()),
                 engine::JobOutcome::Done);
    const std::optional<unsigned> before = inodeFlags(file);
    if (!before || !setInodeFlags(file, *before | flags) || (*inodeFlags(file) & flags) != flags)
        QSKIP("the file system does not keep these flags");

    fs::detail::setInodeFlagsRefusedForTests(refused);
    const engine::JobResult result =
        decrypting ? restoreFile(file, kMethod, kPassword)
                   : engine::encryptFile(file, engine::Method(kMethod), kPassword, QString());
    fs::detail::setInodeFlagsRefusedForTests(0);

    QVERIFY2(result.done(), qPrintable(engine::describe(result.step) + u' ' + result.detail));
    QCOMPARE(readFile(file) == plain, decrypting);
    QCOMPARE(inodeFlags(file).value_or(0) & flags, flags & ~refused);
    QCOMPARE(result.warning,
             notKept.isEmpty() ? QString() : engine::messages::flagsNotKept(notKept));
}

void TestRewriteIdentity::frozenFileRefused_data()
{
    QTest::addColumn<unsigned>("flag");
    QTest::addColumn<bool>("decrypting");
    QTest::newRow("immutable, encrypt") << unsigned(FS_IMMUTABLE_FL) << false;
    QTest::newRow("append-only, decrypt") << unsigned(FS_APPEND_FL) << true;
}

// A file that may not be changed (chattr +i) or only appended to (+a) is refused as read-only,
// before anything is written beside it.
void TestRewriteIdentity::frozenFileRefused()
{
    QFETCH(unsigned, flag);
    QFETCH(bool, decrypting);
    const QString file = m_dir->filePath(QStringLiteral("frozen file"));
    QVERIFY(writeFile(file, textThenRandom(100000, 2)));
    if (decrypting)
        QCOMPARE(engine::encryptFile(file, engine::Method(kMethod), kPassword, QString()),
                 engine::JobOutcome::Done);
    const QByteArray content = readFile(file);
    const std::optional<unsigned> before = inodeFlags(file);
    if (!before || !setInodeFlags(file, *before | flag))
        QSKIP("setting the flag takes a file system that has it and CAP_LINUX_IMMUTABLE");
    const FlagsTakenOff takenOff(file, flag);

    const engine::JobResult result =
        decrypting ? restoreFile(file, kMethod, kPassword)
                   : engine::encryptFile(file, engine::Method(kMethod), kPassword, QString());
    QCOMPARE(result.outcome, engine::JobOutcome::WriteFailed);
    QCOMPARE(result.cause.reason, fs::FailureReason::ReadOnly);
    QVERIFY(readFile(file) == content);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("frozen file")});
}

QTEST_GUILESS_MAIN(TestRewriteIdentity)
#include "tst_rewrite_identity.moc"
