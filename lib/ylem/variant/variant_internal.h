// Internals shared by the variant implementation files: the shared storage,
// the reader of framing offsets and a friend that builds values from parts.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>

#include "ylem/internal/ascii_words.h"
#include "ylem/internal/variant/variant.h"

namespace ylem {

namespace variant_detail {

// Owned bytes followed by the top-level type string, or bytes kept alive by KEEPALIVE.
// Reference counted by the values over it; created with EXTRA bytes after it, where
// *TRAILING then points (a value's bytes and type live in the same allocation as its
// reference count).
struct Storage {
  std::string buf;
  std::vector<uint8_t> taken;
  std::shared_ptr<const void> keepalive;
  int nesting = variant_max_depth; // upper bound of the top-level value's nesting
  mutable std::atomic<size_t> refs{1};

  static Storage *create(size_t extra = 0, uint8_t **trailing = nullptr) {
    void *p = ::operator new(sizeof(Storage) + extra);
    if (trailing)
      *trailing = static_cast<uint8_t *>(p) + sizeof(Storage);
    return new (p) Storage;
  }
  const Storage *share() const {
    refs.fetch_add(1, std::memory_order_relaxed);
    return this;
  }
  void release() const {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~Storage();
      ::operator delete(const_cast<Storage *>(this));
    }
  }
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

// What copy_small does with a size other than 1, 2, 4 and 8.
enum class OtherSizes { copied, none };

// Copies N (at most 8) bytes with fixed-size moves for the sizes of numbers. Another size
// is copied by a call, or, when the caller knows it is 0 (OtherSizes::none), not at all.
template <OtherSizes other = OtherSizes::copied>
inline void copy_small(void *to, const void *from, size_t n) {
  switch (n) {
  case 1:
    std::memcpy(to, from, 1);
    return;
  case 2:
    std::memcpy(to, from, 2);
    return;
  case 4:
    std::memcpy(to, from, 4);
    return;
  case 8:
    std::memcpy(to, from, 8);
    return;
  default:
    if constexpr (other == OtherSizes::copied)
      std::memcpy(to, from, n);
  }
}

// A little-endian framing offset of W (0, 1, 2, 4 or 8) bytes.
inline uint64_t read_offset(const uint8_t *p, size_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    if (w == 1)
      return p[0];
    if (w == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    if (w == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    if (w == 8) {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
    return 0;
  } else {
    uint64_t v = 0;
    for (size_t i = 0; i < w; i++)
      v |= uint64_t(p[i]) << (8 * i);
    return v;
  }
}

inline size_t align_up(size_t pos, size_t a) {
  return (pos + a - 1) & ~(a - 1);
}

// Whether D[0..N) is valid UTF-8 without a zero byte.
bool text_is_utf8(const uint8_t *d, size_t n);

// Whether D[0..N) is ASCII without a zero byte (then text_is_utf8 holds); false says
// nothing either way for texts with other bytes.
using ascii_words::plain_ascii_text;

// The static one-code type strings and the unit type, so that basic values need no storage.
// "c" for every one-code type c, from a table.
inline const char *one_code_type(char code) {
  struct Table {
    char text[256][2];
    constexpr Table() : text() {
      for (int c = 0; c < 256; c++)
        text[c][0] = char(c);
    }
  };
  static constexpr Table table;
  return table.text[uint8_t(code)];
}

inline const char *static_type(char code) {
  bool one_code = variant_type_string::basic_fixed_size(code) || code == 's' || code == 'o' ||
                  code == 'g' || code == 'v';
  return one_code ? one_code_type(code) : nullptr;
}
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
  size_t members_ = 0; // counted by the first constructor
  bool all_default_ = false, fixed_ = false;
};

// The elements of an array of ELEMENT_TYPE held in DATA[0..SIZE), by the reading rules:
// fixed-size elements when SIZE is a whole number of them (else none); otherwise the
// offset table at the end, its last offset telling where it starts. An element starts
// at its alignment after the furthest end of the elements before it, so that elements
// of untrusted data never share bytes and a walk stays linear.
class ArrayReader {
public:
  ArrayReader(std::string_view element_type, const uint8_t *data, size_t size);
  // Resumes a walk with framing worked out before.
  ArrayReader(const uint8_t *data, size_t size, size_t count, size_t element_size, size_t align,
              size_t width, size_t table, size_t furthest_end)
      : data_(data), size_(size), count_(count), element_size_(element_size), align_(align),
        width_(width), table_(table), furthest_end_(furthest_end) {}

  size_t count() const { return count_; }
  // The byte range of the next element in a walk from the first; VALID false means it
  // reads as its default (and START = END = 0).
  void next(size_t index, size_t &start, size_t &end, bool &valid) {
    if (element_size_) {
      start = index * element_size_;
      end = start + element_size_;
      valid = true;
      return;
    }
    uint64_t stored_end = read_offset(data_ + table_ + index * width_, width_);
    start = align_up(std::min(furthest_end_, size_), align_);
    valid = start <= stored_end && stored_end <= table_;
    furthest_end_ = std::max(furthest_end_, stored_end > size_ ? size_ : size_t(stored_end));
    end = valid ? size_t(stored_end) : 0;
    if (!valid)
      start = 0;
  }
  // The byte range of element INDEX alone. With NORMAL bytes the element before it
  // says where it starts; otherwise every element before it is looked at.
  void element(size_t index, bool normal, size_t &start, size_t &end, bool &valid);

  const uint8_t *data_;
  size_t size_, count_ = 0, element_size_ = 0, align_ = 1, width_ = 0, table_ = 0;
  size_t furthest_end_ = 0;
};

// The framing of a tuple or dictionary entry type, worked out once for the type: for
// each member its place in the type string, alignment, fixed size (0 when variable)
// and where its end is found.
struct TupleLayout {
  static constexpr size_t max_members = 16;
  struct Member {
    uint8_t type_pos, type_len; // within the tuple's type string
    uint8_t align;
    uint8_t frame;  // framing offset (counted from the end) holding the end, when variable
    uint16_t fixed; // 0 when variable
    bool last;      // ends where the framing offsets start
    char scalar;    // the code of a number or boolean, else 0
  };
  size_t count = 0, nframes = 0;
  size_t fixed_size = 0; // the tuple's size when every member is fixed, else 0
  size_t align = 1;
  Member members[max_members];
};

// A valid definite type string met before, held once for the whole process so that
// nothing about it is worked out again: its nesting and, for tuples and entries, the
// layout. Entries are never freed nor changed once published.
// (Aligned to a power of two, so that an entry is found from its text's address by masks.)
struct alignas(256) InternedType {
  static constexpr size_t max_len = 64;
  int nesting = 0;
  bool has_layout = false;
  TupleLayout layout;
  uint8_t len = 0;
  uint64_t word = 0; // the key words of the text, compared before it
  char text[max_len];
};

// The entry of TYPE when it was interned before, else nullptr.
const InternedType *find_type(std::string_view type);
// Interns TYPE, a valid definite type of NESTING (-1: worked out here); nullptr when it
// is too long or the table is full (the caller then works everything out itself).
const InternedType *intern_type(std::string_view type, int nesting);

} // namespace variant_detail

struct VariantAccess {
  // A value over ST's bytes; it takes over the reference ST comes with.
  static Variant make(const variant_detail::Storage *st, std::string_view type, const uint8_t *data,
                      size_t size, uint16_t depth, int8_t normal) {
    Variant v;
    v.st_ = st;
    v.type_ = type.data();
    v.type_len_ = uint32_t(type.size());
    v.depth_ = uint8_t(depth);
    v.inline_ = false;
    v.normal_ = normal;
    v.ptr_ = data ? data : variant_detail::zero_bytes;
    v.size_ = size;
    return v;
  }
  static Variant make_inline(const char *static_type, const void *data, size_t size);
  static Variant make_inline(const char *static_type, size_t type_len, const void *data,
                             size_t size);
  // A value of at most 8 bytes held inline, of the static TYPE.
  static Variant make_small(const char *type, size_t type_len, const void *data, size_t size) {
    Variant v;
    v.type_ = type;
    v.type_len_ = uint32_t(type_len);
    variant_detail::copy_small(v.inl_, data, size);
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
  static const variant_detail::Storage *storage(const Variant &v) { return v.st_; }
  static void set_position(Variant &v, uint16_t depth, int8_t normal) {
    v.depth_ = uint8_t(depth);
    v.normal_ = normal;
  }
  // Makes V the view of P's child of TYPE over P's bytes [START, END) (the default when
  // not VALID), borrowing P's bytes; numbers and booleans are copied inline.
  static void set_view(Variant &v, const Variant &p, std::string_view type, size_t start,
                       size_t end, bool valid) {
    size_t size = valid ? end - start : 0;
    const uint8_t *d = p.data() + (valid ? start : 0);
    if (v.st_ && !v.borrowed_)
      v.release();
    v.depth_ = uint8_t(p.depth_ + 1);
    v.type_len_ = uint32_t(type.size());
    size_t f = type.size() == 1 ? variant_type_string::basic_fixed_size(type[0]) : 0;
    if (f && size <= 8) {
      v.st_ = nullptr;
      v.borrowed_ = false;
      v.inline_ = true;
      v.type_ = variant_detail::one_code_type(type[0]);
      v.ptr_ = nullptr;
      variant_detail::copy_small(v.inl_, d, size);
      v.size_ = size;
      v.normal_ = size == f && (type[0] != 'b' || d[0] <= 1) ? 1 : 0;
      return;
    }
    v.st_ = p.st_;
    v.borrowed_ = p.st_ != nullptr;
    v.inline_ = false;
    v.type_ = type.data();
    v.ptr_ = d;
    v.size_ = size;
    v.normal_ = valid ? p.normal_ : int8_t(-1);
  }
  // Upper bound of the nesting of V (exact for basic values and built values).
  static int nesting(const Variant &v);
  static Variant child_at(const Variant &v, std::string_view type, size_t start, size_t end,
                          bool valid);
  // Parses TEXT as Variant::parse does, but through a value for every node of the text,
  // assembled bottom up: the reference the direct writer of the parser is checked against.
  static Result<Variant> parse_through_values(std::string_view text,
                                              const VariantType *expected = nullptr);
  // Serialises CHILDREN (in normal form) as a container of TYPE.
  static Variant assemble(std::string_view type, const Variant *children, size_t n);
};

template <class Fill>
Variant VariantAccess::make_owned(std::string_view type, size_t size, int nesting, Fill &&fill) {
  uint8_t *p = nullptr;
  auto *st = variant_detail::Storage::create(size + type.size(), &p);
  fill(p);
  std::memcpy(p + size, type.data(), type.size());
  st->nesting = nesting;
  std::string_view owned_type(reinterpret_cast<const char *>(p) + size, type.size());
  return make(st, owned_type, p, size, 0, 1);
}

} // namespace ylem
