/*
 * Wraps a Win32 handle as an unbuffered QIODevice whose reads and writes each name their offset,
 * taken from pos(), and which records the last error code. Writes loop until every byte lands or a
 * call fails; a read returns what one call gave. readAtOffset loops the same way over a bare
 * handle.
 */
#include "handle_device.h"

#include <algorithm>

namespace virellock::fs {

namespace {

// The most bytes one ReadFile or WriteFile call moves.
constexpr qint64 kLargestPiece = qint64(1) << 30;

OVERLAPPED at(qint64 offset)
{
    OVERLAPPED overlapped{};
    // Splits the offset into two DWORDs: 0x100000005 gives Offset 5 and OffsetHigh 1.
    overlapped.Offset = DWORD(quint64(offset) & 0xffffffffu);
    overlapped.OffsetHigh = DWORD(quint64(offset) >> 32);
    return overlapped;
}

} // namespace

HandleDevice::~HandleDevice()
{
    close();
}

bool HandleDevice::open(HANDLE handle, OpenMode mode)
{
    // A second open, and either invalid handle value, is refused before anything changes.
    if (isOpen() || handle == INVALID_HANDLE_VALUE || handle == nullptr)
        return false;
    m_handle = handle;
    m_lastError = 0;
    // Unbuffered keeps QIODevice from holding bytes back, so each write reaches WriteFile at once.
    return QIODevice::open(mode | Unbuffered);
}

void HandleDevice::close()
{
    if (!isOpen())
        return;
    QIODevice::close();
    // The handle is only forgotten, not closed: whoever opened it closes it.
    m_handle = INVALID_HANDLE_VALUE;
}

qint64 HandleDevice::size() const
{
    LARGE_INTEGER size;
    if (m_handle == INVALID_HANDLE_VALUE || !GetFileSizeEx(m_handle, &size))
        return 0;
    return qint64(size.QuadPart);
}

qint64 HandleDevice::readData(char* data, qint64 maxSize)
{
    OVERLAPPED overlapped = at(pos());
    DWORD read = 0;
    // Capped at 1 GiB so the count fits a DWORD; a short read is returned as it is.
    if (!ReadFile(m_handle, data, DWORD(std::min(maxSize, kLargestPiece)), &read, &overlapped)) {
        const DWORD error = GetLastError();
        // The end of the file reads as 0 bytes, not as a failure.
        if (error == ERROR_HANDLE_EOF)
            return 0;
        fail(error);
        return -1;
    }
    return qint64(read);
}

qint64 HandleDevice::writeData(const char* data, qint64 maxSize)
{
    qint64 written = 0;
    while (written < maxSize) {
        // pos() moves only after writeData returns, so each piece's offset adds what already went.
        OVERLAPPED overlapped = at(pos() + written);
        DWORD piece = 0;
        const bool wrote =
            WriteFile(m_handle, data + written, DWORD(std::min(maxSize - written, kLargestPiece)),
                      &piece, &overlapped);
        if (!wrote || piece == 0) {
            // A write that takes nothing would be tried for ever.
            fail(wrote ? ERROR_WRITE_FAULT : GetLastError());
            // What did land counts; QIODevice moves the position past it.
            return written > 0 ? written : -1;
        }
        written += piece;
    }
    return written;
}

void HandleDevice::fail(DWORD error)
{
    m_lastError = error;
    setErrorString(qt_error_string(int(error)));
}

bool readAtOffset(HANDLE handle, qint64 offset, char* data, qint64 size)
{
    while (size > 0) {
        OVERLAPPED overlapped = at(offset);
        DWORD read = 0;
        if (!ReadFile(handle, data, DWORD(std::min(size, kLargestPiece)), &read, &overlapped))
            return false;
        // No bytes before size is met means the end of the file; the error is set so the caller
        // can tell.
        if (read == 0) {
            SetLastError(ERROR_HANDLE_EOF);
            return false;
        }
        offset += read;
        data += read;
        size -= read;
    }
    return true;
}

} // namespace virellock::fs
