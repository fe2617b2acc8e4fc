// The rewrite on Windows. The temporary file is named beside the file (temporaryPathFor()) and
// recorded before a byte is written, so that a killed run leaves nothing the next start does
// not remove. It is made with the file's access list (win32_file_security.h) and shared with no
// one, so that no one the file keeps out reads the new content before it is the file's.
// ReplaceFileW puts it in the file's place and gives it what made the file that file: its
// access list, owner, attributes, creation time, short name, object id and named streams.
// Another program that holds the file for a moment is waited for (win32_retry.h).

#include "atomic_file_writer.h"
#include "folder_room.h"
#include "handle_device.h"
#include "leftover_files.h"
#include "owned_handle.h"
#include "system_file_identity.h"
#include "system_rewrite.h"
#include "temporary_name.h"
#include "win32_file_security.h"
#include "win32_long_path.h"
#include "win32_retry.h"

#include <QDir>
#include <QFileInfo>

#include <io.h>
#include <memory>
#include <windows.h>

namespace virellock::fs {

namespace {

// What ReplaceFileW keeps of the file and an explicit copy has to carry over itself.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Opened to look at, never to read or write: full sharing, so that no holder stands in the way,
// and a link or a folder is opened as what it is.
OwnedHandle openToLookAt(const QString& path)
{
    return OwnedHandle(
        CreateFileW(longPath(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// The path names this file only while it stays the same: the same file, size and
// modification time, and the same change time and attributes, which a new access list or
// attribute moves.
struct FileSnapshot
{
    FileIdentity identity;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    DWORD attributes = 0;

    static std::optional<FileSnapshot> of(HANDLE file)
    {
        BY_HANDLE_FILE_INFORMATION information;
        FILE_BASIC_INFO basic;
        if (!GetFileInformationByHandle(file, &information) ||
            !GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
            return std::nullopt;
        return FileSnapshot{
            identityOf(information),
            qint64((quint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow),
            basic.LastWriteTime.QuadPart, basic.ChangeTime.QuadPart, information.dwFileAttributes};
    }
    bool operator==(const FileSnapshot&) const = default;
};

// Where the rewrite lands: the file a link leads to, or the path itself.
std::optional<QString> targetOf(const QString& path, DWORD* error)
{
    const std::wstring name = longPath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        return QFileInfo(path).absoluteFilePath();
    const OwnedHandle followed(CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::wstring buffer(32768, L'\0');
    const DWORD length = followed.isValid()
                             ? GetFinalPathNameByHandleW(followed.get(), buffer.data(),
                                                         DWORD(buffer.size()), FILE_NAME_NORMALIZED)
                             : 0;
    if (length == 0 || length >= buffer.size()) {
        *error = followed.isValid() ? GetLastError() : DWORD(ERROR_CANT_RESOLVE_FILENAME);
        return std::nullopt;
    }
    return fromLongPath(QStringView(buffer.data(), qsizetype(length)));
}

FolderRoom roomOfFolder(const QString& folder)
{
    FolderRoom room;
    const std::wstring name = longPath(folder) + L'\\';
    ULARGE_INTEGER available;
    if (GetDiskFreeSpaceExW(name.c_str(), &available, nullptr, nullptr))
        room.freeBytes = qint64(available.QuadPart);
    const OwnedHandle opened(CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    wchar_t system[MAX_PATH + 1] = {};
    // FAT12, FAT16 and FAT32 keep a file's size in 32 bits; exFAT does not.
    if (opened.isValid() &&
        GetVolumeInformationByHandleW(opened.get(), nullptr, 0, nullptr, nullptr, nullptr, system,
                                      MAX_PATH + 1) &&
        QString::fromWCharArray(system).startsWith(QLatin1String("FAT"), Qt::CaseInsensitive))
        room.largestFile = kFatLargestFile;
    return room;
}

// ReplaceFileW is refused on some volumes (network shares among them) that still rename.
bool replaceUnsupported(DWORD error)
{
    return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_FUNCTION;
}

// Why ReplaceFileW could not remove the file: another program holds it (sharing), or this
// user may not delete it. Asked by opening it as ReplaceFileW does.
FailureReason heldReason(const std::wstring& target, DWORD otherwise)
{
    const OwnedHandle probe(CreateFileW(target.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    if (!probe.isValid() && GetLastError() == ERROR_ACCESS_DENIED)
        return FailureReason::AccessDenied;
    return otherwise == ERROR_ACCESS_DENIED ? FailureReason::AccessDenied
                                            : FailureReason::FileInUse;
}

// Renames from to to, through to the disk, waiting for a program that holds either. flags:
// MOVEFILE_REPLACE_EXISTING where a file there is to be replaced.
DWORD moveFile(const std::wstring& from, const std::wstring& to, DWORD flags)
{
    return retryWhileHeld([&] {
        return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH)
                   ? DWORD(ERROR_SUCCESS)
                   : GetLastError();
    });
}

class WindowsRewrite final : public detail::SystemRewrite
{
public:
    bool findTarget() override;
    bool takeOriginal(const QFileDevice* readFrom) override;
    QString folderPath() const override { return QFileInfo(targetPath).absolutePath(); }
    FolderRoom systemRoom() const override { return roomOfFolder(folderPath()); }
    bool makeTemporary(qint64 maxSize) override;
    bool openDevice() override
    {
        return temporaryDevice.open(temporary.get(), QIODevice::ReadWrite);
    }
    QIODevice& device() override { return temporaryDevice; }
    std::optional<FailureCause> deviceFailure() const override
    {
        if (temporaryDevice.lastError() == 0)
            return std::nullopt;
        return reasonOfWin32Error(temporaryDevice.lastError());
    }
    // From any thread, through the handle that writes meanwhile: every read and write names its
    // offset, so the file position that each call moves is never relied on (Windows runs one
    // call at a time on a handle opened for synchronous access; Wine reads and writes at the
    // offset at once).
    bool readAt(qint64 offset, char* data, qint64 size) const override
    {
        return temporary.isValid() && readAtOffset(temporary.get(), offset, data, size);
    }
    qint64 systemSize() const override;
    bool syncData() override;
    bool syncTemporary() override;
    bool stillTheFile() const override;
    bool replace() override;
    void finishReplaced() override;
    void discard() override;

private:
    // The full path of the file that is rewritten, links followed.
    QString targetPath;
    // Nothing when there was no file yet.
    std::optional<FileSnapshot> original;
    // The original's owner and access list; nothing when there was no file yet, or its volume
    // keeps no access lists.
    std::optional<FileSecurity> originalSecurity;
    QString temporaryPath;
    FileIdentity temporaryIdentity;
    // The only handle on the temporary file: writes, reads back and deletes.
    OwnedHandle temporary;
    std::optional<LeftoverRecord> record;
    HandleDevice temporaryDevice;

    bool failSystem(const QString& what, DWORD code)
    {
        return fail(reasonOfWin32Error(code), detail::systemError(what, int(code)));
    }

    bool failKeepingTemporary(DWORD code);
    bool takeSecurity();
    bool keepAccessList();
    bool giveAttributes();
    bool replaceFile();
    bool copyAccessAndMove();
};

// Removes the temporary file and its record: through the writing handle while it is open, else
// by its name, only while that still names the file this made.
void WindowsRewrite::discard()
{
    temporaryDevice.close();
    if (temporary.isValid()) {
        FILE_DISPOSITION_INFO disposition{TRUE};
        SetFileInformationByHandle(temporary.get(), FileDispositionInfo, &disposition,
                                   sizeof disposition);
        temporary.close();
    } else if (!temporaryPath.isEmpty()) {
        const OwnedHandle named(
            CreateFileW(longPath(temporaryPath).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION information;
        FILE_DISPOSITION_INFO disposition{TRUE};
        if (named.isValid() && GetFileInformationByHandle(named.get(), &information) &&
            identityOf(information) == temporaryIdentity)
            SetFileInformationByHandle(named.get(), FileDispositionInfo, &disposition,
                                       sizeof disposition);
    }
    temporaryPath.clear();
    record.reset();
}

// After a replace that went wrong halfway: the file is gone and the temporary file holds the
// only copy of its new content. It stays, without a record that would have it wiped.
bool WindowsRewrite::failKeepingTemporary(DWORD code)
{
    cause = reasonOfWin32Error(code);
    error =
        detail::systemError(QStringLiteral("the file was replaced only in part: its new content "
                                           "is kept as %1")
                                .arg(QDir::toNativeSeparators(temporaryPath)),
                            int(code));
    temporaryPath.clear();
    record.reset();
    return false;
}

// Notes what the path names now: the file to keep, or none.
bool WindowsRewrite::takeOriginal(const QFileDevice* readFrom)
{
    const OwnedHandle file = openToLookAt(targetPath);
    if (!file.isValid()) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND)
            return failSystem(QStringLiteral("the file cannot be opened"), code);
        if (readFrom)
            return fail(FailureReason::FileChanged,
                        QStringLiteral("the file that was read is gone"));
        return true;
    }
    const std::optional<FileSnapshot> now = FileSnapshot::of(file.get());
    if (!now)
        return failSystem(QStringLiteral("the file cannot be looked at"), GetLastError());
    if (now->attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return fail(FailureReason::FileChanged,
                    QStringLiteral("a symbolic link took the file's place"));
    if ((now->attributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(file.get()) != FILE_TYPE_DISK)
        return fail(FailureReason::NotRegularFile, QStringLiteral("not a regular file"));
    if (now->attributes & FILE_ATTRIBUTE_READONLY)
        return fail(FailureReason::ReadOnly, QStringLiteral("the file is read-only"));
    if (readFrom) {
        const int descriptor = readFrom->handle();
        const HANDLE read = descriptor < 0 ? INVALID_HANDLE_VALUE
                                           : reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
        BY_HANDLE_FILE_INFORMATION information;
        if (read == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(read, &information) ||
            identityOf(information) != now->identity)
            return fail(FailureReason::FileChanged,
                        QStringLiteral("the path no longer names the file that was read"));
    }
    original = now;
    return takeSecurity();
}

// The original's owner and access list, read through a handle on the file that was looked at.
// A list that cannot be read refuses the rewrite: the temporary file would take its folder's.
bool WindowsRewrite::takeSecurity()
{
    originalSecurity.reset();
    const OwnedHandle file(
        CreateFileW(longPath(targetPath).c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.isValid())
        return fail(
            FailureReason::PermissionsNotKept,
            detail::systemError(QStringLiteral("the file cannot be opened to read its access list"),
                                GetLastError()));
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(file.get(), &information) ||
        identityOf(information) != original->identity)
        return fail(FailureReason::FileChanged,
                    QStringLiteral("another file took the file's name while it was looked at"));
    if (!keepsAccessLists(file.get()))
        return true;
    originalSecurity = FileSecurity::of(file.get());
    if (!originalSecurity)
        return fail(FailureReason::PermissionsNotKept,
                    detail::systemError(QStringLiteral("the file's access list cannot be read"),
                                        GetLastError()));
    return true;
}

bool WindowsRewrite::makeTemporary(qint64 maxSize)
{
    SECURITY_ATTRIBUTES security{sizeof security, nullptr, FALSE};
    if (originalSecurity)
        security.lpSecurityDescriptor = originalSecurity->forNewFile();
    DWORD code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < detail::kTemporaryNameAttempts && code == ERROR_FILE_EXISTS;
         ++attempt) {
        const QString candidate = temporaryPathFor(targetPath);
        const std::wstring name = longPath(candidate);
        // Shared with no one: no other program reads the new content, writes it, renames it or
        // deletes it while it is made; reading it back goes through this handle. WRITE_DAC for
        // keepAccessList().
        code = retryWhileHeld([&] {
            temporary = OwnedHandle(
                CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                            &security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            return temporary.isValid() ? DWORD(ERROR_SUCCESS) : GetLastError();
        });
        if (code == ERROR_SUCCESS)
            temporaryPath = candidate;
    }
    if (code != ERROR_SUCCESS)
        return failSystem(QStringLiteral("the temporary file cannot be made"), code);
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(temporary.get(), &information))
        return failSystem(QStringLiteral("the temporary file cannot be looked at"), GetLastError());
    temporaryIdentity = identityOf(information);
    // Before a byte of content is in it.
    record = LeftoverRecord::create(targetPath, temporaryPath,
                                    reinterpret_cast<qintptr>(temporary.get()), maxSize);
    return keepAccessList();
}

// Makes sure the temporary file's access list has the original's entries before a byte of
// content is in it. Into a list that takes entries from its folder, the system puts what the
// folder passes down now in place of what the file inherited: the same entries while the file's
// inherited ones are its folder's, others for a file moved here from another folder, which
// keeps what it inherited there, or where an inheritable entry names the creator. Such a list is
// replaced by the original's entries as a list of its own; no one else could open the file
// meanwhile. A list that cannot be given refuses the rewrite.
bool WindowsRewrite::keepAccessList()
{
    if (!originalSecurity || originalSecurity->sameListOn(temporary.get()))
        return true;
    qCInfo(detail::lcRewrite).noquote()
        << temporaryPath << "took other entries from its folder than" << targetPath << "has";
    if (originalSecurity->putOwnListOn(temporary.get()) &&
        originalSecurity->sameListOn(temporary.get(), true))
        return true;
    return fail(FailureReason::PermissionsNotKept,
                detail::systemError(
                    QStringLiteral("the file's access list cannot be given to the temporary file"),
                    GetLastError()));
}

// The file's attributes on the new content, through the handle that wrote it. ReplaceFileW
// would carry them over as well, but not every implementation of it does, nor the rename that
// stands in for it.
bool WindowsRewrite::giveAttributes()
{
    if (!original || (original->attributes & kKeptAttributes) == 0)
        return true;
    // Zero times are left as they are.
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = original->attributes & kKeptAttributes;
    if (!SetFileInformationByHandle(temporary.get(), FileBasicInfo, &basic, sizeof basic))
        return fail(
            FailureReason::PermissionsNotKept,
            detail::systemError(QStringLiteral("the file's attributes cannot be carried over"),
                                GetLastError()));
    return true;
}

bool WindowsRewrite::stillTheFile() const
{
    const OwnedHandle file = openToLookAt(targetPath);
    if (!file.isValid())
        return !original && GetLastError() == ERROR_FILE_NOT_FOUND;
    return original && FileSnapshot::of(file.get()) == original;
}

// The explicit copy where ReplaceFileW is refused: the file's access list on the temporary
// file once more, protected or not as the file's is (its attributes are there already), then a
// rename over the file. An access list that cannot be given refuses the rewrite: the new file
// would let others read what the old one kept from them.
bool WindowsRewrite::copyAccessAndMove()
{
    const std::wstring target = longPath(targetPath);
    const std::wstring replacement = longPath(temporaryPath);
    if (originalSecurity && !originalSecurity->putListOn(replacement))
        return fail(
            FailureReason::PermissionsNotKept,
            detail::systemError(QStringLiteral("the file's access list cannot be carried over"),
                                GetLastError()));
    const DWORD code = moveFile(replacement, target, MOVEFILE_REPLACE_EXISTING);
    if (code != ERROR_SUCCESS)
        return failSystem(QStringLiteral("the temporary file cannot replace the file"), code);
    return true;
}

bool WindowsRewrite::replaceFile()
{
    const std::wstring target = longPath(targetPath);
    const std::wstring replacement = longPath(temporaryPath);
    if (!original) {
        // A new file takes the name only while no other file has it.
        const DWORD code = moveFile(replacement, target, 0);
        if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
            return fail(FailureReason::FileChanged,
                        QStringLiteral("another file took the name meanwhile"));
        if (code != ERROR_SUCCESS)
            return failSystem(QStringLiteral("the temporary file cannot be named as the file"),
                              code);
        return true;
    }
    // A program that holds the file without delete sharing makes ReplaceFileW fail with
    // ERROR_UNABLE_TO_REMOVE_REPLACED ("the replaced file could not be deleted": both files keep
    // their names) or with a sharing violation before it changed anything: it is tried again.
    DWORD replaceError = ERROR_SUCCESS;
    const DWORD code = retryWhileHeld([&] {
        // Opened first as ReplaceFileW opens it: a holder is found without a failed
        // ReplaceFileW, which on some systems (Wine) leaves a file of its own behind.
        if (!OwnedHandle(CreateFileW(target.c_str(), GENERIC_READ | DELETE | SYNCHRONIZE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr))
                 .isValid())
            return replaceError = GetLastError();
        if (ReplaceFileW(target.c_str(), replacement.c_str(), nullptr,
                         REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
            return replaceError = ERROR_SUCCESS;
        replaceError = GetLastError();
        return replaceError == ERROR_UNABLE_TO_REMOVE_REPLACED ? DWORD(ERROR_SHARING_VIOLATION)
                                                               : replaceError;
    });
    switch (replaceError) {
    case ERROR_SUCCESS:
        return true;
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
        return fail(
            heldReason(target, code),
            detail::systemError(QStringLiteral("the file cannot be replaced"), replaceError));
    // Either way the new content is still under the temporary name, and nothing has the
    // file's name. ERROR_UNABLE_TO_MOVE_REPLACEMENT, without a backup name: the file was
    // deleted. ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: the file was renamed away, and the new
    // content took its attributes and streams. A rename finishes the rewrite; failing that,
    // the temporary file stays, the only copy of the file's content there now is.
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: {
        const DWORD moved = moveFile(replacement, target, MOVEFILE_REPLACE_EXISTING);
        if (moved != ERROR_SUCCESS)
            return failKeepingTemporary(moved);
        qCWarning(detail::lcRewrite).noquote()
            << targetPath << "replaced by a rename after" << qt_error_string(int(replaceError));
        return true;
    }
    case ERROR_FILE_NOT_FOUND:
        return fail(FailureReason::FileChanged, QStringLiteral("the file is gone"));
    default:
        if (replaceUnsupported(replaceError))
            return copyAccessAndMove();
        return failSystem(QStringLiteral("the temporary file cannot replace the file"),
                          replaceError);
    }
}

bool WindowsRewrite::findTarget()
{
    original.reset();
    originalSecurity.reset();
    DWORD code = ERROR_SUCCESS;
    const std::optional<QString> target = targetOf(path, &code);
    if (!target)
        return failSystem(QStringLiteral("the path cannot be followed"), code);
    targetPath = *target;
    return true;
}

qint64 WindowsRewrite::systemSize() const
{
    LARGE_INTEGER size;
    if (!temporary.isValid() || !GetFileSizeEx(temporary.get(), &size))
        return -1;
    return qint64(size.QuadPart);
}

bool WindowsRewrite::syncTemporary()
{
    return syncData();
}

bool WindowsRewrite::syncData()
{
    if (!FlushFileBuffers(temporary.get())) {
        const DWORD code = GetLastError();
        const FailureReason reason = reasonOfWin32Error(code);
        return fail(
            reason == FailureReason::None ? FailureReason::DiskError : reason,
            detail::systemError(QStringLiteral("the temporary file cannot be flushed to the disk"),
                                int(code)));
    }
    return true;
}

bool WindowsRewrite::replace()
{
    if (!giveAttributes())
        return false;
    // ReplaceFileW opens the temporary file without sharing: no handle of this may stay.
    temporaryDevice.close();
    temporary.close();
    return replaceFile();
}

void WindowsRewrite::finishReplaced()
{
    // The temporary file is the file now: nothing of it is left to remove.
    temporaryPath.clear();
    record.reset();
}

} // namespace

namespace detail {

std::unique_ptr<SystemRewrite> makeSystemRewrite()
{
    return std::make_unique<WindowsRewrite>();
}

} // namespace detail

} // namespace virellock::fs
