/*
 * Tests that checkCipherBackend confirms the built-in DES and RC4 known answers, and that changing
 * one answer makes only that algorithm fail. Unchanged answers must pass, and
 * cipherBackendAvailable must return the same remembered status object on every call. Each data
 * row carries a Change callback that alters one field of one algorithm's answer. The test applies
 * that change to a fresh copy of the built-in set and expects WrongResult with the stated
 * algorithms working.
 */
#include "format/chunk_cipher.h"
#include "format/cipher_backend.h"

#include <QTest>

#include <functional>
#include <vector>

using namespace virellock;

namespace {

// Changes one answer of the built-in set.
using Change = std::function<void(std::vector<format::CipherKnownAnswer>&)>;

// Returns the first answer for the algorithm. A data row cannot go on without one, so a missing
// answer aborts the whole run through qFatal.
format::CipherKnownAnswer& answerFor(std::vector<format::CipherKnownAnswer>& answers,
                                     format::CipherAlgorithm algorithm)
{
    for (format::CipherKnownAnswer& answer : answers) {
        if (answer.algorithm == algorithm)
            return answer;
    }
    qFatal("no built-in answer for the algorithm");
}

void flipByte(QByteArray& bytes, qsizetype at)
{
    // XOR with 0x01 flips the lowest bit, so the byte always ends up different; at must lie inside
    // bytes.
    bytes[at] = char(bytes.at(at) ^ 0x01);
}

} // namespace

// Registered so that a QTest column can hold a Change.
Q_DECLARE_METATYPE(Change)

class TestCipherBackend : public QObject
{
    Q_OBJECT

private slots:
    void builtInAnswersPass();
    void changedAnswerFails_data();
    void changedAnswerFails();
};

// In a normal build OpenSSL's legacy provider is present, and the program's chunks match the
// answers computed without it.
void TestCipherBackend::builtInAnswersPass()
{
    const format::CipherBackendStatus status =
        format::checkCipherBackend(format::builtInKnownAnswers());
    QVERIFY(status.des);
    QVERIFY(status.rc4);
    QCOMPARE(status.fault, format::CipherBackendFault::None);
    QVERIFY(status.openSslError.isEmpty());

    const format::CipherBackendStatus& remembered = format::cipherBackendAvailable();
    QVERIFY(remembered.allWork());
    // Comparing addresses shows that a second call hands back the same stored status rather than
    // running the check again.
    QCOMPARE(&format::cipherBackendAvailable(), &remembered);
}

// An answer the program does not reproduce fails its algorithm, and only that one.
void TestCipherBackend::changedAnswerFails_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("desWorks");
    QTest::addColumn<bool>("rc4Works");

    for (const format::CipherAlgorithm algorithm :
         {format::CipherAlgorithm::Des, format::CipherAlgorithm::Rc4}) {
        const bool des = algorithm == format::CipherAlgorithm::Des;
        // For a DES row, desWorks is false and rc4Works is otherWorks; for an RC4 row it is the
        // reverse. For example, "DES tag byte" expects false, true.
        auto row = [&](const char* what, std::function<void(format::CipherKnownAnswer&)> change,
                       bool otherWorks = true) {
            QTest::addRow("%s %s", des ? "DES" : "RC4", what)
                << Change([algorithm, change](std::vector<format::CipherKnownAnswer>& all) {
                       change(answerFor(all, algorithm));
                   })
                << (!des && otherWorks) << (des && otherWorks);
        };
        row("ciphertext byte", [](format::CipherKnownAnswer& a) { flipByte(a.sealed, 0); });
        row("last ciphertext byte", [](format::CipherKnownAnswer& a) {
            // sealed ends with the kTagSize-byte tag, so this is the last ciphertext byte before
            // it.
            flipByte(a.sealed, a.sealed.size() - format::kTagSize - 1);
        });
        row("tag byte",
            [](format::CipherKnownAnswer& a) { flipByte(a.sealed, a.sealed.size() - 1); });
        row("plain byte", [](format::CipherKnownAnswer& a) { flipByte(a.plain, 3); });
        // Relies on the cipher key holding at least 32 bytes.
        row("cipher key byte", [](format::CipherKnownAnswer& a) { flipByte(a.cipherKey, 31); });
        row("MAC key byte", [](format::CipherKnownAnswer& a) { flipByte(a.macKey, 0); });
        // Flips bit 56, so a high byte of the index differs.
        row("index", [](format::CipherKnownAnswer& a) { a.index ^= quint64(1) << 56; });
        row("sealed cut short", [](format::CipherKnownAnswer& a) { a.sealed.chop(1); });
        // The algorithm is left with no answer, the other with one it cannot reproduce.
        row(
            "answer given as the other algorithm's",
            [](format::CipherKnownAnswer& a) {
                // Relabels the answer as the other algorithm. This one then has no answer, and the
                // other has a second answer it cannot reproduce, so both fail.
                a.algorithm = a.algorithm == format::CipherAlgorithm::Des
                                  ? format::CipherAlgorithm::Rc4
                                  : format::CipherAlgorithm::Des;
            },
            false);
    }
    // With the DES answer removed, DES is left unconfirmed and fails, while RC4 still passes
    // against its own answer.
    QTest::newRow("no DES answer") << Change([](std::vector<format::CipherKnownAnswer>& all) {
        std::erase_if(all,
                      [](const auto& a) { return a.algorithm == format::CipherAlgorithm::Des; });
    }) << false << true;
}

void TestCipherBackend::changedAnswerFails()
{
    QFETCH(Change, change);
    QFETCH(bool, desWorks);
    QFETCH(bool, rc4Works);

    std::vector<format::CipherKnownAnswer> answers = format::builtInKnownAnswers();
    change(answers);
    const format::CipherBackendStatus status = format::checkCipherBackend(answers);
    QCOMPARE(status.des, desWorks);
    QCOMPARE(status.rc4, rc4Works);
    // Every row, including the one with an answer removed, reports WrongResult.
    QCOMPARE(status.fault, format::CipherBackendFault::WrongResult);
}

QTEST_GUILESS_MAIN(TestCipherBackend)
#include "tst_cipher_backend.moc"
