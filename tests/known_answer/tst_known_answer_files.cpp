#include "crypto/password_check.h"
#include "engine/decrypted_file.h"
#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <utility>

using namespace virellock;
using namespace virellock::test;

namespace {

// Where a changed file must be turned away: reading the record, checking the password, or
// restoring the payload (or, for a standard method, the whole file).
enum class RefusedBy
{
    Record,
    PasswordCheck,
    Restore,
};

constexpr qsizetype kSaltSize = 16;
constexpr qsizetype kNonceSize = 16;
// scrypt salt and nonce, then one full sealed chunk
constexpr qint64 kChunkEnd = kSaltSize + kNonceSize + (1 << 20) + 32;

} // namespace

Q_DECLARE_METATYPE(RefusedBy)

// Files written by make_known_answer_files from docs/FORMAT.md with OpenSSL and zstd alone,
// restored here by the program's own code: what the program reads is what FORMAT.md says.
class TestKnownAnswerFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void restores_data();
    void restores();
    void refusesChanges_data();
    void refusesChanges();
    void batchSharesItsScryptSalt_data();
    void batchSharesItsScryptSalt();

private:
    std::optional<QJsonObject> entryFor(const QString& file) const;
    QString copyToTemporaryFolder(const QString& name, const QByteArray& bytes);
    void restoresAlone(const QJsonObject& entry);

    const QDir m_dir{QStringLiteral(VIRELLOCK_TEST_DATA_DIR "/known_answer")};
    QList<QJsonObject> m_entries; // in the manifest's order
    QTemporaryDir m_temporary;
};

void TestKnownAnswerFiles::initTestCase()
{
    QVERIFY(m_temporary.isValid());
    QFile manifest(m_dir.filePath(QStringLiteral("manifest.json")));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(manifest.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    for (const QJsonValue& value : document.array())
        m_entries.append(value.toObject());
    QVERIFY(!m_entries.isEmpty());
}

std::optional<QJsonObject> TestKnownAnswerFiles::entryFor(const QString& file) const
{
    for (const QJsonObject& entry : m_entries) {
        if (entry[QLatin1String("file")].toString() == file)
            return entry;
    }
    return std::nullopt;
}

// A fresh folder per row and file, holding only the copy: anything left beside it shows.
QString TestKnownAnswerFiles::copyToTemporaryFolder(const QString& name, const QByteArray& bytes)
{
    const QString folder =
        m_temporary.filePath(QString::fromUtf8(QTest::currentTestFunction()) + u'/' +
                             QString::fromUtf8(QTest::currentDataTag()) + u'/' + name);
    if (!QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(name);
    return writeFile(path, bytes) ? path : QString();
}

void TestKnownAnswerFiles::restores_data()
{
    QTest::addColumn<QJsonObject>("entry");
    for (const QJsonObject& entry : std::as_const(m_entries))
        QTest::newRow(qPrintable(entry[QLatin1String("file")].toString())) << entry;
}

void TestKnownAnswerFiles::restores()
{
    QFETCH(QJsonObject, entry);
    restoresAlone(entry);
}

// Restores a copy of the entry's file, alone in its folder, with the program's own code.
void TestKnownAnswerFiles::restoresAlone(const QJsonObject& entry)
{
    const QString name = entry[QLatin1String("file")].toString();
    const QString password = entry[QLatin1String("password")].toString();
    const std::optional<engine::Method> method =
        engine::methodFromIndex(entry[QLatin1String("method")].toInt(-1));
    QVERIFY(method);
    const QByteArray plain = readFile(m_dir.filePath(entry[QLatin1String("plain")].toString()));
    const QString path = copyToTemporaryFolder(name, readFile(m_dir.filePath(name)));
    QVERIFY(!path.isEmpty());

    if (engine::isEnhanced(*method)) {
        const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(path);
        QVERIFY(record);
        QCOMPARE(record->hint, entry[QLatin1String("hint")].toString());
        QVERIFY(crypto::verifyPasswordCheck(record->password_check, password));
        // Nothing is trimmed: a trailing blank makes another password.
        QVERIFY(!crypto::verifyPasswordCheck(record->password_check, password + u' '));
        QCOMPARE(engine::restoreEnhancedFile(path, *method, *record, password),
                 engine::JobOutcome::Done);
    } else {
        QCOMPARE(engine::decryptStandardFile(path, *engine::cipherOf(*method), password),
                 engine::JobOutcome::Done);
    }
    QCOMPARE(readFile(path), plain);
    QCOMPARE(folderEntries(QFileInfo(path).path()), QStringList{name});
}

// Offsets in the files used here (see docs/FORMAT.md for the layouts):
//   rc4-standard-small.bin (96 bytes): scrypt salt 0-15, nonce 16-31, ciphertext 32-63,
//     tag 64-95
//   des-standard-small.bin (104 bytes): scrypt salt 0-15, nonce 16-31, ciphertext 32-71,
//     tag 72-103
//   *-standard-1mib-and-5.bin: chunk 0 ends at kChunkEnd, chunk 1 starts there
//   *-standard-1mib.bin: chunk 0 (full), then the last chunk, whose plain text is empty
//   des-enhanced-small.bin (204 bytes): password_check length 0-7, scrypt salt 8-23, nonce
//     24-39, value 40-71; hint length 72-79, hint 80-91 ("阿里巴巴"); payload length 92-99;
//     payload 100-203 (scrypt salt 100-115, nonce 116-131, ciphertext 132-171, tag 172-203)
//   rc4-enhanced-small.bin (184 bytes): password_check 0-71 as above, empty hint (length
//     72-79); payload length 80-87; payload 88-183 (scrypt salt 88-103, nonce 104-119, ...)
//   md5-enhanced-small.bin (140 bytes): password_check 0-71 as above, hint length 72-79,
//     hint 80-86; payload length 87-94; zstd frame 95-139: magic 95-98, frame header
//     descriptor 99, content size 100, block header 101-103, raw block 104-135, checksum 136-139
void TestKnownAnswerFiles::refusesChanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<qint64>("at");  // byte to flip; negative counts from the end
    QTest::addColumn<int>("mask");   // what to flip there; 0 flips nothing
    QTest::addColumn<int>("resize"); // bytes appended (positive) or cut from the end
    QTest::addColumn<RefusedBy>("refusedBy");

    const auto row = [](const QByteArray& tag, const char* file, qint64 at, int mask, int resize,
                        RefusedBy refusedBy) {
        QTest::newRow(tag.constData())
            << QString::fromLatin1(file) << at << mask << resize << refusedBy;
    };
    constexpr auto restore = RefusedBy::Restore;
    constexpr auto check = RefusedBy::PasswordCheck;
    constexpr auto record = RefusedBy::Record;
    // Another scrypt salt or nonce gives other keys, under which no tag matches.
    for (const char* file : {"des-standard-small.bin", "rc4-standard-small.bin"}) {
        const QByteArray prefix = QByteArray(file).first(3);
        row(prefix + " scrypt salt", file, 0, 0x10, 0, restore);
        row(prefix + " last scrypt salt byte", file, 15, 0x01, 0, restore);
        row(prefix + " nonce", file, 16, 0x01, 0, restore);
        row(prefix + " last nonce byte", file, 31, 0x80, 0, restore);
        row(prefix + " first ciphertext byte", file, 32, 0x01, 0, restore);
        row(prefix + " first tag byte", file, prefix == "des" ? 72 : 64, 0x80, 0, restore);
        row(prefix + " last byte", file, -1, 0x01, 0, restore);
        row(prefix + " byte appended", file, 0, 0, 1, restore);
        row(prefix + " last byte removed", file, 0, 0, -1, restore);
    }
    for (const char* file : {"des-standard-1mib-and-5.bin", "rc4-standard-1mib-and-5.bin"}) {
        const QByteArray prefix = QByteArray(file).first(3);
        row(prefix + " last tag byte of chunk 0", file, kChunkEnd - 1, 0x01, 0, restore);
        row(prefix + " first byte of chunk 1", file, kChunkEnd, 0x01, 0, restore);
    }
    // Without its empty last chunk, the full chunk 0 would have to pass as the last one: its
    // tag says it is not (and RC4's last chunk is shorter than a full one by definition).
    row("des 1 MiB without its empty last chunk", "des-standard-1mib.bin", 0, 0, -40, restore);
    row("rc4 1 MiB without its empty last chunk", "rc4-standard-1mib.bin", 0, 0, -32, restore);

    // The check and the payload share the scrypt salt; a reader that took the check's master
    // key for the payload without reading the payload's own salt would let a changed one pass.
    const char* des = "des-enhanced-small.bin";
    row("des record password_check length past the end", des, 7, 0x10, 0, record);
    row("des record password_check scrypt salt", des, 8, 0x01, 0, check);
    row("des record password_check nonce", des, 24, 0x01, 0, check);
    row("des record password_check first value byte", des, 40, 0x01, 0, check);
    row("des record password_check last value byte", des, 71, 0x80, 0, check);
    row("des record hint length", des, 72, 0x10, 0, record);
    // The hint is not authenticated: only a change that leaves no valid UTF-8 is refused.
    // 0xE9 starts "阿"; 0xF9 starts no UTF-8 sequence at all.
    row("des record hint not UTF-8", des, 80, 0x10, 0, record);
    row("des record payload length", des, 92, 0x01, 0, record);
    row("des record payload scrypt salt", des, 100, 0x01, 0, restore);
    row("des record payload last scrypt salt byte", des, 115, 0x01, 0, restore);
    row("des record payload nonce", des, 116, 0x01, 0, restore);
    row("des record payload ciphertext", des, 132, 0x01, 0, restore);
    row("des record payload tag", des, 172, 0x01, 0, restore);
    row("des record byte appended", des, 0, 0, 1, record);
    row("des record last byte removed", des, 0, 0, -1, record);

    const char* rc4 = "rc4-enhanced-small.bin";
    row("rc4 record password_check scrypt salt", rc4, 23, 0x01, 0, check);
    row("rc4 record password_check nonce", rc4, 39, 0x01, 0, check);
    row("rc4 record payload scrypt salt", rc4, 88, 0x01, 0, restore);
    row("rc4 record payload nonce", rc4, 104, 0x01, 0, restore);
    row("rc4 record payload last nonce byte", rc4, 119, 0x01, 0, restore);

    // A zstd frame header has bits a decoder ignores (the descriptor's unused bit 0x10), whose
    // flip would still restore the same content. These changes must not: the magic number,
    // the checksum flag (the program reads only frames with a checksum), the declared content
    // size, the block's stored bytes (the checksum no longer matches) and the checksum itself.
    const char* md5 = "md5-enhanced-small.bin";
    row("md5 password_check scrypt salt", md5, 8, 0x01, 0, check);
    row("md5 password_check nonce", md5, 24, 0x01, 0, check);
    row("md5 password_check value", md5, 40, 0x01, 0, check);
    row("md5 zstd magic", md5, 95, 0x01, 0, restore);
    row("md5 zstd checksum flag", md5, 99, 0x04, 0, restore);
    row("md5 zstd content size", md5, 100, 0x01, 0, restore);
    row("md5 zstd block data", md5, 104, 0x01, 0, restore);
    row("md5 zstd checksum", md5, -1, 0x01, 0, restore);
    row("md5 byte appended", md5, 0, 0, 1, record);
    row("md5 last byte removed", md5, 0, 0, -1, record);

    // Two frames: a full one of 4 MiB (its content size in 4 bytes from offset 99) and the
    // empty last one (its content size at 13 bytes from the end). A frame that declares more
    // than 4 MiB, less than it holds, or content where there is none is refused, and so is a
    // damaged checksum of either frame.
    const char* twoFrames = "md5-enhanced-4mib.bin";
    row("md5 two frames first declares more than 4 MiB", twoFrames, 99, 0x01, 0, restore);
    row("md5 two frames first declares less", twoFrames, 101, 0x40, 0, restore);
    row("md5 two frames first raw block", twoFrames, 116, 0x01, 0, restore);
    row("md5 two frames first checksum", twoFrames, -14, 0x01, 0, restore);
    row("md5 two frames last declares content", twoFrames, -8, 0x01, 0, restore);
    row("md5 two frames last checksum", twoFrames, -1, 0x01, 0, restore);
}

void TestKnownAnswerFiles::refusesChanges()
{
    QFETCH(QString, file);
    QFETCH(qint64, at);
    QFETCH(int, mask);
    QFETCH(int, resize);
    QFETCH(RefusedBy, refusedBy);
    const std::optional<QJsonObject> found = entryFor(file);
    QVERIFY(found);
    const QJsonObject entry = *found;
    const QString password = entry[QLatin1String("password")].toString();
    const std::optional<engine::Method> method =
        engine::methodFromIndex(entry[QLatin1String("method")].toInt(-1));
    QVERIFY(method);

    QByteArray changed = readFile(m_dir.filePath(file));
    const qint64 index = at < 0 ? changed.size() + at : at;
    QVERIFY(index >= 0 && index < changed.size());
    changed[index] = char(changed.at(index) ^ mask);
    if (resize >= 0)
        changed.append(resize, '\0');
    else
        changed.chop(-resize);
    QVERIFY(changed != readFile(m_dir.filePath(file)));
    const QString path = copyToTemporaryFolder(file, changed);
    QVERIFY(!path.isEmpty());

    if (engine::isEnhanced(*method)) {
        const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(path);
        QCOMPARE(bool(record), refusedBy != RefusedBy::Record);
        if (record) {
            const bool accepted = crypto::verifyPasswordCheck(record->password_check, password);
            QCOMPARE(accepted, refusedBy != RefusedBy::PasswordCheck);
            // The restore checks the password itself: a changed check is a wrong password
            // there too, and any other change is caught after it.
            const engine::JobResult result =
                engine::restoreEnhancedFile(path, *method, *record, password);
            QCOMPARE(result.outcome, engine::JobOutcome::BadInput);
            QCOMPARE(result.step == engine::JobStep::PasswordCheck,
                     refusedBy == RefusedBy::PasswordCheck);
        }
    } else {
        QCOMPARE(engine::decryptStandardFile(path, *engine::cipherOf(*method), password),
                 engine::JobOutcome::BadInput);
    }
    QCOMPARE(readFile(path), changed);
    QCOMPARE(folderEntries(QFileInfo(path).path()), QStringList{file});
}

void TestKnownAnswerFiles::batchSharesItsScryptSalt_data()
{
    QTest::addColumn<QList<QJsonObject>>("files");
    QMap<QString, QList<QJsonObject>> batches;
    for (const QJsonObject& entry : std::as_const(m_entries)) {
        const QString batch = entry[QLatin1String("batch")].toString();
        if (!batch.isEmpty())
            batches[batch].append(entry);
    }
    QVERIFY(!batches.isEmpty());
    for (auto batch = batches.cbegin(); batch != batches.cend(); ++batch)
        QTest::newRow(qPrintable(batch.key())) << batch.value();
}

// Files encrypted in one run: every cipher output and password check among them starts with
// the same scrypt salt, each follows it with a nonce of its own, and each file restores without
// the others.
void TestKnownAnswerFiles::batchSharesItsScryptSalt()
{
    QFETCH(QList<QJsonObject>, files);
    QVERIFY(files.size() >= 2);

    QList<QByteArray> salted; // the cipher outputs and password checks of the batch
    for (const QJsonObject& entry : std::as_const(files)) {
        const QString path = m_dir.filePath(entry[QLatin1String("file")].toString());
        const std::optional<engine::Method> method =
            engine::methodFromIndex(entry[QLatin1String("method")].toInt(-1));
        QVERIFY(method);
        if (!engine::isEnhanced(*method)) {
            salted.append(readFile(path));
            continue;
        }
        const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(path);
        QVERIFY(record);
        salted.append(record->password_check);
        if (engine::cipherOf(*method))
            salted.append(readFile(path).mid(record->payload.offset, record->payload.size));
    }
    QSet<QByteArray> nonces;
    for (const QByteArray& value : std::as_const(salted)) {
        QVERIFY(value.size() >= kSaltSize + kNonceSize);
        QCOMPARE(value.first(kSaltSize).toHex(), salted.first().first(kSaltSize).toHex());
        nonces.insert(value.sliced(kSaltSize, kNonceSize));
    }
    QCOMPARE(nonces.size(), salted.size());

    // Each file on its own, in a folder of its own: a reader needs no other file of its batch.
    for (const QJsonObject& entry : std::as_const(files)) {
        restoresAlone(entry);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_GUILESS_MAIN(TestKnownAnswerFiles)
#include "tst_known_answer_files.moc"
