/*
 * Tests the password check, a blob of salt, nonce and a 32-byte value that is made from a password
 * and must verify that password and nothing else. initTestCase makes one check, and the later
 * tests share it through m_check. The data rows feed near misses, single flipped bytes and Unicode
 * spellings of the same text. masterKeysDeriveOncePerSalt reads scryptCallCount before and after
 * to show that MasterKeys runs scrypt once for each salt it meets. passwordToBytes is compared
 * with the expected UTF-8 of each password in normal form C.
 */
#include "crypto/key_derivation.h"
#include "crypto/master_key.h"
#include "crypto/password_check.h"

#include <QTest>

using namespace virellock;

class TestPasswordCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void acceptsTheExactPasswordOnly_data();
    void acceptsTheExactPasswordOnly();
    void checksAreSaltedAndOneWay();
    void anyChangedByteIsRefused_data();
    void anyChangedByteIsRefused();
    void masterKeysDeriveOncePerSalt();
    void passwordBytesAreFormCInUtf8_data();
    void passwordBytesAreFormCInUtf8();

private:
    // Blanks at both ends and inside, plus non-ASCII letters, so the rows can drop, add or swap
    // single characters.
    const QString m_password = QStringLiteral(" 空格 Pass word ");
    QByteArray m_check;
};

void TestPasswordCheck::initTestCase()
{
    const auto check = crypto::makePasswordCheck(m_password);
    QVERIFY(check);
    m_check = *check;
    // The layout the later tests slice by: kSaltSize bytes of salt, kNonceSize bytes of nonce,
    // then a 32-byte value, which ends at kPasswordCheckSize.
    QCOMPARE(m_check.size(), crypto::kSaltSize + crypto::kNonceSize + 32);
}

void TestPasswordCheck::acceptsTheExactPasswordOnly_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("exact") << m_password << true;
    QTest::newRow("empty") << QString() << false;
    // chopped(1) drops the trailing space and sliced(1) the leading one, so blanks are never
    // trimmed before checking.
    QTest::newRow("trailing blank dropped") << m_password.chopped(1) << false;
    QTest::newRow("leading blank dropped") << m_password.sliced(1) << false;
    QTest::newRow("extra trailing blank") << m_password + u' ' << false;
    QTest::newRow("case differs") << QStringLiteral(" 空格 pass word ") << false;
    QTest::newRow("inner blank removed") << QStringLiteral(" 空格 Password ") << false;
    // U+3000 has only a compatibility mapping to a space, so normal form C keeps it and the
    // password differs.
    QTest::newRow("ideographic blank for a space")
        << QStringLiteral(" 空格\u3000Pass word ") << false;
}

void TestPasswordCheck::acceptsTheExactPasswordOnly()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QCOMPARE(crypto::verifyPasswordCheck(m_check, typed), accepted);
}

void TestPasswordCheck::checksAreSaltedAndOneWay()
{
    const auto again = crypto::makePasswordCheck(m_password);
    QVERIFY(again);
    // Two checks of one password differ, so each carries fresh random input, yet each verifies on
    // its own.
    QVERIFY(*again != m_check);
    QVERIFY(crypto::verifyPasswordCheck(*again, m_password));
    // The UTF-8 bytes of the password appear nowhere in the check.
    QVERIFY(!m_check.contains(crypto::passwordToBytes(m_password)));
    // The length must match exactly: one byte short or one byte over is refused before any value
    // is compared.
    QVERIFY(!crypto::verifyPasswordCheck(m_check.chopped(1), m_password));
    QVERIFY(!crypto::verifyPasswordCheck(m_check + 'x', m_password));

    // Normal form C: "é" typed as one code point or as e + combining accent is one password.
    const auto composed = crypto::makePasswordCheck(QStringLiteral("caf\u00e9"));
    QVERIFY(composed);
    QVERIFY(crypto::verifyPasswordCheck(*composed, QStringLiteral("cafe\u0301")));
}

// The salt names the master, the nonce and the value are HKDF's salt and output: a change to
// any of them turns the right password away.
void TestPasswordCheck::anyChangedByteIsRefused_data()
{
    QTest::addColumn<qsizetype>("position");
    QTest::newRow("salt, first byte") << qsizetype(0);
    QTest::newRow("salt, last byte") << crypto::kSaltSize - 1;
    QTest::newRow("nonce, first byte") << crypto::kSaltSize;
    QTest::newRow("nonce, last byte") << crypto::kSaltSize + crypto::kNonceSize - 1;
    QTest::newRow("value, first byte") << crypto::kSaltSize + crypto::kNonceSize;
    QTest::newRow("value, last byte") << crypto::kPasswordCheckSize - 1;
}

void TestPasswordCheck::anyChangedByteIsRefused()
{
    QFETCH(qsizetype, position);
    QByteArray changed = m_check;
    // Flips only the lowest bit, the smallest change possible at that position.
    changed[position] = char(changed[position] ^ 0x01);
    QVERIFY(!crypto::verifyPasswordCheck(changed, m_password));
}

// A run derives one master under one salt; the checks it makes differ by their nonces, and a
// run that meets a salt again derives nothing.
void TestPasswordCheck::masterKeysDeriveOncePerSalt()
{
    crypto::MasterKeys keys(m_password);
    const quint64 before = crypto::scryptCallCount();
    // The first call derives the master. The second call below returns the same salt, so the keys
    // keep the master and do not derive again.
    const std::optional<crypto::MasterKey> master = keys.forEncrypting();
    QVERIFY(master);
    QCOMPARE(keys.forEncrypting()->scryptSalt(), master->scryptSalt());
    const auto first = crypto::makePasswordCheck(*master);
    const auto second = crypto::makePasswordCheck(*master);
    QVERIFY(first && second);
    // Checks made from one master share its salt, while their nonces and values differ.
    QCOMPARE(first->first(crypto::kSaltSize), second->first(crypto::kSaltSize));
    QVERIFY(first->sliced(crypto::kSaltSize, crypto::kNonceSize) !=
            second->sliced(crypto::kSaltSize, crypto::kNonceSize));
    QVERIFY(first->sliced(crypto::kSaltSize + crypto::kNonceSize) !=
            second->sliced(crypto::kSaltSize + crypto::kNonceSize));
    QVERIFY(crypto::verifyPasswordCheck(*first, keys));
    QVERIFY(crypto::verifyPasswordCheck(*second, keys));
    // One scrypt call covers the master and both verifications, because both checks carry the
    // master's salt.
    QCOMPARE(crypto::scryptCallCount() - before, quint64(1));

    // A check of another run: one derivation the first time its salt comes, none after.
    QVERIFY(crypto::verifyPasswordCheck(m_check, keys));
    // m_check came from initTestCase under another salt: the first verify derives, and this second
    // one reuses the result, giving 2.
    QVERIFY(crypto::verifyPasswordCheck(m_check, keys));
    QCOMPARE(crypto::scryptCallCount() - before, quint64(2));
    // A master verifies only the checks of its own salt.
    QVERIFY(!crypto::verifyPasswordCheck(m_check, *master));

    // Another password's keys refuse the same checks, each salt derived once as well.
    crypto::MasterKeys wrong(m_password + u'x');
    QVERIFY(!crypto::verifyPasswordCheck(*first, wrong));
    QVERIFY(!crypto::verifyPasswordCheck(*second, wrong));
    QCOMPARE(crypto::scryptCallCount() - before, quint64(3));
}

void TestPasswordCheck::passwordBytesAreFormCInUtf8_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("ASCII, blanks kept")
        << QStringLiteral(" Pass word ") << QByteArray(" Pass word ");
    QTest::newRow("composed") << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
    QTest::newRow("combining acute") << QStringLiteral("cafe\u0301") << QByteArray("caf\xc3\xa9");
    // U+1EB9 followed by U+0302 composes to U+1EC7, which is e1 bb 87 in UTF-8.
    QTest::newRow("decomposes longer, composes again")
        << QStringLiteral("\u1eb9\u0302") << QByteArray("\xe1\xbb\x87");
    // Canonical ordering puts the dot below (class 220) before the acute (class 230). e and the
    // dot compose to U+1EB9, and the acute is left as cc 81.
    QTest::newRow("marks out of order")
        << QStringLiteral("e\u0301\u0323") << QByteArray("\xe1\xba\xb9\xcc\x81");
    // The Angstrom sign is a singleton that normalizes to U+00C5.
    QTest::newRow("Angstrom sign") << QStringLiteral("\u212b") << QByteArray("\xc3\x85");
    // The two conjoining jamo compose to the syllable U+AC00.
    QTest::newRow("Hangul jamo") << QStringLiteral("\u1100\u1161") << QByteArray("\xea\xb0\x80");
    // U+1D160 is excluded from composition, so it stays as its three decomposed code points, each
    // four bytes long.
    QTest::newRow("outside the BMP, never composed")
        << QStringLiteral("\U0001D160")
        << QByteArray("\xf0\x9d\x85\x98\xf0\x9d\x85\xa5\xf0\x9d\x85\xae");
}

void TestPasswordCheck::passwordBytesAreFormCInUtf8()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, bytes);
    QCOMPARE(crypto::passwordToBytes(typed), bytes);
}

QTEST_GUILESS_MAIN(TestPasswordCheck)
#include "tst_password_check.moc"
