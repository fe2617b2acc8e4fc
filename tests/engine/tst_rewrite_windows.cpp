#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "support/file_helpers.h"
#include "support/restore_file.h"
#include "support/test_bytes.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <aclapi.h>
#include <memory>
#include <sddl.h>
#include <windows.h>

using namespace virellock;
using namespace virellock::test;

namespace {

const QString kPassword = QStringLiteral("held 占用");
// What the folder of accessListFromTheStart passes down: its user (%1) may do anything, everyone
// may read.
const QString kFolderPassesDown = QStringLiteral("(A;OICI;FA;;;%1)(A;OICI;FR;;;WD)");
constexpr int kMethod = 3; // RC4 enhanced

engine::JobResult rewrite(bool decrypting, const QString& file,
                          const engine::JobOptions& options = {})
{
    return decrypting ? restoreFile(file, kMethod, kPassword, options)
                      : engine::encryptFile(file, engine::Method(kMethod), kPassword,
                                            QStringLiteral("hint"), options);
}

std::wstring nativePath(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

DWORD attributesOf(const QString& path)
{
    return GetFileAttributesW(nativePath(path).c_str());
}

struct LocalFreeDeleter
{
    void operator()(void* memory) const { LocalFree(memory); }
};

QString systemError()
{
    return QStringLiteral("<%1>").arg(qt_error_string(int(GetLastError())));
}

// This process's user, as SDDL writes a SID.
QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return systemError();
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    QByteArray user(qsizetype(size), '\0');
    wchar_t* text = nullptr;
    const bool known =
        size > 0 && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.constData())->User.Sid,
                               &text);
    CloseHandle(token);
    const std::unique_ptr<void, LocalFreeDeleter> owned(text);
    return known ? QString::fromWCharArray(text) : systemError();
}

// The owner and access list of the file at path, in SDDL. Read through a handle that asks only
// for READ_CONTROL, which no sharing mode keeps out.
QString securityOf(const QString& path)
{
    constexpr SECURITY_INFORMATION kWhich = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetNamedSecurityInfoW(nativePath(path).c_str(), SE_FILE_OBJECT, kWhich,
                                             nullptr, nullptr, nullptr, nullptr, &descriptor);
    if (code != ERROR_SUCCESS)
        return QStringLiteral("<%1>").arg(qt_error_string(int(code)));
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    wchar_t* text = nullptr;
    if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kWhich,
                                                              &text, nullptr))
        return systemError();
    const std::unique_ptr<void, LocalFreeDeleter> ownedText(text);
    return QString::fromWCharArray(text);
}

// Gives the file or folder at path the access list that sddl ("D:...") describes, protected
// from its folder's entries or not as sddl says.
bool setAccessList(const QString& path, const QString& sddl)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.toStdWString().c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const std::unique_ptr<void, LocalFreeDeleter> owned(descriptor);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    return GetSecurityDescriptorControl(descriptor, &control, &revision) &&
           SetFileSecurityW(nativePath(path).c_str(),
                            DACL_SECURITY_INFORMATION |
                                ((control & SE_DACL_PROTECTED)
                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                     : UNPROTECTED_DACL_SECURITY_INFORMATION),
                            descriptor);
}

} // namespace

Q_DECLARE_METATYPE(fs::FailureReason)

// Windows: another program may hold the file for a moment while it is rewritten, and what made
// the file that file stays with it.
class TestRewriteWindows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void heldByAnotherProgram_data();
    void heldByAnotherProgram();
    void attributesKept_data();
    void attributesKept();
    void symbolicLinkStaysALink();
    void accessListFromTheStart_data();
    void accessListFromTheStart();

private:
    QString path() const { return m_dir->filePath(QStringLiteral("held 文件.bin")); }
    // Starts file_holder on the file and waits until it holds it.
    bool startHolder(int milliseconds, const QString& sharing);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_holder;
};

void TestRewriteWindows::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestRewriteWindows::cleanup()
{
    if (m_holder) {
        m_holder->kill();
        m_holder->waitForFinished();
        m_holder.reset();
    }
    m_dir.reset();
}

bool TestRewriteWindows::startHolder(int milliseconds, const QString& sharing)
{
    m_holder = std::make_unique<QProcess>();
    m_holder->start(QStringLiteral(VIRELLOCK_FILE_HOLDER),
                    {path(), QString::number(milliseconds), sharing});
    while (m_holder->state() != QProcess::NotRunning && !m_holder->canReadLine())
        m_holder->waitForReadyRead(100);
    const QByteArray line = m_holder->readLine().trimmed();
    if (line != "holding")
        qWarning("file_holder: %s", line.constData());
    return line == "holding";
}

void TestRewriteWindows::heldByAnotherProgram_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<bool>("whileReplaced"); // else from before the file is opened
    QTest::addColumn<QString>("sharing");    // what the holder lets others do
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<fs::FailureReason>("refusal"); // None: the rewrite goes through
    for (bool decrypting : {false, true}) {
        const char* direction = decrypting ? "decrypt" : "encrypt";
        QTest::addRow("%s, held 0.3 s while replaced", direction)
            << decrypting << true << "read" << 300 << fs::FailureReason::None;
        QTest::addRow("%s, held 0.3 s unshared when opened", direction)
            << decrypting << false << "none" << 300 << fs::FailureReason::None;
    }
    QTest::newRow("encrypt, held 10 s while replaced")
        << false << true << "read" << 10000 << fs::FailureReason::FileInUse;
    QTest::newRow("decrypt, held 10 s unshared when opened")
        << true << false << "none" << 10000 << fs::FailureReason::FileInUse;
}

// A program that holds the file without delete sharing, as a scanner or an editor does for a
// moment, is waited for; one that keeps holding it makes the rewrite fail, saying so, with the
// file untouched and nothing left beside it.
void TestRewriteWindows::heldByAnotherProgram()
{
    QFETCH(bool, decrypting);
    QFETCH(bool, whileReplaced);
    QFETCH(QString, sharing);
    QFETCH(int, heldMs);
    QFETCH(fs::FailureReason, refusal);
    const QByteArray plain = textThenRandom(700000, 5);
    QVERIFY(writeFile(path(), plain));
    if (decrypting)
        QVERIFY(rewrite(false, path()).done());
    const QByteArray before = readFile(path());

    engine::JobOptions options;
    bool held = false;
    if (whileReplaced)
        options.beforeReplace = [&] { held = startHolder(heldMs, sharing); };
    else
        held = startHolder(heldMs, sharing);
    const engine::JobResult result = rewrite(decrypting, path(), options);
    QVERIFY(held);
    QVERIFY2(folderEntries(m_dir->path()) == QStringList{QFileInfo(path()).fileName()},
             qPrintable(folderEntries(m_dir->path()).join(u'|')));
    if (refusal != fs::FailureReason::None) {
        // Held from the start, the file cannot even be read.
        QCOMPARE(result.outcome, whileReplaced ? engine::JobOutcome::WriteFailed
                                               : engine::JobOutcome::SourceUnreadable);
        QCOMPARE(result.cause.reason, refusal);
        QVERIFY2(!result.detail.isEmpty(), "the system's words are missing");
        // A holder that shares nothing keeps even this check out until it lets go.
        QVERIFY(m_holder->waitForFinished(30000));
        QVERIFY(readFile(path()) == before);
        return;
    }
    QVERIFY2(result.done(), qPrintable(result.detail));
    if (decrypting) {
        QVERIFY(readFile(path()) == plain);
    } else {
        QVERIFY(readFile(path()) != plain);
        QVERIFY(rewrite(true, path()).done());
        QVERIFY(readFile(path()) == plain);
    }
}

void TestRewriteWindows::attributesKept_data()
{
    QTest::addColumn<DWORD>("attributes");
    QTest::newRow("hidden and archive") << DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    QTest::newRow("system") << DWORD(FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}

// The attributes the person gave the file stay through encrypting and decrypting.
void TestRewriteWindows::attributesKept()
{
    QFETCH(DWORD, attributes);
    constexpr DWORD kWatched =
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
    const QByteArray plain = textThenRandom(300000, 8);
    QVERIFY(writeFile(path(), plain));
    QVERIFY(SetFileAttributesW(nativePath(path()).c_str(), attributes));
    QCOMPARE(attributesOf(path()) & kWatched, attributes);

    QVERIFY(rewrite(false, path()).done());
    QVERIFY(readFile(path()) != plain);
    QCOMPARE(attributesOf(path()) & kWatched, attributes);
    QVERIFY(rewrite(true, path()).done());
    QVERIFY(readFile(path()) == plain);
    QCOMPARE(attributesOf(path()) & kWatched, attributes);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QFileInfo(path()).fileName()});
}

// The file a symbolic link leads to is rewritten; the link stays a link.
void TestRewriteWindows::symbolicLinkStaysALink()
{
    const QString target = m_dir->filePath(QStringLiteral("目标 target.txt"));
    const QString link = m_dir->filePath(QStringLiteral("link.txt"));
    const QByteArray plain = textThenRandom(200000, 4);
    QVERIFY(writeFile(target, plain));
    if (!CreateSymbolicLinkW(nativePath(link).c_str(), nativePath(target).c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        QSKIP(qPrintable(QStringLiteral("no symbolic link could be made: ") +
                         qt_error_string(int(GetLastError()))));
    QVERIFY(attributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT);
    // Wine makes the link but does not follow it when a path passes through it.
    if (readFile(link) != plain)
        QSKIP("symbolic links are not followed here");
    for (bool decrypting : {false, true}) {
        const engine::JobResult result = rewrite(decrypting, link);
        QVERIFY2(result.done(), qPrintable(result.detail));
        QVERIFY(attributesOf(link) & FILE_ATTRIBUTE_REPARSE_POINT);
        QCOMPARE(readFile(target) == plain, decrypting);
        QCOMPARE(readFile(link), readFile(target));
    }
    QCOMPARE(folderEntries(m_dir->path()),
             (QStringList{QStringLiteral("link.txt"), QStringLiteral("目标 target.txt")}));
}

void TestRewriteWindows::accessListFromTheStart_data()
{
    QTest::addColumn<bool>("decrypting");
    QTest::addColumn<QString>("fileList"); // %1: this process's user
    QTest::addColumn<bool>("everyoneReads");
    for (bool decrypting : {false, true}) {
        const char* direction = decrypting ? "decrypt" : "encrypt";
        QTest::addRow("%s, the user alone, protected", direction)
            << decrypting << QStringLiteral("D:PAI(A;;FA;;;%1)") << false;
        QTest::addRow("%s, an own entry and the folder's", direction)
            << decrypting
            << QStringLiteral("D:AI(A;;FA;;;BA)") +
                   QString(kFolderPassesDown).replace(QStringLiteral("OICI"), QStringLiteral("ID"))
            << true;
    }
}

// The temporary file has the file's owner and access list while its content is there to read,
// not its folder's, also when the file keeps out someone the folder lets read; no one else can
// open it to read; the file keeps them once replaced. Inherited entries stay inherited, a
// protected list stays protected.
void TestRewriteWindows::accessListFromTheStart()
{
    QFETCH(bool, decrypting);
    QFETCH(QString, fileList);
    QFETCH(bool, everyoneReads);
    const QString user = currentUserSid();
    const QByteArray plain = textThenRandom(400000, 6);
    QVERIFY(writeFile(path(), plain));
    if (decrypting)
        QVERIFY(rewrite(false, path()).done());
    QVERIFY2(setAccessList(m_dir->path(),
                           QStringLiteral("D:PAI") + QString(kFolderPassesDown).arg(user)),
             qPrintable(systemError()));
    QVERIFY2(setAccessList(path(), fileList.arg(user)), qPrintable(systemError()));
    const QString before = securityOf(path());
    // Where the folder lets everyone read and the file does not, the difference shows.
    QVERIFY2(before.contains(u";WD)") == everyoneReads, qPrintable(before));

    QString temporaryList;
    DWORD otherOpen = ERROR_SUCCESS;
    engine::JobOptions options;
    options.beforeVerify = [&](QIODevice&) {
        const QStringList entries = folderEntries(m_dir->path());
        if (entries.size() != 2)
            return;
        const QString temporary =
            m_dir->filePath(entries.at(entries.at(0) == QFileInfo(path()).fileName() ? 1 : 0));
        temporaryList = securityOf(temporary);
        const HANDLE opened = CreateFileW(nativePath(temporary).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        otherOpen = opened == INVALID_HANDLE_VALUE ? GetLastError() : DWORD(ERROR_SUCCESS);
        if (opened != INVALID_HANDLE_VALUE)
            CloseHandle(opened);
    };
    const engine::JobResult result = rewrite(decrypting, path(), options);
    QVERIFY2(result.done(), qPrintable(result.detail));
    QCOMPARE(temporaryList, before);
    QCOMPARE(otherOpen, DWORD(ERROR_SHARING_VIOLATION));
    QCOMPARE(securityOf(path()), before);
    QCOMPARE(readFile(path()) == plain, decrypting);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QFileInfo(path()).fileName()});
}

QTEST_GUILESS_MAIN(TestRewriteWindows)
#include "tst_rewrite_windows.moc"
