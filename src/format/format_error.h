#pragma once

// Why a reader of the format refused its input: which rule broke and, where the reader knows
// it, the offset at which it did. Returned as a value by every reader in this folder, so that
// the callers can log it, test it and tell it apart without parsing text.

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace virellock::format {

enum class FormatError
{
    None,

    // Typed values and the enhanced record.
    TruncatedLength, // the bytes end inside a value's 8-byte length
    LengthPastEnd,   // a value's length runs past the end of the input
    ValueTooLong,    // a value is longer than its field allows
    InvalidUtf8,     // a text value is not valid UTF-8
    TrailingBytes,   // bytes follow the last value
    PayloadNotAtEnd, // the record's payload does not end the file

    // The chunk container of the ciphers.
    UnknownAlgorithm, // the method byte names no cipher
    TooShortForSalt,  // the input ends before its salt and nonce do
    NoChunk,          // nothing follows the salt and nonce
    ChunkShorterThanTag,
    ChunkNotFull,  // a chunk before the last is not full
    LastChunkSize, // the last chunk's size is one the cipher never writes
    TagMismatch,   // the tag is not the one the key makes: wrong password, method or bytes
    BadPadding,    // the last DES block does not end in valid padding

    // The zstd frames of the MD5 method.
    TruncatedFrameHeader,
    UnknownFrameType, // not a zstd frame: a wrong magic number or a reserved bit set
    SkippableFrame,
    DictionaryUsed,
    ContentSizeMissing,
    FrameContentTooLarge, // more plain bytes than a frame holds
    WindowTooLarge,
    ChecksumMissing,
    ReservedBlockType,
    BlockTooLarge,
    EmptyBlockBeforeLast,
    TooManyBlocks,
    FrameTruncated,      // a block or the checksum runs past the end of the input
    FrameTooLarge,       // a block or the checksum runs past the most bytes a frame may take
    FullFrameAtEnd,      // the last frame is full: the output was cut at a frame boundary
    BytesAfterLastFrame, // a frame less than full is followed by more bytes
    NotOneFrame,         // what was handed over as one frame is not exactly one
    CorruptFrame,        // the blocks do not decode, or to fewer bytes than the header declares
    ContentSizeMismatch, // the blocks decode to more bytes than the header declares
    ChecksumMismatch,

    // Not the input's fault.
    CipherUnavailable,  // the cipher or the MAC could not be run at all
    DecoderUnavailable, // zstd could not set up a decoder
    ReadFailed,         // the bytes could not be read
    Cancelled,          // the caller asked to stop
};

// A few words for the log and the person's detail line, e.g. "the tag does not match".
[[nodiscard]] QString describe(FormatError error);

// Which rule broke, and where: an offset into the bytes the reader was given, or -1 when the
// reader does not know one.
struct Refusal
{
    FormatError error = FormatError::None;
    qint64 offset = -1;
};

// describe(error), followed by " at byte N" when the offset is known.
[[nodiscard]] QString describe(const Refusal& refusal);

// The success of a reader that returns nothing else.
struct Ok
{
};

// What a reader found: its value, or the refusal. Tested like an optional.
template <typename T = Ok> class [[nodiscard]] Result
{
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Refusal refusal) : m_refusal(refusal) { Q_ASSERT(refusal.error != FormatError::None); }
    Result(FormatError error, qint64 offset = -1) : Result(Refusal{error, offset}) {}

    [[nodiscard]] bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }

    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return &*m_value; }
    const T* operator->() const { return &*m_value; }

    // The value as an optional, for callers that need no reason.
    [[nodiscard]] std::optional<T> take() && { return std::move(m_value); }

    // None on success.
    [[nodiscard]] FormatError error() const { return m_refusal.error; }
    [[nodiscard]] qint64 offset() const { return m_refusal.offset; }
    [[nodiscard]] const Refusal& refusal() const { return m_refusal; }

private:
    std::optional<T> m_value;
    Refusal m_refusal;
};

} // namespace virellock::format
