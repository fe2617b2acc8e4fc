#pragma once

#include <QtGlobal>

namespace virellock::fs {

// The system's name for one file, which another file under the same path does not share: the
// device and inode on POSIX, the volume serial number and file index on Windows.
struct FileIdentity
{
    quint64 volume = 0;
    quint64 file = 0;
    bool operator==(const FileIdentity&) const = default;
};

} // namespace virellock::fs
