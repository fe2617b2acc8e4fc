// What both benchmark programs need of the system around a timed step.
#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace bench {

// Writes out what earlier steps left in the system's cache before a step is timed, so that
// each starts with the disk idle, as the peers' runs do: otherwise the write-back of the copy
// or of the previous step competes with this one's writes and its sync at the end.
inline void settleDisk()
{
#ifdef Q_OS_UNIX
    ::sync();
#endif
}

// The most memory this process held at once, in MiB (0 where it is not measured).
inline double peakMemoryMiB()
{
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // KiB on Linux
#else
    return 0;
#endif
}

} // namespace bench
