#pragma once

// Linux's inode flags, those chattr sets and lsattr shows: some say how the file is to be
// treated (no dump: left out of backups; no atime; compressed; no copy on write), some keep it
// from being changed at all (immutable, append-only). A rewrite carries the first kind to its
// temporary file, so that a file kept out of backups is not put back into them as plain text
// once decrypted, and refuses a file of the second kind.

#include <QStringList>

#include <optional>

namespace virellock::fs {

// The file's flags; nothing where its file system keeps none, or the descriptor cannot ask
// (O_PATH).
[[nodiscard]] std::optional<unsigned> inodeFlagsOf(int descriptor);

// Whether the flags keep the file from being replaced: immutable, or append-only.
[[nodiscard]] bool forbidsRewriting(unsigned flags);

// The flags a rewrite carries over; `synchronous` is put on only once the content is written,
// since it would make every write of it wait for the disk.
enum class FlagsStage
{
    BeforeWriting,
    AfterWriting,
};

// Gives the file open under descriptor the carried flags of original that belong to stage,
// taking off those of the stage it has and original has not (a folder's flags that a new file
// took). The names of the original's flags that did not stay on, as chattr's letter and name
// ("d (nodump)"); empty when all did.
[[nodiscard]] QStringList carryInodeFlags(int descriptor, unsigned original, FlagsStage stage);

namespace detail {
// Test seam: carryInodeFlags() leaves these flags off, as a file system without them would.
void setInodeFlagsRefusedForTests(unsigned flags);
} // namespace detail

} // namespace virellock::fs
