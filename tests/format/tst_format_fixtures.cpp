/*
 * Checks that outputs stored in the test data's format directory still read correctly, with one
 * data row per fixtures.json entry, named by its input file. Each entry's operation selects the
 * check. A password check must accept its password and refuse a trimmed password or input cut
 * short or lengthened. A decompress must give the plain file. A decrypt must give the plain file
 * with its selector and fail with the other selector.
 */
#include "crypto/password_check.h"
#include "format/data_ops.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace virellock;

// Outputs made by an earlier build, checked in: every build must still read them.
class TestFormatFixtures : public QObject
{
    Q_OBJECT

private slots:
    void readsCheckedInOutputs_data();
    void readsCheckedInOutputs();

private:
    // Every path named in the manifest is taken relative to this directory.
    const QDir m_dir{QStringLiteral(VIRELLOCK_TEST_DATA_DIR "/format")};
};

namespace {

// A data function cannot fail a single row, so an unreadable fixture aborts the whole run.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read fixture %s", qPrintable(path));
    return file.readAll();
}

} // namespace

void TestFormatFixtures::readsCheckedInOutputs_data()
{
    QTest::addColumn<QJsonObject>("fixture");
    const QJsonArray manifest =
        QJsonDocument::fromJson(readFile(m_dir.filePath(QStringLiteral("fixtures.json")))).array();
    // An unparsable manifest gives an empty array, and without this guard the test would pass with
    // no rows at all.
    QVERIFY(manifest.size() >= 10);
    for (const QJsonValue& value : manifest) {
        const QJsonObject fixture = value.toObject();
        QTest::newRow(qPrintable(fixture[QLatin1String("input")].toString())) << fixture;
    }
}

void TestFormatFixtures::readsCheckedInOutputs()
{
    QFETCH(QJsonObject, fixture);
    const QString operation = fixture[QLatin1String("operation")].toString();
    const QString password = fixture[QLatin1String("password")].toString();
    const QByteArray input = readFile(m_dir.filePath(fixture[QLatin1String("input")].toString()));

    if (operation == QLatin1String("password-check")) {
        QVERIFY(crypto::verifyPasswordCheck(input, password));
        QVERIFY(!crypto::verifyPasswordCheck(input, password.trimmed()));
        // Cut short or with a byte more, the check accepts no password, not even its own.
        QVERIFY(!crypto::verifyPasswordCheck(input.chopped(1), password));
        QVERIFY(!crypto::verifyPasswordCheck(input + '\0', password));
        return;
    }
    const QByteArray plain = readFile(m_dir.filePath(fixture[QLatin1String("plain")].toString()));
    if (operation == QLatin1String("decompress")) {
        QCOMPARE(format::DecompressData(input), plain);
        return;
    }
    // Any operation other than the three known ones fails here.
    QCOMPARE(operation, QStringLiteral("decrypt"));
    const int selector = fixture[QLatin1String("selector")].toInt();
    QCOMPARE(format::DecryptData(input, password, selector), plain);
    // For selectors 1 and 2, 3 - selector swaps one for the other, and decrypting with the wrong
    // one must fail.
    QVERIFY(!format::DecryptData(input, password, 3 - selector));
}

QTEST_GUILESS_MAIN(TestFormatFixtures)
#include "tst_format_fixtures.moc"
