/*
 * Decides whether a content fits a folder's room, keeping back a margin of the free space, and
 * lets tests answer for the system through a function guarded by a mutex.
 */
#include "folder_room.h"

#include <QMutex>

#include <algorithm>

namespace virellock::fs {

qint64 roomToLeave(qint64 freeBytes)
{
    constexpr qint64 MiB = qint64(1) << 20;
    // 100 MiB free leaves 5 MiB; 10 MiB free gives 0.5 MiB, raised to 1 MiB; 10 GiB free gives 512
    // MiB, cut to 256 MiB.
    return std::clamp(freeBytes / 20, MiB, 256 * MiB);
}

qint64 usableRoom(qint64 freeBytes)
{
    if (freeBytes < 0)
        return freeBytes;
    // Below 1 MiB free the margin exceeds it, so nothing is usable.
    return std::max<qint64>(0, freeBytes - roomToLeave(freeBytes));
}

FailureCause roomFor(qint64 bytesNeeded, const FolderRoom& room)
{
    // Checked first, so FileTooLarge wins when both apply.
    if (room.largestFile >= 0 && bytesNeeded > room.largestFile)
        return {FailureReason::FileTooLarge, bytesNeeded, room.largestFile};
    if (room.freeBytes >= 0 && bytesNeeded > usableRoom(room.freeBytes))
        return {FailureReason::NoSpace, bytesNeeded + roomToLeave(room.freeBytes), room.freeBytes};
    return {};
}

namespace detail {

namespace {

struct StandIn
{
    QMutex mutex;
    std::function<FolderRoom(const QString&)> query;
};

StandIn& standIn()
{
    static StandIn instance;
    return instance;
}

} // namespace

void setFolderRoomForTests(std::function<FolderRoom(const QString& folder)> query)
{
    const QMutexLocker lock(&standIn().mutex);
    standIn().query = std::move(query);
}

std::optional<FolderRoom> folderRoomForTests(const QString& folder)
{
    const QMutexLocker lock(&standIn().mutex);
    if (!standIn().query)
        return std::nullopt;
    return standIn().query(folder);
}

} // namespace detail

} // namespace virellock::fs
