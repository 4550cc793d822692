// Serialised form: assembling containers from their children (the normal form),
// values over borrowed or owned bytes, normal-form checks and byte swapping.
//
// Layout: every member at its alignment from the container's start, zero gaps;
// strings end in one zero byte; a Just of a variable-size type gets one zero byte
// after it; arrays of variable-size elements end with the end offset of each
// element; non-fixed tuples end with the end offsets of their variable-size
// members but the last, in reverse; a variant is its child, a zero byte and the
// child's type. Offsets are little-endian, of the smallest width that fits the
// whole container (1, 2, 4 or 8 bytes).
#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>

#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_internal.h"

namespace ylem {

using namespace variant_detail;
namespace vts = variant_type_string;

// Valid UTF-8 without a zero byte: ASCII texts a word at a time (plain_ascii_text), the
// rest from its first byte that is not plain ASCII by utf8_validate.
bool variant_detail::text_is_utf8(const uint8_t *d, size_t n) {
  if (plain_ascii_text(d, n))
    return true;
  size_t i = 0;
  for (; i < n && d[i] && d[i] < 0x80; i++) {
  }
  if (i == n)
    return true;
  std::string_view rest(reinterpret_cast<const char *>(d + i), n - i);
  return rest.find('\0') == std::string_view::npos && utf8_validate(rest);
}

namespace {

size_t choose_width(size_t content, size_t n_offsets) {
  if (n_offsets == 0)
    return 0;
  if (content + n_offsets * 1 <= 0xFF)
    return 1;
  if (content + n_offsets * 2 <= 0xFFFF)
    return 2;
  if (content + n_offsets * 4 <= 0xFFFFFFFFull)
    return 4;
  return 8;
}

void write_offset(uint8_t *p, uint64_t v, size_t w) {
  for (size_t i = 0; i < w; i++)
    p[i] = uint8_t(v >> (8 * i));
}

// A type composed of valid types can only fail by nesting too deep, and every
// level takes at least one code.
bool composed_type_ok(std::string_view t) {
  return t.size() <= size_t(variant_max_depth) || VariantType::is_valid(t);
}

} // namespace

namespace {

// A container of TYPE being put together from N CHILDREN in normal form.
struct Assembly {
  std::string_view type;
  const Variant *children;
  size_t n;
  bool has_variant; // a 'v' in TYPE

  // A value nests at least as deep as its type (TYPE_NEST, which the layouts below work
  // out), exactly so without a variant inside; variants in the children may go deeper.
  int value_nesting(int type_nest) const {
    if (!has_variant)
      return type_nest;
    int nest = 0;
    for (size_t i = 0; i < n; i++)
      nest = std::max(nest, VariantAccess::nesting(children[i]));
    return std::max(type_nest, nest + 1);
  }
  bool too_deep(int nest) const {
    if (nest <= variant_max_depth)
      return false;
    y_critical("value of type '%.*s' nests deeper than %d levels", int(type.size()), type.data(),
               variant_max_depth);
    return true;
  }
  const uint8_t *data(size_t i) const { return VariantAccess::data(children[i]); }
  size_t size(size_t i) const { return children[i].serialised_size(); }
};

// CHILDREN, or their normal forms kept in NORMALISED when one of them is not in it.
const Variant *in_normal_form(const Variant *children, size_t n, std::vector<Variant> &normalised) {
  for (size_t i = 0; i < n; i++) {
    if (VariantAccess::normal(children[i]) != 1) {
      normalised.assign(children, children + n);
      for (auto &c : normalised)
        c = c.normal_form();
      return normalised.data();
    }
  }
  return children;
}

Variant assemble_variant(const Assembly &a) {
  int nest = a.value_nesting(1);
  if (a.too_deep(nest))
    return Variant();
  const Variant &c = a.children[0];
  size_t size = c.serialised_size();
  std::string_view ct = c.type_string();
  return VariantAccess::make_owned(a.type, size + 1 + ct.size(), nest, [&](uint8_t *p) {
    std::memcpy(p, a.data(0), size);
    p[size] = 0;
    std::memcpy(p + size + 1, ct.data(), ct.size());
  });
}

Variant assemble_maybe(const Assembly &a) {
  vts::Info e = vts::info(a.type.data() + 1);
  int nest = a.value_nesting(e.nesting + 1);
  if (a.too_deep(nest))
    return Variant();
  if (a.n == 0)
    return VariantAccess::make_owned(a.type, 0, nest, [](uint8_t *) {});
  size_t size = a.size(0);
  bool pad = e.fixed == 0;
  return VariantAccess::make_owned(a.type, size + pad, nest, [&](uint8_t *p) {
    std::memcpy(p, a.data(0), size);
    if (pad)
      p[size] = 0;
  });
}

Variant assemble_array(const Assembly &a) {
  vts::Info e = vts::info(a.type.data() + 1);
  int nest = a.value_nesting(e.nesting + 1);
  if (a.too_deep(nest))
    return Variant();
  size_t n = a.n;
  size_t f = e.fixed;
  if (f) {
    return VariantAccess::make_owned(a.type, f * n, nest, [&](uint8_t *p) {
      for (size_t i = 0; i < n; i++)
        std::memcpy(p + i * f, a.data(i), f);
    });
  }
  size_t align = e.align;
  size_t content = 0;
  for (size_t i = 0; i < n; i++)
    content = align_up(content, align) + a.size(i);
  size_t w = choose_width(content, n);
  return VariantAccess::make_owned(a.type, content + n * w, nest, [&](uint8_t *p) {
    size_t pos = 0;
    for (size_t i = 0; i < n; i++) {
      size_t start = align_up(pos, align);
      std::memset(p + pos, 0, start - pos);
      std::memcpy(p + start, a.data(i), a.size(i));
      pos = start + a.size(i);
      write_offset(p + content + i * w, pos, w);
    }
  });
}

// A tuple or dictionary entry.
Variant assemble_tuple(const Assembly &a) {
  // One pass over the member types; their layout is kept for the writing pass.
  struct Member {
    size_t align, fixed;
  };
  size_t n = a.n;
  Member few[16];
  std::vector<Member> many;
  Member *m = few;
  if (n > std::size(few)) {
    many.resize(n);
    m = many.data();
  }
  size_t content = 0, nframes = 0, tpos = 1, fixed_content = 0, align = 1;
  bool fixed = true;
  int member_nest = 0;
  for (size_t i = 0; i < n; i++) {
    vts::Info in = vts::info(a.type.data() + tpos);
    member_nest = std::max(member_nest, in.nesting);
    m[i] = {in.align, in.fixed};
    content = align_up(content, in.align) + a.size(i);
    if (in.fixed == 0) {
      fixed = false;
      if (i + 1 < n)
        nframes++;
    } else if (fixed) {
      fixed_content = align_up(fixed_content, in.align) + in.fixed;
    }
    align = std::max(align, in.align);
    tpos += in.len;
  }
  int nest = a.value_nesting(n == 0 ? 0 : member_nest + 1);
  if (a.too_deep(nest))
    return Variant();
  size_t fixed_size = !fixed ? 0 : fixed_content == 0 ? 1 : align_up(fixed_content, align);
  size_t w = fixed ? 0 : choose_width(content, nframes);
  size_t total = fixed ? fixed_size : content + nframes * w;
  return VariantAccess::make_owned(a.type, total, nest, [&](uint8_t *p) {
    size_t pos = 0, frame = 0;
    for (size_t i = 0; i < n; i++) {
      size_t start = align_up(pos, m[i].align);
      std::memset(p + pos, 0, start - pos);
      std::memcpy(p + start, a.data(i), a.size(i));
      pos = start + a.size(i);
      if (i + 1 < n && m[i].fixed == 0) {
        write_offset(p + total - (frame + 1) * w, pos, w);
        frame++;
      }
    }
    if (fixed)
      std::memset(p + pos, 0, total - pos);
  });
}

} // namespace

Variant VariantAccess::assemble(std::string_view type, const Variant *children, size_t n) {
  // Children must be in normal form to be copied as they are.
  std::vector<Variant> normalised;
  const Assembly a{type, in_normal_form(children, n, normalised), n,
                   std::memchr(type.data(), 'v', type.size()) != nullptr};
  switch (type[0]) {
  case 'v':
    return assemble_variant(a);
  case 'm':
    return assemble_maybe(a);
  case 'a':
    return assemble_array(a);
  default:
    return assemble_tuple(a);
  }
}

// ---- containers ----

Variant Variant::variant(const Variant &child) {
  return VariantAccess::assemble("v", &child, 1);
}

Variant Variant::bytestring(std::string_view text) {
  return VariantAccess::make_owned("ay", text.size() + 1, 1, [&](uint8_t *p) {
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
  });
}

Variant Variant::byte_array(std::span<const uint8_t> bytes) {
  return VariantAccess::make_owned("ay", bytes.size(), 1,
                                   [&](uint8_t *p) { std::memcpy(p, bytes.data(), bytes.size()); });
}

Variant Variant::byte_array_take(std::vector<uint8_t> &&bytes) {
  Storage *st = Storage::create();
  st->taken = std::move(bytes);
  st->nesting = 1;
  const uint8_t *p = st->taken.data();
  size_t n = st->taken.size();
  return VariantAccess::make(st, "ay", p, n, 0, 1);
}

Variant Variant::string_array(const std::vector<std::string> &items) {
  std::vector<Variant> v;
  v.reserve(items.size());
  for (auto &s : items)
    v.push_back(Variant::string(s));
  return VariantAccess::assemble("as", v.data(), v.size());
}

Variant Variant::array(const VariantType *element_type, const std::vector<Variant> &items) {
  if (!element_type && items.empty()) {
    y_critical("an empty array needs its element type");
    return Variant();
  }
  std::string_view et = element_type ? element_type->string() : items[0].type_string();
  if (!vts::is_definite(et)) {
    if (items.empty()) {
      y_critical("an empty array needs a definite element type");
      return Variant();
    }
    et = items[0].type_string();
  }
  for (auto &i : items) {
    if (i.type_string() != et) {
      y_critical("array element of type '%.*s' where '%.*s' is expected",
                 int(i.type_string().size()), i.type_string().data(), int(et.size()), et.data());
      return Variant();
    }
  }
  std::string t = "a";
  t += et;
  if (!composed_type_ok(t)) {
    y_critical("array type too deep");
    return Variant();
  }
  return VariantAccess::assemble(t, items.data(), items.size());
}

Variant Variant::tuple(const std::vector<Variant> &items) {
  return tuple_of(items.data(), items.size());
}

Variant Variant::tuple_of(const Variant *items, size_t n) {
  size_t len = 2;
  for (size_t i = 0; i < n; i++)
    len += items[i].type_len_;
  char few[128];
  std::string many;
  char *t = few;
  if (len > sizeof few) {
    many.resize(len);
    t = many.data();
  }
  size_t pos = 0;
  t[pos++] = '(';
  for (size_t i = 0; i < n; i++) {
    std::memcpy(t + pos, items[i].type_, items[i].type_len_);
    pos += items[i].type_len_;
  }
  t[pos] = ')';
  std::string_view type(t, len);
  if (!composed_type_ok(type)) {
    y_critical("tuple type too deep");
    return Variant();
  }
  return VariantAccess::assemble(type, items, n);
}

Variant Variant::maybe(const VariantType &element_type, const std::optional<Variant> &child) {
  std::string t = "m";
  if (child && !child->is_of_type(element_type)) {
    y_critical("maybe content of type '%.*s' is not of type '%s'", int(child->type_string().size()),
               child->type_string().data(), element_type.str().c_str());
    return Variant();
  }
  t += child ? child->type_string() : element_type.string();
  if (!VariantType::is_valid(t) || !vts::is_definite(t)) {
    y_critical("maybe type '%s' is not a valid definite type", t.c_str());
    return Variant();
  }
  return VariantAccess::assemble(t, child ? &*child : nullptr, child ? 1 : 0);
}

Variant Variant::dict_entry(const Variant &key, const Variant &value) {
  if (!key.is_basic()) {
    y_critical("dictionary key of type '%.*s' is not basic", int(key.type_string().size()),
               key.type_string().data());
    return Variant();
  }
  std::string t = "{";
  t += key.type_string();
  t += value.type_string();
  t += "}";
  if (!composed_type_ok(t)) {
    y_critical("entry type too deep");
    return Variant();
  }
  Variant items[2] = {key, value};
  return VariantAccess::assemble(t, items, 2);
}

// ---- builder ----

struct VariantBuilder::Frame {
  std::string type; // may be a pattern
  std::vector<Variant> children;
  size_t member_pos = 1; // tuples and entries: next member's type
};

VariantBuilder::VariantBuilder(const VariantType &type) {
  if (!type.is_container() || type.code() == '*') {
    y_critical("builder type '%s' is not a container type", type.str().c_str());
    frames_.push_back(Frame{"r", {}, 1});
    return;
  }
  frames_.push_back(Frame{type.str(), {}, 1});
}

VariantBuilder::~VariantBuilder() = default;
VariantBuilder::VariantBuilder(VariantBuilder &&) noexcept = default;
VariantBuilder &VariantBuilder::operator=(VariantBuilder &&) noexcept = default;

namespace {

// The pattern the next child of F must match, or empty when no child may follow.
std::string next_child_pattern(const std::string &type, size_t n_children, size_t member_pos) {
  switch (type[0]) {
  case 'a':
    return type.substr(1);
  case 'm':
    return n_children == 0 ? type.substr(1) : std::string();
  case 'v':
    return n_children == 0 ? "*" : std::string();
  case 'r':
    return "*";
  default:
    if (type[member_pos] == ')' || type[member_pos] == '}')
      return {};
    return type.substr(member_pos, vts::skip(std::string_view(type).substr(member_pos)));
  }
}

} // namespace

void VariantBuilder::add(const Variant &value) {
  y_return_if_fail(!frames_.empty());
  Frame &f = frames_.back();
  std::string pattern = next_child_pattern(f.type, f.children.size(), f.member_pos);
  if (pattern.empty()) {
    y_critical("no more children fit a container of type '%s'", f.type.c_str());
    return;
  }
  if (!value.is_of_type(VariantType::checked(pattern))) {
    y_critical("child of type '%.*s' does not fit '%s' in a container of type '%s'",
               int(value.type_string().size()), value.type_string().data(), pattern.c_str(),
               f.type.c_str());
    return;
  }
  if ((f.type[0] == 'a' || f.type[0] == 'm') && !f.children.empty() &&
      f.children[0].type_string() != value.type_string()) {
    y_critical("array elements of different types");
    return;
  }
  if (f.type[0] == '(' || f.type[0] == '{')
    f.member_pos += pattern.size();
  f.children.push_back(value);
}

void VariantBuilder::open(const VariantType &type) {
  y_return_if_fail(!frames_.empty());
  y_return_if_fail(type.is_container() && type.code() != '*');
  frames_.push_back(Frame{type.str(), {}, 1});
}

void VariantBuilder::close() {
  y_return_if_fail(frames_.size() > 1);
  Variant v = end();
  add(v);
}

Variant VariantBuilder::end() {
  y_return_val_if_fail(!frames_.empty(), Variant());
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  std::string t;
  switch (f.type[0]) {
  case 'a':
  case 'm': {
    std::string_view e = std::string_view(f.type).substr(1);
    if (vts::is_definite(e)) {
      t = f.type;
    } else if (!f.children.empty()) {
      t = f.type.substr(0, 1);
      t += f.children[0].type_string();
    } else if (f.type[0] == 'a') {
      y_critical("an empty array of type '%s' needs a definite element type", f.type.c_str());
      return Variant();
    } else {
      y_critical("Nothing of type '%s' needs a definite element type", f.type.c_str());
      return Variant();
    }
    break;
  }
  case 'v':
    if (f.children.size() != 1) {
      y_critical("a variant needs exactly one child");
      return Variant();
    }
    t = "v";
    break;
  default: {
    if (f.type[0] != 'r' && f.member_pos != f.type.size() - 1) {
      y_critical("container of type '%s' is missing members", f.type.c_str());
      return Variant();
    }
    t.assign(1, f.type[0] == '{' ? '{' : '(');
    for (auto &c : f.children)
      t += c.type_string();
    t += f.type[0] == '{' ? '}' : ')';
  }
  }
  if (!VariantType::is_valid(t)) {
    y_critical("type '%s' nests too deep", t.c_str());
    return Variant();
  }
  return VariantAccess::assemble(t, f.children.data(), f.children.size());
}

// ---- values over bytes ----

Variant Variant::from_bytes(const VariantType &type, std::string_view bytes,
                            std::shared_ptr<const void> keepalive) {
  if (!type.is_definite()) {
    y_critical("type '%s' is not definite", type.str().c_str());
    return Variant();
  }
  Storage *st = Storage::create();
  st->buf = type.str();
  st->keepalive = std::move(keepalive);
  std::string_view t = st->buf;
  return VariantAccess::make(st, t, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                             0, -1);
}

Variant Variant::from_bytes_copy(const VariantType &type, std::string_view bytes) {
  std::string data;
  data.reserve(bytes.size() + type.str().size());
  data.append(bytes);
  return from_bytes_take(type, std::move(data));
}

Variant Variant::from_bytes_take(const VariantType &type, std::string &&data) {
  if (!type.is_definite()) {
    y_critical("type '%s' is not definite", type.str().c_str());
    return Variant();
  }
  Storage *st = Storage::create();
  size_t n = data.size();
  st->buf = std::move(data);
  st->buf.append(type.str());
  const uint8_t *p = reinterpret_cast<const uint8_t *>(st->buf.data());
  std::string_view t(st->buf.data() + n, type.str().size());
  return VariantAccess::make(st, t, p, n, 0, -1);
}

// ---- normal form ----

namespace {

namespace words = ascii_words;

// Whether D[FROM..TO) are zero bytes. Padding is short: when a whole word ends at TO
// inside the value, its last bytes are tested at once.
bool zeros(const uint8_t *d, size_t from, size_t to) {
  size_t n = to - from;
  if (n == 0)
    return true;
  if (n < 8 && to >= 8) {
    uint64_t w = words::load(d + to - 8);
    if constexpr (std::endian::native == std::endian::little)
      return (w >> (8 * (8 - n))) == 0;
    else
      return (w << (8 * (8 - n))) == 0;
  }
  for (size_t i = from; i < to; i++)
    if (d[i])
      return false;
  return true;
}

// text_is_utf8 for the text of a string D[0..N) whose terminator D[N] and BEFORE bytes
// before it are readable: a short text is read as the word that ends with its terminator,
// shifted down to the text and the zeros above it, which are set for the test for a zero
// byte; a text of a word or two as the words at its two ends.
[[gnu::always_inline]] inline bool string_text_is_utf8(const uint8_t *d, size_t n, size_t before) {
  if (n == 0)
    return true;
  if constexpr (std::endian::native == std::endian::little) {
    if (n < 8 && before + n + 1 >= 8) {
      uint64_t text = words::load(d + n + 1 - 8) >> (8 * (7 - n));
      uint64_t filled = text | (~uint64_t(0) << (8 * n));
      if (!words::non_ascii_bytes(text) && !words::has_zero_byte(filled))
        return true;
    }
  }
  if (n >= 8 && n <= 16 && words::plain_ascii(words::load(d)) &&
      words::plain_ascii(words::load(d + n - 8)))
    return true;
  return text_is_utf8(d, n);
}

// Whether P[0..T) is a text of L bytes, ASCII without a zero byte, and then zeros (a
// string's terminator and the padding after it), for L < T <= 16 and BEFORE bytes readable
// before P: read as the word that ends at T, shifted down, or as the words at its two ends,
// whose zero bytes must be exactly those past the text. False says nothing either way: the
// caller checks such bytes the full way.
[[gnu::always_inline]] inline bool text_then_zeros(const uint8_t *p, size_t l, size_t t,
                                                   size_t before) {
  if constexpr (std::endian::native == std::endian::little) {
    if (t <= 8) {
      if (before + t < 8)
        return false;
      uint64_t v = words::load(p + t - 8) >> (8 * (8 - t));
      return ((words::zero_bytes(v) ^ (words::highs << (8 * l))) | words::non_ascii_bytes(v)) == 0;
    }
    if (t <= 16) {
      // The second word starts at T - 8: its text is what lies before L.
      uint64_t a = words::load(p), b = words::load(p + t - 8);
      uint64_t a_zeros = l >= 8 ? 0 : words::highs << (8 * l);
      uint64_t b_zeros = words::highs << (l + 8 > t ? 8 * (l + 8 - t) : 0);
      return ((words::zero_bytes(a) ^ a_zeros) | (words::zero_bytes(b) ^ b_zeros) |
              words::non_ascii_bytes(a | b)) == 0;
    }
  }
  return false;
}

// Whether W, the offset width of a container by its size, is the one the writer chose for
// its TABLE bytes of content and N (at least one) offsets. One byte always is: the content
// and offsets then fit in a byte's range.
inline bool width_chosen(size_t w, size_t table, size_t n) {
  return w == 1 || choose_width(table, n) == w;
}

// A little-endian framing offset of a width known at compile time.
template <size_t W> inline uint64_t offset_of_width(const uint8_t *p) {
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (W == 1) {
      return p[0];
    } else if constexpr (W == 2) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    } else if constexpr (W == 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    } else {
      uint64_t v;
      std::memcpy(&v, p, 8);
      return v;
    }
  } else {
    return read_offset(p, W);
  }
}

// Calls F with the offset width W (1, 2, 4 or 8) as a compile-time constant.
template <class F> inline bool with_width(size_t w, F &&f) {
  switch (w) {
  case 1:
    return f(std::integral_constant<size_t, 1>());
  case 2:
    return f(std::integral_constant<size_t, 2>());
  case 4:
    return f(std::integral_constant<size_t, 4>());
  default:
    return f(std::integral_constant<size_t, 8>());
  }
}

class NormalCheck;

// A type compiled once for the normal-form check: what to check at each level, the
// sizes and alignments of its members worked out, children by pointer. Arrays and
// tuples get the loop that fits their shape.
struct CheckPlan {
  enum class Op : uint8_t {
    number, // any bytes of its size
    boolean,
    string,
    object_path,
    signature,
    variant,
    maybe,
    array_numbers, // elements of a fixed-size number type: any whole number of them
    array_fixed,   // other fixed-size elements, each checked
    array_strings, // strings: the offsets in one loop, the text in one pass
    array,         // other variable-size elements
    tuple_static,  // every member but the last fixed-size: each member's start known
    entry,         // two members, the first variable-size: one framing offset
    tuple          // the rest: framing offsets read member by member
  };
  struct Member {
    const CheckPlan *plan;
    size_t fixed, align;
    const CheckPlan *checked = nullptr; // PLAN, or null for a number: its size is the check
  };
  // tuple_static: the zero padding D[PAD..START) and then, unless PLAN is null (a
  // number), the member at START of size FIXED (0: up to the tuple's end).
  struct Step {
    size_t pad, start, fixed;
    const CheckPlan *plan;
  };
  Op op;
  size_t fixed = 0, align = 1;
  // The check of a container, chosen for its shape when the plan is made: a call with no
  // dispatch before it.
  bool (*container)(NormalCheck &, const CheckPlan &, const uint8_t *, size_t, int) = nullptr;
  const CheckPlan *element = nullptr; // maybe, array
  std::vector<Member> members;        // tuples and dictionary entries
  size_t nframes = 0;                 // framing offsets of a tuple that is not fixed-size
  std::vector<Step> steps;            // tuple_static: the members that need a check
  size_t min_size = 0;                // tuple_static: the last member's start
  // tuple_static: only its last member needs a check, of size not fixed and without
  // padding before it (numbers, then a string, say): that member is TAIL at MIN_SIZE.
  const CheckPlan *tail = nullptr;
  const CheckPlan *key = nullptr, *val = nullptr; // entry: the members' plans
  size_t val_align = 1, val_fixed = 0;            // entry: the value's
  size_t size_mask = 0; // array_numbers: a whole number of elements has no bits of it
  // tuple, when its first and last members have no fixed size and every fixed-size member is
  // a number: each member without a fixed size (PLAN) and the numbers after it up to the
  // next such member, whose start is its end plus DELTA[end % 8]; the padding between them
  // is the bytes ZEROS[end % 8][k] flags in the K-th word back from that start (of WORDS).
  struct Run {
    const CheckPlan *plan;
    size_t words;
    uint8_t delta[8];
    uint64_t zeros[8][3];
  };
  std::vector<Run> runs;
};

// Type strings are short: compared in place rather than through a call.
inline bool same_type(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i] != b[i])
      return false;
  return true;
}

// Whether bytes are exactly what the writer produces for a value of a type: a single
// pass over the bytes along the compiled plan of the type. The plans of the types met
// in variants are kept (the first few by their text), as the children of one container
// tend to repeat a few types.
class NormalCheck {
public:
  bool value(std::string_view t, const uint8_t *d, size_t s, int depth) {
    base_ = d;
    return check(*compile(t), d, s, depth);
  }

private:
  using Op = CheckPlan::Op;
  const CheckPlan *compile(std::string_view t);
  // One value of plan P in D[0..S), at nesting DEPTH. Strings and numbers are checked
  // inline and containers by a call, so that a loop over members or elements checks its
  // strings and numbers without one.
  [[gnu::always_inline]] inline bool check(const CheckPlan &p, const uint8_t *d, size_t s,
                                           int depth) {
    switch (p.op) {
    case Op::number:
      return s == p.fixed;
    case Op::boolean:
      return s == 1 && d[0] <= 1;
    case Op::string:
      return s > 0 && d[s - 1] == 0 && string_text_is_utf8(d, s - 1, size_t(d - base_));
    case Op::array_numbers:
      return (s & p.size_mask) == 0;
    default:
      return p.container(*this, p, d, s, depth);
    }
  }
  // A container's check as a plain function, kept in the plans of its shape.
  template <bool (NormalCheck::*F)(const CheckPlan &, const uint8_t *, size_t, int)>
  [[gnu::noinline]] static bool call(NormalCheck &c, const CheckPlan &p, const uint8_t *d, size_t s,
                                     int depth) {
    return (c.*F)(p, d, s, depth);
  }
  bool check_other(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  bool array(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  // Elements of numbers and then a string ((us), say).
  bool array_head_string(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  bool array_strings(const CheckPlan &, const uint8_t *d, size_t s, int);
  bool tuple(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  // A tuple with runs in its plan: member by member without a fixed size, the numbers
  // between them and their padding at once.
  bool tuple_runs(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  void plan_runs(CheckPlan &p);
  bool tuple_static(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  bool entry(const CheckPlan &p, const uint8_t *d, size_t s, int depth);
  // The bodies of the two above, also inlined in the loop over an array's elements.
  [[gnu::always_inline]] inline bool tuple_static_body(const CheckPlan &p, const uint8_t *d,
                                                       size_t s, int depth);
  // STRING_VARIANT: P's key is a string and its value a variant (a{sv}), known in the loop.
  template <bool string_variant = false>
  [[gnu::always_inline]] inline bool entry_body(const CheckPlan &p, const uint8_t *d, size_t s,
                                                int depth);
  bool variant(const CheckPlan &, const uint8_t *d, size_t s, int depth);
  // The body of variant(), also inlined in a dictionary entry's check.
  [[gnu::always_inline]] inline bool variant_body(const uint8_t *d, size_t s, int depth);

  const uint8_t *base_ = nullptr; // start of the value checked: bytes before D are readable
  std::deque<CheckPlan> plans_;
  static constexpr size_t kept = 16;
  struct KnownType {
    std::string_view type;
    uint64_t key; // up to seven codes as a number, as read from a variant's last word
    int nesting;
    const CheckPlan *plan;
  };
  KnownType types_[kept];
  size_t n_types_ = 0;
};

void NormalCheck::plan_runs(CheckPlan &p) {
  auto &m = p.members;
  // The masks are of words read in little-endian order.
  if (std::endian::native != std::endian::little || m.front().fixed || m.back().fixed)
    return;
  for (auto &member : m)
    if (member.fixed && member.checked)
      return;
  std::vector<CheckPlan::Run> runs;
  for (size_t i = 0; i < m.size(); i++) {
    if (m[i].fixed)
      continue;
    CheckPlan::Run run{m[i].plan, 0, {}, {}};
    size_t next = i + 1;
    while (next < m.size() && m[next].fixed)
      next++;
    if (next < m.size()) {
      for (size_t r = 0; r < 8; r++) {
        // Alignments divide eight: the layout after an end depends on it modulo eight.
        size_t pos = r;
        std::vector<size_t> pads;
        for (size_t k = i + 1; k <= next; k++) {
          size_t start = align_up(pos, m[k].align);
          for (; pos < start; pos++)
            pads.push_back(pos - r);
          pos = start + m[k].fixed;
        }
        size_t delta = pos - r - m[next].fixed;
        if (delta > 24)
          return;
        run.delta[r] = uint8_t(delta);
        run.words = std::max(run.words, (delta + 7) / 8);
        for (size_t x : pads) {
          size_t k = (delta - x - 1) / 8, j = x + 8 * (k + 1) - delta;
          run.zeros[r][k] |= uint64_t(0xff) << (8 * j);
        }
      }
    }
    runs.push_back(run);
  }
  p.runs = std::move(runs);
}

const CheckPlan *NormalCheck::compile(std::string_view t) {
  CheckPlan &p = plans_.emplace_back();
  switch (t[0]) {
  case 'b':
    p.op = Op::boolean;
    p.fixed = 1;
    break;
  case 's':
    p.op = Op::string;
    break;
  case 'o':
    p.op = Op::object_path;
    break;
  case 'g':
    p.op = Op::signature;
    break;
  case 'v':
    p.op = Op::variant;
    p.align = 8;
    break;
  case 'm':
    p.op = Op::maybe;
    p.element = compile(t.substr(1));
    p.align = p.element->align;
    break;
  case 'a': {
    p.element = compile(t.substr(1));
    p.align = p.element->align;
    Op e = p.element->op;
    p.op = e == Op::number    ? Op::array_numbers
           : p.element->fixed ? Op::array_fixed
           : e == Op::string  ? Op::array_strings
                              : Op::array;
    // Numbers are of 1, 2, 4 or 8 bytes.
    p.size_mask = p.element->fixed - 1;
    break;
  }
  case '(':
  case '{': {
    size_t pos = 1, size = 0;
    bool all_fixed = true;
    while (t[pos] != ')' && t[pos] != '}') {
      vts::Info in = vts::info(t.data() + pos);
      const CheckPlan *m = compile(t.substr(pos, in.len));
      p.members.push_back({m, in.fixed, in.align, m->op == Op::number ? nullptr : m});
      p.align = std::max(p.align, in.align);
      if (in.fixed == 0)
        all_fixed = false;
      else if (all_fixed)
        size = align_up(size, in.align) + in.fixed;
      pos += in.len;
    }
    p.fixed = !all_fixed ? 0 : size == 0 ? 1 : align_up(size, p.align);
    for (size_t i = 0; i + 1 < p.members.size(); i++)
      p.nframes += p.members[i].fixed == 0;
    if (p.nframes == 0) {
      p.op = Op::tuple_static;
      size_t at = 0;
      for (auto &m : p.members) {
        size_t start = align_up(at, m.align);
        const CheckPlan *plan = m.plan->op == Op::number ? nullptr : m.plan;
        if (plan || start > at)
          p.steps.push_back({at, start, m.fixed, plan});
        p.min_size = start;
        at = start + m.fixed;
      }
      if (p.fixed > at)
        p.steps.push_back({at, p.fixed, 0, nullptr});
      if (p.steps.size() == 1 && p.steps[0].plan && p.steps[0].fixed == 0 &&
          p.steps[0].pad == p.steps[0].start)
        p.tail = p.steps[0].plan;
    } else if (p.members.size() == 2) {
      p.op = Op::entry;
      p.key = p.members[0].plan;
      p.val = p.members[1].plan;
      p.val_align = p.members[1].align;
      p.val_fixed = p.members[1].fixed;
    } else {
      p.op = Op::tuple;
      plan_runs(p);
    }
    break;
  }
  default:
    p.op = Op::number;
    p.fixed = p.align = vts::basic_fixed_size(t[0]);
  }
  switch (p.op) {
  case Op::variant:
    p.container = call<&NormalCheck::variant>;
    break;
  case Op::tuple_static:
    p.container = call<&NormalCheck::tuple_static>;
    break;
  case Op::entry:
    p.container = call<&NormalCheck::entry>;
    break;
  case Op::array_strings:
    p.container = call<&NormalCheck::array_strings>;
    break;
  case Op::array:
    if (p.element->op == Op::tuple_static && p.element->tail && p.element->tail->op == Op::string)
      p.container = call<&NormalCheck::array_head_string>;
    else
      p.container = call<&NormalCheck::array>;
    break;
  case Op::tuple:
    if (!p.runs.empty())
      p.container = call<&NormalCheck::tuple_runs>;
    else
      p.container = call<&NormalCheck::tuple>;
    break;
  default: // numbers, booleans, strings and arrays of numbers are checked inline
    p.container = call<&NormalCheck::check_other>;
  }
  return &p;
}

bool NormalCheck::check_other(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  switch (p.op) {
  case Op::object_path:
  case Op::signature: {
    if (s == 0 || d[s - 1] != 0)
      return false;
    std::string_view text(reinterpret_cast<const char *>(d), s - 1);
    return p.op == Op::object_path ? Variant::is_object_path(text) : Variant::is_signature(text);
  }
  case Op::maybe: {
    if (s == 0)
      return true;
    const CheckPlan &e = *p.element;
    if (e.fixed)
      return s == e.fixed && check(e, d, s, depth + 1);
    return d[s - 1] == 0 && check(e, d, s - 1, depth + 1);
  }
  case Op::array_fixed: {
    const CheckPlan &e = *p.element;
    if (s % e.fixed)
      return false;
    if (e.op == Op::boolean) {
      for (size_t i = 0; i < s; i++)
        if (d[i] > 1)
          return false;
      return true;
    }
    for (size_t i = 0; i < s; i += e.fixed)
      if (!check(e, d + i, e.fixed, depth + 1))
        return false;
    return true;
  }
  default: // the rest are checked inline
    return false;
  }
}

bool NormalCheck::variant(const CheckPlan &, const uint8_t *d, size_t s, int depth) {
  return variant_body(d, s, depth);
}

bool NormalCheck::variant_body(const uint8_t *d, size_t s, int depth) {
  // A type of up to seven codes and its zero byte lie in the value's last word: the
  // type's codes, as a number, are then its key among the kept types.
  size_t z = s;
  uint64_t key = 0;
  bool in_word = false;
  if constexpr (std::endian::native == std::endian::little) {
    if (s >= 8) {
      uint64_t w = words::load(d + s - 8);
      uint64_t zb = words::zero_bytes(w);
      if (zb) {
        // The flags are the bytes' top bits: eight times the bytes after the last zero byte.
        size_t len8 = size_t(std::countl_zero(zb));
        z = s - len8 / 8;
        key = (w >> 1) >> (63 - len8);
        in_word = true;
      }
    }
  }
  if (!in_word) {
    while (z > 0 && d[z - 1] != 0)
      z--;
    if (z == 0)
      return false;
  }
  std::string_view ct(reinterpret_cast<const char *>(d + z), s - z);
  // Every kept type of up to seven codes has its key, and a key of codes, none of them zero,
  // says how many there are; longer types have one no word gives.
  const CheckPlan *plan = nullptr;
  int nest = 0;
  size_t i = 0;
  if (in_word) {
    while (i < n_types_ && types_[i].key != key)
      i++;
  } else {
    while (i < n_types_ && !same_type(types_[i].type, ct))
      i++;
  }
  if (i < n_types_) {
    plan = types_[i].plan;
    nest = types_[i].nesting;
  } else {
    nest = vts::definite_nesting(ct);
    if (nest < 0)
      return false;
  }
  if (depth + 1 + nest > variant_max_depth)
    return false;
  if (!plan) {
    plan = compile(ct);
    if (n_types_ < kept) {
      key = 0;
      for (size_t j = ct.size(); j-- > 0;)
        key = key << 8 | uint8_t(ct[j]);
      types_[n_types_++] = {ct, ct.size() < 8 ? key : ~uint64_t(0), nest, plan};
    }
  }
  return check(*plan, d, z - 1, depth + 1);
}

bool NormalCheck::tuple(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  size_t w = offset_width(s);
  if (w == 0 || p.nframes * w > s)
    return false;
  size_t table = s - p.nframes * w;
  if (!width_chosen(w, table, p.nframes))
    return false;
  return with_width(w, [&](auto width) {
    constexpr size_t W = decltype(width)::value;
    const uint8_t *frame = d + s; // the next framing offset ends here
    size_t pos = 0;
    for (const auto *m = p.members.data(), *last = m + p.members.size() - 1;; m++) {
      size_t start = align_up(pos, m->align), end;
      if (m->fixed) {
        end = start + m->fixed;
      } else if (m == last) {
        end = table;
      } else {
        frame -= W;
        end = size_t(std::min<uint64_t>(offset_of_width<W>(frame), table + 1));
      }
      if (start > end || end > table || !zeros(d, pos, start))
        return false;
      // Numbers other than booleans are normal at their size, which the layout gave.
      if (m->checked && !check(*m->checked, d + start, end - start, depth + 1))
        return false;
      pos = end;
      if (m == last)
        return pos == table;
    }
  });
}

bool NormalCheck::tuple_runs(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  size_t w = offset_width(s);
  if (w == 0 || p.nframes * w > s)
    return false;
  size_t table = s - p.nframes * w;
  if (!width_chosen(w, table, p.nframes))
    return false;
  size_t before = size_t(d - base_);
  return with_width(w, [&](auto width) {
    constexpr size_t W = decltype(width)::value;
    const uint8_t *frame = d + s; // the next framing offset ends here
    size_t start = 0;
    const auto *run = p.runs.data(), *last = run + p.runs.size() - 1;
    for (; run != last; run++) {
      frame -= W;
      uint64_t stored = offset_of_width<W>(frame);
      if (stored < start || stored > table)
        return false;
      size_t end = size_t(stored);
      if (!check(*run->plan, d + start, end - start, depth + 1))
        return false;
      size_t r = end & 7, next = end + run->delta[r];
      if (next > table)
        return false;
      // The words that end at NEXT, from a copy when they would start before the value.
      const uint8_t *at = d + next;
      uint8_t copy[24] = {};
      if (before + next < 8 * run->words) {
        std::memcpy(copy + 24 - next, d, next);
        at = copy + 24;
      }
      uint64_t padding = 0;
      for (size_t k = 0; k < run->words; k++)
        padding |= words::load(at - 8 * (k + 1)) & run->zeros[r][k];
      if (padding)
        return false;
      start = next;
    }
    return check(*last->plan, d + start, table - start, depth + 1);
  });
}

bool NormalCheck::tuple_static(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  return tuple_static_body(p, d, s, depth);
}

bool NormalCheck::tuple_static_body(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  if (p.tail)
    return s >= p.min_size && check(*p.tail, d + p.min_size, s - p.min_size, depth + 1);
  if (p.fixed ? s != p.fixed : s < p.min_size)
    return false;
  for (const auto *st = p.steps.data(), *end = st + p.steps.size(); st != end; st++) {
    if (!zeros(d, st->pad, st->start))
      return false;
    if (st->plan &&
        !check(*st->plan, d + st->start, st->fixed ? st->fixed : s - st->start, depth + 1))
      return false;
  }
  return true;
}

bool NormalCheck::entry(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  return entry_body(p, d, s, depth);
}

template <bool string_variant>
bool NormalCheck::entry_body(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  size_t w = offset_width(s);
  if (w == 0 || w > s)
    return false;
  size_t table = s - w;
  if (!width_chosen(w, table, 1))
    return false;
  uint64_t o = read_offset(d + table, w);
  if (o > table)
    return false;
  size_t key_end = size_t(o);
  if constexpr (string_variant) {
    // The key, its terminator and the padding to the variant tested together when short.
    size_t start = align_up(key_end, 8), before = size_t(d - base_);
    if (key_end == 0 || start > table)
      return false;
    if (!(start <= 16 && text_then_zeros(d, key_end - 1, start, before)) &&
        !(d[key_end - 1] == 0 && string_text_is_utf8(d, key_end - 1, before) &&
          zeros(d, key_end, start)))
      return false;
    return variant_body(d + start, table - start, depth + 1);
  }
  if (!check(*p.key, d, key_end, depth + 1))
    return false;
  size_t start = align_up(key_end, p.val_align);
  if (start > table || (p.val_fixed && start + p.val_fixed != table) || !zeros(d, key_end, start))
    return false;
  switch (p.val->op) {
  case Op::number:
    return true;
  case Op::variant:
    return variant_body(d + start, table - start, depth + 1);
  default:
    return check(*p.val, d + start, table - start, depth + 1);
  }
}

// The framing of a non-empty array of elements without a fixed size, as normal form has
// it: the offsets' width W, the start TABLE of the offset table and the number N of
// elements. False when the last offset, the table's size or the width does not fit.
[[gnu::always_inline]] inline bool array_framing(const uint8_t *d, size_t s, size_t &w,
                                                 size_t &table, size_t &n) {
  w = offset_width(s);
  uint64_t last = read_offset(d + s - w, w);
  // W is a power of two: no division.
  if (last > s || ((s - last) & (w - 1)))
    return false;
  n = (s - last) >> std::countr_zero(w);
  table = size_t(last);
  return n != 0 && width_chosen(w, table, n);
}

// An array of strings: each offset past the last and just after a zero byte, and the
// whole text valid UTF-8 with as many zero bytes as strings (each string's terminator
// and no other). A multibyte sequence holds no zero byte, so the text is valid exactly
// when every string's is.
bool NormalCheck::array_strings(const CheckPlan &, const uint8_t *d, size_t s, int) {
  if (s == 0)
    return true;
  size_t w, table, n;
  if (!array_framing(d, s, w, table, n))
    return false;
  bool offsets_ok = with_width(w, [&](auto width) {
    constexpr size_t W = decltype(width)::value;
    const uint8_t *o = d + table;
    size_t prev = 0;
    for (size_t i = 0; i < n; i++) {
      size_t end = size_t(offset_of_width<W>(o + i * W));
      if (end <= prev || end > table || d[end - 1] != 0)
        return false;
      prev = end;
    }
    return true;
  });
  if (!offsets_ok)
    return false;
  size_t zero_count = 0, i = 0;
  uint64_t high = 0;
  for (; i + 8 <= table; i += 8) {
    uint64_t v = words::load(d + i);
    high |= v;
    zero_count += size_t(((words::zero_bytes(v) >> 7) * words::ones) >> 56);
  }
  for (; i < table; i++) {
    high |= d[i];
    zero_count += d[i] == 0;
  }
  if (zero_count != n)
    return false;
  return !words::non_ascii_bytes(high) ||
         utf8_validate(std::string_view(reinterpret_cast<const char *>(d), table));
}

bool NormalCheck::array(const CheckPlan &p, const uint8_t *d, size_t s, int depth) {
  const CheckPlan &e = *p.element;
  if (s == 0)
    return true;
  size_t w, table, n;
  if (!array_framing(d, s, w, table, n))
    return false;
  // The loop and the element checks hold what they use by value: what a reference
  // reaches would be read again after every call a check makes.
  auto elements = [d, table, n, a = e.align](auto width, auto &&element) {
    constexpr size_t W = decltype(width)::value;
    const uint8_t *o = d + table;
    size_t pos = 0;
    for (size_t i = 0; i < n; i++) {
      size_t start = align_up(pos, a);
      uint64_t end = offset_of_width<W>(o + i * W);
      if (start > end || end > table || !zeros(d, pos, start))
        return false;
      if (!element(d + start, size_t(end) - start))
        return false;
      pos = size_t(end);
    }
    return pos == table;
  };
  const CheckPlan *ep = &e;
  int edepth = depth + 1;
  return with_width(w, [&, ep, edepth](auto width) {
    switch (ep->op) {
    case Op::entry:
      if (ep->key->op == Op::string && ep->val->op == Op::variant)
        return elements(width, [this, ep, edepth](const uint8_t *ed, size_t es) {
          return entry_body<true>(*ep, ed, es, edepth);
        });
      return elements(width, [this, ep, edepth](const uint8_t *ed, size_t es) {
        return entry_body(*ep, ed, es, edepth);
      });
    case Op::tuple_static:
      if (const CheckPlan *tail = ep->tail) {
        return elements(width,
                        [this, tail, at = ep->min_size, edepth](const uint8_t *ed, size_t es) {
                          return es >= at && check(*tail, ed + at, es - at, edepth + 1);
                        });
      }
      return elements(width, [this, ep, edepth](const uint8_t *ed, size_t es) {
        return tuple_static_body(*ep, ed, es, edepth);
      });
    default:
      return elements(width, [this, ep, edepth](const uint8_t *ed, size_t es) {
        return check(*ep, ed, es, edepth);
      });
    }
  });
}

// The string of each element, its terminator and the padding after it, up to the next
// element's start, tested together. An element starts at its predecessor's end aligned, or
// at the table when that lies beyond it: such an element fails as it would at its aligned
// start, and so does a last element that ends before the table.
bool NormalCheck::array_head_string(const CheckPlan &p, const uint8_t *d, size_t s, int) {
  if (s == 0)
    return true;
  size_t w, table, n;
  if (!array_framing(d, s, w, table, n))
    return false;
  size_t a = p.element->align, head = p.element->min_size, before = size_t(d - base_);
  return with_width(w, [d, table, n, a, head, before](auto width) {
    constexpr size_t W = decltype(width)::value;
    const uint8_t *o = d + table;
    size_t start = 0, end = 0;
    for (size_t i = 0; i < n; i++) {
      uint64_t stored = offset_of_width<W>(o + i * W);
      size_t text = start + head;
      if (stored <= text || stored > table)
        return false;
      end = size_t(stored);
      size_t next = std::min(align_up(end, a), table), l = end - 1 - text;
      if (!(next - text <= 16 && text_then_zeros(d + text, l, next - text, before + text)) &&
          !(d[end - 1] == 0 && string_text_is_utf8(d + text, l, before + text) &&
            zeros(d, end, next)))
        return false;
      start = next;
    }
    return end == table;
  });
}

bool is_normal(std::string_view t, const uint8_t *d, size_t s, int depth) {
  NormalCheck check;
  return check.value(t, d, s, depth);
}

} // namespace

Variant Variant::normal_form() const {
  if (normal_ == 1)
    return *this;
  if (is_normal(type_string(), data(), size_, depth_)) {
    Variant v = *this;
    v.normal_ = 1;
    return v;
  }
  std::string_view t = type_string();
  char c = t[0];
  switch (c) {
  case 's':
  case 'o':
  case 'g': {
    std::string_view text = get_string();
    return VariantAccess::make_owned(static_type(c), text.size() + 1, 0, [&](uint8_t *p) {
      std::memcpy(p, text.data(), text.size());
      p[text.size()] = 0;
    });
  }
  case 'b':
    return boolean(get_boolean());
  case 'a':
  case 'm':
  case '(':
  case '{':
  case 'v': {
    if (c == 'a') {
      size_t f = vts::fixed_size(t.substr(1));
      // Elements of basic fixed-size types are normal as they are, except booleans.
      if (f && t.size() == 2 && t[1] != 'b') {
        if (size_ % f == 0) {
          Variant v = *this;
          v.normal_ = 1;
          return v;
        }
        return VariantAccess::make_owned(t, 0, 1, [](uint8_t *) {});
      }
    }
    std::vector<Variant> kids;
    kids.reserve(n_children());
    for (const Variant &k : *this)
      kids.push_back(k.normal_form());
    return VariantAccess::assemble(t, kids.data(), kids.size());
  }
  default: {
    // Numbers: any bytes of the right length are normal; other lengths read as zero.
    size_t f = vts::fixed_size(t);
    if (size_ == f) {
      Variant v = *this;
      v.normal_ = 1;
      return v;
    }
    return VariantAccess::make_inline(static_type(c), zero_bytes, f);
  }
  }
}

bool Variant::is_normal_form() const {
  return normal_ == 1 || is_normal(type_string(), data(), size_, depth_);
}

void Variant::store(void *buf) const {
  if (is_normal_form()) {
    std::memcpy(buf, data(), size_);
    return;
  }
  Variant n = normal_form();
  std::memcpy(buf, n.data(), n.size_);
}

// ---- byte swapping ----

namespace {

// Reverses every multi-byte number inside the normal-form value of TYPE at D[0..S).
void swap_in_place(std::string_view t, uint8_t *d, size_t s) {
  switch (t[0]) {
  case 'n':
  case 'q':
  case 'i':
  case 'u':
  case 'h':
  case 'x':
  case 't':
  case 'd':
    if (s == vts::fixed_size(t))
      std::reverse(d, d + s);
    return;
  case 'b':
  case 'y':
  case 's':
  case 'o':
  case 'g':
    return;
  case 'm': {
    std::string_view e = t.substr(1);
    size_t f = vts::fixed_size(e);
    if (s > 0)
      swap_in_place(e, d, f ? s : s - 1);
    return;
  }
  case 'a': {
    std::string_view e = t.substr(1);
    if (e[0] == 'y' || e[0] == 'b' || e[0] == 's' || e[0] == 'o' || e[0] == 'g')
      return;
    ArrayReader r(e, d, s);
    for (size_t i = 0; i < r.count(); i++) {
      size_t start = 0, end = 0;
      bool valid = false;
      r.next(i, start, end, valid);
      if (valid)
        swap_in_place(e, d + start, end - start);
    }
    return;
  }
  case 'v': {
    size_t z = s;
    while (z > 0 && d[z - 1] != 0)
      z--;
    if (z == 0)
      return;
    std::string_view ct(reinterpret_cast<const char *>(d + z), s - z);
    if (VariantType::is_valid(ct) && vts::is_definite(ct))
      swap_in_place(ct, d, z - 1);
    return;
  }
  default: {
    TupleReader r(t, d, s);
    std::string_view mt;
    size_t start = 0, end = 0;
    bool valid = false;
    while (r.next(mt, start, end, valid))
      if (valid)
        swap_in_place(mt, d + start, end - start);
  }
  }
}

} // namespace

Variant Variant::byteswap() const {
  Variant n = normal_form();
  std::string_view t = type_string();
  std::string bytes(n.serialised_data());
  Variant out = from_bytes_take(VariantType::checked(t), std::move(bytes));
  swap_in_place(t, const_cast<uint8_t *>(out.data()), out.size_);
  out.normal_ = 1;
  return out;
}

} // namespace ylem
