#pragma once
// Memory for the game view's large arrays in 2 MB pages where the system
// offers them. Touching fresh memory costs a page fault each 4 KB, and on
// some machines (virtual ones above all) a fault costs more than the work
// done on the page; large pages cut the faults 512-fold.

#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace gameview::detail {

// Blocks from this size on come in large pages, rounded up to whole pages.
inline constexpr std::size_t LARGE_BLOCK = std::size_t(256) << 10;

// `bytes` of memory (LARGE_BLOCK or more: in large pages where possible).
void *allocate_block(std::size_t bytes);
void free_block(void *block, std::size_t bytes);

template <class T>
struct PageAllocator {
    using value_type = T;
    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n) { return static_cast<T *>(allocate_block(n * sizeof(T))); }
    void deallocate(T *p, std::size_t n) noexcept { free_block(p, n * sizeof(T)); }
    // Growing leaves new elements uninitialized: they are written before
    // they are read, and writing zeros first would touch the memory twice.
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
    template <class U, class... Args>
    void construct(U *p, Args &&...args)
    {
        ::new (static_cast<void *>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PageAllocator<U> &) const noexcept
    {
        return true;
    }
};

template <class T>
using PageVector = std::vector<T, PageAllocator<T>>;

// An owned block of bytes from allocate_block().
class Block {
public:
    Block() = default;
    explicit Block(std::size_t bytes) : m_data(static_cast<char *>(allocate_block(bytes))), m_size(bytes) {}
    ~Block() { free_block(m_data, m_size); }
    Block(Block &&other) noexcept : m_data(other.m_data), m_size(other.m_size)
    {
        other.m_data = nullptr;
        other.m_size = 0;
    }
    Block &operator=(Block &&other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        return *this;
    }
    char *data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    char *m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace gameview::detail
