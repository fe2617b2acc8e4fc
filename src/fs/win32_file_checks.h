#pragma once

// What the file services ask of a file on Windows.

#include <QString>

#include <memory>
#include <optional>
#include <windows.h>

namespace virellock::fs {

// Memory the system allocated for its answer (a security descriptor), freed with LocalFree.
struct LocalFreeDeleter
{
    void operator()(void* memory) const { LocalFree(memory); }
};
using LocalMemory = std::unique_ptr<void, LocalFreeDeleter>;

// What the system tells of the file at path, a symbolic link followed; nothing when it cannot
// be opened. No access is asked: a file another program holds without sharing still answers.
std::optional<BY_HANDLE_FILE_INFORMATION> fileInformation(const QString& path);

// Whether sid stands for this process's user: the user's own SID, or the token's default owner
// (the Administrators group for an elevated administrator), which owns what this process makes.
bool isCurrentUser(PSID sid);

// Whether the file open under handle (with READ_CONTROL) belongs to this process's user: its
// owner is isCurrentUser(). True on file systems that keep no owners (FAT).
bool isOwnedByCurrentUser(HANDLE file);

} // namespace virellock::fs
