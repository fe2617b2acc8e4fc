#include "crypto/key_derivation.h"
#include "crypto/large_allocations.h"

#include <QTest>

#include <openssl/crypto.h>

#include <cstring>

using namespace virellock;

namespace {

bool installed = false;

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

int main(int argc, char* argv[])
{
    installed = crypto::useHugePagesForLargeAllocations();
    QCoreApplication application(argc, argv);
    TestLargeAllocations test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_large_allocations.moc"
