/*
 * Tests the file services behind whole-file reads, atomic rewrites and reopening files found by a
 * folder walk. init() gives every test a fresh temporary folder, and entries(), which lists hidden
 * names too, shows any temporary file a rewrite left behind. Whole-file reads and writes go
 * through test helpers. AtomicFileWriter is driven directly in the order open(size), writes to
 * device(), optional flush with readAt or readBack, then commit(), cancel() or destruction; the
 * target keeps its old content until commit succeeds. The last test changes a found file in
 * several ways and expects openFoundFile to open it only when nothing changed.
 */
#include "fs/atomic_file_writer.h"
#include "fs/file_services.h"
#include "fs/source_file.h"
#include "support/atomic_write.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace virellock;

using test::readFile;
using test::readWholeFile;
using test::writeWholeFile;

namespace {

// A failed QVERIFY returns only from this helper: the test is marked failed, but its caller goes
// on.
void makeFile(const QString& path, const QByteArray& content)
{
    QVERIFY(test::writeFile(path, content));
}

} // namespace

class TestFileServices : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void readTellsFailureFromEmpty();
    void writeReplacesAndCreates_data();
    void writeReplacesAndCreates();
    void writeKeepsPermissions();
    void readOnlyFileIsRefusedAndKept();
    void symbolicLinkTargetIsRewritten();
    void failedWriteLeavesNothing();
    void readBackSeesWhatWasWritten();
    void readAtLeavesTheWriterWhereItWas();
    void commitRefusesASizeOtherThanWritten();
    void cancelKeepsOriginal();
    void replacedContentIsReleased();
    void foundFileOpenedOnlyAsFound_data();
    void foundFileOpenedOnlyAsFound();

private:
    // Hidden ones too: a temporary file left behind shows here.
    QStringList entries() const { return test::folderEntries(m_dir->path()); }

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileServices::init()
{
    // init() runs before every test function, so replacing the pointer deletes the previous test's
    // folder along with its contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileServices::readTellsFailureFromEmpty()
{
    const QString empty = m_dir->filePath(QStringLiteral("empty"));
    makeFile(empty, {});
    // An empty file reads as an engaged, empty array, while a missing path or a folder gives no
    // value at all.
    QCOMPARE(readWholeFile(empty), QByteArray());
    QVERIFY(readWholeFile(empty).has_value());
    QVERIFY(!readWholeFile(m_dir->filePath(QStringLiteral("missing"))).has_value());
    QVERIFY(!readWholeFile(m_dir->path()).has_value()); // a folder
}

void TestFileServices::writeReplacesAndCreates_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("replace with more") << "a.txt" << true << QByteArray(100000, 'x');
    QTest::newRow("replace with empty") << "b.bin" << true << QByteArray();
    QTest::newRow("create") << "new file" << false << QByteArray("new\0content", 11);
    QTest::newRow("blanks, Chinese, leading dash") << "-文件 名.txt" << true << QByteArray("中文");
}

void TestFileServices::writeReplacesAndCreates()
{
    QFETCH(QString, name);
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    const QString path = m_dir->filePath(name);
    if (exists)
        makeFile(path, QByteArray(5000, 'o'));
    QVERIFY(writeWholeFile(path, content));
    QCOMPARE(readFile(path), content);
    // Only the target remains, whether it was created or replaced.
    QCOMPARE(entries(), QStringList{name}); // no temporary file left beside it
}

void TestFileServices::writeKeepsPermissions()
{
#ifdef Q_OS_WIN
    QSKIP("Windows files have no permission bits; the read-only attribute has its own test");
#endif
    const QString path = m_dir->filePath(QStringLiteral("script.sh"));
    makeFile(path, "old");
    // Owner read, write and execute plus group read, with nothing for others, must come back
    // exactly as set after the rewrite.
    const auto permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                             QFileDevice::ExeOwner | QFileDevice::ReadUser |
                             QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup;
    QVERIFY(QFile::setPermissions(path, permissions));
    QVERIFY(writeWholeFile(path, "new"));
    QCOMPARE(QFile::permissions(path), permissions);
}

// Refused from the permission bits, so also when the tests run as root.
void TestFileServices::readOnlyFileIsRefusedAndKept()
{
    const QString path = m_dir->filePath(QStringLiteral("locked"));
    makeFile(path, "keep me");
    test::makeReadOnly(path);
    QVERIFY(fs::isReadOnlyFile(path));
    QVERIFY(!writeWholeFile(path, "overwritten"));
    // After the refusal, both the content and the folder listing are checked, so no temporary file
    // may stay.
    QCOMPARE(readFile(path), QByteArray("keep me"));
    QCOMPARE(entries(), QStringList{QStringLiteral("locked")});
}

void TestFileServices::symbolicLinkTargetIsRewritten()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link() makes a shortcut on Windows, not a symbolic link");
#endif
    const QString target = m_dir->filePath(QStringLiteral("target"));
    const QString link = m_dir->filePath(QStringLiteral("link"));
    makeFile(target, "old");
    QVERIFY(QFile::link(target, link));
    QVERIFY(writeWholeFile(link, "new"));
    // The link itself stays a link; the new bytes land in its target.
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readFile(target), QByteArray("new"));
}

void TestFileServices::failedWriteLeavesNothing()
{
    // A file where a folder should be: no temporary file can be made there, even by root.
    const QString notAFolder = m_dir->filePath(QStringLiteral("plain"));
    makeFile(notAFolder, "x");
    // The parent path is a plain file, so the write fails, and nothing may be left beside it.
    QVERIFY(!writeWholeFile(notAFolder + QStringLiteral("/inside"), "data"));
    QCOMPARE(entries(), QStringList{QStringLiteral("plain")});
}

void TestFileServices::readBackSeesWhatWasWritten()
{
    const QString path = m_dir->filePath(QStringLiteral("big"));
    makeFile(path, "original");
    // The size is seven bytes past 3 MiB. Each byte is i * 31 cut to eight bits, a pattern that
    // repeats only every 256 bytes because 31 is odd.
    QByteArray written(3 * 1024 * 1024 + 7, '\0');
    for (qsizetype i = 0; i < written.size(); ++i)
        written[i] = char(i * 31);
    fs::AtomicFileWriter writer(path);
    QVERIFY(writer.open(written.size()));
    QCOMPARE(writer.device().write(written), written.size());
    QByteArray readBack;
    // The callback receives the temporary content in pieces and returns true; joined, the pieces
    // must equal the written bytes.
    QVERIFY(writer.readBack([&](QByteArrayView piece) {
        readBack.append(piece);
        return true;
    }));
    QCOMPARE(readBack, written);
    // Until commit(), the target still holds its old content.
    QCOMPARE(readFile(path), QByteArray("original")); // not replaced before commit
    QVERIFY(writer.commit());
    QCOMPARE(readFile(path), written);
}

// Reading back in the middle of writing must not move where the next write lands (on Windows
// a read at an offset moves a handle's position).
void TestFileServices::readAtLeavesTheWriterWhereItWas()
{
    const QString path = m_dir->filePath(QStringLiteral("pieces"));
    makeFile(path, "original");
    const QByteArray first(100000, 'a');
    const QByteArray second(70000, 'b');
    fs::AtomicFileWriter writer(path);
    QVERIFY(writer.open(first.size() + second.size()));
    QCOMPARE(writer.device().write(first), first.size());
    // Flushed before each readAt so that the bytes written so far are in the file it reads.
    QVERIFY(writer.flush());
    QByteArray middle(1000, Qt::Uninitialized);
    // Reads bytes 5000 to 5999 of the first block.
    QVERIFY(writer.readAt(5000, middle.data(), middle.size()));
    QCOMPARE(middle, first.sliced(5000, 1000));
    // Had readAt moved the write position, this block would land at 6000 instead of right after
    // the first block, at 100000.
    QCOMPARE(writer.device().write(second), second.size());
    QVERIFY(writer.flush());
    // Twenty bytes across the seam: the last 10 'a' bytes before offset 100000 and the first 10
    // 'b' bytes after it.
    QVERIFY(writer.readAt(first.size() - 10, middle.data(), 20));
    QCOMPARE(middle.first(20), first.last(10) + second.first(10));
    QVERIFY(writer.commit());
    QCOMPARE(readFile(path), first + second);
}

// The device left short of the end it wrote: the system's size is not what was written.
void TestFileServices::commitRefusesASizeOtherThanWritten()
{
    const QString path = m_dir->filePath(QStringLiteral("short"));
    makeFile(path, "original");
    fs::AtomicFileWriter writer(path);
    QVERIFY(writer.open(10));
    QCOMPARE(writer.device().write("0123456789"), 10);
    // Ten bytes were written, but the position is moved back to 4, and commit() must refuse this
    // state.
    QVERIFY(writer.device().seek(4));
    QVERIFY(!writer.commit());
    // After the refused commit, cancel() must still leave the original content and no temporary
    // file.
    writer.cancel();
    QCOMPARE(readFile(path), QByteArray("original"));
    QCOMPARE(entries(), QStringList{QStringLiteral("short")});
}

void TestFileServices::cancelKeepsOriginal()
{
    const QString path = m_dir->filePath(QStringLiteral("kept"));
    makeFile(path, "original");
    {
        // The writer lives only in this block, so leaving the block without commit() must discard
        // the partial content.
        fs::AtomicFileWriter writer(path);
        QVERIFY(writer.open(7));
        QCOMPARE(writer.device().write("partial"), 7);
        // Destroyed without commit().
    }
    QCOMPARE(readFile(path), QByteArray("original"));
    QCOMPARE(entries(), QStringList{QStringLiteral("kept")});
}

// The old content may be held open across the rename, so that its blocks are freed after it
// rather than within it; once the work is done no descriptor is left on it, or its disk space
// would stay taken until the program ends.
void TestFileServices::replacedContentIsReleased()
{
#ifndef Q_OS_LINUX
    QSKIP("only Linux holds the replaced content");
#else
    const QString path = m_dir->filePath(QStringLiteral("replaced"));
    makeFile(path, QByteArray(1 << 20, 'o'));
    fs::AtomicFileWriter writer(path);
    QVERIFY(writer.open(3));
    QCOMPARE(writer.device().write("new"), 3);
    QVERIFY(writer.commit());
    QCOMPARE(readFile(path), QByteArray("new"));
    // Waits until the global thread pool is idle, so any work it runs on the replaced content has
    // finished before the descriptors are read.
    QThreadPool::globalInstance()->waitForDone();
    // Linux shows a descriptor on unlinked content as its old path followed by " (deleted)".
    // canonicalFilePath resolves any link in the temporary folder's path so the strings can match.
    const QString deleted = QFileInfo(path).canonicalFilePath() + QStringLiteral(" (deleted)");
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    // QDir::System also lists broken links, which is how a descriptor on deleted content appears
    // here.
    for (const QString& name : descriptors.entryList(QDir::Files | QDir::System))
        QVERIFY2(QFile::symLinkTarget(descriptors.filePath(name)) != deleted, qPrintable(name));
#endif
}

void TestFileServices::foundFileOpenedOnlyAsFound_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("as found") << "none";
    QTest::newRow("another file in its place") << "other file";
    QTest::newRow("gone") << "removed";
#ifdef Q_OS_UNIX
    QTest::newRow("a link in its place") << "file link";
    QTest::newRow("a link in its folder's place") << "folder link";
#endif
}

// A file found by a walk of a folder opens only while it is that file, reached the way the walk
// went: whatever took its place since, in the folder or above it, is refused as a change.
void TestFileServices::foundFileOpenedOnlyAsFound()
{
    QFETCH(QString, change);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("tree/sub")));
    const QString file = m_dir->filePath(QStringLiteral("tree/sub/a.txt"));
    makeFile(file, "found");
    // The identity is taken while the file is as found, before any change below.
    const std::optional<fs::FileIdentity> identity = fs::identityAt(file);
    QVERIFY(identity);
    // Holds the walk's root, the names leading from it to the file, and the identity recorded
    // then.
    const fs::FoundFile found{m_dir->filePath(QStringLiteral("tree")),
                              {QStringLiteral("sub"), QStringLiteral("a.txt")},
                              *identity};
    // path() joins the root and the names into the file's full path.
    QCOMPARE(found.path(), file);
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkdir(elsewhere));
    // A file of the same name outside the tree, which the path reaches if a link sends it there.
    makeFile(elsewhere + QStringLiteral("/a.txt"), "outside the tree");
    if (change == QLatin1String("other file")) {
        // Written while the original still exists, so the system cannot give it the original's
        // identity; it then takes the original's place by rename.
        makeFile(file + QStringLiteral(".new"), "put in its place");
        QVERIFY(QFile::remove(file));
        QVERIFY(QFile::rename(file + QStringLiteral(".new"), file));
    } else if (change == QLatin1String("removed")) {
        QVERIFY(QFile::remove(file));
    } else if (change == QLatin1String("file link")) {
        // The link leads to the very file that was found, with its identity unchanged. The path no
        // longer reaches it the way the walk went, though, so it must still be refused.
        QVERIFY(QFile::rename(file, elsewhere + QStringLiteral("/moved.txt")));
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/moved.txt"), file));
    } else if (change == QLatin1String("folder link")) {
        const QString sub = m_dir->filePath(QStringLiteral("tree/sub"));
        // The found file lives on under moved/, while the link puts elsewhere's a.txt at the found
        // path.
        QVERIFY(QDir().rename(sub, m_dir->filePath(QStringLiteral("moved"))));
        QVERIFY(QFile::link(elsewhere, sub));
    }

    QFile opened;
    const fs::SourceOpening opening = fs::openFoundFile(opened, found);
    // Only the untouched row opens.
    QCOMPARE(opening.opened, change == QLatin1String("none"));
    if (opening.opened) {
        QCOMPARE(opened.readAll(), QByteArray("found"));
    } else {
        QCOMPARE(opening.cause.reason, fs::FailureReason::FileChanged);
        // A refusal leaves the QFile closed.
        QVERIFY(!opened.isOpen());
    }
}

QTEST_GUILESS_MAIN(TestFileServices)
#include "tst_file_services.moc"
