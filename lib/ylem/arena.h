// Arena: memory for many small objects that die together, handed out from blocks and
// released all at once when the arena is destroyed, never one by one; whatever is
// allocated from it must not need its destructor run. It serves pmr containers as their
// std::pmr::memory_resource (a hash-table builder's items, keys, values and map nodes).
//
// The platform's short-lived structures take their memory on this one pattern, a
// std::pmr::memory_resource released at once: the hash-table builder from this Arena
// (blocks of one size, so that heap memory freed while the tree is built is used again),
// the value parser from the standard monotonic resource with its first block sized to the
// text (growing blocks; on this Arena a parse costs 5.5 % more instructions). The value
// printer's node pool is no arena: it hands nodes back for reuse within one print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <new>
#include <vector>

#include "ylem/internal/log.h"

namespace ylem {

// Hands memory out from blocks of one size, BLOCK_SIZE bytes. Blocks of a fixed size,
// unlike ever larger ones, come from the heap's free space: memory freed while a
// structure is built gets used again for it. A request larger than a quarter of a block
// gets a block of its own, and the current block stays in use.
class Arena final : public std::pmr::memory_resource {
public:
  explicit Arena(size_t block_size = 1024) : block_size_(block_size) {}
  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;
  ~Arena() override {
    for (void *block : blocks_)
      ::operator delete(block);
  }

private:
  void *do_allocate(size_t size, size_t alignment) override {
    y_assert(alignment <= alignof(std::max_align_t));
    size_t pad = -reinterpret_cast<uintptr_t>(next_) & (alignment - 1);
    if (pad + size > left_) {
      if (size > block_size_ / 4)
        return blocks_.emplace_back(::operator new(size));
      next_ = static_cast<char *>(blocks_.emplace_back(::operator new(block_size_)));
      left_ = block_size_;
      pad = 0;
    }
    void *p = next_ + pad;
    next_ += pad + size;
    left_ -= pad + size;
    return p;
  }
  void do_deallocate(void *, size_t, size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource &other) const noexcept override {
    return this == &other;
  }

  size_t block_size_;
  std::vector<void *> blocks_;
  char *next_ = nullptr;
  size_t left_ = 0;
};

} // namespace ylem
