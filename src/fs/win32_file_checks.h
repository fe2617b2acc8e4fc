#pragma once

// What the leftover clean-up asks of a file on Windows.

#include <windows.h>

namespace virellock::fs {

// Whether the file open under handle (with READ_CONTROL) belongs to this process's user: its
// owner is the user's SID, or the token's default owner (the Administrators group for an
// elevated administrator). True on file systems that keep no owners (FAT).
bool isOwnedByCurrentUser(HANDLE file);

} // namespace virellock::fs
