#pragma once

// The record of the enhanced methods: three typed values (typed_data.h), nothing before or
// after them:
//   password_check  byte set  a one-way verifier of the password (crypto/password_check.h)
//   hint            text      the password-forgotten hint, as typed (UTF-8)
//   payload         byte set  the cipher output, or the compressed file for the MD5 method
// docs/FORMAT.md has the bytes.

#include "format_error.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace virellock::format {

// Where a value lies in a file; the payload is streamed, never held whole.
struct FileRange
{
    qint64 offset = 0;
    qint64 size = 0;
};

struct EnhancedRecord
{
    QByteArray password_check;
    QString hint;
    FileRange payload;
    // The record's bytes before the payload, exactly as read: what the password was checked
    // against must still be what is restored.
    QByteArray head;
};

// Upper bounds for the two small fields, so that a foreign file cannot make the reader
// allocate much: a real password check is 64 bytes, and the hint box holds 32767 characters.
inline constexpr qint64 kMaxPasswordCheckSize = 4096;
inline constexpr qint64 kMaxHintSize = 1 << 20;

// The bytes that precede a payload of the given size.
QByteArray enhancedRecordHead(const QByteArray& passwordCheck, const QString& hint,
                              qint64 payloadSize);

// The record's first two values and the length its payload declares, read by the rules of
// readEnhancedRecord() short of one: the payload need not end the device. What tells a record
// cut short, or followed by other bytes, from bytes that are no record at all.
struct RecordLayout
{
    QByteArray password_check;
    QString hint;
    qint64 payloadOffset = 0;  // where the payload starts, after its length
    quint64 payloadLength = 0; // as its length declares it, perhaps past the device's end
};

// Reads the layout from the device's start; refused when the device ends inside the payload's
// length or before, or when a small field breaks its bounds.
Result<RecordLayout> readRecordLayout(QIODevice& device);

// Reads the record from the device's start. Fails unless it is exactly three values that end
// the device, with the small fields within their bounds; the offsets of a refusal count from the
// device's start.
Result<EnhancedRecord> readEnhancedRecord(QIODevice& device);

} // namespace virellock::format
