// Throughput of the four data operations on 64 MiB held in memory, and the cost of the key
// derivation alone (which every encryption and decryption pays once).

#include "crypto/key_derivation.h"
#include "format/data_ops.h"

#include <QRandomGenerator>
#include <QString>

#include <benchmark/benchmark.h>

using namespace virellock;

namespace {

constexpr qsizetype kDataSize = qsizetype(64) << 20;
const QString kPassword = QStringLiteral("benchmark password");

// Half text-like (compressible), half random: closer to a real mix of files than either.
const QByteArray& mixedData()
{
    // Built on the first call and kept for the rest of the process, so every benchmark works on
    // the same bytes.
    static const QByteArray data = [] {
        QByteArray bytes;
        bytes.reserve(kDataSize);
        // Whole lines are appended until half the size is reached, then the overshoot is cut off,
        // leaving exactly 32 MiB of text.
        for (int line = 0; bytes.size() < kDataSize / 2; ++line)
            bytes += "line " + QByteArray::number(line) + ": 文件加密工具 the quick brown fox\n";
        bytes.truncate(kDataSize / 2);
        // The random half is the remaining 32 MiB; being a multiple of 4, size / 4 words fill it
        // completely, and the fixed seed gives the same bytes on each run.
        QByteArray random(kDataSize - bytes.size(), Qt::Uninitialized);
        QRandomGenerator generator(42);
        generator.fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
        return bytes + random;
    }();
    return data;
}

void reportBytes(benchmark::State& state)
{
    // Throughput is iterations times 64 MiB: for example, 10 iterations report 640 MiB processed.
    state.SetBytesProcessed(int64_t(state.iterations()) * kDataSize);
}

void encrypt(benchmark::State& state)
{
    // The selector comes from the registration's Arg: 1 for the run named DES and 2 for RC4.
    const int selector = int(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(format::EncryptData(mixedData(), kPassword, selector));
    reportBytes(state);
}

void decrypt(benchmark::State& state)
{
    const int selector = int(state.range(0));
    // Encrypted once before the loop, so only decryption is timed.
    const QByteArray sealed = *format::EncryptData(mixedData(), kPassword, selector);
    for (auto _ : state) {
        const auto plain = format::DecryptData(sealed, kPassword, selector);
        // A failed decryption marks the run as an error rather than timing a failure path.
        if (!plain)
            state.SkipWithError("decryption failed");
        benchmark::DoNotOptimize(plain);
    }
    reportBytes(state);
}

void compress(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(format::CompressData(mixedData()));
    reportBytes(state);
}

void decompress(benchmark::State& state)
{
    // Compressed once up front, so the loop times only decompression.
    const QByteArray compressed = *format::CompressData(mixedData());
    for (auto _ : state) {
        const auto plain = format::DecompressData(compressed);
        if (!plain)
            state.SkipWithError("decompression failed");
        benchmark::DoNotOptimize(plain);
    }
    reportBytes(state);
}

void keyDerivation(benchmark::State& state)
{
    // A fixed salt and a 64-byte output keep every iteration's derivation identical.
    const QByteArray salt(crypto::kSaltSize, 's');
    const QByteArray password = crypto::passwordToBytes(kPassword);
    unsigned char key[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto::deriveScrypt(password, salt, key, sizeof key));
}

} // namespace

// Unit makes the times report in milliseconds.
BENCHMARK(encrypt)->Name("EncryptData/DES")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(encrypt)->Name("EncryptData/RC4")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(decrypt)->Name("DecryptData/DES")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(decrypt)->Name("DecryptData/RC4")->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(compress)->Name("CompressData")->Unit(benchmark::kMillisecond);
BENCHMARK(decompress)->Name("DecompressData")->Unit(benchmark::kMillisecond);
BENCHMARK(keyDerivation)->Name("KeyDerivation/scrypt")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
