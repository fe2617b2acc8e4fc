/*
 * Writes the bytes that precede an enhanced record's payload, and reads a record back from a
 * device's start. readRecordLayout takes the two small values and the payload's declared length;
 * readEnhancedRecord adds the rule that the payload ends the device exactly, then rereads the head
 * as raw bytes. Both seek to offset 0, so the device must be seekable and its position is moved.
 */
#include "enhanced_record.h"

#include "typed_data.h"

#include <QBuffer>

namespace virellock::format {

QByteArray enhancedRecordHead(const QByteArray& passwordCheck, const QString& hint,
                              qint64 payloadSize)
{
    // With no byte array given, QBuffer writes into its own, which data() returns.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTypedData(buffer, passwordCheck, hint);
    // Only the payload's length is written, not its bytes: the caller streams the payload after
    // this head.
    writeTypedLength(buffer, payloadSize);
    return buffer.data();
}

Result<RecordLayout> readRecordLayout(QIODevice& device)
{
    if (!device.seek(0))
        return {FormatError::ReadFailed, 0};
    TypedDataReader reader(device);
    RecordLayout layout;
    if (Result<> check = reader.read(layout.password_check, kMaxPasswordCheckSize); !check)
        return check.refusal();
    if (Result<> hint = reader.read(layout.hint, kMaxHintSize); !hint)
        return hint.refusal();
    const Result<quint64> length = reader.readDeclaredLength();
    if (!length)
        return length.refusal();
    // The length has just been consumed, so the device's position is the payload's first byte.
    layout.payloadOffset = device.pos();
    layout.payloadLength = *length;
    return layout;
}

Result<EnhancedRecord> readEnhancedRecord(QIODevice& device)
{
    Result<RecordLayout> layout = readRecordLayout(device);
    if (!layout)
        return layout.refusal();
    // A refusal points at the length field, since the declared length broke the rule.
    const qint64 lengthAt = layout->payloadOffset - kTypedLengthSize;
    const qint64 left = device.size() - layout->payloadOffset;
    // With payloadOffset 100 and a device of 150 bytes, left is 50: a declared 60 is
    // LengthPastEnd, 40 is PayloadNotAtEnd, and only 50 passes.
    if (layout->payloadLength > quint64(left))
        return {FormatError::LengthPastEnd, lengthAt};
    if (layout->payloadLength != quint64(left))
        return {FormatError::PayloadNotAtEnd, lengthAt};
    EnhancedRecord record;
    record.password_check = std::move(layout->password_check);
    record.hint = std::move(layout->hint);
    record.payload = {layout->payloadOffset, left};
    // The head as it lies in the file, bounded by the small fields' limits above.
    if (!device.seek(0))
        return {FormatError::ReadFailed, 0};
    record.head = device.read(record.payload.offset);
    if (record.head.size() != record.payload.offset)
        return {FormatError::ReadFailed, 0};
    return record;
}

} // namespace virellock::format
