#include "large_allocations.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>
#endif

namespace virellock::crypto {

#ifdef Q_OS_LINUX
namespace {

// Blocks this large are mapped on their own and offered huge pages; smaller ones go to malloc.
constexpr std::size_t kLarge = std::size_t(8) << 20;

// Every block carries its size and where it came from just before what OpenSSL sees: the
// length of its own mapping, or 0 for malloc's. 16 bytes keep malloc's alignment.
struct alignas(16) Header
{
    std::size_t size;
    std::size_t mappedLength;
};
static_assert(sizeof(Header) == 16);

std::atomic<bool> installed{false};

// The one block a LargeAllocationReserve made ready, until an allocation takes it.
struct Spare
{
    std::mutex mutex;
    void* block = nullptr;
    std::size_t length = 0;
};

Spare& spare()
{
    static Spare theSpare;
    return theSpare;
}

// Maps a block and offers it huge pages; null when the system has no room.
void* mapBlock(std::size_t length)
{
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    // Only advice: without huge pages the block works as any other.
    madvise(block, length, MADV_HUGEPAGE);
    return block;
}

// The spare block when it is at least length bytes long, which the caller then owns.
void* takeSpare(std::size_t length, std::size_t& spareLength)
{
    Spare& theSpare = spare();
    const std::lock_guard lock(theSpare.mutex);
    if (!theSpare.block || theSpare.length < length)
        return nullptr;
    spareLength = theSpare.length;
    return std::exchange(theSpare.block, nullptr);
}

Header* headerOf(void* data)
{
    return static_cast<Header*>(data) - 1;
}

void* allocate(std::size_t size, const char*, int)
{
    if (size > SIZE_MAX - sizeof(Header))
        return nullptr;
    const std::size_t total = size + sizeof(Header);
    void* block = nullptr;
    std::size_t mappedLength = 0;
    if (size >= kLarge) {
        block = takeSpare(total, mappedLength);
        if (!block) {
            block = mapBlock(total);
            mappedLength = total;
        }
    } else {
        block = std::malloc(total);
    }
    if (!block)
        return nullptr;
    Header* header = static_cast<Header*>(block);
    header->size = size;
    header->mappedLength = mappedLength;
    return header + 1;
}

void release(void* data, const char*, int)
{
    if (!data)
        return;
    Header* header = headerOf(data);
    if (header->mappedLength > 0)
        munmap(header, header->mappedLength);
    else
        std::free(header);
}

void* reallocate(void* data, std::size_t size, const char* file, int line)
{
    if (!data)
        return allocate(size, file, line);
    if (size == 0) {
        release(data, file, line);
        return nullptr;
    }
    Header* header = headerOf(data);
    if (header->mappedLength == 0 && size < kLarge) {
        void* block = std::realloc(header, size + sizeof(Header));
        if (!block)
            return nullptr;
        header = static_cast<Header*>(block);
        header->size = size;
        return header + 1;
    }
    void* moved = allocate(size, file, line);
    if (!moved)
        return nullptr;
    std::memcpy(moved, data, std::min(size, header->size));
    release(data, file, line);
    return moved;
}

} // namespace

bool useHugePagesForLargeAllocations()
{
    // Once only: OpenSSL takes new functions as long as it has allocated through none but
    // these, and blocks it holds must go back to the functions that made them. OpenSSL itself
    // refuses once its own functions have allocated anything.
    static std::atomic<bool> called{false};
    if (called.exchange(true))
        return false;
    const bool done = CRYPTO_set_mem_functions(allocate, reallocate, release) == 1;
    installed = done;
    return done;
}

LargeAllocationReserve::LargeAllocationReserve(std::size_t size)
{
    if (!installed || size < kLarge || size > SIZE_MAX - sizeof(Header))
        return;
    m_preparer = std::thread([length = size + sizeof(Header)] {
        void* block = mapBlock(length);
        if (!block)
            return;
        // A write to every page brings it in now; the block is zeros either way.
        const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
        for (std::size_t offset = 0; offset < length; offset += page)
            static_cast<volatile char*>(block)[offset] = 0;
        Spare& theSpare = spare();
        const std::lock_guard lock(theSpare.mutex);
        if (theSpare.block) {
            munmap(block, length); // another reserve's is waiting already
            return;
        }
        theSpare.block = block;
        theSpare.length = length;
    });
}

LargeAllocationReserve::~LargeAllocationReserve()
{
    if (!m_preparer.joinable())
        return;
    m_preparer.join();
    // Not taken: nothing will come for it now. Whatever spare is left goes, which is this
    // reserve's unless another made one meanwhile and that goes early, costing only speed.
    Spare& theSpare = spare();
    const std::lock_guard lock(theSpare.mutex);
    if (theSpare.block)
        munmap(std::exchange(theSpare.block, nullptr), theSpare.length);
}
#else
bool useHugePagesForLargeAllocations()
{
    return false;
}

LargeAllocationReserve::LargeAllocationReserve(std::size_t) {}

LargeAllocationReserve::~LargeAllocationReserve() = default;
#endif

} // namespace virellock::crypto
