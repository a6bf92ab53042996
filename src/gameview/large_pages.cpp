/*
 * Hands out memory blocks: on Linux a request of LARGE_BLOCK bytes or more is mapped anonymously,
 * aligned to a 2 MB boundary and marked for huge pages, while anything smaller comes from operator
 * new. free_block must be given the same byte count that allocate_block got, since that count
 * alone decides between unmapping the rounded size and operator delete.
 */
#include "large_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace gameview::detail {

namespace {

constexpr std::size_t PAGE = std::size_t(2) << 20;

std::size_t rounded(std::size_t bytes)
{
    return (bytes + PAGE - 1) & ~(PAGE - 1);
}

} // namespace

void *allocate_block(std::size_t bytes)
{
#ifdef __linux__
    if (bytes >= LARGE_BLOCK) {
        // Map a page more than needed and keep the aligned middle.
        const std::size_t size = rounded(bytes);
        void *mapped = ::mmap(nullptr, size + PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        // Example: mapped at 0x1ff000 gives aligned 0x200000; the 0x1000 bytes before it are
        // unmapped, then whatever lies past aligned + size.
        const std::uintptr_t aligned = (start + PAGE - 1) & ~std::uintptr_t(PAGE - 1);
        if (aligned > start)
            ::munmap(mapped, aligned - start);
        if (aligned + size < start + size + PAGE)
            ::munmap(reinterpret_cast<void *>(aligned + size), start + size + PAGE - aligned - size);
        ::madvise(reinterpret_cast<void *>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<void *>(aligned);
    }
#endif
    return ::operator new(bytes == 0 ? 1 : bytes);
}

void free_block(void *block, std::size_t bytes)
{
    if (!block)
        return;
#ifdef __linux__
    if (bytes >= LARGE_BLOCK) {
        ::munmap(block, rounded(bytes));
        return;
    }
#endif
    ::operator delete(block);
}

} // namespace gameview::detail
