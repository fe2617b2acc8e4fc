#include "fs/win32_long_path.h"

#include <QDir>
#include <QTest>

using namespace virellock;

class TestLongPath : public QObject
{
    Q_OBJECT

private slots:
    void longPathTakesEveryForm_data();
    void longPathTakesEveryForm();
    void fromLongPathUndoesIt_data();
    void fromLongPathUndoesIt();
};

void TestLongPath::longPathTakesEveryForm_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("drive, slashes") << "C:/a/b.txt"
                                    << "\\\\?\\C:\\a\\b.txt";
    // "." and ".." are resolved before the prefix is added, so this row expects the same result as
    // the one above.
    QTest::newRow("drive, dots") << "C:/a/./c/../b.txt"
                                 << "\\\\?\\C:\\a\\b.txt";
    QTest::newRow("share") << "//server/share/b.txt"
                           << "\\\\?\\UNC\\server\\share\\b.txt";
    QTest::newRow("long already") << "\\\\?\\C:\\a\\b.txt"
                                  << "\\\\?\\C:\\a\\b.txt";
    QTest::newRow("device") << "\\\\.\\pipe\\name"
                            << "\\\\.\\pipe\\name";
    // A relative path would otherwise go behind \\?\ as it is, which the system refuses.
    QTest::newRow("relative") << "sub/b.txt"
                              << "\\\\?\\" + QDir::toNativeSeparators(
                                                 QDir::current().absoluteFilePath("sub/b.txt"));
}

void TestLongPath::longPathTakesEveryForm()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdWString(fs::longPath(path)), expected);
}

void TestLongPath::fromLongPathUndoesIt_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("drive") << "C:/a/b.txt";
    QTest::newRow("share") << "//server/share/b.txt";
    QTest::newRow("blanks and Chinese") << "C:/文件 夹/-名.txt";
}

void TestLongPath::fromLongPathUndoesIt()
{
    QFETCH(QString, path);
    // Round trip through the long form and back, so blanks and non-ASCII names must come through
    // unchanged.
    QCOMPARE(fs::fromLongPath(QString::fromStdWString(fs::longPath(path))), path);
}

QTEST_GUILESS_MAIN(TestLongPath)
#include "tst_long_path.moc"
