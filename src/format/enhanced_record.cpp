#include "enhanced_record.h"

#include "typed_data.h"

#include <QBuffer>

namespace virellock::format {

QByteArray enhancedRecordHead(const QByteArray& passwordCheck, const QString& hint,
                              qint64 payloadSize)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTypedData(buffer, passwordCheck, hint);
    writeTypedLength(buffer, payloadSize);
    return buffer.data();
}

Result<EnhancedRecord> readEnhancedRecord(QIODevice& device)
{
    TypedDataReader reader(device);
    EnhancedRecord record;
    if (Result<> check = reader.read(record.password_check, kMaxPasswordCheckSize); !check)
        return check.refusal();
    if (Result<> hint = reader.read(record.hint, kMaxHintSize); !hint)
        return hint.refusal();
    const qint64 lengthAt = device.pos();
    const Result<qint64> payloadSize = reader.readLength();
    if (!payloadSize)
        return payloadSize.refusal();
    if (device.pos() + *payloadSize != device.size())
        return {FormatError::PayloadNotAtEnd, lengthAt};
    record.payload = {device.pos(), *payloadSize};
    // The head as it lies in the file, bounded by the small fields' limits above.
    if (!device.seek(0))
        return {FormatError::ReadFailed, 0};
    record.head = device.read(record.payload.offset);
    if (record.head.size() != record.payload.offset)
        return {FormatError::ReadFailed, 0};
    return record;
}

} // namespace virellock::format
