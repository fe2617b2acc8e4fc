#include "crypto/key_derivation.h"
#include "crypto/openssl_support.h"
#include "format/chunk_cipher.h"
#include "format/data_ops.h"
#include "support/documented_keys.h"
#include "support/test_bytes.h"

#include <QTest>
#include <QtEndian>

using namespace virellock;
using virellock::test::flipBit;
using virellock::test::patternBytes;

namespace {

constexpr qsizetype P = format::kChunkSize;
const QString kPassword = QStringLiteral("Secret pass");

// The sealed chunk at chunkStart of a whole output (header first) given a fresh tag, made as the
// writer makes it from the password: what a forger with the password could write.
QByteArray retagged(QByteArray sealed, int selector, quint64 index, qsizetype chunkStart, bool last)
{
    const QByteArray master = test::documentedMaster(kPassword.toUtf8(), sealed.first(16));
    const QByteArray macKey =
        test::documentedKey(master, sealed.sliced(16, 16), "virellock mac key");
    if (macKey.size() != 32)
        return {};
    const unsigned char selectorByte = static_cast<unsigned char>(selector);
    const unsigned char lastFlag = last ? 1 : 0;
    unsigned char indexBytes[8];
    qToLittleEndian(index, indexBytes);
    const qsizetype tagStart = sealed.size() - format::kTagSize;
    unsigned char tag[format::kTagSize];
    if (!crypto::detail::hmacSha256(
            reinterpret_cast<const unsigned char*>(macKey.constData()), 32,
            {{&selectorByte, 1},
             {indexBytes, sizeof indexBytes},
             {&lastFlag, 1},
             {sealed.constData() + chunkStart, std::size_t(tagStart - chunkStart)}},
            tag))
        return {};
    sealed.replace(tagStart, format::kTagSize, reinterpret_cast<const char*>(tag),
                   format::kTagSize);
    return sealed;
}

} // namespace

Q_DECLARE_METATYPE(format::FormatError)

class TestChunkCipher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip_data();
    void roundTrip();
    void refusals_data();
    void refusals();
    void encryptionsDiffer();
    void chunkLayout_data();
    void chunkLayout();
    void wholeSetsAppend();
    void chunksOpenIndependently();
    void otherSelectorUnderTheSameKeys();
    void cipherOutputLooks_data();
    void cipherOutputLooks();
    void randomSamplesAllPass();

private:
    // Salt, two full chunks and a partial last chunk, per selector.
    QByteArray m_plain;
    QByteArray m_sealed[3];
};

void TestChunkCipher::initTestCase()
{
    m_plain = patternBytes(2 * P + 1000, 7);
    for (int selector : {1, 2}) {
        const auto sealed = format::EncryptData(m_plain, kPassword, selector);
        QVERIFY(sealed);
        m_sealed[selector] = *sealed;
        // The damage rows below are meaningful only if the intact output decrypts.
        QCOMPARE(format::DecryptData(m_sealed[selector], kPassword, selector), m_plain);
    }
}

void TestChunkCipher::roundTrip_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QString>("password");

    const QList<QString> passwords = {
        QStringLiteral("password"),
        QStringLiteral(" leading blank"),
        QStringLiteral("in ner"),
        QStringLiteral("trailing blank "),
        QStringLiteral("中文密码"),
        QStringLiteral("混合 Mixed 密码 "),
        QString(),
    };
    const QList<qsizetype> sizes = {0, 1, 7, 8, 9, 4095, P - 1, P, P + 1, 2 * P + 13, 3 * P};
    int row = 0;
    for (int selector : {1, 2}) {
        for (qsizetype size : sizes) {
            const QString& password = passwords.at(row++ % passwords.size());
            QTest::addRow("%s size %lld password '%s'", selector == 1 ? "DES" : "RC4",
                          static_cast<long long>(size), qPrintable(password))
                << selector << size << password;
        }
    }
}

void TestChunkCipher::roundTrip()
{
    QFETCH(int, selector);
    QFETCH(qsizetype, size);
    QFETCH(QString, password);

    const QByteArray plain = patternBytes(size, quint32(size));
    const auto sealed = format::EncryptData(plain, password, selector);
    QVERIFY(sealed);
    QCOMPARE(sealed->size(),
             format::sealedSize(*format::cipherAlgorithmFromSelector(selector), size));
    if (size >= 64)
        QVERIFY(!sealed->contains(plain.first(64)));
    const auto opened = format::DecryptData(*sealed, password, selector);
    QVERIFY(opened);
    QCOMPARE(*opened, plain);
}

void TestChunkCipher::refusals_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<format::FormatError>("error");
    QTest::addColumn<qint64>("offset"); // of the chunk that broke the rule; -1 for none
    using E = format::FormatError;

    constexpr qint64 firstChunk = format::kCipherHeaderSize;
    const qsizetype lastChunk = format::kCipherHeaderSize + 2 * format::kSealedChunkSize;
    for (int selector : {1, 2}) {
        const QByteArray& sealed = m_sealed[selector];
        const bool des = selector == 1;
        const char* name = des ? "DES" : "RC4";
        auto row = [&](const char* what, const QString& password, const QByteArray& input, E error,
                       qint64 offset) {
            QTest::addRow("%s %s", name, what) << selector << password << input << error << offset;
        };
        row("wrong password", QStringLiteral("Secret pas"), sealed, E::TagMismatch, firstChunk);
        row("case differs", QStringLiteral("secret pass"), sealed, E::TagMismatch, firstChunk);
        row("trailing blank", kPassword + u' ', sealed, E::TagMismatch, firstChunk);
        QTest::addRow("%s read as the other algorithm", name)
            << 3 - selector << kPassword << sealed << E::TagMismatch << firstChunk;
        QTest::addRow("%s read with no algorithm", name)
            << 0 << kPassword << sealed << E::UnknownAlgorithm << qint64(-1);
        row("bit flipped in salt", kPassword, flipBit(sealed, 3), E::TagMismatch, firstChunk);
        row("bit flipped in nonce", kPassword, flipBit(sealed, 16 + 3), E::TagMismatch, firstChunk);
        row("bit flipped in first body", kPassword,
            flipBit(sealed, format::kCipherHeaderSize + 100), E::TagMismatch, firstChunk);
        row("bit flipped in first tag", kPassword,
            flipBit(sealed, format::kCipherHeaderSize + P + 5), E::TagMismatch, firstChunk);
        row("bit flipped in last body", kPassword, flipBit(sealed, lastChunk + 2), E::TagMismatch,
            lastChunk);
        row("bit flipped in last tag", kPassword, flipBit(sealed, sealed.size() - 1),
            E::TagMismatch, lastChunk);
        // A full chunk read as the last: DES could have written one that long, RC4 never.
        const E fullLast = des ? E::TagMismatch : E::LastChunkSize;
        row("last chunk dropped", kPassword, sealed.first(lastChunk), fullLast,
            lastChunk - format::kSealedChunkSize);
        row("cut at the first chunk boundary", kPassword,
            sealed.first(format::kCipherHeaderSize + format::kSealedChunkSize), fullLast,
            firstChunk);
        row("cut inside a full chunk", kPassword, sealed.first(format::kCipherHeaderSize + P / 2),
            E::TagMismatch, firstChunk);
        // DES ciphertext is whole 8-byte blocks; the last chunk holds 1000 plain bytes.
        const E offBlock = des ? E::LastChunkSize : E::TagMismatch;
        row("cut by one byte", kPassword, sealed.first(sealed.size() - 1), offBlock, lastChunk);
        row("cut by one block", kPassword, sealed.first(sealed.size() - 8), E::TagMismatch,
            lastChunk);
        row("cut to the salt", kPassword, sealed.first(format::kCipherHeaderSize), E::NoChunk,
            firstChunk);
        row("cut inside the salt", kPassword, sealed.first(format::kCipherHeaderSize - 6),
            E::TooShortForSalt, 0);
        row("cut to less than a tag", kPassword, sealed.first(format::kCipherHeaderSize + 10),
            E::ChunkShorterThanTag, firstChunk);
        row("one byte appended", kPassword, sealed + QByteArray(1, '\0'), offBlock, lastChunk);
        row("a tag's length appended", kPassword, sealed + sealed.last(format::kTagSize),
            E::TagMismatch, lastChunk);
        row("a full chunk appended", kPassword,
            sealed + sealed.sliced(format::kCipherHeaderSize, format::kSealedChunkSize),
            E::TagMismatch, lastChunk);
        QByteArray swapped = sealed;
        swapped.replace(format::kCipherHeaderSize, format::kSealedChunkSize,
                        sealed.sliced(format::kCipherHeaderSize + format::kSealedChunkSize,
                                      format::kSealedChunkSize));
        swapped.replace(format::kCipherHeaderSize + format::kSealedChunkSize,
                        format::kSealedChunkSize,
                        sealed.sliced(format::kCipherHeaderSize, format::kSealedChunkSize));
        row("two chunks swapped", kPassword, swapped, E::TagMismatch, firstChunk);
        row("empty input", kPassword, QByteArray(), E::TooShortForSalt, 0);
        row("random input", kPassword, patternBytes(sealed.size(), 99), E::TagMismatch, firstChunk);
        row("short random input", kPassword,
            patternBytes(format::kCipherHeaderSize + format::kTagSize + 8, 98), E::TagMismatch,
            firstChunk);
    }
    // A bit flipped in the last DES chunk's last block but one flips the same bit of the
    // deciphered last block: its last padding byte, 8, becomes 0x88. Under a good tag.
    QByteArray badPadding = m_sealed[1];
    badPadding[badPadding.size() - format::kTagSize - 8 - 1] ^= char(0x80);
    QTest::newRow("DES padding broken under a good tag")
        << 1 << kPassword << retagged(badPadding, 1, 2, lastChunk, true) << E::BadPadding
        << qint64(lastChunk);
}

void TestChunkCipher::refusals()
{
    QFETCH(int, selector);
    QFETCH(QString, password);
    QFETCH(QByteArray, input);
    QFETCH(format::FormatError, error);
    QFETCH(qint64, offset);

    QVERIFY(!format::DecryptData(input, password, selector).has_value());
    const format::Result<QByteArray> decrypted =
        format::decryptWithReason(input, password, selector);
    QCOMPARE(decrypted.error(), error);
    QCOMPARE(decrypted.offset(), offset);
}

void TestChunkCipher::encryptionsDiffer()
{
    const QByteArray plain("the same data twice");
    for (int selector : {1, 2}) {
        const auto first = format::EncryptData(plain, kPassword, selector);
        const auto second = format::EncryptData(plain, kPassword, selector);
        QVERIFY(first && second);
        QVERIFY(first->first(format::kCipherHeaderSize) !=
                second->first(format::kCipherHeaderSize));
        QVERIFY(first->sliced(format::kCipherHeaderSize) !=
                second->sliced(format::kCipherHeaderSize));
    }
    QVERIFY(!format::EncryptData(plain, kPassword, 0));
    QVERIFY(!format::EncryptData(plain, kPassword, 3));
}

void TestChunkCipher::chunkLayout_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("sealed");
    QTest::addColumn<qint64>("expected"); // -1: no output has this length

    constexpr qint64 S = format::kSealedChunkSize;
    const auto row = [](const char* name, qint64 length, bool sealed, qint64 expected) {
        QTest::newRow(name) << length << sealed << expected;
    };
    // A plain text ends with a chunk shorter than P, empty when its size is a multiple of P.
    row("plain, empty", 0, false, 1);
    row("plain, one byte", 1, false, 1);
    row("plain, P - 1", P - 1, false, 1);
    row("plain, P", P, false, 2);
    row("plain, P + 1", P + 1, false, 2);
    row("plain, 3 P", 3 * P, false, 4);
    row("plain, negative", -1, false, -1);
    // After the salt: full sealed chunks while more than one remains, then the rest.
    row("sealed, empty", 0, true, -1);
    row("sealed, one byte", 1, true, 1);
    row("sealed, S - 1", S - 1, true, 1);
    row("sealed, S", S, true, 1);
    row("sealed, S + 1", S + 1, true, 2);
    row("sealed, 2 S", 2 * S, true, 2);
    row("sealed, 2 S + 1", 2 * S + 1, true, 3);
}

// The file job and the whole-set functions both cut by this; a mistake here would leave them
// agreeing with each other and disagreeing with every other reader of the format.
void TestChunkCipher::chunkLayout()
{
    QFETCH(qint64, length);
    QFETCH(bool, sealed);
    QFETCH(qint64, expected);

    QCOMPARE(format::chunkCount(length, sealed).value_or(-1), expected);
}

// The whole-set calls append to what out holds, and leave it as it was when they fail.
void TestChunkCipher::wholeSetsAppend()
{
    const QByteArray prefix("kept");
    for (int selector : {1, 2}) {
        const QByteArrayView sealed =
            QByteArrayView(m_sealed[selector]).sliced(format::kCipherHeaderSize);
        const auto cipher = format::ChunkCipher::derive(
            *format::cipherAlgorithmFromSelector(selector), crypto::passwordToBytes(kPassword),
            m_sealed[selector].first(format::kCipherHeaderSize));
        QVERIFY(cipher);

        QByteArray out = prefix;
        QVERIFY(cipher->sealAll(m_plain, out));
        QCOMPARE(out, prefix + sealed.toByteArray());
        out = prefix;
        QVERIFY(cipher->openAll(sealed, out));
        QCOMPARE(out, prefix + m_plain);

        // Damage in the last chunk: the two full chunks before it open, yet nothing is kept.
        out = prefix;
        const format::Result<> damaged =
            cipher->openAll(flipBit(sealed.toByteArray(), sealed.size() - 1), out);
        QCOMPARE(damaged.error(), format::FormatError::TagMismatch);
        QCOMPARE(damaged.offset(), 2 * format::kSealedChunkSize);
        QCOMPARE(out, prefix);
        QVERIFY(!cipher->openAll(sealed.first(2 * format::kSealedChunkSize), out));
        QCOMPARE(out, prefix);
    }
}

// Any chunk opens on its own, in any order: what lets the file code spread chunks over cores.
void TestChunkCipher::chunksOpenIndependently()
{
    for (int selector : {1, 2}) {
        const QByteArray& sealed = m_sealed[selector];
        const auto cipher = format::ChunkCipher::derive(
            *format::cipherAlgorithmFromSelector(selector), crypto::passwordToBytes(kPassword),
            sealed.first(format::kCipherHeaderSize));
        QVERIFY(cipher);
        const qsizetype lastStart = format::kCipherHeaderSize + 2 * format::kSealedChunkSize;
        QByteArray last, first, second;
        QVERIFY(cipher->open(2, true, QByteArrayView(sealed).sliced(lastStart), last));
        QVERIFY(cipher->open(
            1, false,
            QByteArrayView(sealed).sliced(format::kCipherHeaderSize + format::kSealedChunkSize,
                                          format::kSealedChunkSize),
            second));
        QVERIFY(cipher->open(
            0, false,
            QByteArrayView(sealed).sliced(format::kCipherHeaderSize, format::kSealedChunkSize),
            first));
        QCOMPARE(first + second + last, m_plain);
        QByteArray ignored;
        QCOMPARE(cipher->open(0, true, QByteArrayView(sealed).sliced(lastStart), ignored).error(),
                 format::FormatError::TagMismatch);
        QCOMPARE(cipher->open(2, false, QByteArrayView(sealed).sliced(lastStart), ignored).error(),
                 format::FormatError::ChunkNotFull);
        QVERIFY(ignored.isEmpty());
    }
}

// The keys of an output do not depend on the selector: the keys made for the wrong cipher tell,
// with the other selector, that a chunk is the right cipher's, and open it; under their own
// selector the tag fails.
void TestChunkCipher::otherSelectorUnderTheSameKeys()
{
    for (int selector : {1, 2}) {
        const format::CipherAlgorithm right = *format::cipherAlgorithmFromSelector(selector);
        const format::CipherAlgorithm wrong = *format::cipherAlgorithmFromSelector(3 - selector);
        const QByteArray& sealed = m_sealed[selector];
        const auto chosen = format::ChunkCipher::fromPassword(
            wrong, kPassword, sealed.first(format::kCipherHeaderSize));
        QVERIFY(chosen);
        const QByteArrayView first =
            QByteArrayView(sealed).sliced(format::kCipherHeaderSize, format::kSealedChunkSize);
        QCOMPARE(chosen->authentic(0, false, first).error(), format::FormatError::TagMismatch);
        const format::ChunkCipher other = chosen->withAlgorithm(right);
        QCOMPARE(other.algorithm(), right);
        QVERIFY(other.authentic(0, false, first).ok());
        QByteArray plain;
        QVERIFY(other.open(0, false, first, plain));
        QVERIFY(plain == m_plain.first(P));
        // The copy leaves the original as it was.
        QCOMPARE(chosen->algorithm(), wrong);
    }
}

void TestChunkCipher::cipherOutputLooks_data()
{
    QTest::addColumn<QByteArray>("sample");
    QTest::addColumn<bool>("could");
    const QByteArray text = QByteArray("Plain text, 明文, line after line.\n").repeated(2000);
    const QByteArray zeros(64 * 1024, '\0');
    QTest::newRow("random bytes, 1 KiB") << patternBytes(1024, 11) << true;
    QTest::newRow("random bytes, 64 KiB") << patternBytes(64 * 1024, 12) << true;
    for (int selector : {1, 2}) {
        QTest::addRow("cipher output of text, selector %d", selector)
            << format::EncryptData(text, kPassword, selector)->first(64 * 1024) << true;
        QTest::addRow("cipher output of zeros, selector %d", selector)
            << format::EncryptData(zeros, kPassword, selector)->first(64 * 1024) << true;
    }
    QTest::newRow("text, 1 KiB") << text.first(1024) << false;
    QTest::newRow("text, 64 KiB") << text.first(64 * 1024) << false;
    QTest::newRow("zeros") << zeros << false;
    // Too short to tell: even text could be the start of one, as far as its counts show.
    QTest::newRow("text, 1 KiB less one byte") << text.first(1023) << true;
}

// Whether bytes could be a cipher output at all: every output of either cipher could, text and
// zeros cannot, and a sample too short says nothing.
void TestChunkCipher::cipherOutputLooks()
{
    QFETCH(QByteArray, sample);
    QFETCH(bool, could);
    QCOMPARE(format::couldBeCipherOutput(sample), could);
}

// The bound lies far beyond what random bytes give: thousands of samples of the smallest size
// judged all pass it.
void TestChunkCipher::randomSamplesAllPass()
{
    for (quint32 seed = 0; seed < 5000; ++seed)
        QVERIFY2(format::couldBeCipherOutput(patternBytes(1024, 1000 + seed)),
                 qPrintable(QString::number(seed)));
}

QTEST_GUILESS_MAIN(TestChunkCipher)
#include "tst_chunk_cipher.moc"
