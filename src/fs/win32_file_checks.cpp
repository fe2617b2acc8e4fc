/*
 * Answers questions about files on Windows: what the system tells of a file, and whether the file
 * or a SID belongs to the user running this process, read from the process token and the file's
 * security descriptor.
 */
#include "win32_file_checks.h"

#include "owned_handle.h"
#include "win32_long_path.h"

#include <QByteArray>

#include <aclapi.h>

namespace virellock::fs {

namespace {

QByteArray tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind)
{
    // The first call passes no buffer only to learn the size needed; an empty array means the
    // token could not give this kind.
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray information(qsizetype(size), '\0');
    if (!GetTokenInformation(token, kind, information.data(), size, &size))
        return {};
    return information;
}

} // namespace

std::optional<BY_HANDLE_FILE_INFORMATION> fileInformation(const QString& path)
{
    // No access rights and full sharing, so the open succeeds even while another program holds the
    // file; backup semantics also let folders open.
    const OwnedHandle file(CreateFileW(
        longPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.isValid() || !GetFileInformationByHandle(file.get(), &information))
        return std::nullopt;
    return information;
}

bool isCurrentUser(PSID sid)
{
    HANDLE token = nullptr;
    if (!sid || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    const OwnedHandle ownedToken(token);
    const QByteArray user = tokenInformation(token, TokenUser);
    const QByteArray defaultOwner = tokenInformation(token, TokenOwner);
    return (!user.isEmpty() &&
            EqualSid(sid, reinterpret_cast<const TOKEN_USER*>(user.constData())->User.Sid)) ||
           (!defaultOwner.isEmpty() &&
            EqualSid(sid, reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.constData())->Owner));
}

bool isOwnedByCurrentUser(HANDLE file)
{
    // When the volume query itself fails, the owner is still checked.
    DWORD flags = 0;
    if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) == 0)
        return true;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // The descriptor is freed only at return, because owner points into it and is used by
    // isCurrentUser.
    const LocalMemory ownedDescriptor(descriptor);
    return isCurrentUser(owner);
}

} // namespace virellock::fs
