/*
 * Tests that cancelling an encrypt or decrypt command leaves the file and its folder as they were,
 * and that the multithreaded cipher and frame jobs write the same bytes as the one-pass format
 * functions. The commands run against ScriptedHostServices, which supplies the chosen files,
 * answers and password and records messages, progress titles and whether a cancel happened. A
 * cancel comes from host.cancelAt or from a JobOptions progress callback. The thread tests feed a
 * CipherJob or FrameJob from a QFile into an AtomicFileWriter and commit only after Done.
 * rewriteWithThreads runs the engine's in-place file functions with threads in one direction and
 * default options in the other.
 */
#include "app/decrypt_command.h"
#include "app/encrypt_command.h"
#include "crypto/key_derivation.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "engine/parallel_cipher_job.h"
#include "engine/parallel_frame_job.h"
#include "format/data_ops.h"
#include "support/command_inputs.h"
#include "support/file_helpers.h"
#include "support/scripted_host_services.h"
#include "support/test_bytes.h"

#include <QTemporaryDir>
#include <QTest>

using namespace virellock;
using namespace virellock::test;

namespace {

// Sizes such as 6 * MiB + 123 give files of several chunks.
constexpr qsizetype MiB = 1 << 20;
const QString kPassword = QStringLiteral("cancel me");

} // namespace

class TestCancelAndThreads : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cancelLeavesTheFile_data();
    void cancelLeavesTheFile();
    void cancelAtTheEnd_data();
    void cancelAtTheEnd();
    void threadsDoNotChangeTheOutput_data();
    void threadsDoNotChangeTheOutput();
    void threadsDoNotChangeTheFrames_data();
    void threadsDoNotChangeTheFrames();
    void rewriteWithThreads_data();
    void rewriteWithThreads();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCancelAndThreads::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestCancelAndThreads::cancelLeavesTheFile_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("decrypting");
    // Every method is run in both directions, so each row cancels a different kind of rewrite.
    for (int method = 0; method < engine::kMethodCount; ++method) {
        QTest::addRow("encrypt, method %d", method) << method << false;
        QTest::addRow("decrypt, method %d", method) << method << true;
    }
}

// Cancelled halfway through a file of several chunks: silence, the file as it was, nothing
// left beside it.
void TestCancelAndThreads::cancelLeavesTheFile()
{
    QFETCH(int, method);
    QFETCH(bool, decrypting);
    const QString file = m_dir->filePath(QStringLiteral("large.bin"));
    QVERIFY(writeFile(file, patternBytes(6 * MiB + 123, 5)));
    const app::EncryptInputs encryptAs = encryptInputs(method, kPassword);

    // A decrypt row first needs an encrypted file. A successful encryption reports one Information
    // message, which is checked.
    if (decrypting) {
        ScriptedHostServices encryptHost;
        encryptHost.chosenFiles = {file};
        app::runEncryptCommand(encryptAs, encryptHost);
        QCOMPARE(encryptHost.messages.size(), 1);
        QCOMPARE(encryptHost.messages.first().style, app::MessageStyle::Information);
    }
    const QByteArray before = readFile(file);

    ScriptedHostServices host;
    host.chosenFiles = {file};
    // Yes answers the decrypt command's question, and the typed text is the password.
    host.answers = {app::Answer::Yes};
    host.typedTexts = {kPassword};
    // Cancels once half of the progress has been reported.
    host.cancelAt = 0.5;
    if (decrypting)
        app::runDecryptCommand(decryptInputs(method), host);
    else
        app::runEncryptCommand(encryptAs, host);

    QVERIFY(host.cancelled);
    // Exactly one progress run started, under the title of the command that ran.
    QCOMPARE(host.progressTitles,
             QStringList{decrypting ? QStringLiteral("解密文件") : QStringLiteral("加密文件")});
    // Only the decrypt command's question; no outcome is reported.
    QCOMPARE(host.messages.size(), decrypting ? 1 : 0);
    QCOMPARE(readFile(file), before);
    // No temporary or partial file is left beside the original.
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("large.bin")});
}

void TestCancelAndThreads::cancelAtTheEnd_data()
{
    cancelLeavesTheFile_data();
}

// Cancelled at the last moment, once every piece has been written and read back and before the
// file is replaced: silence, and the file as it was.
void TestCancelAndThreads::cancelAtTheEnd()
{
    QFETCH(int, method);
    QFETCH(bool, decrypting);
    const QString file = m_dir->filePath(QStringLiteral("large.bin"));
    const QByteArray plain = patternBytes(6 * MiB, 8);
    QVERIFY(writeFile(file, plain));
    if (decrypting) {
        ScriptedHostServices encryptHost;
        encryptHost.chosenFiles = {file};
        app::runEncryptCommand(encryptInputs(method, kPassword), encryptHost);
        QCOMPARE(encryptHost.messages.first().style, app::MessageStyle::Information);
    }
    const QByteArray before = readFile(file);

    ScriptedHostServices host;
    host.chosenFiles = {file};
    host.answers = {app::Answer::Yes};
    host.typedTexts = {kPassword};
    bool cancelledAtTheEnd = false;
    engine::JobOptions options;
    // Returns false only on the report where done equals total, so every earlier report lets the
    // work go on and the cancel lands after all pieces are done.
    options.progress = [&cancelledAtTheEnd](qint64 done, qint64 total) {
        cancelledAtTheEnd = done == total;
        return !cancelledAtTheEnd;
    };
    if (decrypting)
        app::runDecryptCommand(decryptInputs(method), host, options);
    else
        app::runEncryptCommand(encryptInputs(method, kPassword), host, options);
    // Proves that a final report with done equal to total arrived and was refused.
    QVERIFY(cancelledAtTheEnd);
    // Only the decrypt command's question; no outcome is reported.
    QCOMPARE(host.messages.size(), decrypting ? 1 : 0);
    QVERIFY(readFile(file) == before);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("large.bin")});
}

void TestCancelAndThreads::threadsDoNotChangeTheOutput_data()
{
    QTest::addColumn<int>("selector");
    QTest::addColumn<qsizetype>("size");
    for (int selector : {1, 2}) {
        // Sizes of zero, a non-round number of bytes and a whole number of MiB, for each of the
        // two selectors.
        for (qsizetype size : {qsizetype(0), 5 * MiB + 77, 4 * MiB}) {
            QTest::addRow("%s, %lld bytes", selector == 1 ? "DES" : "RC4",
                          static_cast<long long>(size))
                << selector << size;
        }
    }
}

// The parallel file path and the one-chunk-at-a-time path of EncryptData give the same bytes
// for the same header, whatever the number of threads, and the parallel path opens them again.
void TestCancelAndThreads::threadsDoNotChangeTheOutput()
{
    QFETCH(int, selector);
    QFETCH(qsizetype, size);
    const auto algorithm = *format::cipherAlgorithmFromSelector(selector);
    const QByteArray plain = patternBytes(size, 6);
    const QByteArray header = patternBytes(format::kCipherHeaderSize, 7);

    // Keys come from the password bytes and a fixed pattern header, so the reference and every job
    // run use the same keys.
    const auto cipher =
        format::ChunkCipher::derive(algorithm, crypto::passwordToBytes(kPassword), header);
    QVERIFY(cipher);
    QByteArray expected;
    // sealAll in one call is the reference ciphertext for every thread count.
    QVERIFY(cipher->sealAll(plain, expected));
    const QString plainFile = m_dir->filePath(QStringLiteral("plain"));
    QVERIFY(writeFile(plainFile, plain));
    for (int threads : {1, 2, 5}) {
        for (bool encrypt : {true, false}) {
            // For decryption the source is a file holding the reference ciphertext, written fresh
            // on each pass.
            const QString source = encrypt ? plainFile : m_dir->filePath(QStringLiteral("sealed"));
            const QString target = m_dir->filePath(QStringLiteral("out"));
            if (!encrypt)
                QVERIFY(writeFile(source, expected));
            QFile input(source);
            QVERIFY(input.open(QIODevice::ReadOnly));
            fs::AtomicFileWriter writer(target);
            // The larger of the sealed and plain sizes serves both directions.
            QVERIFY(writer.open(std::max(expected.size(), plain.size())));
            engine::CipherJob job;
            // The job points at the cipher, the input and the writer, so all three must outlive
            // runCipherJob.
            job.cipher = &*cipher;
            job.encrypt = encrypt;
            job.source = &input;
            job.length = input.size();
            job.writer = &writer;
            engine::JobOptions options;
            options.threads = threads;
            QCOMPARE(engine::runCipherJob(job, options), engine::JobOutcome::Done);
            // The output is read only after commit, which publishes the target file.
            QVERIFY(writer.commit());
            QCOMPARE(readFile(target), encrypt ? expected : plain);
        }
    }
}

void TestCancelAndThreads::threadsDoNotChangeTheFrames_data()
{
    QTest::addColumn<QByteArray>("plain");
    // Rows are built around F: no data, exactly one frame's worth, and two frames plus 77 bytes.
    const qsizetype F = format::kFrameContentSize;
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one frame exactly, then an empty one") << textThenRandom(F, 12);
    QTest::newRow("two frames and a part") << textThenRandom(2 * F + 77, 12);
}

// The file job compresses its frames on any number of threads into the same bytes as
// CompressData, one frame after another, and decompresses them back.
void TestCancelAndThreads::threadsDoNotChangeTheFrames()
{
    QFETCH(QByteArray, plain);
    // CompressData of the whole input is the reference for every thread count.
    const std::optional<QByteArray> expected = format::CompressData(plain);
    QVERIFY(expected);
    const QString plainFile = m_dir->filePath(QStringLiteral("plain"));
    const QString compressedFile = m_dir->filePath(QStringLiteral("compressed"));
    QVERIFY(writeFile(plainFile, plain));
    QVERIFY(writeFile(compressedFile, *expected));
    for (int threads : {1, 2, 5}) {
        for (bool compress : {true, false}) {
            const QString target = m_dir->filePath(QStringLiteral("out"));
            QFile input(compress ? plainFile : compressedFile);
            QVERIFY(input.open(QIODevice::ReadOnly));
            fs::AtomicFileWriter writer(target);
            QVERIFY(writer.open(std::max(expected->size(), plain.size())));
            engine::FrameJob job;
            job.compress = compress;
            job.source = &input;
            job.length = input.size();
            job.writer = &writer;
            engine::JobOptions options;
            options.threads = threads;
            QCOMPARE(engine::runFrameJob(job, options), engine::JobOutcome::Done);
            QVERIFY(writer.commit());
            // Compressing must match the reference byte for byte, and decompressing it must give
            // the plain text back.
            QVERIFY(readFile(target) == (compress ? *expected : plain));
        }
    }
}

void TestCancelAndThreads::rewriteWithThreads_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<int>("threads");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray random = patternBytes(9 * MiB + 5, 9);
    // All zeros compresses very differently from the pattern bytes, so the frame sizes differ
    // widely between the two rows.
    const QByteArray zeros(9 * MiB, '\0');
    // Indexed by method number. Only 0, 1 and 4 are used, so the empty entries are never printed.
    const char* names[] = {"DES", "RC4", "", "", "MD5"};
    for (int method : {0, 1, 4}) {
        for (bool encrypt : {true, false}) {
            for (int threads : {1, 2, 8}) {
                const char* command = encrypt ? "encrypt" : "decrypt";
                QTest::addRow("%s %s, %d threads, random", names[method], command, threads)
                    << method << encrypt << threads << random;
                QTest::addRow("%s %s, %d threads, zeros", names[method], command, threads)
                    << method << encrypt << threads << zeros;
            }
        }
    }
}

// Files of several chunks or frames rewritten in place with pieces checked on other threads
// while the next ones are written: the result has exactly the size its format says, and
// round-trips.
void TestCancelAndThreads::rewriteWithThreads()
{
    QFETCH(int, method);
    QFETCH(bool, encrypt);
    QFETCH(int, threads);
    QFETCH(QByteArray, plain);
    const QString file = m_dir->filePath(QStringLiteral("file.bin"));
    QVERIFY(writeFile(file, plain));
    engine::JobOptions options;
    options.threads = threads;

    // Threads apply only to the direction under test, and the other direction uses default
    // options.
    QCOMPARE(engine::encryptFile(file, engine::Method(method), kPassword, QString(),
                                 encrypt ? options : engine::JobOptions()),
             engine::JobOutcome::Done);
    // Methods with a cipher algorithm are the standard ones, and their size can be computed from
    // the plain size. The rest go through the enhanced record.
    if (const std::optional<format::CipherAlgorithm> algorithm =
            engine::cipherOf(engine::Method(method))) {
        // The encrypted file is exactly as large as sealedSize says for this plain size.
        QCOMPARE(QFileInfo(file).size(), format::sealedSize(*algorithm, plain.size()));
        QCOMPARE(engine::decryptStandardFile(file, *algorithm, kPassword,
                                             encrypt ? engine::JobOptions() : options),
                 engine::JobOutcome::Done);
    } else {
        const std::optional<format::EnhancedRecord> record = engine::readEnhancedRecordFile(file);
        QVERIFY(record);
        // The payload is what CompressData makes of the plain text.
        QFile encrypted(file);
        // The payload starts at the offset the record gives and runs to the end of the file.
        QVERIFY(encrypted.open(QIODevice::ReadOnly) && encrypted.seek(record->payload.offset));
        QVERIFY(encrypted.readAll() == format::CompressData(plain));
        // Closed here, before restoreEnhancedFile rewrites the same path.
        encrypted.close();
        QCOMPARE(engine::restoreEnhancedFile(file, engine::Method(method), *record, kPassword,
                                             encrypt ? engine::JobOptions() : options),
                 engine::JobOutcome::Done);
    }
    // After the round trip the file has its original size and bytes, and only it remains in the
    // folder.
    QCOMPARE(QFileInfo(file).size(), plain.size());
    QVERIFY(readFile(file) == plain);
    QCOMPARE(folderEntries(m_dir->path()), QStringList{QStringLiteral("file.bin")});
}

QTEST_GUILESS_MAIN(TestCancelAndThreads)
#include "tst_cancel_and_threads.moc"
