#pragma once

namespace virellock::engine {

// Which way a run rewrites its files.
enum class Direction
{
    Encrypt,
    Decrypt,
};

} // namespace virellock::engine
