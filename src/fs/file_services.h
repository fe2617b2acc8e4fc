#pragma once

#include <QString>

#include <optional>

namespace virellock::fs {

// How many names (hard links) the file has, following a symbolic link; 0 when it cannot be
// told.
int hardLinkCount(const QString& path);

// The system's name for a file: its volume (device) and its number there (inode, file index).
// Two paths name the same file exactly when they give the same identity.
struct FileSystemIdentity
{
    quint64 volume = 0;
    quint64 file = 0;
    bool operator==(const FileSystemIdentity&) const = default;
};

// The identity of the file at path, following a symbolic link; nothing when it cannot be told.
std::optional<FileSystemIdentity> fileIdentity(const QString& path);

} // namespace virellock::fs
