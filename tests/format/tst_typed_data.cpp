/*
 * Tests the length-prefixed value encoding and the enhanced record read through it. Every value is
 * written as an eight-byte little-endian length followed by its bytes, with text stored as UTF-8,
 * so the tests build expected inputs by hand from lengthBytes(). Round trips write through
 * WriteTypedData into a QBuffer, seek back and read with ReadTypedData. The refusal tables feed
 * malformed bytes and check both the error kind and the offset the reader reports: the start of
 * the offending length, or the text's first byte for bad UTF-8. The record tests cover
 * readEnhancedRecord, which needs its payload to end the device, and readRecordLayout, which does
 * not.
 */
#include "format/enhanced_record.h"
#include "format/typed_data.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace virellock;

namespace {

// Builds the eight-byte little-endian length that precedes each value; lengthBytes(2) is the byte
// 0x02 followed by seven zero bytes.
QByteArray lengthBytes(quint64 length)
{
    QByteArray bytes(8, Qt::Uninitialized);
    qToLittleEndian(length, bytes.data());
    return bytes;
}

} // namespace

Q_DECLARE_METATYPE(format::FormatError)

class TestTypedData : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void layoutIsLengthThenBytes();
    void refusals_data();
    void refusals();
    void recordRefusals_data();
    void recordRefusals();
    void recordLayout_data();
    void recordLayout();
};

void TestTypedData::roundTrip_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("last");
    QTest::newRow("all empty") << QByteArray() << QString() << QByteArray();
    QTest::newRow("empty text") << QByteArray("\0\1\2", 3) << QString() << QByteArray("x");
    // Each Chinese character takes three UTF-8 bytes, so the stored length is larger than the
    // QString's length.
    QTest::newRow("Chinese hint") << QByteArray(48, 's') << QStringLiteral("我的生日 + 猫的名字")
                                  << QByteArray(70000, '\xff');
    // A leading U+FEFF must come back as part of the text, not be dropped as a byte-order mark.
    QTest::newRow("text starting with U+FEFF")
        << QByteArray("b") << QStringLiteral("\uFEFFhint") << QByteArray("c");
    // Blanks at both ends and the CR LF pair must survive unchanged.
    QTest::newRow("text with blanks and line break")
        << QByteArray("a") << QStringLiteral("  two\r\nlines  ") << QByteArray();
}

void TestTypedData::roundTrip()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, text);
    QFETCH(QByteArray, last);
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::ReadWrite));
    QVERIFY(format::WriteTypedData(buffer, first, text, last));
    QVERIFY(buffer.seek(0));
    // Targets start non-empty, so an empty value read back shows that the reader assigned it
    // rather than leaving the old content.
    QByteArray readFirst("stale"), readLast("stale");
    QString readText(QStringLiteral("stale"));
    QVERIFY(format::ReadTypedData(buffer, readFirst, readText, readLast));
    QCOMPARE(readFirst, first);
    QCOMPARE(readText, text);
    QCOMPARE(readLast, last);
}

void TestTypedData::layoutIsLengthThenBytes()
{
    QBuffer buffer;
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(format::WriteTypedData(buffer, QByteArray("ab"), QStringLiteral("中")));
    // 中 is three UTF-8 bytes, so its length reads 3: 8 + 2 + 8 + 3 = 21 bytes in all.
    QCOMPARE(buffer.data(), lengthBytes(2) + "ab" + lengthBytes(3) + "\xe4\xb8\xad");
}

void TestTypedData::refusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<format::FormatError>("error");
    QTest::addColumn<qint64>("offset");
    using E = format::FormatError;
    // Values at 0, 10 and 19; the input ends at 30.
    const QByteArray valid = lengthBytes(2) + "ab" + lengthBytes(1) + "h" + lengthBytes(3) + "xyz";
    QTest::newRow("empty") << QByteArray() << E::TruncatedLength << qint64(0);
    QTest::newRow("short length") << lengthBytes(2).first(5) << E::TruncatedLength << qint64(0);
    // 29 bytes: the third value, whose length starts at 19, declares 3 bytes but only 2 follow.
    QTest::newRow("cut in the last value") << valid.chopped(1) << E::LengthPastEnd << qint64(19);
    // valid.size() - 11 is 19, so the input stops exactly where the third length would begin.
    QTest::newRow("third value missing")
        << valid.first(valid.size() - 11) << E::TruncatedLength << qint64(19);
    QTest::newRow("trailing byte") << valid + 'x' << E::TrailingBytes << qint64(30);
    QTest::newRow("length past the end")
        << lengthBytes(1000) + "ab" << E::LengthPastEnd << qint64(0);
    // Even the largest length, 2^64 - 1, must read as past the end at its own offset.
    QTest::newRow("huge length") << lengthBytes(~quint64(0)) + "ab" << E::LengthPastEnd
                                 << qint64(0);
    QTest::newRow("length just past the end")
        << lengthBytes(2) + "ab" + lengthBytes(1) + "h" + lengthBytes(4) + "xyz" << E::LengthPastEnd
        << qint64(19);
    // The offset is the text's first byte, after its length.
    QTest::newRow("text not UTF-8")
        << lengthBytes(2) + "ab" + lengthBytes(1) + "\xff" + lengthBytes(3) + "xyz"
        << E::InvalidUtf8 << qint64(18);
}

void TestTypedData::refusals()
{
    QFETCH(QByteArray, input);
    QFETCH(format::FormatError, error);
    QFETCH(qint64, offset);
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QByteArray first, last;
    QString text;
    // Result<> tests false on failure and still carries the error and where it happened.
    const format::Result<> read = format::ReadTypedData(buffer, first, text, last);
    QVERIFY(!read);
    QCOMPARE(read.error(), error);
    QCOMPARE(read.offset(), offset);
}

void TestTypedData::recordRefusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<format::FormatError>("error");
    QTest::addColumn<qint64>("offset");
    using E = format::FormatError;
    // A one-byte check and a one-byte hint put the payload's length at 18.
    const QByteArray head = lengthBytes(1) + "c" + lengthBytes(1) + "h";
    // Refused for its size at offset 0, where its length starts, even though every byte it
    // declares is present.
    QTest::newRow("password check too long")
        << lengthBytes(format::kMaxPasswordCheckSize + 1) +
               QByteArray(format::kMaxPasswordCheckSize + 1, 'c') + lengthBytes(0) + lengthBytes(0)
        << E::ValueTooLong << qint64(0);
    // The hint's length starts at 9, after the check's length and its one byte.
    QTest::newRow("hint too long") << lengthBytes(1) + "c" + lengthBytes(format::kMaxHintSize + 1) +
                                          QByteArray(format::kMaxHintSize + 1, 'h') + lengthBytes(0)
                                   << E::ValueTooLong << qint64(9);
    // The lone hint byte is not valid UTF-8; 17 is the hint's first byte, 9 + 8.
    QTest::newRow("hint not UTF-8")
        << lengthBytes(1) + "c" + lengthBytes(1) + "\xc3" + lengthBytes(0) << E::InvalidUtf8
        << qint64(17);
    QTest::newRow("payload length missing") << head << E::TruncatedLength << qint64(18);
    QTest::newRow("payload length past the end")
        << head + lengthBytes(3) + "pp" << E::LengthPastEnd << qint64(18);
    // Declares 1 payload byte where 2 follow: the payload must end the input.
    QTest::newRow("bytes after the payload")
        << head + lengthBytes(1) + "pp" << E::PayloadNotAtEnd << qint64(18);
}

// The record reader says which rule its input broke, and where.
void TestTypedData::recordRefusals()
{
    QFETCH(QByteArray, input);
    QFETCH(format::FormatError, error);
    QFETCH(qint64, offset);
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const format::Result<format::EnhancedRecord> record = format::readEnhancedRecord(buffer);
    QVERIFY(!record);
    QCOMPARE(record.error(), error);
    QCOMPARE(record.offset(), offset);
    // A good record of the same shape reads.
    QByteArray whole = lengthBytes(1) + "c" + lengthBytes(1) + "h" + lengthBytes(2) + "pp";
    QBuffer good(&whole);
    QVERIFY(good.open(QIODevice::ReadOnly));
    QVERIFY(format::readEnhancedRecord(good));
}

void TestTypedData::recordLayout_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("read");
    QTest::addColumn<quint64>("payloadLength");
    // A one-byte check and a two-byte hint take 9 + 10 = 19 bytes, so the payload's length sits at
    // 19.
    const QByteArray head = lengthBytes(1) + "c" + lengthBytes(2) + "hh";
    QTest::newRow("whole") << head + lengthBytes(2) + "pp" << true << quint64(2);
    QTest::newRow("cut short") << head + lengthBytes(5) + "pp" << true << quint64(5);
    QTest::newRow("bytes after the payload") << head + lengthBytes(1) + "pp" << true << quint64(1);
    QTest::newRow("a length no file reaches")
        << head + lengthBytes(~quint64(0)) + "pp" << true << ~quint64(0);
    // Only two of the payload length's eight bytes are present, so no layout is read at all.
    QTest::newRow("cut inside the payload's length") << head + "\x02\0" << false << quint64(0);
    QTest::newRow("cut inside the hint")
        << lengthBytes(1) + "c" + lengthBytes(2) + "h" << false << quint64(0);
}

// The layout reads a record's head and its payload's declared length whether or not the payload
// ends the file: what tells a record cut short or followed by bytes from no record at all.
void TestTypedData::recordLayout()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, read);
    QFETCH(quint64, payloadLength);
    QBuffer buffer(&input);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    buffer.seek(3); // read from the start wherever the device stands
    const format::Result<format::RecordLayout> layout = format::readRecordLayout(buffer);
    QCOMPARE(layout.ok(), read);
    if (!read)
        return;
    QCOMPARE(layout->password_check, QByteArray("c"));
    QCOMPARE(layout->hint, QStringLiteral("hh"));
    // 9 for the check, 10 for the hint and 8 for the payload's own length.
    QCOMPARE(layout->payloadOffset, qint64(27));
    // In the whole row 29 - 27 = 2 matches the declared 2, so only that row expects the record
    // check below to succeed.
    QCOMPARE(layout->payloadLength, payloadLength);
    // The record itself reads only when the payload ends the device.
    QCOMPARE(format::readEnhancedRecord(buffer).ok(), payloadLength == quint64(input.size() - 27));
}

QTEST_GUILESS_MAIN(TestTypedData)
#include "tst_typed_data.moc"
