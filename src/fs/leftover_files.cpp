/*
 * Keeps a record of each temporary file a rewrite uses, and at start removes what ended processes
 * left behind. storeRecord writes a record under a fresh name in the private records folder,
 * creating the folder if needed. A LeftoverRecord holds that record's path and deletes the record
 * file when it is destroyed or assigned over; a moved-from one holds empty paths and removes
 * nothing. removeLeftoverFiles walks an existing folder, reads each record, and passes those of
 * ended processes to wipeAndRemove, keeping a record only when told to retry.
 */
#include "leftover_files.h"

#include "leftover_record_text.h"
#include "leftover_removal.h"
#include "record_folder.h"
#include "temporary_name.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <limits>

#ifdef Q_OS_WIN
#include "win32_long_path.h"

#include <windows.h>
#endif

namespace virellock::fs {

namespace {

// Windows asks the system for the handle's normalized DOS path; elsewhere the descriptor's /proc
// link is read. Nothing when neither yields a usable name.
std::optional<QString> pathOfOpenFile(qintptr nativeHandle)
{
#ifdef Q_OS_WIN
    // 32768 wide characters holds the longest path Windows allows, with its terminating null.
    wchar_t buffer[32768];
    const DWORD length =
        GetFinalPathNameByHandleW(reinterpret_cast<HANDLE>(nativeHandle), buffer,
                                  DWORD(std::size(buffer)), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A result as long as the buffer or longer is the size the call would need, not a path
    // written.
    if (length == 0 || length >= std::size(buffer))
        return std::nullopt;
    return fromLongPath(QStringView(buffer, qsizetype(length)));
#else
    // A file made with O_TMPFILE has no name until it is committed, and nothing to leave.
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(nativeHandle));
    // An empty link means the descriptor could not be read; the kernel adds " (deleted)" to a file
    // that has lost its name.
    if (link.isEmpty() || link.endsWith(QLatin1String(" (deleted)")))
        return std::nullopt;
    return link;
#endif
}

// The record's full path, or nothing when the folder cannot be opened or created or the record
// cannot be written.
std::optional<QString> storeRecord(const LeftoverFields& fields)
{
    const std::optional<RecordFolder> folder =
        RecordFolder::open(RecordFolder::Opening::CreateIfMissing);
    if (!folder)
        return std::nullopt;
    const QString name = makeRecordName(fields.processId);
    if (!folder->writeRecord(name, serialiseLeftover(fields)))
        return std::nullopt;
    // The path the LeftoverRecord later deletes.
    return folder->path() + u'/' + name;
}

// What to do with the file a trusted record of an ended process names.
Removal removeRecordedFile(const LeftoverFields& record)
{
    // A name of another pattern is the user's own file, whatever the record says.
    if (!isTemporaryPathFor(record.targetPath, record.temporaryPath))
        return Removal::NotOurs;
    // The identity, owner, link count and size checks happen there, on the open file.
    return wipeAndRemove(record);
}

} // namespace

// The per-user data folder from QStandardPaths, with a subfolder of this program's own.
QString leftoverRecordFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/virellock/pending");
}

namespace detail {

std::optional<QString> writeLeftoverRecord(const QString& targetPath, const QString& temporaryPath,
                                           qint64 processId, qint64 maxSize,
                                           const QByteArray& instance)
{
    // Identity follows links, so the record names whatever file temporaryPath now leads to.
    const std::optional<FileIdentity> identity = identityOfFile(temporaryPath);
    if (!identity)
        return std::nullopt;
    return storeRecord({processId, instance, *identity, maxSize,
                        QFileInfo(targetPath).absoluteFilePath(),
                        QFileInfo(temporaryPath).absoluteFilePath()});
}

} // namespace detail

std::optional<LeftoverRecord> LeftoverRecord::forOpenFile(qintptr nativeHandle)
{
    const std::optional<QString> path = pathOfOpenFile(nativeHandle);
    if (!path)
        return std::nullopt;
    // QSaveFile names it "<target>.XXXXXX".
    const QString target = path->left(path->lastIndexOf(u'.'));
    // No size is known for the writer's file, so the largest qint64 lets any size pass.
    return create(target, *path, nativeHandle, std::numeric_limits<qint64>::max());
}

std::optional<LeftoverRecord> LeftoverRecord::create(const QString& targetPath,
                                                     const QString& temporaryPath,
                                                     qintptr nativeHandle, qint64 maxSize)
{
    const std::optional<FileIdentity> identity = identityOfOpenFile(nativeHandle, temporaryPath);
    if (!identity)
        return std::nullopt;
    return createBeforeNaming(targetPath, temporaryPath, *identity, maxSize);
}

std::optional<LeftoverRecord> LeftoverRecord::createBeforeNaming(const QString& targetPath,
                                                                 const QString& temporaryPath,
                                                                 const FileIdentity& identity,
                                                                 qint64 maxSize)
{
    // parseLeftover rejects a negative size, so such a record could never be read back.
    if (maxSize < 0)
        return std::nullopt;
    const QString temporary = QFileInfo(temporaryPath).absoluteFilePath();
    // Paths are made absolute so a clean-up from any working folder finds the same files.
    const std::optional<QString> recordPath =
        storeRecord({QCoreApplication::applicationPid(), currentProcessInstance(), identity,
                     maxSize, QFileInfo(targetPath).absoluteFilePath(), temporary});
    if (!recordPath)
        return std::nullopt;
    return LeftoverRecord(*recordPath, temporary);
}

LeftoverRecord::LeftoverRecord(QString recordPath, QString temporaryPath)
    : m_recordPath(std::move(recordPath)), m_temporaryPath(std::move(temporaryPath))
{}

LeftoverRecord::LeftoverRecord(LeftoverRecord&& other) noexcept
    : m_recordPath(std::exchange(other.m_recordPath, {})),
      m_temporaryPath(std::exchange(other.m_temporaryPath, {}))
{}

// The target's own record goes before it takes the other's, or it would be left behind.
LeftoverRecord& LeftoverRecord::operator=(LeftoverRecord&& other) noexcept
{
    // Without this guard a self-move would delete the record and then keep an empty path.
    if (this != &other) {
        if (!m_recordPath.isEmpty())
            QFile::remove(m_recordPath);
        m_recordPath = std::exchange(other.m_recordPath, {});
        m_temporaryPath = std::exchange(other.m_temporaryPath, {});
    }
    return *this;
}

LeftoverRecord::~LeftoverRecord()
{
    // A failed removal is ignored; the clean-up at the next start drops the record once this
    // process has ended.
    if (!m_recordPath.isEmpty())
        QFile::remove(m_recordPath);
}

QStringList removeLeftoverFiles()
{
    const std::optional<RecordFolder> folder = RecordFolder::open(RecordFolder::Opening::Existing);
    if (!folder)
        return {};
    QStringList removed;
    const qint64 self = QCoreApplication::applicationPid();
    const QByteArray instance = currentProcessInstance();
    for (const QString& name : folder->entryNames()) {
        // Names this program does not give are left untouched.
        const std::optional<RecordEntryName> entry = parseRecordName(name);
        if (!entry)
            continue;
        // A record whose writing was cut short (the rewrite had not begun), or not one this
        // program wrote for that process, or of an earlier version: only the record goes, once
        // no process of its id runs here.
        const std::optional<QByteArray> text =
            entry->partial ? std::nullopt : folder->readRecord(name);
        const std::optional<LeftoverFields> record = text ? parseLeftover(*text) : std::nullopt;
        // A record whose text names another process than its file name is treated as unreadable.
        if (!record || record->processId != entry->processId) {
            // A record with this process's own id is never removed here, even if unreadable.
            if (entry->processId != self && !processIsRunning(entry->processId))
                folder->remove(name);
            continue;
        }
        // This process's own, and those of a process that may still run: by its id here,
        // and by what tells it from other processes that had that id, elsewhere too.
        const bool own = record->processInstance.isEmpty() || instance.isEmpty()
                             ? record->processId == self
                             : record->processInstance == instance;
        if (own || processMayBeRunning(record->processId, record->processInstance))
            continue;
        switch (removeRecordedFile(*record)) {
        case Removal::Removed:
            removed << record->temporaryPath;
            folder->remove(name);
            break;
        case Removal::Gone:
        case Removal::NotOurs:
            folder->remove(name);
            break;
        // The record stays, so the next start tries this file again.
        case Removal::Retry:
            break;
        }
    }
    return removed;
}

} // namespace virellock::fs
