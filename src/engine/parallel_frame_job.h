#pragma once

#include "file_job.h"
#include "format/zstd_frames.h"
#include "fs/atomic_file_writer.h"

#include <QIODevice>

namespace virellock::engine {

// Compresses a range of a file into the zstd frames of the MD5 method
// (format/zstd_frames.h), or decompresses them, on all cores, writing the results in
// order (engine/parallel_job.h): frames share nothing, so each worker compresses or decompresses
// whole frames with a zstd context of its own. Each frame is read back from the temporary file
// as soon as it is written and compared on a worker with what is still in memory, the
// compressed frame or its plain text. The output is the same whatever the number of threads.
struct FrameJob
{
    bool compress = true;
    // Read from its current position: length plain bytes to compress, or the length bytes of
    // compressed frames to decompress.
    QIODevice* source = nullptr;
    qint64 length = 0;
    // Appended to at its current position; null only to learn whether the input is good.
    fs::AtomicFileWriter* writer = nullptr;
    // Decompressing: what the frames declared when they were walked before (walkFramesOf()),
    // -1 when they were not. It bounds the buffers a small payload needs; a frame that then
    // declares more was changed since, and is refused.
    qint64 declaredContent = -1;
};

[[nodiscard]] JobResult runFrameJob(const FrameJob& job, const JobOptions& options);

// Walks the frame headers of the length compressed bytes at the source's current position,
// without decompressing (walkFrames(), asking keepGoing as it goes), and leaves the position
// where it was.
[[nodiscard]] format::FrameSequence walkFramesOf(QIODevice& source, qint64 length,
                                                 qint64 contentLimit,
                                                 const format::KeepGoing& keepGoing = {});

} // namespace virellock::engine
