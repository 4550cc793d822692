// Internals shared by the variant implementation files: the shared storage,
// the reader of framing offsets and a friend that builds values from parts.
#pragma once

#include <cstring>

#include "ylem/variant/variant.h"

namespace ylem {

namespace variant_detail {

// Owned bytes followed by the top-level type string, or bytes kept alive by KEEPALIVE.
struct Storage {
  std::string buf;
  std::vector<uint8_t> taken;
  std::shared_ptr<const void> keepalive;
  int nesting = variant_max_depth; // upper bound of the top-level value's nesting
};

inline size_t offset_width(size_t total) {
  if (total == 0)
    return 0;
  if (total <= 0xFF)
    return 1;
  if (total <= 0xFFFF)
    return 2;
  if (total <= 0xFFFFFFFFull)
    return 4;
  return 8;
}

inline uint64_t read_offset(const uint8_t *p, size_t w) {
  uint64_t v = 0;
  for (size_t i = 0; i < w; i++)
    v |= uint64_t(p[i]) << (8 * i);
  return v;
}

inline size_t align_up(size_t pos, size_t a) {
  return (pos + a - 1) & ~(a - 1);
}

// The static one-code type strings and the unit type, so that basic values need no storage.
const char *static_type(char code);
inline constexpr const char *unit_type = "()";
extern const uint8_t zero_bytes[8];

// Walks the members of a tuple or dictionary entry held in D[0..S), by the reading rules.
class TupleReader {
public:
  TupleReader(std::string_view type, const uint8_t *d, size_t s);
  // Resumes with framing worked out before.
  TupleReader(std::string_view type, const uint8_t *d, size_t s, size_t w, size_t table,
              bool all_default);
  // The next member: its type and its byte range; VALID false means it reads as its default.
  bool next(std::string_view &type, size_t &start, size_t &end, bool &valid);

  std::string_view type_;
  const uint8_t *d_;
  size_t s_;
  size_t tpos_ = 1, pos_ = 0, frame_ = 0;
  size_t w_ = 0, table_ = 0;
  bool all_default_ = false, fixed_ = false;
};

} // namespace variant_detail

struct VariantAccess {
  static Variant make(std::shared_ptr<const variant_detail::Storage> st, std::string_view type,
                      const uint8_t *data, size_t size, uint16_t depth, int8_t normal);
  static Variant make_inline(const char *static_type, const void *data, size_t size);
  static Variant make_inline(const char *static_type, size_t type_len, const void *data,
                             size_t size);
  // A value of at most 8 bytes held inline, of the static TYPE.
  static Variant make_small(const char *type, size_t type_len, const void *data, size_t size) {
    Variant v;
    v.type_ = type;
    v.type_len_ = uint32_t(type_len);
    std::memcpy(v.inl_, data, size);
    v.size_ = size;
    return v;
  }
  // A new top-level value of TYPE whose SIZE bytes are written by FILL(uint8_t*).
  template <class Fill>
  static Variant make_owned(std::string_view type, size_t size, int nesting, Fill &&fill);
  // A string, object path or signature (CODE) whose TEXT the caller has checked.
  static Variant text_unchecked(char code, std::string_view text);
  static const uint8_t *data(const Variant &v) { return v.data(); }
  static uint16_t depth(const Variant &v) { return v.depth_; }
  static int8_t normal(const Variant &v) { return v.normal_; }
  static const std::shared_ptr<const variant_detail::Storage> &storage(const Variant &v) {
    return v.st_;
  }
  // Upper bound of the nesting of V (exact for basic values and built values).
  static int nesting(const Variant &v);
  static Variant child_at(const Variant &v, std::string_view type, size_t start, size_t end,
                          bool valid);
  // Serialises CHILDREN (in normal form) as a container of TYPE.
  static Variant assemble(std::string_view type, const Variant *children, size_t n);
};

namespace variant_detail {

// Allocates the shared block with EXTRA bytes after it, where *OUT then points:
// a value's bytes and type live in the same allocation as its reference count.
template <class T> struct TrailingAllocator {
  using value_type = T;
  size_t extra;
  uint8_t **out;
  TrailingAllocator(size_t e, uint8_t **o) : extra(e), out(o) {}
  template <class U>
  TrailingAllocator(const TrailingAllocator<U> &o) : extra(o.extra), out(o.out) {}
  T *allocate(size_t n) {
    size_t bytes = n * sizeof(T);
    void *p = ::operator new(bytes + extra);
    if (out)
      *out = static_cast<uint8_t *>(p) + bytes;
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { ::operator delete(p); }
  template <class U> bool operator==(const TrailingAllocator<U> &) const { return true; }
};

} // namespace variant_detail

template <class Fill>
Variant VariantAccess::make_owned(std::string_view type, size_t size, int nesting, Fill &&fill) {
  uint8_t *p = nullptr;
  auto st = std::allocate_shared<variant_detail::Storage>(
      variant_detail::TrailingAllocator<variant_detail::Storage>(size + type.size(), &p));
  fill(p);
  std::memcpy(p + size, type.data(), type.size());
  st->nesting = nesting;
  std::string_view owned_type(reinterpret_cast<const char *>(p) + size, type.size());
  return make(std::move(st), owned_type, p, size, 0, 1);
}

} // namespace ylem
