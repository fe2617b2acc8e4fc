/*
 * Rules for the job's buffer pool: each buffer is made with the piece capacity reserved, is kept
 * for reuse only while unshared and still that large, and is wiped when dropped.
 */
#include "piece_buffers.h"

#include "crypto/secure_wipe.h"

namespace virellock::engine {

QByteArray PieceBufferRules::make() const
{
    QByteArray buffer;
    buffer.reserve(capacity);
    return buffer;
}

bool PieceBufferRules::keep(QByteArray& buffer) const
{
    // When filled, a shared buffer would detach and a smaller one would grow, each into a new
    // block.
    if (!buffer.isDetached() || buffer.capacity() < capacity)
        return false;
    buffer.resize(0); // keeps the block and its capacity
    return true;
}

void PieceBufferRules::drop(QByteArray& buffer) const
{
    crypto::wipe(buffer);
}

} // namespace virellock::engine
