// Variant: the platform's immutable typed value. A value is always held in its
// serialised form (shared bytes plus a type string); children are views into
// the parent's bytes, so copies and child access never copy data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ylem/internal/error.h"
#include "ylem/internal/variant/variant_type.h"

namespace ylem {

namespace error_domain {
inline constexpr std::string_view variant_parse = "ylem-variant-parse-error";
} // namespace error_domain

enum class VariantParseError {
  failed,
  basic_type_expected,
  cannot_infer_type,
  definite_type_expected,
  input_not_at_end,
  invalid_character,
  invalid_format_string,
  invalid_object_path,
  invalid_signature,
  invalid_type_string,
  no_common_type,
  number_out_of_range,
  number_too_big,
  type_error,
  unexpected_token,
  unknown_keyword,
  unterminated_string_constant,
  value_expected,
  recursion,
};

// The class of a value, named by the first code of its type.
enum class VariantClass : char {
  boolean = 'b',
  byte = 'y',
  int16 = 'n',
  uint16 = 'q',
  int32 = 'i',
  uint32 = 'u',
  int64 = 'x',
  uint64 = 't',
  handle = 'h',
  double_ = 'd',
  string = 's',
  object_path = 'o',
  signature = 'g',
  variant = 'v',
  maybe = 'm',
  array = 'a',
  tuple = '(',
  dict_entry = '{',
};

namespace variant_detail {
struct Storage;
struct TupleLayout;
} // namespace variant_detail

class Variant {
public:
  // The unit value "()".
  Variant() : type_(unit_type_), type_len_(2), inline_(true), ptr_(nullptr), size_(1) {}
  Variant(const Variant &o) noexcept;
  Variant(Variant &&o) noexcept
      : st_(o.st_), type_(o.type_), type_len_(o.type_len_), depth_(o.depth_), inline_(o.inline_),
        borrowed_(o.borrowed_), normal_(o.normal_), ptr_(o.ptr_), size_(o.size_) {
    o.st_ = nullptr;
  }
  Variant &operator=(const Variant &o) noexcept;
  Variant &operator=(Variant &&o) noexcept {
    if (this != &o) {
      if (st_ && !borrowed_)
        release(st_);
      st_ = o.st_;
      type_ = o.type_;
      type_len_ = o.type_len_;
      depth_ = o.depth_;
      inline_ = o.inline_;
      borrowed_ = o.borrowed_;
      normal_ = o.normal_;
      ptr_ = o.ptr_;
      size_ = o.size_;
      o.st_ = nullptr;
    }
    return *this;
  }
  ~Variant() {
    if (st_ && !borrowed_)
      release(st_);
  }

  // ---- basic values ----
  static Variant boolean(bool value);
  static Variant byte(uint8_t value);
  static Variant int16(int16_t value);
  static Variant uint16(uint16_t value);
  static Variant int32(int32_t value);
  static Variant uint32(uint32_t value);
  static Variant int64(int64_t value);
  static Variant uint64(uint64_t value);
  static Variant handle(int32_t value);
  static Variant double_(double value);
  // TEXT must be valid UTF-8 without NUL (else a critical message and "").
  static Variant string(std::string_view text);
  static Variant take_string(std::string &&text);
  // PATH must be a valid object path (else a critical message and "/").
  static Variant object_path(std::string_view path);
  // SIG must be a valid signature (else a critical message and "").
  static Variant signature(std::string_view sig);
  static bool is_string(std::string_view text); // valid UTF-8 without NUL
  static bool is_object_path(std::string_view text);
  static bool is_signature(std::string_view text);

  // ---- containers ----
  static Variant variant(const Variant &child);
  // A byte array holding TEXT and a terminating zero byte ("ay").
  static Variant bytestring(std::string_view text);
  static Variant byte_array(std::span<const uint8_t> bytes);
  // Takes over BYTES without copying them.
  static Variant byte_array_take(std::vector<uint8_t> &&bytes);
  static Variant string_array(const std::vector<std::string> &items);
  // ELEMENT_TYPE may be nullptr when ITEMS is not empty; every item must have one type.
  static Variant array(const VariantType *element_type, const std::vector<Variant> &items);
  static Variant array(const VariantType &element_type, const std::vector<Variant> &items) {
    return array(&element_type, items);
  }
  static Variant tuple(const std::vector<Variant> &items);
  static Variant tuple(std::initializer_list<Variant> items) {
    return tuple_of(items.begin(), items.size());
  }
  // The tuple of the N values at ITEMS.
  static Variant tuple_of(const Variant *items, size_t n);
  static Variant maybe(const VariantType &element_type, const std::optional<Variant> &child);
  // KEY must be of a basic type.
  static Variant dict_entry(const Variant &key, const Variant &value);

  // ---- serialised form ----
  // A value of definite TYPE over BYTES, which stay owned by KEEPALIVE (for
  // instance a mapped file) and are not copied. The bytes are untrusted:
  // reading never fails and never leaves them; what does not fit reads as defaults.
  static Variant from_bytes(const VariantType &type, std::string_view bytes,
                            std::shared_ptr<const void> keepalive);
  static Variant from_bytes_copy(const VariantType &type, std::string_view bytes);
  // A value over the bytes of DATA, taking it over.
  static Variant from_bytes_take(const VariantType &type, std::string &&data);

  size_t serialised_size() const { return size_; }
  // The size of the normal form, which store() writes: serialised_size(), unless the
  // value is held in bytes that are not in normal form (read from outside), whose
  // normal form may be larger or smaller.
  size_t stored_size() const { return is_normal_form() ? size_ : normal_form().size_; }
  // Writes stored_size() bytes: the normal form, into BUF.
  void store(void *buf) const;
  // The bytes this value is held in (normal form only when is_normal_form()).
  std::string_view serialised_data() const {
    return {reinterpret_cast<const char *>(data()), size_};
  }
  bool is_normal_form() const;
  Variant normal_form() const;
  // Every n q i u h x t d inside with its bytes reversed.
  Variant byteswap() const;

  // ---- inspection ----
  VariantType type() const;
  std::string_view type_string() const { return {type_, type_len_}; }
  bool is_of_type(const VariantType &pattern) const;
  VariantClass classify() const { return static_cast<VariantClass>(type_[0]); }
  bool is_container() const;
  bool is_basic() const;

  // Children of arrays, tuples, entries, maybes (0 or 1) and variants (1).
  size_t n_children() const;
  // I must be below n_children() (else a critical message and the unit value).
  Variant child(size_t i) const;
  std::vector<Variant> children() const;

  bool get_boolean() const { return number<uint8_t>('b') != 0; }
  uint8_t get_byte() const { return number<uint8_t>('y'); }
  int16_t get_int16() const { return number<int16_t>('n'); }
  uint16_t get_uint16() const { return number<uint16_t>('q'); }
  int32_t get_int32() const { return number<int32_t>('i'); }
  uint32_t get_uint32() const { return number<uint32_t>('u'); }
  int64_t get_int64() const { return number<int64_t>('x'); }
  uint64_t get_uint64() const { return number<uint64_t>('t'); }
  int32_t get_handle() const { return number<int32_t>('h'); }
  double get_double() const { return number<double>('d'); }
  // Text of a string, object path or signature; a view into the value's bytes.
  std::string_view get_string() const;
  std::vector<std::string> get_strv() const; // "as", "ao" or "ag"
  // Content of a variant.
  Variant get_variant() const;
  // Content of a maybe.
  std::optional<Variant> get_maybe() const;
  // Bytes of an "ay" up to its first zero byte (all of them when none).
  std::string_view get_bytestring() const;
  // The elements of an array of fixed-size elements, in place (empty when the
  // bytes do not hold a whole number of elements). Borrowed bytes need not be
  // aligned: copy numbers out with memcpy rather than casting the pointer.
  std::string_view get_fixed_array() const;
  // In an array of entries with string keys (a{s*}): the value under KEY,
  // optionally required to match EXPECTED.
  std::optional<Variant> lookup_value(std::string_view key,
                                      const VariantType *expected = nullptr) const;

  // -1, 0 or 1 for two basic values of one type (numbers by value, texts byte-wise).
  static int compare(const Variant &a, const Variant &b);
  bool operator==(const Variant &o) const;
  bool operator!=(const Variant &o) const { return !(*this == o); }
  size_t hash() const;

  // ---- text form ----
  std::string print(bool annotated) const;
  void print_to(std::string &out, bool annotated) const;
  // Parses one value, of EXPECTED when given. With END null the whole TEXT
  // (trailing white space allowed) must be consumed; otherwise parsing stops
  // after the value and *END is its end offset.
  static Result<Variant> parse(std::string_view text, const VariantType *expected = nullptr,
                               size_t *end = nullptr);

  // Iteration over children; for tuples this walks the members once.
  class Iterator;
  Iterator begin() const;
  Iterator end() const;

private:
  friend struct VariantAccess;
  const uint8_t *data() const { return inline_ ? inl_ : ptr_; }
  void release() { release(st_); }
  // Drops a reference to ST (taking the storage, not the value, keeps the value's
  // address from escaping where it is destroyed).
  static void release(const variant_detail::Storage *st);
  static constexpr const char *unit_type_ = "()";
  // The number of type CODE held in this value: 0 when its bytes are not of its size,
  // and a critical message when the value is not of that type.
  template <class T> T number(char code) const {
    T out{};
    if (type_len_ == 1 && type_[0] == code && size_ == sizeof(T)) [[likely]]
      std::memcpy(&out, data(), sizeof(T));
    else
      check_number_type(code);
    return out;
  }
  void check_number_type(char code) const;

  // The shared bytes, with a reference of this value's own unless BORROWED_: a
  // child view handed out by an iterator borrows its parent's reference, and any
  // copy of it takes one of its own.
  const variant_detail::Storage *st_ = nullptr;
  const char *type_;
  uint32_t type_len_;
  uint8_t depth_ = 0;         // nesting of this value's position inside its top-level value
  bool inline_ = false;       // bytes in inl_
  bool borrowed_ = false;     // st_ is not counted by this value
  mutable int8_t normal_ = 1; // 1 normal, 0 not, -1 unknown
  union {
    const uint8_t *ptr_;
    uint8_t inl_[8];
  };
  size_t size_;
};

class Variant::Iterator {
public:
  using value_type = Variant;
  using difference_type = std::ptrdiff_t;
  const Variant &operator*() const { return current_; }
  const Variant *operator->() const { return &current_; }
  Iterator &operator++() {
    if (++index_ < count_) {
      if (kind_ <= Kind::numbers1) {
        // The next number or boolean of a fixed-size array, copied into the view.
        if (kind_ == Kind::numbers4) {
          std::memcpy(current_.inl_, data_ + index_ * 4, 4);
        } else if (kind_ == Kind::numbers8) {
          std::memcpy(current_.inl_, data_ + index_ * 8, 8);
        } else if (kind_ == Kind::numbers2) {
          std::memcpy(current_.inl_, data_ + index_ * 2, 2);
        } else {
          uint8_t b = data_[index_];
          current_.inl_[0] = b;
          current_.normal_ = !booleans_ || b <= 1;
        }
      } else {
        next_(*this);
      }
    } else if (current_.st_ && !current_.borrowed_) {
      current_ = Variant(); // let go of a child held with a reference of its own
    }
    return *this;
  }
  // Every finished walk equals end().
  bool operator==(const Iterator &o) const {
    bool done = index_ >= count_, other_done = o.index_ >= o.count_;
    return done == other_done && (done || index_ == o.index_);
  }
  bool operator!=(const Iterator &o) const { return !(*this == o); }

private:
  friend class Variant;
  friend struct VariantAccess;
  // How the children are found, chosen once for the whole walk.
  enum class Kind : uint8_t {
    numbers4, // fixed-size array of numbers or booleans of 4, 8, 2 or 1 bytes:
    numbers8, // each copied inline
    numbers2,
    numbers1,
    fixed,        // other fixed-size array elements: a view moved by the element size
    offsets,      // variable-size array elements: ends from the offset table
    members,      // tuple or entry members, from the type's layout
    members_scan, // tuple or entry members, the type scanned as the walk goes
    children,     // the child of a maybe or variant
  };
  // The step of each kind but the numbers: the view moved to child index_.
  using Step = void (*)(Iterator &);
  static void next_fixed(Iterator &it);
  template <size_t W> static void next_offsets(Iterator &it);
  static void next_member(Iterator &it);
  static void next_member_default(Iterator &it);
  static void next_other(Iterator &it);
  void start_other();

  // The current child. A copy of an iterator borrows what the original borrows, so
  // that a step never has a reference of the view's own to let go of.
  struct View : Variant {
    View() = default;
    View(View &&) noexcept = default;
    View(const View &o) noexcept : Variant(o) { borrow_like(o); }
    View &operator=(View &&) noexcept = default;
    View &operator=(const View &o) noexcept {
      if (this != &o) {
        Variant::operator=(o);
        borrow_like(o);
      }
      return *this;
    }
    View &operator=(Variant &&v) noexcept {
      Variant::operator=(std::move(v));
      return *this;
    }
    void borrow_like(const View &o) noexcept {
      if (o.borrowed_ && st_) {
        release();
        borrowed_ = true;
      }
    }
  };

  // The container's framing, worked out once for the whole walk. The current child
  // is a view that borrows the parent's bytes.
  const Variant *parent_ = nullptr;
  size_t index_ = 0, count_ = 0;
  const uint8_t *data_ = nullptr; // the parent's bytes
  size_t stride_ = 0, align_ = 1, width_ = 0, table_ = 0;
  size_t pos_ = 0, type_pos_ = 1, frame_ = 0;
  const variant_detail::TupleLayout *layout_ = nullptr;
  Step next_ = nullptr;
  Kind kind_ = Kind::children;
  bool booleans_ = false, all_default_ = false;
  View current_;
};

inline Variant::Iterator Variant::end() const {
  Iterator it;
  it.parent_ = this;
  return it;
}

// Builds containers child by child. TYPE may be a pattern ("a*", "r", "m*"):
// the actual type then follows from the children.
class VariantBuilder {
public:
  explicit VariantBuilder(const VariantType &type);
  ~VariantBuilder();
  VariantBuilder(VariantBuilder &&) noexcept;
  VariantBuilder &operator=(VariantBuilder &&) noexcept;

  void add(const Variant &value);
  // Starts a child container of TYPE; close() ends it and adds it.
  void open(const VariantType &type);
  void close();
  // The finished value (the builder is then empty).
  Variant end();

private:
  struct Frame;
  std::vector<Frame> frames_;
};

// The byte range of a parse error, from its message "START-END:TEXT" or "START:TEXT".
struct VariantParseRange {
  size_t start = 0;
  size_t end = 0;
};
std::optional<VariantParseRange> variant_parse_error_range(const Error &error);
// The error's message, then SOURCE's line(s) indented by two spaces with a line of
// '^' under the range.
std::string variant_parse_error_print_context(const Error &error, std::string_view source);

} // namespace ylem

template <> struct std::hash<ylem::Variant> {
  size_t operator()(const ylem::Variant &v) const { return v.hash(); }
};
