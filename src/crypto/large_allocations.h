#pragma once

#include <cstddef>
#include <thread>

namespace virellock::crypto {

// Puts OpenSSL's large allocations (scrypt's 64 MiB above all) on transparent huge pages where
// the system offers them on request (Linux's "madvise" mode, the common default). scrypt reads
// its memory at random: on 4 KiB pages a derivation spends about as long on page faults as on
// hashing, and a batch of small files waits for little else. Call it first thing in main(),
// before anything has used OpenSSL; later, or elsewhere than Linux, it does nothing, and says
// so by returning false.
bool useHugePagesForLargeAllocations();

// A large block made ready, on a thread of its own, for an allocation that is known to come
// while the program waits for something else (the password a person types, which a key
// derivation then needs at once): mapped and written to, so that the allocation finds its
// pages there instead of taking a page fault for each. The next large allocation that fits
// takes it; the reserve unmaps it when none did. Without the functions above (not Linux, or
// not installed), it reserves nothing.
class LargeAllocationReserve
{
public:
    explicit LargeAllocationReserve(std::size_t size);
    ~LargeAllocationReserve();

    LargeAllocationReserve(const LargeAllocationReserve&) = delete;
    LargeAllocationReserve& operator=(const LargeAllocationReserve&) = delete;

private:
    std::thread m_preparer;
};

} // namespace virellock::crypto
