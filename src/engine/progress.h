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
    // The whole run, counted in its files' sizes: those of the files before this one, and this
    // file's share of them done; runTotal is all the files' sizes together. Both 0 when the
    // work does not tell them: then the file stands for the run.
    qint64 runDone = 0;
    qint64 runTotal = 0;

    // What a display counts: the run's bytes when it has them, else the file's.
    qint64 shownDone() const { return runTotal > 0 ? runDone : done; }
    qint64 shownTotal() const { return runTotal > 0 ? runTotal : total; }
};

// Told where the work stands as it goes on; returns false once the user has cancelled.
using ProgressReport = std::function<bool(const ProgressState& state)>;

} // namespace virellock::engine
