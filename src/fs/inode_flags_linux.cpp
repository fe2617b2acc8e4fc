#include "inode_flags_linux.h"

#include <atomic>
#include <linux/fs.h>
#include <sys/ioctl.h>

namespace virellock::fs {

namespace {

struct Flag
{
    unsigned bit;
    const char* name;
};

// What a user may set on a file and expects a rewritten file to keep.
constexpr Flag kCarried[] = {
    {FS_SECRM_FL, "s (secure deletion)"},
    {FS_UNRM_FL, "u (undeletable)"},
    {FS_COMPR_FL, "c (compressed)"},
    {FS_SYNC_FL, "S (synchronous updates)"},
    {FS_NODUMP_FL, "d (nodump)"},
    {FS_NOATIME_FL, "A (noatime)"},
    {FS_JOURNAL_DATA_FL, "j (data journaling)"},
    {FS_NOTAIL_FL, "t (no tail-merging)"},
    {FS_NOCOW_FL, "C (no copy on write)"},
    {FS_NOCOMP_FL, "m (no compression)"},
};

std::atomic<unsigned> refusedForTests{0};

unsigned carriedIn(FlagsStage stage)
{
    unsigned bits = 0;
    for (const Flag& flag : kCarried)
        bits |= flag.bit;
    // Copy on write and compression are settled for the blocks a file gets when they are
    // written: they go on the empty file. Synchronous updates would make the writes wait.
    return stage == FlagsStage::AfterWriting ? unsigned(FS_SYNC_FL) : bits & ~unsigned(FS_SYNC_FL);
}

} // namespace

std::optional<unsigned> inodeFlagsOf(int descriptor)
{
    // The ioctl's argument is an int, whatever its name says.
    int flags = 0;
    if (::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) != 0)
        return std::nullopt;
    return unsigned(flags);
}

bool forbidsRewriting(unsigned flags)
{
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

QStringList carryInodeFlags(int descriptor, unsigned original, FlagsStage stage)
{
    const unsigned carried = carriedIn(stage);
    const unsigned wanted = original & carried;
    const std::optional<unsigned> present = inodeFlagsOf(descriptor);
    if (present && (*present & carried) != wanted) {
        const int flags = int((*present & ~carried) | (wanted & ~refusedForTests.load()));
        // A flag the file system or the user may not set is told below, by its absence.
        ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags);
    }
    const unsigned kept = wanted == 0 ? 0 : inodeFlagsOf(descriptor).value_or(0) & carried;
    QStringList lost;
    for (const Flag& flag : kCarried) {
        if ((wanted & flag.bit) != 0 && (kept & flag.bit) == 0)
            lost.append(QString::fromLatin1(flag.name));
    }
    return lost;
}

namespace detail {

void setInodeFlagsRefusedForTests(unsigned flags)
{
    refusedForTests.store(flags);
}

} // namespace detail

} // namespace virellock::fs
