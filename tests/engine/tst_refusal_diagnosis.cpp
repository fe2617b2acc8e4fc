// What a refused file tells beyond the refusal, as a run of files finds it: the cases the
// commands' table leaves out (a file cut at a chunk's end, a DES file of a length DES never
// writes, bytes added, a damaged frame header, verifying), and that the diagnosis derives no
// key the job did not, but for the one case that needs an enhanced record's check.

#include "crypto/key_derivation.h"
#include "engine/batch_runner.h"
#include "engine/encrypted_file.h"
#include "engine/refusal_diagnosis.h"
#include "format/chunk_cipher.h"
#include "support/file_helpers.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace virellock;
using namespace virellock::engine;
using namespace virellock::test;

namespace {

using Kind = RefusalFinding::Kind;
using Finding = RefusalFinding;
using Change = std::function<QByteArray(const QByteArray&)>;

const QString kPassword = QStringLiteral("诊断 password");
constexpr qsizetype kSealed = format::kSealedChunkSize;
// Where the second zstd frame starts in an MD5 file of random content and an empty hint: the
// record's 88 bytes, then a full frame of stored blocks.
constexpr qsizetype kSecondFrame = 88 + 4194413;

JobOptions optionsOf(bool checkOnly)
{
    JobOptions options;
    options.checkOnly = checkOnly;
    return options;
}

// The one file decrypted (or verified) as a front end runs it, with keys of the run's own.
JobResult decryptOne(const QString& file, Method method, bool checkOnly)
{
    crypto::MasterKeys keys(kPassword);
    HintRecord hint;
    if (isEnhanced(method)) {
        hint = findHintRecord({file});
        if (!hint.record)
            return hint.filesBefore.constFirst().result;
    }
    const QList<FileResult> results = decryptFiles({file}, method, keys, hint, optionsOf(checkOnly),
                                                   [](const ProgressState&) { return true; });
    return results.constFirst().result;
}

// The same file's job alone, without what the run adds to a refusal.
JobResult jobAlone(const QString& file, Method method, crypto::MasterKeys& keys, bool checkOnly)
{
    if (!isEnhanced(method))
        return decryptStandardFile(file, *cipherOf(method), keys, optionsOf(checkOnly));
    const EnhancedRecordReading reading = readEnhancedRecordOrFailure(file);
    if (!reading.record)
        return reading.failure;
    return restoreEnhancedFile(file, method, *reading.record, keys, optionsOf(checkOnly));
}

} // namespace

Q_DECLARE_METATYPE(Change)

class TestRefusalDiagnosis : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findings_data();
    void findings();

private:
    QTemporaryDir m_dir;
    QByteArray m_encrypted[kMethodCount];
};

void TestRefusalDiagnosis::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Five chunks and two zstd frames of bytes that do not compress.
    const QByteArray plain = patternBytes((qsizetype(4) << 20) + 5000, 5);
    const QString file = m_dir.filePath(QStringLiteral("made"));
    for (int method = 0; method < kMethodCount; ++method) {
        QVERIFY(writeFile(file, plain));
        QVERIFY(encryptFile(file, Method(method), kPassword, QString()).done());
        m_encrypted[method] = readFile(file);
    }
}

void TestRefusalDiagnosis::findings_data()
{
    QTest::addColumn<int>("madeBy");
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("openedWith");
    QTest::addColumn<bool>("checkOnly");
    QTest::addColumn<RefusalFindings>("expected");
    QTest::addColumn<int>("derivations"); // scrypt calls the diagnosis makes itself

    const Change none = [](const QByteArray& bytes) { return bytes; };
    const auto cut = [](qsizetype bytes) {
        return Change([bytes](const QByteArray& file) { return file.chopped(bytes); });
    };
    const auto flip = [](qsizetype at) {
        return Change([at](const QByteArray& file) { return flipBit(file, at); });
    };
    const qsizetype lastChunk = 32 + 4 * kSealed;

    // The right password with the wrong method: the masters the job derived serve the diagnosis.
    QTest::newRow("DES standard opened with RC4 standard")
        << 0 << none << 1 << false << RefusalFindings{Finding::needing(Method::DesStandard)} << 0;
    QTest::newRow("verifying: RC4 standard opened with DES standard")
        << 1 << none << 0 << true << RefusalFindings{Finding::needing(Method::Rc4Standard)} << 0;
    QTest::newRow("DES enhanced opened with RC4 enhanced")
        << 2 << none << 3 << false << RefusalFindings{Finding::needing(Method::DesEnhanced)} << 0;
    QTest::newRow("MD5 enhanced opened with DES enhanced")
        << 4 << none << 2 << false << RefusalFindings{Finding::needing(Method::Md5Enhanced)} << 0;
    // The one case that derives again: the record's check has a salt of its own.
    QTest::newRow("RC4 enhanced opened with DES standard")
        << 3 << none << 0 << false
        << RefusalFindings{Finding::of(Kind::EnhancedFile), Finding::needing(Method::Rc4Enhanced)}
        << 1;

    // The end of a file.
    QTest::newRow("DES standard cut at a chunk's end")
        << 0 << Change([](const QByteArray& file) { return file.first(32 + 2 * kSealed); }) << 0
        << false << RefusalFindings{Finding::of(Kind::TruncatedFile)} << 0;
    QTest::newRow("DES standard, 3 bytes cut: a length DES never writes")
        << 0 << cut(3) << 0 << false << RefusalFindings{Finding::of(Kind::ImpossibleLength)} << 0;
    QTest::newRow("RC4 standard, 3 bytes cut")
        << 1 << cut(3) << 1 << false
        << RefusalFindings{Finding::placed(Kind::EndDoesNotFit, 4, lastChunk)} << 0;
    QTest::newRow("RC4 standard, a byte added")
        << 1 << Change([](const QByteArray& file) { return file + 'x'; }) << 1 << false
        << RefusalFindings{Finding::placed(Kind::EndDoesNotFit, 4, lastChunk)} << 0;
    QTest::newRow("RC4 enhanced, a byte added: told before any password")
        << 3 << Change([](const QByteArray& file) { return file + 'x'; }) << 3 << false
        << RefusalFindings{Finding::sized(Kind::ExtraBytes, 1)} << 0;

    // Damage where a standard file cannot tell it from a wrong password, and where the enhanced
    // ones can, their password check having passed.
    QTest::newRow("DES standard, its scrypt salt damaged")
        << 0 << flip(3) << 0 << false << RefusalFindings{Finding::of(Kind::PasswordDoesNotFit)}
        << 0;
    QTest::newRow("RC4 enhanced, its payload's first chunk damaged")
        << 3 << flip(88 + 32 + 10) << 3 << false
        << RefusalFindings{Finding::placed(Kind::DamagedPart, 0, 88)} << 0;
    QTest::newRow("MD5 enhanced, the second frame's header damaged")
        << 4 << flip(kSecondFrame) << 4 << false
        << RefusalFindings{Finding::placed(Kind::DamagedPart, 1, kSecondFrame)} << 0;
    QTest::newRow("verifying: MD5 enhanced, the second frame's header damaged")
        << 4 << flip(kSecondFrame) << 4 << true
        << RefusalFindings{Finding::placed(Kind::DamagedPart, 1, kSecondFrame)} << 0;
}

// Each refused file says what the run could tell of it, at no more key derivations than said,
// and stays as it was.
void TestRefusalDiagnosis::findings()
{
    QFETCH(int, madeBy);
    QFETCH(Change, change);
    QFETCH(int, openedWith);
    QFETCH(bool, checkOnly);
    QFETCH(RefusalFindings, expected);
    QFETCH(int, derivations);
    const QString file = m_dir.filePath(QStringLiteral("refused"));
    const QByteArray before = change(m_encrypted[madeBy]);
    QVERIFY(writeFile(file, before));

    const JobResult result = decryptOne(file, Method(openedWith), checkOnly);
    QCOMPARE(result.outcome, JobOutcome::BadInput);
    QCOMPARE(result.findings, expected);
    QVERIFY(readFile(file) == before);

    // The diagnosis alone, after the job with the same keys, as the run calls it.
    crypto::MasterKeys keys(kPassword);
    const JobResult refusal = jobAlone(file, Method(openedWith), keys, checkOnly);
    QVERIFY(refusal.findings.isEmpty());
    const quint64 derived = crypto::scryptCallCount();
    QCOMPARE(diagnoseRefusal(file, nullptr, Method(openedWith), &keys, refusal), expected);
    QCOMPARE(crypto::scryptCallCount() - derived, quint64(derivations));
    QVERIFY(readFile(file) == before);
}

QTEST_GUILESS_MAIN(TestRefusalDiagnosis)
#include "tst_refusal_diagnosis.moc"
