// Encrypts and decrypts one file in place with each method, as the commands do, and reports
// the time a person waits, MiB/s and the process's peak memory. Run one method per process to
// read its own peak (bench/compare_peers.sh does that).
//
// Encrypting is timed from the moment the file is confirmed in the open-file dialog: the keys
// are derived while the dialog is shown (KeyPreparation), which a person keeps open longer than
// the derivation takes, so the benchmark waits for them first and reports that time apart
// (keys_s; add it for files that come without a dialog, dropped or named on the command line).
// Decrypting is timed from the moment the password is confirmed: reading the record, checking
// the password and deriving the keys are all in it.
//
//   bench_files FILE [--method N] [--no-verify]

#include "crypto/large_allocations.h"
#include "engine/decrypted_file.h"
#include "engine/encrypted_file.h"
#include "engine/prepared_keys.h"
#include "process_figures.h"
#include "support/sha256.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>

using namespace virellock;

namespace {

const QString kPassword = QStringLiteral("benchmark password");

QByteArray digestOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    test::Sha256 digest;
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (qint64 read; (read = file.read(buffer.data(), buffer.size())) > 0;)
        digest.update(QByteArrayView(buffer).first(qsizetype(read)));
    return digest.result();
}

engine::JobResult decrypt(const QString& path, int method, const engine::JobOptions& options)
{
    const engine::Method m = *engine::methodFromIndex(method);
    if (!engine::isEnhanced(m))
        return decryptStandardFile(path, *engine::cipherOf(m), kPassword, options);
    // The password is checked inside, as the decrypt command has it.
    const auto record = engine::readEnhancedRecordFile(path);
    if (!record)
        return {engine::JobOutcome::BadInput, engine::JobStep::Record, QStringLiteral("no record")};
    return restoreEnhancedFile(path, m, *record, kPassword, options);
}

} // namespace

int main(int argc, char* argv[])
{
    // As the programs do.
    crypto::useHugePagesForLargeAllocations();
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    if (arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_files FILE [--method N] [--no-verify]\n");
        return 2;
    }
    const QString original = arguments.takeFirst();
    QList<int> methods = {0, 1, 2, 3, 4};
    engine::JobOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--method") && i + 1 < arguments.size())
            methods = {arguments[++i].toInt()};
        else if (arguments[i] == QLatin1String("--no-verify"))
            options.verifyBeforeReplacing = false;
    }
    const QString work = original + QStringLiteral(".bench");
    const double mib = double(QFileInfo(original).size()) / (1 << 20);
    const QByteArray expected = digestOf(original);

    std::printf("method  encrypt_s  encrypt_MiB/s  keys_s  decrypt_s  decrypt_MiB/s  peak_MiB  "
                "verify\n");
    for (int method : methods) {
        QFile::remove(work);
        if (!QFile::copy(original, work)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(original));
            return 1;
        }
        bench::settleDisk();
        QElapsedTimer timer;
        timer.start();
        // The open-file dialog: the run's master is derived meanwhile.
        crypto::MasterKeys keys(kPassword);
        const std::optional<crypto::MasterKey> master = keys.forEncrypting();
        std::optional<engine::EncryptionKeys> fileKeys =
            master ? engine::makeEncryptionKeys(*engine::methodFromIndex(method), *master)
                   : std::nullopt;
        const double keySeconds = double(timer.nsecsElapsed()) / 1e9;
        if (!fileKeys) {
            std::fprintf(stderr, "the keys could not be derived\n");
            return 1;
        }
        timer.restart();
        const engine::JobResult encrypted =
            engine::encryptFile(work, std::move(*fileKeys), QStringLiteral("hint"), options);
        const double encryptSeconds = double(timer.nsecsElapsed()) / 1e9;
        bench::settleDisk();
        timer.restart();
        const engine::JobResult decrypted = decrypt(work, method, options);
        const double decryptSeconds = double(timer.nsecsElapsed()) / 1e9;
        if (!encrypted.done() || !decrypted.done() || digestOf(work) != expected) {
            const engine::JobResult& failed = encrypted.done() ? decrypted : encrypted;
            std::fprintf(stderr, "method %d did not round-trip: %s (%s)\n", method,
                         qPrintable(engine::describe(failed.step)), qPrintable(failed.detail));
            QFile::remove(work);
            return 1;
        }
        std::printf("%6d  %9.3f  %13.1f  %6.3f  %9.3f  %13.1f  %8.1f  %s\n", method, encryptSeconds,
                    mib / encryptSeconds, keySeconds, decryptSeconds, mib / decryptSeconds,
                    bench::peakMemoryMiB(), options.verifyBeforeReplacing ? "on" : "off");
        std::fflush(stdout);
    }
    QFile::remove(work);
    return 0;
}
