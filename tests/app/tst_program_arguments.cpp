/*
 * Checks that the program's arguments are split at the first "--" into a part for Qt and a list of
 * files. Each row gives the arguments after the program's name, what Qt must be handed (name
 * first), which of those Qt is taken to remove, and the files that must remain. The test reads the
 * Qt part through the splitter's count and pointer array, edits that array in place as Qt's own
 * constructor does, and only then asks for the files. So files() is meant to be read after Qt has
 * taken its options.
 */
#include "app/program_arguments.h"
#include "support/command_line.h"

#include <QTest>

using namespace virellock;

class TestProgramArguments : public QObject
{
    Q_OBJECT

private slots:
    void splitAtTheSeparator_data();
    void splitAtTheSeparator();
};

void TestProgramArguments::splitAtTheSeparator_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments"); // after the program's name
    QTest::addColumn<QList<QByteArray>>("forQt");     // the program's name first
    QTest::addColumn<QList<int>>("takenByQt");        // the places in forQt of Qt's options
    QTest::addColumn<QStringList>("files");

    // With no arguments Qt still gets the program's name alone, and there are no files.
    QTest::newRow("none") << QList<QByteArray>{} << QList<QByteArray>{"virellock"} << QList<int>{}
                          << QStringList{};
    // Without a separator every argument goes to Qt, and whatever Qt leaves is a file, even a name
    // that starts with a dash.
    QTest::newRow("files without a separator")
        << QList<QByteArray>{"a.txt", "-dash.txt"}
        << QList<QByteArray>{"virellock", "a.txt", "-dash.txt"} << QList<int>{}
        << QStringList{"a.txt", "-dash.txt"};
    QTest::newRow("Qt's options before the separator, files after")
        << QList<QByteArray>{"-platform", "offscreen", "--", "-style", "fusion"}
        << QList<QByteArray>{"virellock", "-platform", "offscreen"} << QList<int>{1, 2}
        << QStringList{"-style", "fusion"};
    // The index 2 counts from the program's name at forQt[0], so it points at "-reverse".
    QTest::newRow("Qt's options among files before the separator")
        << QList<QByteArray>{"a.txt", "-reverse", "b.txt", "--", "c.txt"}
        << QList<QByteArray>{"virellock", "a.txt", "-reverse", "b.txt"} << QList<int>{2}
        << QStringList{"a.txt", "b.txt", "c.txt"};
    QTest::newRow("files named like Qt's options")
        << QList<QByteArray>{"--", "-platformpluginpath", ".", "-qwindowgeometry", "1x1", "-style"}
        << QList<QByteArray>{"virellock"} << QList<int>{}
        << QStringList{"-platformpluginpath", ".", "-qwindowgeometry", "1x1", "-style"};
    // Only the first "--" splits; any later one is an ordinary file name.
    QTest::newRow("a second separator is a file")
        << QList<QByteArray>{"--", "a", "--", "b"} << QList<QByteArray>{"virellock"} << QList<int>{}
        << QStringList{"a", "--", "b"};
    // Only an argument that is exactly "--" separates; "--x", "---" and "-- c" are names.
    QTest::newRow("separators inside names")
        << QList<QByteArray>{"--x", "a--b", "---", "--", "-- c"}
        << QList<QByteArray>{"virellock", "--x", "a--b", "---"} << QList<int>{}
        << QStringList{"--x", "a--b", "---", "-- c"};
    QTest::newRow("a separator at the end")
        << QList<QByteArray>{"a.txt", "--"} << QList<QByteArray>{"virellock", "a.txt"}
        << QList<int>{} << QStringList{"a.txt"};
#ifndef Q_OS_WIN
    // Windows hands the program its arguments as UTF-16, not as these bytes.
    QTest::newRow("Chinese") << QList<QByteArray>{"--", "日记 diary.txt"}
                             << QList<QByteArray>{"virellock"} << QList<int>{}
                             << QStringList{QStringLiteral("日记 diary.txt")};
    // An argument that does not convert to text is left out of the files, and the names around it
    // are kept.
    QTest::newRow("bytes that are no text")
        << QList<QByteArray>{"--", "ok.txt", "bad\xff.txt", "b.txt"}
        << QList<QByteArray>{"virellock"} << QList<int>{} << QStringList{"ok.txt", "b.txt"};
#endif
}

// Qt is given only what stands before the first "--", and is left to take its options out of
// it (here as QApplication would); the files are what it left, and everything after "--".
void TestProgramArguments::splitAtTheSeparator()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QList<QByteArray>, forQt);
    QFETCH(QList<int>, takenByQt);
    QFETCH(QStringList, files);

    test::CommandLine commandLine(QList<QByteArray>{"virellock"} + arguments);
    app::ProgramArguments split(commandLine.argc(), commandLine.argv());

    // A reference, so the count shrunk below reaches the splitter as Qt would shrink argc.
    int& count = split.qtArgumentCount();
    char** qt = split.qtArguments();
    QList<QByteArray> givenToQt;
    for (int index = 0; index < count; ++index)
        givenToQt << QByteArray(qt[index]);
    QCOMPARE(givenToQt, forQt);
    // The array handed to Qt must end in a null pointer after the last argument, as argv does.
    QCOMPARE(qt[count], nullptr);

    // Removes the indices in takenByQt by compacting the array, then re-terminates it and lowers
    // the count.
    int kept = 0;
    for (int index = 0; index < count; ++index) {
        if (!takenByQt.contains(index))
            qt[kept++] = qt[index];
    }
    qt[kept] = nullptr;
    count = kept;
    QCOMPARE(split.files(), files);
}

// Runs without a GUI application, since Qt's removal of its options is only imitated here.
QTEST_GUILESS_MAIN(TestProgramArguments)
#include "tst_program_arguments.moc"
