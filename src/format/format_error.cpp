/*
 * Turns a FormatError, or a refusal that carries one with an offset, into a short English phrase
 * for messages. The error overload maps each enumerator to a fixed text. The refusal overload
 * builds on it and appends the byte offset when the refusal has one.
 */
#include "format_error.h"

namespace virellock::format {

QString describe(FormatError error)
{
    // Having no default case lets a compiler's switch warning flag an enumerator that was added
    // without a text.
    switch (error) {
    // None has a text too, so any value of the enumeration can be described.
    case FormatError::None:
        return QStringLiteral("no error");
    case FormatError::TruncatedLength:
        return QStringLiteral("the bytes end inside a value's length");
    case FormatError::LengthPastEnd:
        return QStringLiteral("a value's length runs past the end");
    case FormatError::ValueTooLong:
        return QStringLiteral("a value is longer than its field allows");
    case FormatError::InvalidUtf8:
        return QStringLiteral("a text is not valid UTF-8");
    case FormatError::TrailingBytes:
        return QStringLiteral("bytes follow the last value");
    case FormatError::PayloadNotAtEnd:
        return QStringLiteral("the payload does not end the file");
    case FormatError::UnknownAlgorithm:
        return QStringLiteral("the method names no cipher");
    // The salt and the nonce together make the cipher header, so input shorter than
    // kCipherHeaderSize gets this error at offset 0.
    case FormatError::TooShortForSalt:
        return QStringLiteral("too short for the salt and nonce");
    case FormatError::NoChunk:
        return QStringLiteral("no sealed chunk");
    case FormatError::ChunkShorterThanTag:
        return QStringLiteral("a chunk is shorter than its tag");
    case FormatError::ChunkNotFull:
        return QStringLiteral("a chunk before the last is not full");
    case FormatError::LastChunkSize:
        return QStringLiteral("the last chunk has a size the cipher never writes");
    case FormatError::TagMismatch:
        return QStringLiteral("the tag does not match");
    case FormatError::BadPadding:
        return QStringLiteral("the padding is not valid");
    // Raised when no ChunkCipher could be made from the password and header, before any chunk is
    // read.
    case FormatError::CipherUnavailable:
        return QStringLiteral("the cipher could not be run");
    case FormatError::TruncatedFrameHeader:
        return QStringLiteral("the bytes end inside a frame header");
    case FormatError::UnknownFrameType:
        return QStringLiteral("not a zstd frame");
    case FormatError::SkippableFrame:
        return QStringLiteral("a skippable frame");
    case FormatError::DictionaryUsed:
        return QStringLiteral("a frame asks for a dictionary");
    case FormatError::ContentSizeMissing:
        return QStringLiteral("a frame does not declare its content size");
    case FormatError::FrameContentTooLarge:
        return QStringLiteral("a frame declares more content than a frame holds");
    case FormatError::WindowTooLarge:
        return QStringLiteral("a frame asks for too large a window");
    case FormatError::ChecksumMissing:
        return QStringLiteral("a frame has no checksum");
    case FormatError::ReservedBlockType:
        return QStringLiteral("a block of the reserved type");
    case FormatError::BlockTooLarge:
        // 128 KiB is the largest block the zstd format allows.
        return QStringLiteral("a block is larger than 128 KiB");
    case FormatError::EmptyBlockBeforeLast:
        return QStringLiteral("an empty block before the last");
    case FormatError::TooManyBlocks:
        return QStringLiteral("a frame holds too many blocks");
    case FormatError::FrameTruncated:
        return QStringLiteral("a frame runs past the end");
    case FormatError::FrameTooLarge:
        return QStringLiteral("a frame is longer than a frame may be");
    case FormatError::FullFrameAtEnd:
        return QStringLiteral("the frames end with a full one");
    case FormatError::BytesAfterLastFrame:
        return QStringLiteral("bytes follow the last frame");
    case FormatError::NotOneFrame:
        return QStringLiteral("not exactly one frame");
    case FormatError::CorruptFrame:
        return QStringLiteral("a frame does not decode to its declared content");
    case FormatError::ContentSizeMismatch:
        return QStringLiteral("a frame decodes to more than it declares");
    case FormatError::ChecksumMismatch:
        return QStringLiteral("a frame's checksum does not match");
    case FormatError::DecoderUnavailable:
        return QStringLiteral("zstd could not set up a decoder");
    // The record reader reports a failed seek or a short read this way, at offset 0.
    case FormatError::ReadFailed:
        return QStringLiteral("the bytes could not be read");
    case FormatError::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer; it gives
    // an empty text.
    return {};
}

QString describe(const Refusal& refusal)
{
    // A negative offset marks a refusal that points at no byte, such as an unknown algorithm, so
    // only the error's text is given.
    if (refusal.offset < 0)
        return describe(refusal.error);
    // {TooShortForSalt, 0} reads "too short for the salt and nonce at byte 0".
    return QStringLiteral("%1 at byte %2").arg(describe(refusal.error)).arg(refusal.offset);
}

} // namespace virellock::format
