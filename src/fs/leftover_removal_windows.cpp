#include "leftover_removal.h"
#include "owned_handle.h"
#include "system_file_identity.h"
#include "win32_file_checks.h"
#include "win32_long_path.h"

#include <QByteArray>
#include <QByteArrayList>

#include <windows.h>

namespace virellock::fs {

namespace {

qint64 sizeOf(const BY_HANDLE_FILE_INFORMATION& information)
{
    return qint64((quint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow);
}

// The file the record names and one this user may remove: the user's own file, not a link or
// a folder, with no other name (another name would be a file someone still uses), and no
// bigger than the rewrite could have made it. File ids are reused, so the identity alone
// proves nothing.
bool isRecordedFile(HANDLE file, const BY_HANDLE_FILE_INFORMATION& information,
                    const LeftoverFields& record)
{
    return (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           information.nNumberOfLinks == 1 && identityOf(information) == record.identity &&
           sizeOf(information) <= record.maxSize && isOwnedByCurrentUser(file);
}

bool fillWithZeros(HANDLE file, qint64 size)
{
    static const QByteArray zeros(1 << 20, '\0');
    for (qint64 left = size; left > 0;) {
        DWORD written = 0;
        const DWORD piece = DWORD(std::min<qint64>(left, zeros.size()));
        if (!WriteFile(file, zeros.constData(), piece, &written, nullptr) || written != piece)
            return false;
        left -= written;
    }
    return FlushFileBuffers(file);
}

} // namespace

std::optional<FileIdentity> identityOfOpenFile(qintptr nativeHandle, const QString& path)
{
    // The writer's file is never without a name here, and open without sharing: path cannot
    // be opened to compare.
    Q_UNUSED(path);
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(nativeHandle), &information))
        return std::nullopt;
    return identityOf(information);
}

std::optional<FileIdentity> identityOfFile(const QString& path)
{
    const std::optional<BY_HANDLE_FILE_INFORMATION> information = fileInformation(path);
    if (!information)
        return std::nullopt;
    return identityOf(*information);
}

bool processIsRunning(qint64 processId)
{
    const OwnedHandle process(OpenProcess(SYNCHRONIZE, FALSE, DWORD(processId)));
    if (!process.isValid())
        return GetLastError() == ERROR_ACCESS_DENIED;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

namespace {

// When the process was created: a process id used again is used by a process created later.
std::optional<quint64> creationTimeOf(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

// "windows CREATED": Windows has no PID namespaces, but ids are used again.
QByteArray currentProcessInstance()
{
    const std::optional<quint64> created = creationTimeOf(GetCurrentProcess());
    return created ? "windows " + QByteArray::number(*created) : QByteArray();
}

bool processMayBeRunning(qint64 processId, const QByteArray& instance)
{
    const QList<QByteArray> parts = instance.split(' ');
    bool number = false;
    const quint64 created = parts.size() == 2 ? parts.at(1).toULongLong(&number) : 0;
    if (parts.first() != "windows" || !number)
        return processIsRunning(processId);
    const OwnedHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(processId)));
    if (!process.isValid())
        return GetLastError() == ERROR_ACCESS_DENIED;
    const std::optional<quint64> now = creationTimeOf(process.get());
    if (now && *now != created)
        return false;
    return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

Removal wipeAndRemove(const LeftoverFields& record)
{
    // Opened without sharing and without following a reparse point: a process that still
    // writes it keeps it, and no one else can open it, rename it or give it another name
    // while it is checked, overwritten and deleted through this handle.
    const OwnedHandle file(
        CreateFileW(longPath(record.temporaryPath).c_str(),
                    GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.isValid())
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Removal::Gone : Removal::Retry;
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information))
        return Removal::Retry;
    if (!isRecordedFile(file.get(), information, record))
        return Removal::NotOurs;
    FILE_DISPOSITION_INFO disposition{TRUE};
    if (!fillWithZeros(file.get(), sizeOf(information)) ||
        !SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return Removal::Retry;
    return Removal::Removed;
}

} // namespace virellock::fs
