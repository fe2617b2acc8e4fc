#include "large_allocations.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#endif

namespace virellock::crypto {

#ifdef Q_OS_LINUX
namespace {

// Blocks this large are mapped on their own and offered huge pages; smaller ones go to malloc.
constexpr std::size_t kLarge = std::size_t(8) << 20;

// Every block carries its size and where it came from just before what OpenSSL sees; 16 bytes
// keep malloc's alignment.
struct alignas(16) Header
{
    std::size_t size;
    bool mapped;
};
static_assert(sizeof(Header) == 16);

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
    const bool mapped = size >= kLarge;
    if (mapped) {
        block = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return nullptr;
        // Only advice: without huge pages the block works as any other.
        madvise(block, total, MADV_HUGEPAGE);
    } else {
        block = std::malloc(total);
        if (!block)
            return nullptr;
    }
    Header* header = static_cast<Header*>(block);
    header->size = size;
    header->mapped = mapped;
    return header + 1;
}

void release(void* data, const char*, int)
{
    if (!data)
        return;
    Header* header = headerOf(data);
    if (header->mapped)
        munmap(header, header->size + sizeof(Header));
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
    if (!header->mapped && size < kLarge) {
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
    return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1;
}
#else
bool useHugePagesForLargeAllocations()
{
    return false;
}
#endif

} // namespace virellock::crypto
