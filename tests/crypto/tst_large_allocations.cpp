#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"

#include <QFile>
#include <QTest>

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

using namespace virellock;

namespace {

bool installed = false;

constexpr std::size_t kMiB = std::size_t(1) << 20;

#ifdef Q_OS_LINUX
// This process's resident memory, as the system counts it.
std::size_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return std::size_t(statm.readAll().split(' ').value(1).toULongLong()) * 4096;
}

// Whether every page of the block is in memory: true for a fresh block only when it was made
// ready before it was asked for.
bool allResident(const void* block, std::size_t size)
{
    const std::size_t page = 4096;
    const auto start = quintptr(block) / page * page;
    const std::size_t length = quintptr(block) + size - start;
    std::vector<unsigned char> pages((length + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(start), length, pages.data()) != 0)
        return false;
    return std::all_of(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; });
}

// Whether the page at address is still mapped.
bool mapped(const void* address)
{
    const auto page = reinterpret_cast<void*>(quintptr(address) / 4096 * 4096);
    return msync(page, 4096, MS_ASYNC) == 0;
}
#endif

} // namespace

// OpenSSL's blocks, large ones mapped apart, keep what they hold through every change of size,
// and scrypt still derives what the openssl command line derives.
class TestLargeAllocations : public QObject
{
    Q_OBJECT

private slots:
    void installedFirst();
    void blocksKeepTheirBytes_data();
    void blocksKeepTheirBytes();
    void scryptKnownAnswer();
    void reserveTakenByTheNextLargeBlock_data();
    void reserveTakenByTheNextLargeBlock();
    void reserveNotTakenGoes();
};

void TestLargeAllocations::installedFirst()
{
#ifdef Q_OS_LINUX
    QVERIFY(installed);
    // Once only.
    QVERIFY(!crypto::useHugePagesForLargeAllocations());
#else
    QVERIFY(!installed);
#endif
}

void TestLargeAllocations::blocksKeepTheirBytes_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    constexpr qsizetype MiB = 1 << 20;
    QTest::newRow("small, larger") << qsizetype(100) << qsizetype(5000);
    QTest::newRow("small to large") << qsizetype(100) << 9 * MiB;
    QTest::newRow("large to small") << 9 * MiB << qsizetype(100);
    QTest::newRow("large, larger") << 9 * MiB << 17 * MiB;
    QTest::newRow("large, smaller") << 17 * MiB << 9 * MiB;
}

void TestLargeAllocations::blocksKeepTheirBytes()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    auto* block = static_cast<unsigned char*>(OPENSSL_malloc(std::size_t(from)));
    QVERIFY(block);
    for (qsizetype i = 0; i < from; ++i)
        block[i] = static_cast<unsigned char>(i * 7 + 3);
    block = static_cast<unsigned char*>(OPENSSL_realloc(block, std::size_t(to)));
    QVERIFY(block);
    for (qsizetype i = 0; i < std::min(from, to); ++i) {
        if (block[i] != static_cast<unsigned char>(i * 7 + 3))
            QFAIL(qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }
    std::memset(block, 0x5a, std::size_t(to));
    OPENSSL_clear_free(block, std::size_t(to));
}

void TestLargeAllocations::scryptKnownAnswer()
{
    // openssl kdf -keylen 32 -kdfopt pass:pw -kdfopt salt:ssssssssssssssss -kdfopt n:65536
    //     -kdfopt r:8 -kdfopt p:1 -kdfopt maxmem_bytes:268435456 SCRYPT
    unsigned char out[32];
    QVERIFY(crypto::deriveScrypt("pw", QByteArray(16, 's'), out, sizeof out));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex(),
             QByteArray("e61fc88c65e8edd7109baf6083af77824e5f2cec374d764d9bee04c891d19232"));
}

void TestLargeAllocations::reserveTakenByTheNextLargeBlock_data()
{
    QTest::addColumn<std::size_t>("allocated");
    QTest::addColumn<bool>("taken");
    QTest::newRow("the reserved size") << 16 * kMiB << true;
    QTest::newRow("smaller, still large") << 9 * kMiB << true;
    QTest::newRow("larger than the reserve") << 17 * kMiB << false;
    QTest::newRow("a small block") << std::size_t(4096) << false;
}

// A reserve made ready while the program waits serves the next large block that fits, with
// its pages already there; others are made as ever, and the reserve still goes at its end.
void TestLargeAllocations::reserveTakenByTheNextLargeBlock()
{
#ifdef Q_OS_LINUX
    QFETCH(std::size_t, allocated);
    QFETCH(bool, taken);
    const std::size_t before = residentBytes();
    {
        const crypto::LargeAllocationReserve reserve(16 * kMiB);
        QTRY_VERIFY(residentBytes() >= before + 16 * kMiB);
        auto* block = static_cast<unsigned char*>(OPENSSL_malloc(allocated));
        QVERIFY(block);
        QCOMPARE(allResident(block, allocated), taken || allocated < kMiB);
        std::memset(block, 0x5a, allocated);
        OPENSSL_clear_free(block, allocated);
        if (allocated >= kMiB)
            QVERIFY(!mapped(block));
    }
    // What was not taken went with the reserve.
    QVERIFY(residentBytes() < before + 8 * kMiB);
#else
    QSKIP("Only Linux reserves a block");
#endif
}

void TestLargeAllocations::reserveNotTakenGoes()
{
#ifdef Q_OS_LINUX
    const std::size_t before = residentBytes();
    {
        // Gone with the reserve whether or not it was ready by then.
        const crypto::LargeAllocationReserve reserve(crypto::kScryptMemoryBytes);
    }
    QVERIFY(residentBytes() < before + 8 * kMiB);
    {
        // A derivation takes it, and what it derives is unchanged.
        const crypto::LargeAllocationReserve reserve(crypto::kScryptMemoryBytes);
        QTRY_VERIFY(residentBytes() >= before + 64 * kMiB);
        scryptKnownAnswer();
        QVERIFY(residentBytes() < before + 8 * kMiB);
    }
#else
    QSKIP("Only Linux reserves a block");
#endif
}

int main(int argc, char* argv[])
{
    installed = crypto::useHugePagesForLargeAllocations();
    QCoreApplication application(argc, argv);
    TestLargeAllocations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_large_allocations.moc"
