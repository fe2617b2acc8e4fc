#pragma once

#include "file_job.h"
#include "format/chunk_cipher.h"
#include "fs/atomic_file_writer.h"

#include <QIODevice>

namespace virellock::engine {

// Seals or opens the chunks of a range of a file on all cores, writing the results in order
// (engine/parallel_job.h). Each chunk is read back from the temporary file as soon as it is
// written and checked on a worker as well: a sealed chunk must be whole and carry its tag over
// the ciphertext as it reads back, an opened chunk must read back as the bytes it gave. Memory
// holds a few chunks per thread whatever the file size. The output is the same whatever the
// number of threads (options.threads).
struct CipherJob
{
    const format::ChunkCipher* cipher = nullptr;
    bool encrypt = true;
    // Read from its current position: length plain bytes to seal, or the sealed chunks (after
    // the header) to open.
    QIODevice* source = nullptr;
    qint64 length = 0;
    // Appended to at its current position; null only to learn whether the input is good.
    fs::AtomicFileWriter* writer = nullptr;
};

[[nodiscard]] JobResult runCipherJob(const CipherJob& job, const JobOptions& options);

} // namespace virellock::engine
