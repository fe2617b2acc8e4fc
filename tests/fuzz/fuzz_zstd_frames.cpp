// Any bytes as the MD5 method's payload: decompressed whole in memory, and, when the walk of
// the frame headers lets them through as it does before a file is restored, restored the way a
// file's payload is, a frame at a time on the frame job's workers; both accept the same inputs.
// (A frame job starts threads of its own, which costs more than the rest of an input: the walk
// refuses most mutations, and tst_compression runs the job alone on the refusals.) Every
// accepted input is a sequence of frames by the rules in zstd's own view, and every accepted
// output survives a compress-decompress round trip.

#include "engine/parallel_frame_job.h"
#include "format/zstd_frames.h"
#include "fuzz_check.h"

#include <QBuffer>

#define ZSTD_STATIC_LINKING_ONLY // for ZSTD_getFrameHeader()
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace virellock;

namespace {

// A few bytes of frame can stand for gigabytes (RLE blocks); past this nothing is decoded.
constexpr qint64 kMaxOutput = qint64(16) << 20;
// Recompressing costs more than decompressing; big outputs add little to the round trip.
constexpr qsizetype kMaxRoundTrip = qsizetype(1) << 20;

// The frame job over the payload with nowhere to write: how a file's payload restores.
engine::JobResult restoredAsFile(QByteArray payload)
{
    QBuffer source(&payload);
    FUZZ_CHECK(source.open(QIODevice::ReadOnly));
    engine::FrameJob job;
    job.compress = false;
    job.source = &source;
    job.length = payload.size();
    engine::JobResult result = engine::runFrameJob(job, {});
    FUZZ_CHECK(result.outcome == engine::JobOutcome::Done ||
               result.outcome == engine::JobOutcome::BadInput);
    FUZZ_CHECK(result.done() == !result.formatError.has_value());
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView input(data, qsizetype(size));

    const format::FrameSequence sequence = format::walkFrames(
        [input](qint64 offset, char* out, qint64 length) {
            std::copy_n(input.data() + offset, length, out);
            return true;
        },
        input.size(), kMaxOutput);
    if (sequence.status == format::FrameSequence::TooLarge)
        return 0;

    const format::Result<QByteArray> whole = format::decompressFrames(input);
    if (sequence.status == format::FrameSequence::Good) {
        // Both decode the same frames and report the first that fails, for the same reason.
        const engine::JobResult restored = restoredAsFile(input.toByteArray());
        FUZZ_CHECK(restored.done() == whole.ok());
        if (!whole)
            FUZZ_CHECK(restored.formatError == whole.error());
    } else {
        // The walk in memory refuses for the reason the walk before the file job gives.
        FUZZ_CHECK(!whole);
        FUZZ_CHECK(whole.error() == sequence.refusal.error);
        FUZZ_CHECK(whole.offset() == sequence.refusal.offset);
        FUZZ_CHECK(sequence.refusal.offset >= 0 && sequence.refusal.offset <= input.size());
    }
    if (!whole)
        return 0;

    // What is accepted is a sequence of frames by the rules, as zstd itself reads them: each
    // with its checksum and its content size, full ones but the last, declaring in all exactly
    // what came out.
    FUZZ_CHECK(sequence.contentSize == whole->size());
    std::size_t at = 0;
    for (qint64 frame = 0; frame < sequence.frames; ++frame) {
        const std::size_t frameSize = ZSTD_findFrameCompressedSize(data + at, size - at);
        FUZZ_CHECK(!ZSTD_isError(frameSize));
        ZSTD_frameHeader header{};
        FUZZ_CHECK(ZSTD_getFrameHeader(&header, data + at, size - at) == 0);
        FUZZ_CHECK(header.frameType == ZSTD_frame && header.checksumFlag);
        const bool last = frame + 1 == sequence.frames;
        FUZZ_CHECK(last ? header.frameContentSize < quint64(format::kFrameContentSize)
                        : header.frameContentSize == quint64(format::kFrameContentSize));
        at += frameSize;
    }
    FUZZ_CHECK(at == size);

    if (whole->size() <= kMaxRoundTrip) {
        const std::optional<QByteArray> compressed = format::compressFrames(*whole);
        FUZZ_CHECK(compressed.has_value());
        const format::Result<QByteArray> again = format::decompressFrames(*compressed);
        FUZZ_CHECK(again && *again == *whole);
    }
    return 0;
}
