#pragma once

#include <QString>

#include <functional>

namespace virellock::engine {

// Where long work stands: the bytes of the current file done out of its size, and which file
// that is among the files of the run.
struct ProgressState
{
    qint64 done = 0;
    qint64 total = 0;
    // The file's name without its folder; empty for work on no file.
    QString fileName;
    int fileIndex = 0; // from 0
    int fileCount = 1;
};

// Told where the work stands as it goes on; returns false once the user has cancelled.
using ProgressReport = std::function<bool(const ProgressState& state)>;

} // namespace virellock::engine
