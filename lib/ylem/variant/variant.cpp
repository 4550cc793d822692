// Variant values: construction of basic values, inspection, and child access
// over serialised bytes following the reading rules for untrusted data.
#include "ylem/internal/variant/variant.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_internal.h"

namespace ylem {

using namespace variant_detail;
namespace vts = variant_type_string;

namespace variant_detail {

const uint8_t zero_bytes[8] = {0, 0, 0, 0, 0, 0, 0, 0};

// The layout of the member type at T: one-code types from a switch, others by their scan.
inline vts::Info member_info(const char *t) {
  size_t f = vts::basic_fixed_size(*t);
  if (f)
    return {1, f, f, 0};
  if (*t == 's' || *t == 'o' || *t == 'g')
    return {1, 1, 0, 0};
  return vts::info(t);
}

TupleReader::TupleReader(std::string_view type, const uint8_t *d, size_t s)
    : type_(type), d_(d), s_(s) {
  // Framing offsets: one for each variable-size member except the last.
  size_t nframes = 0, pos = 1, size = 0, align = 1;
  bool all_fixed = true;
  while (type[pos] != ')' && type[pos] != '}') {
    vts::Info m = member_info(type.data() + pos);
    members_++;
    pos += m.len;
    bool last = type[pos] == ')' || type[pos] == '}';
    align = std::max(align, m.align);
    if (m.fixed == 0) {
      all_fixed = false;
      nframes += !last;
    } else if (all_fixed) {
      size = align_up(size, m.align) + m.fixed;
    }
  }
  if (all_fixed) {
    fixed_ = true;
    all_default_ = s != (size == 0 ? 1 : align_up(size, align));
    table_ = s;
    return;
  }
  w_ = offset_width(s);
  if (nframes * w_ > s || (nframes > 0 && w_ == 0)) {
    all_default_ = true;
    return;
  }
  table_ = s - nframes * w_;
}

TupleReader::TupleReader(std::string_view type, const uint8_t *d, size_t s, size_t w, size_t table,
                         bool all_default)
    : type_(type), d_(d), s_(s), w_(w), table_(table), all_default_(all_default) {}

bool TupleReader::next(std::string_view &type, size_t &start, size_t &end, bool &valid) {
  if (type_[tpos_] == ')' || type_[tpos_] == '}')
    return false;
  vts::Info m = member_info(type_.data() + tpos_);
  type = type_.substr(tpos_, m.len);
  bool last = type_[tpos_ + m.len] == ')' || type_[tpos_ + m.len] == '}';
  tpos_ += m.len;
  if (all_default_) {
    start = end = 0;
    valid = false;
    return true;
  }
  start = align_up(pos_, m.align);
  if (m.fixed) {
    end = start + m.fixed;
  } else if (last) {
    end = table_;
  } else {
    uint64_t o = read_offset(d_ + s_ - (frame_ + 1) * w_, w_);
    frame_++;
    end = o > s_ ? s_ + 1 : size_t(o);
  }
  valid = start <= end && end <= table_;
  // Never step back: members of untrusted data must not share bytes.
  pos_ = std::max(pos_, std::min(end, table_));
  if (!valid)
    start = end = 0;
  return true;
}

ArrayReader::ArrayReader(std::string_view element_type, const uint8_t *data, size_t size)
    : data_(data), size_(size) {
  vts::Info e = vts::info(element_type.data());
  align_ = e.align;
  if (e.fixed) {
    element_size_ = e.fixed;
    count_ = size % e.fixed ? 0 : size / e.fixed;
    return;
  }
  if (size == 0)
    return;
  width_ = offset_width(size);
  uint64_t last = read_offset(data + size - width_, width_);
  if (last > size || (size - last) % width_)
    return;
  count_ = (size - last) / width_;
  table_ = size - count_ * width_;
}

void ArrayReader::element(size_t index, bool normal, size_t &start, size_t &end, bool &valid) {
  if (!element_size_) {
    if (normal) {
      furthest_end_ =
          index > 0 ? size_t(read_offset(data_ + table_ + (index - 1) * width_, width_)) : 0;
    } else {
      furthest_end_ = 0;
      for (size_t k = 0; k < index; k++) {
        uint64_t o = read_offset(data_ + table_ + k * width_, width_);
        furthest_end_ = std::max(furthest_end_, o > size_ ? size_ : size_t(o));
      }
    }
  }
  next(index, start, end, valid);
}

namespace {

// The interned types: an open-addressed table of entries published once and never
// changed or freed, so that a reader needs no lock. When the table is full, types
// are worked out every time as if they were new.
constexpr size_t intern_slots = 1024, intern_probes = 8, intern_limit = 768;
std::atomic<const InternedType *> interned[intern_slots];
std::atomic<size_t> interned_count{0};

// The entries, in one block claimed slot by slot: a type string that is the text of an
// entry is then known by its address alone. A slot whose type another thread published
// first stays unused.
static_assert(std::has_single_bit(sizeof(InternedType)));
alignas(InternedType) unsigned char entry_block[intern_limit * sizeof(InternedType)];
std::atomic<size_t> entries_claimed{0};

// The entry whose text T is (its very bytes, not a copy), else nullptr.
inline const InternedType *entry_of_text(const char *t, size_t len) {
  uintptr_t off = reinterpret_cast<uintptr_t>(t) - reinterpret_cast<uintptr_t>(entry_block) -
                  offsetof(InternedType, text);
  if (off >= sizeof entry_block || off % sizeof(InternedType))
    return nullptr;
  auto *e = reinterpret_cast<const InternedType *>(entry_block + off);
  return e->len == len ? e : nullptr;
}

// The words that stand for T: for a type of at most eight bytes, one word that tells
// it from every other type of its length (two overlapping halves, or three bytes).
struct TypeKey {
  uint64_t word;
  size_t slot;
};

inline TypeKey type_key(std::string_view t) {
  const uint64_t k = 0x9e3779b97f4a7c15ull;
  uint64_t h = t.size() * k;
  const char *p = t.data();
  size_t n = t.size();
  for (; n > 8; p += 8, n -= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * k;
    h ^= h >> 31;
  }
  uint64_t w = 0;
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    w = a | uint64_t(b) << 32;
  } else if (n > 0) {
    w = uint8_t(p[0]) | uint32_t(uint8_t(p[n / 2])) << 8 | uint32_t(uint8_t(p[n - 1])) << 16;
  }
  h = (h ^ w) * k;
  return {w, size_t(h >> 54)}; // 10 bits: intern_slots
}

inline bool same_type(const InternedType *e, std::string_view t, uint64_t word) {
  if (e->len != t.size() || e->word != word)
    return false;
  return t.size() <= 8 || std::memcmp(e->text, t.data(), t.size()) == 0;
}

inline const InternedType *lookup_type(std::string_view t) {
  if (t.size() > InternedType::max_len)
    return nullptr;
  TypeKey key = type_key(t);
  for (size_t k = 0; k < intern_probes; k++) {
    const InternedType *e = interned[(key.slot + k) % intern_slots].load(std::memory_order_acquire);
    if (!e)
      return nullptr;
    if (same_type(e, t, key.word)) [[likely]]
      return e;
  }
  return nullptr;
}

// The layout of the tuple or entry type T, or false when it has too many members.
bool tuple_layout(std::string_view t, TupleLayout &l) {
  size_t pos = 1, size = 0, align = 1;
  bool all_fixed = true;
  while (t[pos] != ')' && t[pos] != '}') {
    if (l.count == TupleLayout::max_members)
      return false;
    vts::Info info = member_info(t.data() + pos);
    TupleLayout::Member &m = l.members[l.count++];
    m.type_pos = uint8_t(pos);
    m.type_len = uint8_t(info.len);
    m.align = uint8_t(info.align);
    m.fixed = uint16_t(info.fixed);
    m.scalar = info.len == 1 && vts::basic_fixed_size(t[pos]) ? t[pos] : 0;
    pos += info.len;
    m.last = t[pos] == ')' || t[pos] == '}';
    m.frame = 0;
    align = std::max(align, info.align);
    if (info.fixed == 0) {
      all_fixed = false;
      if (!m.last)
        m.frame = uint8_t(l.nframes++);
    } else if (all_fixed) {
      size = align_up(size, info.align) + info.fixed;
    }
  }
  l.fixed_size = !all_fixed ? 0 : size == 0 ? 1 : align_up(size, align);
  l.align = align;
  return true;
}

} // namespace

const InternedType *find_type(std::string_view t) {
  return lookup_type(t);
}

const InternedType *intern_type(std::string_view t, int nesting) {
  if (t.size() > InternedType::max_len ||
      interned_count.load(std::memory_order_relaxed) >= intern_limit)
    return nullptr;
  size_t slot = entries_claimed.fetch_add(1, std::memory_order_relaxed);
  if (slot >= intern_limit)
    return nullptr;
  auto *e = new (entry_block + slot * sizeof(InternedType)) InternedType;
  e->nesting = nesting >= 0 ? nesting : vts::nesting(t);
  e->len = uint8_t(t.size());
  std::memcpy(e->text, t.data(), t.size());
  if (t[0] == '(' || t[0] == '{')
    e->has_layout = tuple_layout(t, e->layout);
  TypeKey key = type_key(t);
  e->word = key.word;
  for (size_t k = 0; k < intern_probes; k++) {
    std::atomic<const InternedType *> &cell = interned[(key.slot + k) % intern_slots];
    const InternedType *cur = nullptr;
    if (cell.compare_exchange_strong(cur, e, std::memory_order_acq_rel,
                                     std::memory_order_acquire)) {
      interned_count.fetch_add(1, std::memory_order_relaxed);
      return e;
    }
    if (same_type(cur, t, key.word)) // interned meanwhile by another thread
      return cur;
  }
  return nullptr;
}

namespace {

// The alignment and fixed size of the element type T of an array: a tuple or entry from
// its interned layout, other types as member_info gives them.
// ENTRY is then the element type's entry, else left alone.
inline vts::Info element_info(std::string_view t, const InternedType *&entry) {
  if (t[0] == '(' || t[0] == '{') {
    const InternedType *e = lookup_type(t);
    if (!e) [[unlikely]]
      e = intern_type(t, -1);
    if (e && e->has_layout) [[likely]] {
      entry = e;
      return {t.size(), e->layout.align, e->layout.fixed_size, 0};
    }
  }
  return member_info(t.data());
}

} // namespace

} // namespace variant_detail

Variant::Variant(const Variant &o) noexcept
    : st_(o.st_ ? o.st_->share() : nullptr), type_(o.type_), type_len_(o.type_len_),
      depth_(o.depth_), inline_(o.inline_), normal_(o.normal_), ptr_(o.ptr_), size_(o.size_) {}

Variant &Variant::operator=(const Variant &o) noexcept {
  if (this != &o) {
    Variant copy(o);
    *this = std::move(copy);
  }
  return *this;
}

void Variant::release(const Storage *st) {
  st->release();
}

Variant VariantAccess::make_inline(const char *type, const void *data, size_t size) {
  return make_inline(type, std::strlen(type), data, size);
}

Variant VariantAccess::make_inline(const char *type, size_t type_len, const void *data,
                                   size_t size) {
  if (size <= 8)
    return make_small(type, type_len, data, size);
  return make_owned({type, type_len}, size, 0, [&](uint8_t *p) { std::memcpy(p, data, size); });
}

int VariantAccess::nesting(const Variant &v) {
  std::string_view t = v.type_string();
  if (t.find('v') == std::string_view::npos)
    return vts::nesting(t);
  int bound = (v.st_ ? v.st_->nesting : variant_max_depth) - v.depth_;
  if (bound < variant_max_depth)
    return bound;
  // Possibly near the limit: measure through the variants inside. A value nests as
  // deep as its type, or deeper through the content of a variant.
  struct Walk {
    static int run(const Variant &x) {
      std::string_view xt = x.type_string();
      int nest = vts::nesting(xt);
      if (xt.find('v') == std::string_view::npos)
        return nest;
      if (x.classify() == VariantClass::variant)
        return 1 + run(x.get_variant());
      for (const Variant &c : x)
        nest = std::max(nest, 1 + run(c));
      return nest;
    }
  };
  return Walk::run(v);
}

// Numbers and booleans of at most eight bytes are copied inline; other children share
// P's bytes with a reference of their own.
Variant VariantAccess::child_at(const Variant &p, std::string_view type, size_t start, size_t end,
                                bool valid) {
  size_t size = valid ? end - start : 0;
  const uint8_t *d = p.data() + (valid ? start : 0);
  if (type.size() == 1) {
    size_t f = vts::basic_fixed_size(type[0]);
    if (f && size <= 8) {
      Variant v = make_small(one_code_type(type[0]), 1, d, size);
      set_position(v, uint16_t(p.depth_ + 1), size == f && (type[0] != 'b' || d[0] <= 1) ? 1 : 0);
      return v;
    }
  }
  return make(p.st_ ? p.st_->share() : nullptr, type, d, size, uint16_t(p.depth_ + 1),
              valid ? p.normal_ : int8_t(-1));
}

// ---- basic values ----

namespace {

template <class T> Variant scalar(char code, T value) {
  return VariantAccess::make_small(static_type(code), 1, &value, sizeof value);
}

bool text_ok(char code, std::string_view text) {
  if (code == 's')
    return text_is_utf8(reinterpret_cast<const uint8_t *>(text.data()), text.size());
  if (code == 'o')
    return Variant::is_object_path(text);
  return Variant::is_signature(text);
}

Variant text_value(char code, std::string_view text) {
  return VariantAccess::make_owned(static_type(code), text.size() + 1, 0, [&](uint8_t *p) {
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
  });
}

} // namespace

Variant VariantAccess::text_unchecked(char code, std::string_view text) {
  return text_value(code, text);
}

Variant Variant::boolean(bool b) {
  return scalar<uint8_t>('b', b ? 1 : 0);
}
Variant Variant::byte(uint8_t v) {
  return scalar('y', v);
}
Variant Variant::int16(int16_t v) {
  return scalar('n', v);
}
Variant Variant::uint16(uint16_t v) {
  return scalar('q', v);
}
Variant Variant::int32(int32_t v) {
  return scalar('i', v);
}
Variant Variant::uint32(uint32_t v) {
  return scalar('u', v);
}
Variant Variant::int64(int64_t v) {
  return scalar('x', v);
}
Variant Variant::uint64(uint64_t v) {
  return scalar('t', v);
}
Variant Variant::handle(int32_t v) {
  return scalar('h', v);
}
Variant Variant::double_(double v) {
  return scalar('d', v);
}

Variant Variant::string(std::string_view text) {
  if (!text_ok('s', text)) {
    y_critical("string is not valid UTF-8 without NUL");
    return text_value('s', "");
  }
  return text_value('s', text);
}

Variant Variant::take_string(std::string &&text) {
  if (!text_ok('s', text)) {
    y_critical("string is not valid UTF-8 without NUL");
    return text_value('s', "");
  }
  // The string's own buffer becomes the storage; its terminator is the zero byte.
  Storage *st = Storage::create();
  size_t n = text.size();
  st->buf = std::move(text);
  st->nesting = 0;
  const uint8_t *p = reinterpret_cast<const uint8_t *>(st->buf.data());
  return VariantAccess::make(st, static_type('s'), p, n + 1, 0, 1);
}

Variant Variant::object_path(std::string_view path) {
  if (!is_object_path(path)) {
    y_critical("'%.*s' is not a valid object path", int(path.size()), path.data());
    return text_value('o', "/");
  }
  return text_value('o', path);
}

Variant Variant::signature(std::string_view sig) {
  if (!is_signature(sig)) {
    y_critical("'%.*s' is not a valid signature", int(sig.size()), sig.data());
    return text_value('g', "");
  }
  return text_value('g', sig);
}

bool Variant::is_string(std::string_view text) {
  return text_ok('s', text);
}

bool Variant::is_object_path(std::string_view p) {
  if (p.empty() || p[0] != '/')
    return false;
  if (p.size() == 1)
    return true;
  if (p.back() == '/')
    return false;
  char prev = '/';
  for (size_t i = 1; i < p.size(); i++) {
    char c = p[i];
    if (c == '/') {
      if (prev == '/')
        return false;
    } else if (!(ascii_isalnum(c) || c == '_')) {
      return false;
    }
    prev = c;
  }
  return true;
}

bool Variant::is_signature(std::string_view s) {
  // D-Bus signatures: complete definite types without maybes, at most 255 bytes.
  if (s.size() > 255)
    return false;
  if (s.find_first_of("m*?r") != std::string_view::npos)
    return false;
  return VariantType::split_signature(s).has_value();
}

// ---- inspection ----

VariantType Variant::type() const {
  return VariantType(VariantType::Unchecked{}, std::string(type_string()));
}

bool Variant::is_of_type(const VariantType &pattern) const {
  return type().is_subtype_of(pattern);
}

bool Variant::is_container() const {
  char c = type_[0];
  return c == 'a' || c == 'm' || c == '(' || c == '{' || c == 'v';
}

bool Variant::is_basic() const {
  return vts::is_basic_code(type_[0]);
}

size_t Variant::n_children() const {
  std::string_view t = type_string();
  switch (t[0]) {
  case 'v':
    return 1;
  case 'm': {
    size_t f = vts::fixed_size(t.substr(1));
    return f ? size_ == f : size_ > 0;
  }
  case 'a':
    return ArrayReader(t.substr(1), data(), size_).count();
  case '(':
  case '{': {
    size_t n = 0, pos = 1;
    while (t[pos] != ')' && t[pos] != '}') {
      pos += vts::skip(t.substr(pos));
      n++;
    }
    return n;
  }
  default:
    return 0;
  }
}

Variant Variant::child(size_t i) const {
  std::string_view t = type_string();
  size_t n = n_children();
  if (i >= n) {
    y_critical("child %zu of a value of type '%.*s' with %zu children", i, int(t.size()), t.data(),
               n);
    return Variant();
  }
  switch (t[0]) {
  case 'v':
    return get_variant();
  case 'm': {
    std::string_view e = t.substr(1);
    return VariantAccess::child_at(*this, e, 0, vts::fixed_size(e) ? size_ : size_ - 1, true);
  }
  case 'a': {
    std::string_view e = t.substr(1);
    ArrayReader r(e, data(), size_);
    size_t start = 0, end = 0;
    bool valid = false;
    r.element(i, normal_ == 1, start, end, valid);
    return VariantAccess::child_at(*this, e, start, end, valid);
  }
  default: {
    TupleReader r(t, data(), size_);
    std::string_view mt;
    size_t s = 0, e = 0;
    bool valid = false;
    for (size_t k = 0; k <= i; k++)
      r.next(mt, s, e, valid);
    return VariantAccess::child_at(*this, mt, s, e, valid);
  }
  }
}

std::vector<Variant> Variant::children() const {
  std::vector<Variant> out;
  out.reserve(n_children());
  for (Variant c : *this)
    out.push_back(std::move(c));
  return out;
}

Variant::Iterator Variant::begin() const {
  Iterator it;
  it.parent_ = this;
  it.data_ = data();
  Variant &c = it.current_;
  c.depth_ = uint8_t(depth_ + 1);
  std::string_view t = type_string();
  if (t[0] == 'a') {
    // The framing as ArrayReader works it out; widths and number sizes are powers of two.
    const uint8_t *d = it.data_;
    if (t.size() == 2 && vts::basic_fixed_size(t[1])) {
      // Numbers and booleans are copied into the view, which then owns nothing.
      size_t f = vts::basic_fixed_size(t[1]);
      if (size_ == 0 || (size_ & (f - 1)))
        return it;
      it.count_ = size_ >> std::countr_zero(f);
      it.stride_ = f;
      it.align_ = f;
      it.kind_ = f == 4   ? Iterator::Kind::numbers4
                 : f == 8 ? Iterator::Kind::numbers8
                 : f == 2 ? Iterator::Kind::numbers2
                          : Iterator::Kind::numbers1;
      it.booleans_ = t[1] == 'b';
      c.type_ = one_code_type(t[1]);
      c.type_len_ = 1;
      c.size_ = f;
      copy_small<OtherSizes::none>(c.inl_, d, f);
      c.normal_ = !it.booleans_ || d[0] <= 1;
      return it;
    } else {
      const InternedType *element = nullptr;
      vts::Info e = element_info(t.substr(1), element);
      it.align_ = e.align;
      if (e.fixed) {
        if (size_ % e.fixed)
          return it;
        it.count_ = size_ / e.fixed;
        it.stride_ = e.fixed;
        it.kind_ = Iterator::Kind::fixed;
        it.next_ = Iterator::next_fixed;
      } else {
        if (size_ == 0)
          return it;
        size_t w = offset_width(size_);
        uint64_t last = read_offset(d + size_ - w, w);
        if (last > size_ || ((size_ - last) & (w - 1)))
          return it;
        it.count_ = (size_ - last) >> std::countr_zero(w);
        it.width_ = w;
        it.table_ = size_ - it.count_ * w;
        it.kind_ = Iterator::Kind::offsets;
        it.next_ = w == 1   ? Iterator::next_offsets<1>
                   : w == 2 ? Iterator::next_offsets<2>
                   : w == 4 ? Iterator::next_offsets<4>
                            : Iterator::next_offsets<8>;
      }
      if (it.count_ == 0)
        return it;
      c.st_ = st_;
      c.borrowed_ = st_ != nullptr;
      c.inline_ = false;
      // The elements' type as the entry's text, so that their own walks find the layout
      // by its address.
      c.type_ = element ? element->text : type_ + 1;
      c.type_len_ = type_len_ - 1;
    }
    it.next_(it);
    return it;
  }
  if (t[0] == '(' || t[0] == '{') {
    const InternedType *e = entry_of_text(type_, type_len_);
    if (!e)
      e = lookup_type(t);
    if (!e) [[unlikely]]
      e = intern_type(t, -1);
    if (e && e->has_layout) [[likely]] {
      const TupleLayout &l = e->layout;
      it.kind_ = Iterator::Kind::members;
      it.next_ = Iterator::next_member;
      it.layout_ = &l;
      it.count_ = l.count;
      if (l.fixed_size) {
        it.all_default_ = size_ != l.fixed_size;
        it.table_ = size_;
      } else {
        size_t w = offset_width(size_);
        it.width_ = w;
        if (l.nframes * w > size_ || (l.nframes > 0 && w == 0))
          it.all_default_ = true;
        else
          it.table_ = size_ - l.nframes * w;
      }
      if (it.all_default_)
        it.next_ = Iterator::next_member_default;
      if (it.count_)
        (it.all_default_ ? Iterator::next_member_default : Iterator::next_member)(it);
      return it;
    } else {
      it.start_other();
    }
  } else {
    it.start_other();
  }
  if (it.count_)
    it.next_(it);
  return it;
}

void Variant::Iterator::next_fixed(Iterator &it) {
  Variant &c = it.current_;
  c.ptr_ = it.data_ + it.index_ * it.stride_;
  c.size_ = it.stride_;
  c.normal_ = it.parent_->normal_;
}

// As ArrayReader::next: an element starts after the furthest end before it. W is the
// width of the offsets.
template <size_t W> void Variant::Iterator::next_offsets(Iterator &it) {
  const Variant &p = *it.parent_;
  Variant &c = it.current_;
  uint64_t stored_end = read_offset(it.data_ + it.table_ + it.index_ * W, W);
  size_t start = align_up(std::min(it.pos_, p.size_), it.align_);
  bool valid = start <= stored_end && stored_end <= it.table_;
  it.pos_ = std::max(it.pos_, stored_end > p.size_ ? p.size_ : size_t(stored_end));
  c.ptr_ = it.data_ + (valid ? start : 0);
  c.size_ = valid ? size_t(stored_end) - start : 0;
  c.normal_ = valid ? p.normal_ : int8_t(-1);
}

// As TupleReader::next, from the type's layout (framing that fits: see
// next_member_default otherwise).
void Variant::Iterator::next_member(Iterator &it) {
  const Variant &p = *it.parent_;
  Variant &c = it.current_;
  const TupleLayout::Member &m = it.layout_->members[it.index_];
  size_t start = align_up(it.pos_, m.align), end;
  if (m.fixed) {
    end = start + m.fixed;
  } else if (m.last) {
    end = it.table_;
  } else {
    uint64_t o = read_offset(it.data_ + p.size_ - (m.frame + 1) * it.width_, it.width_);
    end = o > p.size_ ? p.size_ + 1 : size_t(o);
  }
  bool valid = start <= end && end <= it.table_;
  // Never step back: members of untrusted data must not share bytes.
  it.pos_ = std::max(it.pos_, std::min(end, it.table_));
  if (!valid)
    start = end = 0;
  const uint8_t *d = it.data_ + start;
  size_t size = end - start;
  if (m.scalar) {
    uint64_t number = 0;
    copy_small<OtherSizes::none>(&number, d, size);
    c.st_ = nullptr;
    c.borrowed_ = false;
    c.inline_ = true;
    c.type_ = one_code_type(m.scalar);
    c.type_len_ = 1;
    std::memcpy(c.inl_, &number, 8);
    c.size_ = size;
    c.normal_ = size == m.fixed && (m.scalar != 'b' || d[0] <= 1) ? 1 : 0;
    return;
  }
  c.st_ = p.st_;
  c.borrowed_ = p.st_ != nullptr;
  c.inline_ = false;
  c.type_ = p.type_ + m.type_pos;
  c.type_len_ = m.type_len;
  c.ptr_ = d;
  c.size_ = size;
  c.normal_ = valid ? p.normal_ : int8_t(-1);
}

// The members of a tuple whose framing does not fit its size: all of them defaults.
void Variant::Iterator::next_member_default(Iterator &it) {
  const Variant &p = *it.parent_;
  const TupleLayout::Member &m = it.layout_->members[it.index_];
  Variant &c = it.current_;
  if (m.scalar) {
    c.st_ = nullptr;
    c.borrowed_ = false;
    c.inline_ = true;
    c.type_ = one_code_type(m.scalar);
    c.type_len_ = 1;
    c.ptr_ = nullptr;
    c.size_ = 0;
    c.normal_ = 0;
    return;
  }
  c.st_ = p.st_;
  c.borrowed_ = p.st_ != nullptr;
  c.inline_ = false;
  c.type_ = p.type_ + m.type_pos;
  c.type_len_ = m.type_len;
  c.ptr_ = it.data_;
  c.size_ = 0;
  c.normal_ = -1;
}

// The framing of a walk whose children are worked out afresh each time: members of a
// tuple type without a layout, and the child of a maybe or variant.
[[gnu::noinline]] void Variant::Iterator::start_other() {
  const Variant &p = *parent_;
  next_ = next_other;
  if (p.type_[0] != '(' && p.type_[0] != '{') {
    count_ = p.n_children();
    return;
  }
  TupleReader r(p.type_string(), p.data(), p.size_);
  kind_ = Kind::members_scan;
  count_ = r.members_;
  width_ = r.w_;
  table_ = r.table_;
  all_default_ = r.all_default_;
}

// The steps that work the child out afresh each time: members of a tuple type without
// a layout, and the child of a maybe or variant.
void Variant::Iterator::next_other(Iterator &it) {
  const Variant &p = *it.parent_;
  Variant &c = it.current_;
  if (it.kind_ == Kind::children) {
    c = p.child(it.index_);
    return;
  }
  // Resume the member walk where the previous member ended.
  std::string_view t = p.type_string();
  TupleReader r(t, p.data(), p.size_, it.width_, it.table_, it.all_default_);
  r.tpos_ = it.type_pos_;
  r.pos_ = it.pos_;
  r.frame_ = it.frame_;
  std::string_view mt;
  size_t s = 0, e = 0;
  bool valid = false;
  r.next(mt, s, e, valid);
  it.type_pos_ = r.tpos_;
  it.pos_ = r.pos_;
  it.frame_ = r.frame_;
  VariantAccess::set_view(c, p, mt, s, e, valid);
}

void Variant::check_number_type(char code) const {
  if (type_len_ != 1 || type_[0] != code)
    y_critical("value of type '%.*s' is not of type '%c'", int(type_len_), type_, code);
}

std::string_view Variant::get_string() const {
  char c = type_[0];
  if (type_len_ != 1 || (c != 's' && c != 'o' && c != 'g')) [[unlikely]] {
    y_critical("value of type '%.*s' is not a string", int(type_len_), type_);
    return {};
  }
  const uint8_t *d = data();
  if (size_ == 0 || d[size_ - 1] != 0)
    return c == 'o' ? "/" : "";
  std::string_view text(reinterpret_cast<const char *>(d), size_ - 1);
  if (normal_ != 1) {
    bool ok =
        c == 's' ? plain_ascii_text(d, size_ - 1) || text_is_utf8(d, size_ - 1) : text_ok(c, text);
    if (!ok)
      return c == 'o' ? "/" : "";
  }
  return text;
}

std::vector<std::string> Variant::get_strv() const {
  std::vector<std::string> out;
  y_return_val_if_fail(type_string() == "as" || type_string() == "ao" || type_string() == "ag",
                       out);
  out.reserve(n_children());
  for (Variant c : *this)
    out.emplace_back(c.get_string());
  return out;
}

Variant Variant::get_variant() const {
  if (type_len_ != 1 || type_[0] != 'v') {
    y_critical("value of type '%.*s' is not a variant", int(type_len_), type_);
    return Variant();
  }
  const uint8_t *d = data();
  size_t z = size_;
  if constexpr (std::endian::native == std::endian::little) {
    // A type of up to seven codes: the zero before it is in the last word.
    if (z >= 8) {
      constexpr uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
      uint64_t w;
      std::memcpy(&w, d + z - 8, 8);
      uint64_t zeros = ~(((w & lows) + lows) | w | lows);
      if (zeros)
        z = z - 8 + size_t(63 - std::countl_zero(zeros)) / 8 + 1;
      else
        z -= 8;
    }
  }
  while (z > 0 && d[z - 1] != 0)
    z--;
  std::string_view t(reinterpret_cast<const char *>(d + z), size_ - z);
  // The type comes from the bytes: checked on first sight, then known by its entry.
  int nest = -1;
  if (z == 0 || t.empty()) {
    // no type
  } else if (t.size() == 1) {
    nest = vts::is_basic_code(t[0]) ? 0 : t[0] == 'v' ? 1 : -1;
  } else if (const InternedType *e = lookup_type(t)) {
    nest = e->nesting;
    t = {e->text, t.size()}; // so that a walk of the content finds its entry by address
  } else {
    nest = vts::definite_nesting(t);
    if (nest >= 0)
      if (const InternedType *n = intern_type(t, nest))
        t = {n->text, t.size()};
  }
  if (nest < 0 || depth_ + 1 + nest > variant_max_depth) [[unlikely]] {
    Variant unit;
    unit.depth_ = uint8_t(depth_ + 1);
    return unit;
  }
  if (t.size() == 1 && vts::basic_fixed_size(t[0]) && z - 1 <= 8) {
    Variant in = VariantAccess::make_small(one_code_type(t[0]), 1, d, z - 1);
    in.depth_ = uint8_t(depth_ + 1);
    in.normal_ = normal_;
    return in;
  }
  return VariantAccess::make(st_ ? st_->share() : nullptr, t, d, z - 1, uint16_t(depth_ + 1),
                             normal_);
}

std::optional<Variant> Variant::get_maybe() const {
  y_return_val_if_fail(type_[0] == 'm', std::nullopt);
  if (n_children() == 0)
    return std::nullopt;
  return child(0);
}

std::string_view Variant::get_bytestring() const {
  y_return_val_if_fail(type_string() == "ay", std::string_view());
  std::string_view all(reinterpret_cast<const char *>(data()), size_);
  size_t z = all.find('\0');
  return z == std::string_view::npos ? all : all.substr(0, z);
}

std::string_view Variant::get_fixed_array() const {
  y_return_val_if_fail(type_[0] == 'a', std::string_view());
  size_t f = vts::fixed_size(type_string().substr(1));
  y_return_val_if_fail(f > 0, std::string_view());
  if (size_ % f)
    return {};
  return serialised_data();
}

std::optional<Variant> Variant::lookup_value(std::string_view key,
                                             const VariantType *expected) const {
  std::string_view t = type_string();
  y_return_val_if_fail(t.size() > 3 && t[0] == 'a' && t[1] == '{' && (t[2] == 's' || t[2] == 'o'),
                       std::nullopt);
  if (key.find('\0') != std::string_view::npos)
    return std::nullopt;
  std::optional<Variant> found;
  if (key.empty()) {
    for (const Variant &entry : *this) {
      if (entry.child(0).get_string() == key) {
        found = entry;
        break;
      }
    }
  } else {
    // Compare the keys in place: each entry ends with the end offset of its key.
    const uint8_t *d = data();
    ArrayReader r(t.substr(1), d, size_);
    for (size_t i = 0; i < r.count(); i++) {
      size_t start = 0, end = 0;
      bool valid = false;
      r.next(i, start, end, valid);
      if (!valid)
        continue;
      size_t len = end - start, key_width = offset_width(len);
      if (len < key_width)
        continue;
      uint64_t key_end = read_offset(d + end - key_width, key_width);
      if (key_end != key.size() + 1 || key_end > len - key_width)
        continue;
      if (std::memcmp(d + start, key.data(), key.size()) != 0 || d[start + key.size()] != 0)
        continue;
      found = VariantAccess::child_at(*this, t.substr(1), start, end, true);
      break;
    }
  }
  if (found) {
    Variant v = found->child(1);
    if (v.classify() == VariantClass::variant && (!expected || !expected->is_variant()))
      v = v.get_variant();
    if (expected && !v.is_of_type(*expected))
      return std::nullopt;
    return v;
  }
  return std::nullopt;
}

// ---- comparison ----

int Variant::compare(const Variant &a, const Variant &b) {
  y_return_val_if_fail(a.type_string() == b.type_string() && a.is_basic(), 0);
  auto cmp = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  switch (a.type_[0]) {
  case 'b':
    return cmp(a.get_boolean(), b.get_boolean());
  case 'y':
    return cmp(a.get_byte(), b.get_byte());
  case 'n':
    return cmp(a.get_int16(), b.get_int16());
  case 'q':
    return cmp(a.get_uint16(), b.get_uint16());
  case 'i':
    return cmp(a.get_int32(), b.get_int32());
  case 'u':
    return cmp(a.get_uint32(), b.get_uint32());
  case 'x':
    return cmp(a.get_int64(), b.get_int64());
  case 't':
    return cmp(a.get_uint64(), b.get_uint64());
  case 'h':
    return cmp(a.get_handle(), b.get_handle());
  case 'd':
    return cmp(a.get_double(), b.get_double());
  default: {
    int r = a.get_string().compare(b.get_string());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
  }
  }
}

bool Variant::operator==(const Variant &o) const {
  if (type_string() != o.type_string())
    return false;
  if (normal_ == 1 && o.normal_ == 1)
    return size_ == o.size_ && std::memcmp(data(), o.data(), size_) == 0;
  Variant a = normal_form(), b = o.normal_form();
  return a.size_ == b.size_ && std::memcmp(a.data(), b.data(), a.size_) == 0;
}

size_t Variant::hash() const {
  Variant n = normal_ == 1 ? *this : normal_form();
  // FNV-1a over the type and the normal-form bytes.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](const uint8_t *p, size_t len) {
    for (size_t i = 0; i < len; i++)
      h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(reinterpret_cast<const uint8_t *>(type_), type_len_);
  mix(n.data(), n.size_);
  return size_t(h);
}

} // namespace ylem
