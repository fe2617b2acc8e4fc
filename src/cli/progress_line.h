#pragma once

#include "engine/progress_text.h"

#include <QElapsedTimer>
#include <QString>

namespace virellock::cli {

// One line on standard error, redrawn in place, in the words of the window's progress dialog:
// which file of how many is at work, the share of it done, the MiB done, the speed and the time
// left. Shows nothing when it is off (standard error is no terminal, or -q).
class ProgressLine
{
public:
    explicit ProgressLine(bool on);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine() { clear(); }

    // name: as the user gave it.
    void beginFile(const QString& name, int index, int count);
    // Redraws the line, a few times a second at most.
    void update(qint64 done, qint64 total);
    // Takes the line away, before anything else is written.
    void clear();

private:
    bool m_on;
    engine::ProgressState m_file;
    engine::ProgressEstimate m_estimate;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceDrawn;
    int m_drawnColumns = 0;
};

} // namespace virellock::cli
