#pragma once

#include "file_identity.h"

#include <QString>

#include <optional>

namespace virellock::fs {

// How many names (hard links) the file has, following a symbolic link; 0 when it cannot be
// told.
int hardLinkCount(const QString& path);

// The identity of the file at path, following a symbolic link; nothing when it cannot be told.
// Two paths name the same file exactly when they give the same identity.
std::optional<FileIdentity> fileIdentity(const QString& path);

// The identity of what path names, a symbolic link (on Windows, any reparse point) itself
// rather than what it leads to. Nothing when it cannot be looked at.
std::optional<FileIdentity> identityAt(const QString& path);

// Why path names nothing at all, in the system's words ("No such file or directory", "File
// name too long"); nothing when it names something, a dangling symbolic link included.
std::optional<QString> whyNothingAt(const QString& path);

} // namespace virellock::fs
