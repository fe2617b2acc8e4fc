#pragma once

// Windows only. What decides who may open a file: its access list (DACL), with whether that list
// takes entries from its folder, and its owner, who may always read and change the list. A
// rewrite reads them from the file it replaces and makes the temporary file with them, so that
// the new content is at no moment open to anyone the file's own list keeps out.

#include <QByteArray>

#include <optional>
#include <string>
#include <windows.h>

namespace virellock::fs {

// Whether the volume of the file open under file keeps access lists (NTFS, ReFS, most network
// shares; FAT and exFAT do not).
bool keepsAccessLists(HANDLE file);

class FileSecurity
{
public:
    // The owner and access list of the file open under file (with READ_CONTROL); nothing, with
    // GetLastError() set, when they cannot be read.
    static std::optional<FileSecurity> of(HANDLE file);

    // For the SECURITY_ATTRIBUTES of CreateFileW: the same access list, protected from the
    // folder's entries or taking them as the file's is, and the same owner where this process
    // may give it (isCurrentUser()). Another user as the owner is left out: only a process
    // with the right to restore files may give it, the clean-up after a killed run would not
    // take the temporary file as this user's (leftover_files.h), and the owner is the creating
    // user instead, who reads the file anyway. ReplaceFileW gives the file its owner back.
    void* forNewFile() { return m_forNewFile.data(); }

    // Whether the access list on the file open under file (with READ_CONTROL) has the same
    // entries as this one, in the same order; inherited or not, where ignoringInherited.
    bool sameListOn(HANDLE file, bool ignoringInherited = false) const;
    // Gives the file open under file (with WRITE_DAC) this list's entries as a list of its own,
    // none inherited, that takes nothing from its folder. False with GetLastError() set.
    bool putOwnListOn(HANDLE file) const;
    // Gives the file at path this access list, protected from its folder's entries or taking
    // them as here. False with GetLastError() set.
    bool putListOn(const std::wstring& path) const;

private:
    FileSecurity(QByteArray descriptor, QByteArray forNewFile)
        : m_descriptor(std::move(descriptor)), m_forNewFile(std::move(forNewFile))
    {}

    const ACL* accessList() const;

    // Self-relative, as the system gave them: owner and access list.
    QByteArray m_descriptor;
    // Self-relative, for a new file.
    QByteArray m_forNewFile;
};

} // namespace virellock::fs
