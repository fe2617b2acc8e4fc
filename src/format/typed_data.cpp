/*
 * Writes and reads self-delimiting values, each an 8-byte little-endian length followed by that
 * many bytes. The writers report success as a bool from each device write. The reader's methods
 * build on one another: read(QString) calls read(QByteArray), which calls readLength, which calls
 * readDeclaredLength. Each refusal carries the offset where the value's length starts, or where
 * its bytes start when the fault lies in them.
 */
#include "typed_data.h"

#include <QStringDecoder>
#include <QtEndian>

namespace virellock::format {

bool writeTypedLength(QIODevice& device, qint64 length)
{
    char bytes[kTypedLengthSize];
    qToLittleEndian(quint64(length), bytes);
    // A negative length is encoded but never written, because && stops before write().
    return length >= 0 && device.write(bytes, kTypedLengthSize) == kTypedLengthSize;
}

bool writeTypedValue(QIODevice& device, QByteArrayView bytes)
{
    return writeTypedLength(device, bytes.size()) &&
           device.write(bytes.data(), bytes.size()) == bytes.size();
}

bool writeTypedValue(QIODevice& device, QStringView text)
{
    return writeTypedValue(device, QByteArrayView(text.toUtf8()));
}

Result<quint64> TypedDataReader::readDeclaredLength()
{
    const qint64 at = m_device.pos();
    char bytes[kTypedLengthSize];
    const qint64 read = m_device.read(bytes, kTypedLengthSize);
    if (read < 0)
        return {FormatError::ReadFailed, at};
    // A short read, such as 5 bytes left, is TruncatedLength; only a read error (-1) is
    // ReadFailed.
    if (read != kTypedLengthSize)
        return {FormatError::TruncatedLength, at};
    return qFromLittleEndian<quint64>(bytes);
}

Result<qint64> TypedDataReader::readLength()
{
    const qint64 at = m_device.pos();
    const Result<quint64> length = readDeclaredLength();
    if (!length)
        return length.refusal();
    // Compared as unsigned, so a declared length of 2^63 or more counts as past the end instead of
    // turning negative in the cast below.
    if (*length > quint64(m_device.bytesAvailable()))
        return {FormatError::LengthPastEnd, at};
    return qint64(*length);
}

Result<> TypedDataReader::read(QByteArray& bytes, qint64 maxLength)
{
    const qint64 at = m_device.pos();
    const Result<qint64> length = readLength();
    if (!length)
        return length.refusal();
    // Checked after LengthPastEnd, so a huge length past the end is reported as LengthPastEnd.
    if (*length > maxLength)
        return {FormatError::ValueTooLong, at};
    QByteArray value = m_device.read(*length);
    if (value.size() != *length)
        return {FormatError::ReadFailed, at + kTypedLengthSize};
    bytes = std::move(value);
    return Ok{};
}

Result<> TypedDataReader::read(QString& text, qint64 maxLength)
{
    const qint64 at = m_device.pos();
    QByteArray bytes;
    if (Result<> read = this->read(bytes, maxLength); !read)
        return read;
    // A leading U+FEFF is part of the text, not a byte-order mark to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    QString value = decoder.decode(bytes);
    // Stateless, so bytes that end inside a sequence, such as a lone trailing 0xC3, also count as
    // an error.
    if (decoder.hasError())
        return {FormatError::InvalidUtf8, at + kTypedLengthSize};
    text = std::move(value);
    return Ok{};
}

Result<> TypedDataReader::expectEnd() const
{
    if (!atEnd())
        return {FormatError::TrailingBytes, m_device.pos()};
    return Ok{};
}

} // namespace virellock::format
