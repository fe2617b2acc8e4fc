#include "engine/parallel_frame_job.h"
#include "format/data_ops.h"
#include "format/zstd_frames.h"
#include "support/crafted_frames.h"
#include "support/test_bytes.h"

#include <QBuffer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <zstd.h>

#include <algorithm>
#include <limits>

using namespace virellock;
using namespace virellock::test;

namespace {

constexpr qsizetype MiB = 1 << 20;
constexpr qsizetype F = format::kFrameContentSize;

// Text-like data that compresses, unlike the random pattern.
QByteArray textBytes(qsizetype size)
{
    QByteArray text;
    text.reserve(size);
    for (int line = 0; text.size() < size; ++line)
        text += "第" + QByteArray::number(line) + "行: the quick brown fox 跳过 the lazy dog\n";
    text.truncate(size);
    return text;
}

// One frame made by zstd directly, whatever its size; with the checksum and the content size
// unless told otherwise, and zstd's own choice of window unless one is given.
QByteArray zstdFrame(const QByteArray& data, bool checksum, bool contentSize = true,
                     int windowLog = 0)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, contentSize ? 1 : 0);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    QByteArray frame(qsizetype(ZSTD_compressBound(std::size_t(data.size()))), '\0');
    const std::size_t size = ZSTD_compress2(context, frame.data(), std::size_t(frame.size()),
                                            data.constData(), std::size_t(data.size()));
    ZSTD_freeCCtx(context);
    frame.resize(ZSTD_isError(size) ? 0 : qsizetype(size));
    return frame;
}

// zstd's own frame of plain, its blocks replaced by the given ones, which must hold plain:
// the header and the checksum stay good, so that zstd itself decodes what the rules refuse.
QByteArray reblocked(const QByteArray& plain, const QByteArray& blocks)
{
    const QByteArray frame = zstdFrame(plain, true);
    const format::Result<format::FrameHeader> header = format::readFrameHeader(frame);
    Q_ASSERT(header);
    return frame.first(qsizetype(header->headerSize)) + blocks + frame.last(4);
}

// plain in raw blocks of one byte each.
QByteArray oneByteBlocks(const QByteArray& plain)
{
    QByteArray blocks;
    for (qsizetype i = 0; i < plain.size(); ++i)
        blocks += rawBlock(plain.sliced(i, 1), i + 1 == plain.size());
    return reblocked(plain, blocks);
}

// The frames of a compressed output, by the walk the file job uses.
format::FrameSequence walk(const QByteArray& compressed)
{
    return format::walkFrames(
        [&compressed](qint64 offset, char* data, qint64 size) {
            if (offset < 0 || offset + size > compressed.size())
                return false;
            std::copy_n(compressed.constData() + offset, size, data);
            return true;
        },
        compressed.size(), std::numeric_limits<qint64>::max());
}

// The way a file's payload is restored: read from a device a frame at a time, each walked
// again by the rules and decompressed on the frame job's workers; the output goes nowhere.
// declaredContent: what a walk of the frames before found, -1 for none.
engine::JobResult restoredAsFile(QByteArray compressed, qint64 declaredContent = -1)
{
    QBuffer source(&compressed);
    if (!source.open(QIODevice::ReadOnly))
        return {engine::JobOutcome::SourceUnreadable, engine::JobStep::OpenFile};
    engine::FrameJob job;
    job.compress = false;
    job.source = &source;
    job.length = compressed.size();
    job.declaredContent = declaredContent;
    return runFrameJob(job, {});
}

// Where the first frame ends, as zstd sees it.
qsizetype firstFrameSize(const QByteArray& frames)
{
    return qsizetype(ZSTD_findFrameCompressedSize(frames.constData(), std::size_t(frames.size())));
}

// A frame whose header declares contentSize bytes (single segment, checksum), holding blocks
// and a checksum that is never right.
QByteArray frameDeclaring(quint8 contentSize, const QByteArray& blocks)
{
    return QByteArray::fromHex("28b52ffd24") + char(contentSize) + blocks + QByteArray(4, '\0');
}

} // namespace

Q_DECLARE_METATYPE(format::FrameSequence::Status)
Q_DECLARE_METATYPE(format::FormatError)

class TestCompression : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void refusals_data();
    void refusals();
    void refusalOffsets_data();
    void refusalOffsets();
    void payloadsRestoreAsFiles_data();
    void payloadsRestoreAsFiles();
    void framesDeclareTheirContent_data();
    void framesDeclareTheirContent();
    void walkStopsAtTheLimit();
    void restoreHeldToWhatTheWalkFound_data();
    void restoreHeldToWhatTheWalkFound();
    void blockRules_data();
    void blockRules();
    void walkReadsInLargePieces_data();
    void walkReadsInLargePieces();
    void zstdToolReadsTheOutput();
};

void TestCompression::roundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    for (qsizetype size :
         {qsizetype(0), qsizetype(1), MiB - 1, MiB, MiB + 1, 5 * MiB + 3, F - 1, F, 2 * F + 1})
        QTest::addRow("text %lld", static_cast<long long>(size)) << textBytes(size);
    for (qsizetype size : {qsizetype(1), qsizetype(4097), 3 * MiB + 1, F + 1})
        QTest::addRow("random %lld", static_cast<long long>(size)) << patternBytes(size, 11);
}

void TestCompression::roundTrip()
{
    QFETCH(QByteArray, plain);
    const auto compressed = format::CompressData(plain);
    QVERIFY(compressed);
    QVERIFY(!compressed->isEmpty());
    if (plain.size() > 1000 && plain.at(0) == "第"[0])
        QVERIFY(compressed->size() < plain.size() / 4);
    QCOMPARE(format::DecompressData(*compressed), plain);
}

void TestCompression::refusals_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<format::FormatError>("error");
    using E = format::FormatError;

    const QByteArray plain = textBytes(300000);
    const QByteArray frame = *format::CompressData(plain);
    const QByteArray twoFrames = *format::CompressData(textBytes(F + 300000));
    const qsizetype secondFrame = firstFrameSize(twoFrames);
    QTest::newRow("empty") << QByteArray() << E::TruncatedFrameHeader;
    QTest::newRow("random") << patternBytes(5000, 5) << E::UnknownFrameType;
    QTest::newRow("magic only") << frame.first(4) << E::TruncatedFrameHeader;
    QTest::newRow("cut in the header") << frame.first(6) << E::TruncatedFrameHeader;
    QTest::newRow("cut in the middle") << frame.first(frame.size() / 2) << E::FrameTruncated;
    QTest::newRow("checksum cut") << frame.first(frame.size() - 1) << E::FrameTruncated;
    QTest::newRow("trailing byte") << frame + '\0' << E::BytesAfterLastFrame;
    QTest::newRow("two frames") << frame + frame << E::BytesAfterLastFrame;
    QTest::newRow("checksum damaged") << flipBit(frame, frame.size() - 2) << E::ChecksumMismatch;
    // zstd still decodes this damage, to other bytes than the checksum was taken of.
    QTest::newRow("body damaged") << flipBit(frame, frame.size() / 2) << E::ChecksumMismatch;
    // A raw block stores its content as it is: it decodes, to other bytes than were checked.
    QTest::newRow("raw block damaged")
        << reblocked(QByteArray("abc"), rawBlock("abd", true)) << E::ChecksumMismatch;
    QTest::newRow("frame without checksum") << zstdFrame(plain, false) << E::ChecksumMissing;
    QTest::newRow("frame without content size")
        << zstdFrame(plain, true, false) << E::ContentSizeMissing;
    // The file job reads one frame at a time into memory: no frame may hold more than a full one.
    QTest::newRow("frame of more than 4 MiB")
        << zstdFrame(textBytes(F + 1), true) << E::FrameContentTooLarge;
    // A frame of 3 MiB in a 2 MiB window (zstd's own choice at level 3), its window descriptor
    // (the byte after the frame header descriptor) raised to 8 MiB, which still decodes the
    // same: a reader caps the window at the writer's 4 MiB.
    QByteArray wideWindow = zstdFrame(textBytes(3 * MiB), true, true, 21);
    QCOMPARE(format::DecompressData(wideWindow), textBytes(3 * MiB));
    wideWindow[5] = char(13 << 3); // exponent 13: 2^(10 + 13) bytes
    QTest::newRow("window of 8 MiB") << wideWindow << E::WindowTooLarge;
    // An empty frame whose header names dictionary 7 (descriptor 0x25: single segment,
    // checksum, a 1-byte dictionary ID), which no reader here has.
    QTest::newRow("dictionary") << QByteArray::fromHex("28b52ffd25" // magic, descriptor
                                                       "07"         // dictionary ID
                                                       "00010000"   // content size, block
                                                       "99e9d851"   // checksum
                                                       )
                                << E::DictionaryUsed;
    // Every frame but the last holds exactly 4 MiB, and the last holds less.
    QTest::newRow("full frame at the end")
        << format::CompressData(textBytes(F))->chopped(13) << E::FullFrameAtEnd;
    QTest::newRow("short frame first")
        << frame + twoFrames.first(secondFrame) << E::BytesAfterLastFrame;
    QTest::newRow("frames swapped into the wrong order")
        << twoFrames.sliced(secondFrame) + twoFrames.first(secondFrame) << E::BytesAfterLastFrame;
    QTest::newRow("second frame cut") << twoFrames.chopped(1) << E::FrameTruncated;
    QTest::newRow("second frame missing") << twoFrames.first(secondFrame) << E::FullFrameAtEnd;
    QTest::newRow("trailing byte after two frames") << twoFrames + '\0' << E::BytesAfterLastFrame;
    QTest::newRow("skippable frame between frames")
        << twoFrames.first(secondFrame) + QByteArray::fromHex("502a4d180400000001020304") +
               twoFrames.sliced(secondFrame)
        << E::SkippableFrame;
    // Declares 18 bytes of content but holds none: zstd lets it pass when it comes in pieces,
    // and tells it as corruption when it comes whole.
    QTest::newRow("declared size not met")
        << QByteArray::fromHex("28b52ffd2412010000") + QByteArray::fromHex("99e9d851")
        << E::CorruptFrame;
    // Declares 3 bytes but holds 5.
    QTest::newRow("declared size exceeded")
        << frameDeclaring(3, rawBlock("abcde", true)) << E::ContentSizeMismatch;
    // A skippable frame: magic 0x184D2A50, length 4, four bytes of content.
    QTest::newRow("skippable frame")
        << QByteArray::fromHex("502a4d180400000001020304") << E::SkippableFrame;
    QTest::newRow("reserved block type")
        << frameDeclaring(3, zstdBlock(3, 3, true, "abc")) << E::ReservedBlockType;
    QTest::newRow("block of more than 128 KiB")
        << frameDeclaring(0, zstdBlock(0, (128 << 10) + 1, true, QByteArray((128 << 10) + 1, 'x')))
        << E::BlockTooLarge;
    // Blocks by the rules, but more of them than a frame may take, and more bytes after it.
    QTest::newRow("frame longer than a frame may be")
        << fullFramesOf(rawBlock(QByteArray(128 << 10, 'x')).repeated(33), 2) << E::FrameTooLarge;
}

// Each input breaks one rule, found alike in memory and in a file's payload.
void TestCompression::refusals()
{
    QFETCH(QByteArray, input);
    QFETCH(format::FormatError, error);
    QVERIFY(!format::DecompressData(input).has_value());
    QCOMPARE(format::decompressFrames(input).error(), error);
    // The same as a file's payload, which is never held whole.
    const engine::JobResult restored = restoredAsFile(input);
    QCOMPARE(restored.outcome, engine::JobOutcome::BadInput);
    QCOMPARE(restored.formatError, std::optional(error));
    QVERIFY2(restored.detail.contains(format::describe(error)), qPrintable(restored.detail));
}

void TestCompression::refusalOffsets_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<format::FormatError>("error");
    QTest::addColumn<qint64>("offset");
    using E = format::FormatError;
    const QByteArray frame = *format::CompressData(textBytes(1000));
    const QByteArray twoFrames = *format::CompressData(textBytes(F + 1000));
    const qsizetype secondFrame = firstFrameSize(twoFrames);
    const QByteArray skippable = QByteArray::fromHex("502a4d180400000001020304");
    QTest::newRow("trailing byte") << frame + 'x' << E::BytesAfterLastFrame << qint64(frame.size());
    QTest::newRow("checksum cut") << frame.chopped(1) << E::FrameTruncated
                                  << qint64(frame.size() - 4);
    QTest::newRow("skippable frame second")
        << twoFrames.first(secondFrame) + skippable + twoFrames.sliced(secondFrame)
        << E::SkippableFrame << qint64(secondFrame);
    QTest::newRow("full frame at the end")
        << twoFrames.first(secondFrame) << E::FullFrameAtEnd << qint64(0);
    // Header 6 bytes, then a good block of 3, then an empty one before the last.
    QTest::newRow("empty block before the last")
        << frameDeclaring(3, rawBlock("abc") + rawBlock({}) + rawBlock({}, true))
        << E::EmptyBlockBeforeLast << qint64(6 + 6);
    // The second block declares 5 bytes and holds 2: refused at that block's header, within
    // the input rather than where the block would have ended.
    QTest::newRow("block runs past the end")
        << frameDeclaring(8, rawBlock("abc") + rawBlock("abcde", true)).chopped(3 + 4)
        << E::FrameTruncated << qint64(6 + 6);
}

// Where the rule broke, counted from the start of the output.
void TestCompression::refusalOffsets()
{
    QFETCH(QByteArray, input);
    QFETCH(format::FormatError, error);
    QFETCH(qint64, offset);
    const format::FrameSequence walked = walk(input);
    QCOMPARE(walked.status, format::FrameSequence::Refused);
    QCOMPARE(walked.refusal.error, error);
    QCOMPARE(walked.refusal.offset, offset);
    const format::Result<QByteArray> decompressed = format::decompressFrames(input);
    QCOMPARE(decompressed.error(), error);
    QCOMPARE(decompressed.offset(), offset);
}

void TestCompression::payloadsRestoreAsFiles_data()
{
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray twoFrames = textBytes(F + 17);
    QTest::newRow("two frames, the second of 17 bytes")
        << *format::CompressData(twoFrames) << twoFrames;
    // Any frame by the rules reads back, whoever made it: zstd's own window and a checksum.
    const QByteArray shortText = textBytes(3 * MiB + 17);
    QTest::newRow("zstd's own frame") << zstdFrame(shortText, true) << shortText;
}

// What decodes in memory restores as a file's payload too.
void TestCompression::payloadsRestoreAsFiles()
{
    QFETCH(QByteArray, compressed);
    QFETCH(QByteArray, plain);
    QCOMPARE(format::DecompressData(compressed), plain);
    QCOMPARE(restoredAsFile(compressed).outcome, engine::JobOutcome::Done);
}

void TestCompression::framesDeclareTheirContent_data()
{
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<qint64>("frames");
    QTest::newRow("empty") << QByteArray() << qint64(1);
    QTest::newRow("one byte short of a frame") << textBytes(F - 1) << qint64(1);
    // A multiple of the frame size ends with an empty frame, as the cipher output ends with an
    // empty chunk.
    QTest::newRow("one frame exactly") << textBytes(F) << qint64(2);
    QTest::newRow("two frames and a byte") << patternBytes(2 * F + 1, 3) << qint64(3);
}

// Each frame's header declares exactly the content it holds: full frames, then a short last
// one, and the sum is the plain text's size.
void TestCompression::framesDeclareTheirContent()
{
    QFETCH(QByteArray, plain);
    QFETCH(qint64, frames);
    const auto compressed = format::CompressData(plain);
    QVERIFY(compressed);
    QCOMPARE(format::frameCount(plain.size()), frames);
    const format::FrameSequence sequence = walk(*compressed);
    QCOMPARE(sequence.status, format::FrameSequence::Good);
    QCOMPARE(sequence.frames, frames);
    QCOMPARE(sequence.contentSize, qint64(plain.size()));
    // The frames one by one, as zstd itself sees them.
    qsizetype at = 0;
    for (qint64 index = 0; index < frames; ++index) {
        const QByteArrayView rest = QByteArrayView(*compressed).sliced(at);
        const std::size_t size =
            ZSTD_findFrameCompressedSize(rest.data(), std::size_t(rest.size()));
        QVERIFY(!ZSTD_isError(size));
        const qint64 expected = index + 1 == frames ? plain.size() % F : F;
        QCOMPARE(qint64(ZSTD_getFrameContentSize(rest.data(), size)), expected);
        at += qsizetype(size);
    }
    QCOMPARE(at, compressed->size());
}

void TestCompression::restoreHeldToWhatTheWalkFound_data()
{
    QTest::addColumn<qint64>("walked"); // what the walk before found, less the content's size
    QTest::addColumn<bool>("restored");
    QTest::newRow("as walked") << qint64(0) << true;
    // Every frame declares less than the walk found in all, the frames together more.
    QTest::newRow("a byte more than walked") << qint64(-1) << false;
    QTest::newRow("the last frame more than walked") << qint64(-5) << false;
}

// The room for the restore was checked against what the frames declared when they were walked;
// frames that declare more since (the file changed meanwhile) are refused as a changed file
// before the content written can pass that, however little each frame declares on its own.
void TestCompression::restoreHeldToWhatTheWalkFound()
{
    QFETCH(qint64, walked);
    QFETCH(bool, restored);
    const QByteArray plain = textBytes(2 * F + 5);
    const engine::JobResult result =
        restoredAsFile(*format::CompressData(plain), plain.size() + walked);
    QCOMPARE(result.done(), restored);
    if (!restored)
        QCOMPARE(result.cause.reason, fs::FailureReason::FileChanged);
}

// The walk stops once the declared content passes the limit, and says so, without reading
// further: a few bytes that declare gigabytes cost a few reads.
void TestCompression::walkStopsAtTheLimit()
{
    const QByteArray compressed = *format::CompressData(textBytes(3 * F + 5));
    qint64 lastRead = 0;
    const format::ReadAt read = [&](qint64 offset, char* data, qint64 size) {
        lastRead = std::max(lastRead, offset + size);
        std::copy_n(compressed.constData() + offset, size, data);
        return true;
    };
    QCOMPARE(format::walkFrames(read, compressed.size(), 3 * F + 5).status,
             format::FrameSequence::Good);
    QCOMPARE(lastRead, qint64(compressed.size()));
    lastRead = 0;
    const format::FrameSequence limited = format::walkFrames(read, compressed.size(), 2 * F - 1);
    QCOMPARE(limited.status, format::FrameSequence::TooLarge);
    QCOMPARE(limited.frames, qint64(2));
    // It read into the second frame (its block headers), and nothing after it.
    const auto frameSize = [&compressed](qsizetype at) {
        return qsizetype(ZSTD_findFrameCompressedSize(compressed.constData() + at,
                                                      std::size_t(compressed.size() - at)));
    };
    const qsizetype firstEnd = frameSize(0);
    QVERIFY(lastRead > firstEnd);
    QVERIFY(lastRead <= firstEnd + frameSize(firstEnd));
}

void TestCompression::blockRules_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("plain"); // what it holds
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<format::FormatError>("error");
    using E = format::FormatError;
    const QByteArray plain = patternBytes(format::kMaxBlocksPerFrame + 1, 8);
    const QByteArray abc("abc");
    const QByteArray runs("abbbbc");
    QTest::newRow("zstd's own") << zstdFrame(abc, true) << abc << true << E::None;
    QTest::newRow("raw and RLE blocks")
        << reblocked(runs, rawBlock("a") + rleBlock('b', 4) + rawBlock("c", true)) << runs << true
        << E::None;
    // How a zstd stream ends a frame when its input ended after a flush.
    QTest::newRow("empty last block")
        << reblocked(abc, rawBlock(abc) + rawBlock({}, true)) << abc << true << E::None;
    QTest::newRow("as many blocks as a frame may hold")
        << oneByteBlocks(plain.first(format::kMaxBlocksPerFrame))
        << plain.first(format::kMaxBlocksPerFrame) << true << E::None;
    // zstd decodes these, but never writes them: a reader would walk them by the million.
    QTest::newRow("empty raw block before the last")
        << reblocked(abc, rawBlock({}) + rawBlock(abc, true)) << abc << false
        << E::EmptyBlockBeforeLast;
    QTest::newRow("empty RLE block before the last")
        << reblocked(abc, rleBlock('x', 0) + rawBlock(abc, true)) << abc << false
        << E::EmptyBlockBeforeLast;
    QTest::newRow("one block more than a frame may hold")
        << oneByteBlocks(plain) << plain << false << E::TooManyBlocks;
}

// The rules on a frame's blocks hold alike for the walk, the whole output in memory and a
// file's payload; what breaks none of them decodes.
void TestCompression::blockRules()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, plain);
    QFETCH(bool, accepted);
    QFETCH(format::FormatError, error);
    // zstd itself reads every one of them.
    QByteArray decoded(plain.size(), '\0');
    QCOMPARE(ZSTD_decompress(decoded.data(), std::size_t(decoded.size()), frame.constData(),
                             std::size_t(frame.size())),
             std::size_t(plain.size()));
    QCOMPARE(decoded, plain);

    const format::FrameSequence walked = walk(frame);
    QCOMPARE(walked.status,
             accepted ? format::FrameSequence::Good : format::FrameSequence::Refused);
    QCOMPARE(walked.refusal.error, error);
    QCOMPARE(format::DecompressData(frame), accepted ? std::optional(plain) : std::nullopt);
    QCOMPARE(format::decompressFrames(frame).error(), error);
    const engine::JobResult restored = restoredAsFile(frame);
    QCOMPARE(restored.outcome, accepted ? engine::JobOutcome::Done : engine::JobOutcome::BadInput);
    QCOMPARE(restored.formatError,
             accepted ? std::nullopt : std::optional<format::FormatError>(error));
}

void TestCompression::walkReadsInLargePieces_data()
{
    QTest::addColumn<QByteArray>("compressed");
    QTest::addColumn<format::FrameSequence::Status>("status");
    QTest::addColumn<qint64>("maxReads");
    QTest::addColumn<qint64>("maxBytesRead");
    constexpr qint64 kRead = 64 << 10;
    // Reads grow to their largest size within a few reads.
    constexpr qint64 kGrowing = 16;
    const QByteArray last = *format::CompressData("the end");

    // Several MiB of empty raw blocks after headers that declare 4 MiB, each frame as long as a
    // frame may be: a read for every 3 bytes.
    const QByteArray empty = emptyRawBlockFrames(format::kMaxFrameSize, 3) + last;
    QTest::newRow("empty raw blocks")
        << empty << format::FrameSequence::Refused << empty.size() / kRead + 4 + kGrowing
        << qint64(empty.size());

    // Within the rules until decoded: full frames of one-byte blocks, as many as a frame may
    // hold, across several MiB.
    const QByteArray oneByte =
        fullFramesOf(oneByteRawBlocks(format::kMaxBlocksPerFrame - 1), 100) + last;
    QTest::newRow("one-byte raw blocks")
        << oneByte << format::FrameSequence::Good << oneByte.size() / kRead + 101 + kGrowing
        << 2 * qint64(oneByte.size());

    // Random bytes: zstd stores them in raw blocks of 128 KiB, which the walk skips, a read
    // for each header and hardly a byte more.
    const QByteArray random = *format::CompressData(patternBytes(2 * F + 12345, 9));
    QTest::newRow("zstd's own blocks of random bytes")
        << random << format::FrameSequence::Good << random.size() / (128 << 10) + 2 * 3
        << qint64(random.size() / 100);
}

// A payload of tiny blocks is walked a large piece at a time, not a read per block header; the
// walk of large blocks reads little beyond their headers.
void TestCompression::walkReadsInLargePieces()
{
    QFETCH(QByteArray, compressed);
    QFETCH(format::FrameSequence::Status, status);
    QFETCH(qint64, maxReads);
    QFETCH(qint64, maxBytesRead);
    qint64 reads = 0;
    qint64 bytesRead = 0;
    const format::ReadAt read = [&](qint64 offset, char* data, qint64 size) {
        if (offset < 0 || size < 0 || offset + size > compressed.size())
            return false;
        ++reads;
        bytesRead += size;
        std::copy_n(compressed.constData() + offset, size, data);
        return true;
    };
    QCOMPARE(format::walkFrames(read, compressed.size(), std::numeric_limits<qint64>::max()).status,
             status);
    QVERIFY2(reads <= maxReads, qPrintable(QStringLiteral("%1 reads").arg(reads)));
    QVERIFY2(bytesRead <= maxBytesRead, qPrintable(QStringLiteral("%1 bytes").arg(bytesRead)));
}

// The output is one zstd stream for zstd's own command-line tool, frames and all.
void TestCompression::zstdToolReadsTheOutput()
{
    const QString zstd = QStandardPaths::findExecutable(QStringLiteral("zstd"));
    if (zstd.isEmpty())
        QSKIP("the zstd command-line tool is not installed (apt-get install zstd)");
    const QByteArray plain = textBytes(2 * F + 12345) + patternBytes(F / 2, 4);
    const auto compressed = format::CompressData(plain);
    QVERIFY(compressed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("out.zst"));
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(*compressed), compressed->size());
    }
    QProcess process;
    process.start(zstd, {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("-q"), file});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(process.readAllStandardOutput() == plain);
}

QTEST_GUILESS_MAIN(TestCompression)
#include "tst_compression.moc"
