// The reader of the enhanced methods' record, and the typed-data reader under it, on any bytes.
// The input is the whole file.

#include "format/enhanced_record.h"
#include "format/typed_data.h"
#include "fuzz_check.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace virellock;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));

    QBuffer recordDevice(&input);
    recordDevice.open(QIODevice::ReadOnly);
    const format::Result<format::EnhancedRecord> record = format::readEnhancedRecord(recordDevice);

    QBuffer typedDevice(&input);
    typedDevice.open(QIODevice::ReadOnly);
    QByteArray passwordCheck;
    QString hint;
    QByteArray payload;
    const format::Result<> typed = format::ReadTypedData(typedDevice, passwordCheck, hint, payload);

    if (typed) {
        // What was read writes back to the same bytes: nothing was lost, added or reinterpreted.
        QBuffer written;
        written.open(QIODevice::WriteOnly);
        FUZZ_CHECK(format::WriteTypedData(written, passwordCheck, hint, payload));
        FUZZ_CHECK(written.data() == input);
    }

    // The record is the same three values, with bounds on the two small ones.
    const bool withinBounds = passwordCheck.size() <= format::kMaxPasswordCheckSize &&
                              hint.toUtf8().size() <= format::kMaxHintSize;
    FUZZ_CHECK(record.ok() == (typed && withinBounds));
    FUZZ_CHECK(record.ok() == (record.error() == format::FormatError::None));
    FUZZ_CHECK(typed.ok() == (typed.error() == format::FormatError::None));
    // Within the bounds both readers read the same values the same way, so they refuse for the
    // same reason at the same place; bytes after the third value are the payload not ending
    // the file to the record reader.
    if (!record && record.error() != format::FormatError::ValueTooLong) {
        FUZZ_CHECK(!typed);
        if (typed.error() == format::FormatError::TrailingBytes) {
            FUZZ_CHECK(record.error() == format::FormatError::PayloadNotAtEnd);
        } else {
            FUZZ_CHECK(record.error() == typed.error());
            FUZZ_CHECK(record.offset() == typed.offset());
        }
    }
    if (!record)
        FUZZ_CHECK(record.offset() >= 0);
    if (!typed)
        FUZZ_CHECK(typed.offset() >= 0);
    if (record) {
        FUZZ_CHECK(record->password_check == passwordCheck);
        FUZZ_CHECK(record->hint == hint);
        const format::FileRange range = record->payload;
        FUZZ_CHECK(range.offset >= 0 && range.size >= 0 &&
                   range.offset + range.size == input.size());
        FUZZ_CHECK(input.sliced(range.offset) == payload);
        FUZZ_CHECK(format::enhancedRecordHead(passwordCheck, hint, range.size) ==
                   input.first(range.offset));
    }
    return 0;
}
