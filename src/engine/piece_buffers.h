#pragma once

// The buffers a file job's pieces are read, transformed and checked in. Allocating a few MiB
// for every piece and freeing it again costs more than the cheap ciphers themselves: each new
// block is fresh memory from the system that faults in page by page, and each one freed goes
// back. A job keeps the buffers it has used and hands them out again instead.

#include "reuse_pool.h"

#include <QByteArray>

namespace virellock::engine {

// Every buffer reserves capacity bytes, the most that any piece's input, output or read-back
// of the job holds, so that filling one never moves it: moving would free the old block, plain
// text and all, without wiping it.
struct PieceBufferRules
{
    qsizetype capacity = 0;

    // An empty buffer with the capacity reserved.
    QByteArray make() const;
    // Keeps the block and its capacity, without wiping it: the next piece overwrites it. A
    // buffer that is shared or has lost its room is not kept.
    bool keep(QByteArray& buffer) const;
    // Wipes the whole capacity: the plain text of the last piece a buffer held stays in it
    // until then.
    void drop(QByteArray& buffer) const;
};

using PieceBuffers = ReusePool<QByteArray, PieceBufferRules>;

} // namespace virellock::engine
