/*
 * Reads a file's owner and access list on Windows and applies them to other files.
 * FileSecurity::of copies the descriptor the system returns and builds a second one from it for
 * CreateFileW. sameListOn compares a file's list with the kept one entry by entry. putOwnListOn
 * and putListOn write the kept list back, either as the file's own protected list or with its
 * original inheritance.
 */
#include "win32_file_security.h"

#include "win32_file_checks.h"

#include <aclapi.h>
#include <cstring>

namespace virellock::fs {

namespace {

// What a list carries over of its control: whether it is protected from its folder's entries,
// and whether its inherited entries came by automatic inheritance.
constexpr SECURITY_DESCRIPTOR_CONTROL kKeptControl = SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;

const ACE_HEADER* entryOf(const ACL* list, DWORD index)
{
    void* entry = nullptr;
    return GetAce(const_cast<ACL*>(list), index, &entry) ? static_cast<const ACE_HEADER*>(entry)
                                                         : nullptr;
}

// A null list (everyone may do anything) equals only a null list.
bool sameEntries(const ACL* first, const ACL* second, BYTE ignoredFlags)
{
    // When either list is null, the two are equal only when both are null.
    if (!first || !second)
        return first == second;
    // Order counts: the same entries in another order do not match.
    if (first->AceCount != second->AceCount)
        return false;
    for (DWORD index = 0; index < first->AceCount; ++index) {
        const ACE_HEADER* one = entryOf(first, index);
        const ACE_HEADER* other = entryOf(second, index);
        // Each entry must match in type, size, flags outside ignoredFlags and the bytes after its
        // header; an entry GetAce cannot find fails the match.
        if (!one || !other || one->AceType != other->AceType || one->AceSize != other->AceSize ||
            (one->AceFlags & ~ignoredFlags) != (other->AceFlags & ~ignoredFlags) ||
            std::memcmp(one + 1, other + 1, one->AceSize - sizeof(ACE_HEADER)) != 0)
            return false;
    }
    return true;
}

// The descriptor a new file is made with: owner (where this process may give it), access list
// and its control, from descriptor.
std::optional<QByteArray> descriptorForNewFile(PSECURITY_DESCRIPTOR descriptor)
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    PSID owner = nullptr;
    PACL list = nullptr;
    BOOL defaulted = FALSE;
    BOOL present = FALSE;
    // made is an absolute descriptor whose owner and list point into descriptor, so descriptor
    // must stay allocated until MakeSelfRelativeSD copies them below.
    SECURITY_DESCRIPTOR made;
    // The owner is set only when it is this process's user; otherwise made has none and the new
    // file gets the creator's default owner. The control keeps only the protected and
    // auto-inherited bits of the source.
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision) ||
        !GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) ||
        !GetSecurityDescriptorDacl(descriptor, &present, &list, &defaulted) ||
        !InitializeSecurityDescriptor(&made, SECURITY_DESCRIPTOR_REVISION) ||
        (owner && isCurrentUser(owner) && !SetSecurityDescriptorOwner(&made, owner, FALSE)) ||
        !SetSecurityDescriptorDacl(&made, present, list, FALSE) ||
        !SetSecurityDescriptorControl(&made, kKeptControl, control & kKeptControl))
        return std::nullopt;
    DWORD size = 0;
    // This sizing call has no buffer; it fails and sets size to what the self-relative copy needs.
    MakeSelfRelativeSD(&made, nullptr, &size);
    QByteArray relative(qsizetype(size), '\0');
    if (size == 0 || !MakeSelfRelativeSD(&made, relative.data(), &size))
        return std::nullopt;
    return relative;
}

} // namespace

bool keepsAccessLists(HANDLE file)
{
    DWORD flags = 0;
    // A volume whose flags cannot be read counts as keeping lists.
    return !GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

std::optional<FileSecurity> FileSecurity::of(HANDLE file)
{
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetSecurityInfo(file, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, nullptr, nullptr, &descriptor);
    // GetSecurityInfo returns its error instead of setting it; putting it into the last error lets
    // callers read it through GetLastError().
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return std::nullopt;
    }
    const LocalMemory owned(descriptor);
    std::optional<QByteArray> made = descriptorForNewFile(descriptor);
    if (!made)
        return std::nullopt;
    // The system's descriptor is self-relative, so copying GetSecurityDescriptorLength bytes keeps
    // it whole after owned frees the original.
    return FileSecurity(QByteArray(static_cast<const char*>(descriptor),
                                   qsizetype(GetSecurityDescriptorLength(descriptor))),
                        std::move(*made));
}

const ACL* FileSecurity::accessList() const
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL list = nullptr;
    GetSecurityDescriptorDacl(const_cast<char*>(m_descriptor.constData()), &present, &list,
                              &defaulted);
    // A descriptor with no list and one with a null list both give nullptr.
    return present ? list : nullptr;
}

bool FileSecurity::sameListOn(HANDLE file, bool ignoringInherited) const
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code = GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, &list, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) {
        SetLastError(code);
        return false;
    }
    const LocalMemory owned(descriptor);
    // When INHERITED_ACE is ignored, a list whose entries became the file's own, as putOwnListOn
    // makes them, still matches the original.
    return sameEntries(accessList(), list, ignoringInherited ? INHERITED_ACE : 0);
}

// Through SetKernelObjectSecurity, which gives the list as it is: SetSecurityInfo adds what the
// folder passes down to a list that its file had not protected, in some implementations (Wine)
// even when asked to protect it.
bool FileSecurity::putOwnListOn(HANDLE file) const
{
    const ACL* list = accessList();
    QByteArray own;
    if (list) {
        // Works on a copy of AclSize bytes, whose entries lose their inherited flag, so
        // m_descriptor stays as it was.
        own = QByteArray(reinterpret_cast<const char*>(list), list->AclSize);
        ACL* entries = reinterpret_cast<ACL*>(own.data());
        for (DWORD index = 0; index < entries->AceCount; ++index)
            const_cast<ACE_HEADER*>(entryOf(entries, index))->AceFlags &= ~INHERITED_ACE;
    }
    SECURITY_DESCRIPTOR descriptor;
    // The list is marked protected both in the control bits and in the information flags, so the
    // folder adds nothing to it.
    return InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor, TRUE,
                                     list ? reinterpret_cast<ACL*>(own.data()) : nullptr, FALSE) &&
           SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
           SetKernelObjectSecurity(
               file, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, &descriptor);
}

bool FileSecurity::putListOn(const std::wstring& path) const
{
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    auto* descriptor = const_cast<char*>(m_descriptor.constData());
    if (!GetSecurityDescriptorControl(descriptor, &control, &revision))
        return false;
    // Inherited entries stay inherited, and a list that takes none from its folder takes none.
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION
                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    // SetFileSecurityW takes the kept self-relative descriptor as it is and writes only its list.
    return SetFileSecurityW(path.c_str(), which, descriptor);
}

} // namespace virellock::fs
