// Text form, printing: plain, or annotated so that the text alone gives the type.
//
// The printer reads the serialised bytes in place. Each type met is compiled once per
// print into a node (alignment, fixed size, element or members, framing), so that the
// walk does no type-string scanning; types inside variants are kept by their text (up to a
// bound). The text is written through a raw pointer into the output string, sized ahead and
// grown when a step may not fit; arrays of numbers print in one loop per array.
#include <bit>
#include <charconv>
#include <cstring>
#include <memory>
#include <vector>

#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_internal.h"

namespace ylem {

namespace {

namespace vts = variant_type_string;
using variant_detail::align_up;
using variant_detail::offset_width;
using variant_detail::read_offset;

// The output string, written through P; [P, END) is room already sized. The capacity is
// reserved ahead, the length (which the string zero-fills) grown a step at a time just
// before it is written.
class Out {
public:
  Out(std::string &s, size_t estimate) : s_(s) {
    size_t used = s.size();
    s_.reserve(used + estimate);
    size_to(used, 0);
  }
  // Cuts the string to what was written (also when printing is left by an exception).
  ~Out() { s_.resize(pos()); }
  Out(const Out &) = delete;
  Out &operator=(const Out &) = delete;

  // Makes room for N more bytes.
  [[gnu::always_inline]] void need(size_t n) {
    if (size_t(end - p) < n)
      size_to(pos(), n);
  }
  size_t pos() const { return size_t(p - s_.data()); }
  char *at(size_t pos) { return s_.data() + pos; }
  // Unchecked writes, after need().
  void put(char c) { *p++ = c; }
  void put(const char *text, size_t n) {
    std::memcpy(p, text, n);
    p += n;
  }
  template <size_t N> void put(const char (&text)[N]) { put(text, N - 1); }

  char *p;
  char *end;

private:
  static constexpr size_t step = 64 * 1024;
  // Room for N bytes after USED: the next step of the reserved capacity; more capacity
  // only when N bytes do not fit in it.
  [[gnu::noinline]] void size_to(size_t used, size_t n) {
    if (used + n > s_.capacity())
      s_.reserve(std::max(used + n, 2 * s_.capacity()));
    s_.resize(std::min(used + std::max(n, step), s_.capacity()));
    p = s_.data() + used;
    end = s_.data() + s_.size();
  }
  std::string &s_;
};

// Numbers.

constexpr char digit_pairs[201] = "00010203040506070809"
                                  "10111213141516171819"
                                  "20212223242526272829"
                                  "30313233343536373839"
                                  "40414243444546474849"
                                  "50515253545556575859"
                                  "60616263646566676869"
                                  "70717273747576777879"
                                  "80818283848586878889"
                                  "90919293949596979899";

constexpr uint64_t powers_of_10[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

// The number of decimal digits of V (1 for 0).
inline int decimal_digits(uint64_t v) {
  v |= 1;
  int t = ((64 - std::countl_zero(v)) * 1233) >> 12;
  return t + (v >= powers_of_10[t]);
}

// Decimal digits at P, two a step from a table, in groups of four; each returns the end.
// Exactly four digits of V < 10000.
inline char *write_4_digits(char *p, uint32_t v) {
  std::memcpy(p, digit_pairs + 2 * (v / 100), 2);
  std::memcpy(p + 2, digit_pairs + 2 * (v % 100), 2);
  return p + 4;
}
// One to four digits of V < 10000, without leading zeros.
inline char *write_short(char *p, uint32_t v) {
  if (v < 10) {
    *p = char('0' + v);
    return p + 1;
  }
  if (v < 100) {
    std::memcpy(p, digit_pairs + 2 * v, 2);
    return p + 2;
  }
  if (v < 1000) {
    *p = char('0' + v / 100);
    std::memcpy(p + 1, digit_pairs + 2 * (v % 100), 2);
    return p + 3;
  }
  return write_4_digits(p, v);
}
inline char *write_8_digits(char *p, uint32_t v) {
  return write_4_digits(write_4_digits(p, v / 10000), v % 10000);
}
inline char *write_unsigned(char *p, uint32_t v) {
  if (v < 10000)
    return write_short(p, v);
  if (v < 100000000)
    return write_4_digits(write_short(p, v / 10000), v % 10000);
  return write_8_digits(write_short(p, v / 100000000), v % 100000000);
}
inline char *write_unsigned(char *p, uint64_t v) {
  if (v <= UINT32_MAX)
    return write_unsigned(p, uint32_t(v));
  uint64_t high = v / 100000000;
  if (high <= UINT32_MAX)
    p = write_unsigned(p, uint32_t(high));
  else
    p = write_8_digits(write_short(p, uint32_t(high / 100000000)), uint32_t(high % 100000000));
  return write_8_digits(p, uint32_t(v % 100000000));
}

template <class T> inline char *write_integer(char *p, T v) {
  using U = std::conditional_t<(sizeof(T) > 4), uint64_t, uint32_t>;
  U m = U(v);
  if constexpr (std::is_signed_v<T>) {
    if (v < 0) {
      *p++ = '-';
      m = U(0) - m;
    }
  }
  return write_unsigned(p, m);
}

// A NaN: "nan" or "-nan" for the quiet NaN the parser makes of them, else with its
// significand bits, "nan(0x8000000000001)", so that it reads back bit for bit.
char *write_nan(char *p, double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  uint64_t significand = bits & ((uint64_t(1) << 52) - 1);
  if (bits >> 63)
    *p++ = '-';
  std::memcpy(p, "nan", 3);
  p += 3;
  if (significand == uint64_t(1) << 51)
    return p;
  std::memcpy(p, "(0x", 3);
  auto r = std::to_chars(p + 3, p + 16, significand, 16);
  *r.ptr = ')';
  return r.ptr + 1;
}

// The shortest text that reads back as D, as std::to_chars writes it, with ".0" added
// when it reads as an integer. Whole and half numbers below 2^52 are written directly:
// their decimal form is exact and no shorter one reads back as them.
constexpr size_t max_double_text = 32;
char *write_double(char *p, double d) {
  double twice = d * 2;
  if (d != 0 && twice > -0x1p53 && twice < 0x1p53) {
    auto t = int64_t(twice);
    if (double(t) == twice) {
      if (t < 0) {
        *p++ = '-';
        t = -t;
      }
      auto whole = uint64_t(t) >> 1;
      if (t & 1) {
        p = write_unsigned(p, whole);
        std::memcpy(p, ".5", 2);
        return p + 2;
      }
      // Fixed notation unless the scientific one ("1e+06", "1.5e+07") is shorter.
      int len = decimal_digits(whole), sig = len;
      uint64_t m = whole;
      while (m % 10 == 0) {
        m /= 10;
        sig--;
      }
      if (len <= sig + (sig > 1) + 4) {
        p = write_unsigned(p, whole);
        std::memcpy(p, ".0", 2);
        return p + 2;
      }
      char *first = p;
      p = write_unsigned(p + 1, m);
      first[0] = first[1];
      if (sig > 1)
        first[1] = '.';
      else
        p--;
      int e = len - 1;
      p[0] = 'e';
      p[1] = '+';
      std::memcpy(p + 2, digit_pairs + 2 * e, 2);
      return p + 4;
    }
  }
  if (d != d) [[unlikely]]
    return write_nan(p, d);
  auto r = std::to_chars(p, p + max_double_text - 2, d);
  std::string_view s(p, size_t(r.ptr - p));
  p = r.ptr;
  if (s.find_first_of(".eEinfa") == std::string_view::npos) {
    std::memcpy(p, ".0", 2);
    p += 2;
  }
  return p;
}

char *write_byte(char *p, uint8_t b) {
  static constexpr char hex[] = "0123456789abcdef";
  p[0] = '0';
  p[1] = 'x';
  p[2] = hex[b >> 4];
  p[3] = hex[b & 0xf];
  return p + 4;
}

template <class T> T load(const uint8_t *d) {
  T v;
  std::memcpy(&v, d, sizeof v);
  return v;
}

// Quoted text.

// Bytes that stand for themselves inside either kind of quotes: the printable ASCII
// characters (those unichar_isprint accepts below 0x80) but the backslash and the quotes.
// Made by the compiler: a table filled in at start would cost every program a pass and
// the pages of the Unicode tables.
struct PlainBytes {
  bool plain[256];
  constexpr PlainBytes() : plain() {
    for (uint32_t c = 0x20; c < 0x7f; c++)
      plain[c] = c != '\\' && c != '\'' && c != '"';
  }
};
constexpr PlainBytes plain_bytes;

void write_escape(Out &out, char kind, uint32_t c, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  out.need(10);
  out.put('\\');
  out.put(kind);
  for (int i = 0; i < digits; i++)
    out.put(hex[(c >> (4 * (digits - 1 - i))) & 0xf]);
}

// TEXT from FROM on, once a byte that is not plain was met; OPEN is where the opening
// quote was written (the bytes before FROM held neither quote).
void write_quoted_rest(Out &out, std::string_view text, size_t from, size_t open) {
  char q = text.find('\'', from) == std::string_view::npos ? '\'' : '"';
  *out.at(open) = q;
  size_t pos = from;
  while (pos < text.size()) {
    // A run of characters that stand for themselves, copied in one piece.
    size_t run = pos;
    while (run < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[run]);
      if (!plain_bytes.plain[b] && !(b < 0x80 && (b == '\'' || b == '"') && b != uint8_t(q)))
        break;
      run++;
    }
    if (run > pos) {
      out.need(run - pos);
      out.put(text.data() + pos, run - pos);
      pos = run;
      if (pos == text.size())
        break;
    }
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      pos++;
      out.need(6);
      const char *esc = nullptr;
      switch (b) {
      case '\a':
        esc = "\\a";
        break;
      case '\b':
        esc = "\\b";
        break;
      case '\f':
        esc = "\\f";
        break;
      case '\n':
        esc = "\\n";
        break;
      case '\r':
        esc = "\\r";
        break;
      case '\t':
        esc = "\\t";
        break;
      case '\v':
        esc = "\\v";
        break;
      case '\\':
        esc = "\\\\";
        break;
      default:
        break;
      }
      if (esc)
        out.put(esc, 2);
      else if (b == uint8_t(q)) {
        out.put('\\');
        out.put(q);
      } else if (unichar_isprint(b))
        out.put(char(b));
      else
        write_escape(out, 'u', b, 4);
      continue;
    }
    size_t start = pos;
    uint32_t c = utf8_decode(text, &pos);
    if (unichar_isprint(c)) {
      out.need(pos - start);
      out.put(text.data() + start, pos - start);
    } else if (c <= 0xffff) {
      write_escape(out, 'u', c, 4);
    } else {
      write_escape(out, 'U', c, 8);
    }
  }
  out.need(1);
  out.put(q);
}

// TEXT (valid UTF-8) in quotes: single ones unless it holds a single quote.
void write_quoted(Out &out, std::string_view text) {
  size_t n = text.size();
  out.need(n + 2);
  size_t open = out.pos();
  char *p = out.p;
  const char *t = text.data();
  *p++ = '\'';
  size_t i = 0;
  // Words without a byte the table above says is not plain.
  for (; i + 8 <= n; i += 8) {
    uint64_t w = ascii_words::load(t + i);
    if (ascii_words::has_byte_to_escape(w))
      break;
    std::memcpy(p, &w, 8);
    p += 8;
  }
  for (; i < n && plain_bytes.plain[uint8_t(t[i])]; i++)
    *p++ = t[i];
  out.p = p;
  if (i == n) {
    out.put('\'');
    return;
  }
  write_quoted_rest(out, text, i, open);
}

// Types compiled for the walk.

struct Node {
  std::string_view type;
  size_t align = 1;
  size_t fixed = 0;              // 0 for variable-size types; a tuple's whole size
  const Node *element = nullptr; // arrays and maybes
  const Node *first = nullptr;   // tuples and entries: the first member,
  const Node *next = nullptr;    // and for a member, the one after it
  size_t members = 0;
  size_t nframes = 0;    // framing offsets: variable-size members but the last
  bool all_fixed = true; // no variable-size member
  char code = 0;
};

// Nodes of a print: the first few in place (a print of a small value allocates nothing
// for them), then in blocks. They never move; the last ones can be dropped.
class Nodes {
public:
  Nodes() = default;
  Nodes(const Nodes &) = delete;
  Nodes &operator=(const Nodes &) = delete;

  Node *add() {
    Node *n;
    if (n_ < in_place) {
      n = reinterpret_cast<Node *>(first_) + n_;
    } else {
      size_t i = n_ - in_place;
      if (i / block == blocks_.size())
        blocks_.push_back(std::make_unique<Node[]>(block));
      n = &blocks_[i / block][i % block];
    }
    n_++;
    return new (n) Node();
  }
  size_t size() const { return n_; }
  void cut(size_t size) { n_ = size; }

private:
  static constexpr size_t in_place = 8, block = 64;
  static_assert(std::is_trivially_destructible_v<Node>);
  alignas(Node) unsigned char first_[in_place * sizeof(Node)];
  std::vector<std::unique_ptr<Node[]>> blocks_;
  size_t n_ = 0;
};

class Printer {
public:
  Printer(std::string &s, size_t estimate) : out_(s, estimate) {}

  Node *compile(const char *t);
  // Basic values are written in place; containers call out.
  [[gnu::always_inline]] void value(const Node &n, const uint8_t *d, size_t s, int depth,
                                    bool normal, bool annotated);

private:
  // Writes KEYWORD and a space when ANNOTATED, then the number in D[0..S) (0 unless S fits).
  template <class T>
  void number(const char *keyword, size_t klen, bool annotated, const uint8_t *d, size_t s) {
    out_.need(klen + 24);
    if (annotated)
      out_.put(keyword, klen);
    T v{};
    if (s == sizeof(T))
      std::memcpy(&v, d, sizeof(T));
    out_.p = write_integer(out_.p, v);
  }
  std::string_view text(char code, const uint8_t *d, size_t s, bool normal);
  void container(const Node &n, const uint8_t *d, size_t s, int depth, bool normal, bool annotated);
  void variant(const uint8_t *d, size_t s, int depth, bool normal);
  void array(const Node &n, const uint8_t *d, size_t s, int depth, bool normal, bool annotated);
  template <class T, class Write>
  void numbers(const uint8_t *d, size_t count, const char *keyword, size_t klen, size_t each,
               Write write);
  bool basic_elements(const Node &e, const uint8_t *d, size_t count, bool annotated);
  size_t members(const Node &n, const uint8_t *d, size_t s, int depth, bool normal, char sep,
                 bool annotated);
  void annotation(const Node &n) {
    out_.need(n.type.size() + 2);
    out_.put('@');
    out_.put(n.type.data(), n.type.size());
    out_.put(' ');
  }

  // The compiled type and nesting of a variant's type string (nesting -1: not one valid
  // definite type), in an open-addressed table keyed by the text. What is kept is bounded
  // (a value can hold as many distinct types as it has bytes): past the bounds a type is
  // compiled for its one variant and dropped after it.
  struct Kept {
    std::string_view type;
    uint64_t last = 0; // its last (up to) 8 bytes, as a little-endian number
    const Node *node = nullptr;
    int nesting = -1;
  };
  static constexpr size_t max_kept = 1024, max_kept_nodes = 16384, kept_in_place = 16;
  const Kept *find(std::string_view type, uint64_t last) const;
  void keep(const Kept &k);

  Out out_;
  Nodes nodes_;
  // The table: KEPT_CAP_ slots at KEPT_, in place at first, then in KEPT_HEAP_.
  Kept *kept_ = nullptr;
  size_t kept_cap_ = 0, n_kept_ = 0;
  alignas(Kept) unsigned char kept_first_[kept_in_place * sizeof(Kept)];
  std::vector<Kept> kept_heap_;
  int temporaries_ = 0; // variants being printed whose nodes are dropped after them
};

Node *Printer::compile(const char *t) {
  Node &n = *nodes_.add();
  n.code = *t;
  size_t f = vts::basic_fixed_size(*t);
  if (f) {
    n.type = std::string_view(t, 1);
    n.align = n.fixed = f;
    return &n;
  }
  if (*t == 's' || *t == 'o' || *t == 'g') {
    n.type = std::string_view(t, 1);
    return &n;
  }
  vts::Info info = vts::info(t);
  n.type = std::string_view(t, info.len);
  n.align = info.align;
  n.fixed = info.fixed;
  if (*t == 'a' || *t == 'm') {
    n.element = compile(t + 1);
  } else if (*t == '(' || *t == '{') {
    size_t pos = 1;
    Node *before = nullptr;
    while (t[pos] != ')' && t[pos] != '}') {
      Node *m = compile(t + pos);
      (before ? before->next : n.first) = m;
      before = m;
      n.members++;
      pos += m->type.size();
      if (m->fixed == 0) {
        n.all_fixed = false;
        n.nframes++;
      }
    }
    // The last member has no framing offset.
    if (before && before->fixed == 0)
      n.nframes--;
  }
  return &n;
}

// Type strings are short: compared in place rather than through memcmp.
inline bool same_bytes(const char *a, const char *b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i])
      return false;
  return true;
}

inline size_t kept_slot(std::string_view type, uint64_t last, size_t mask) {
  return size_t(((last ^ type.size()) * 0x9e3779b97f4a7c15ull) >> 32) & mask;
}

const Printer::Kept *Printer::find(std::string_view type, uint64_t last) const {
  if (kept_cap_ == 0)
    return nullptr;
  size_t mask = kept_cap_ - 1;
  for (size_t i = kept_slot(type, last, mask);; i = (i + 1) & mask) {
    const Kept &k = kept_[i];
    if (k.type.data() == nullptr)
      return nullptr;
    if (k.last == last && k.type.size() == type.size() &&
        (type.size() <= 8 || same_bytes(k.type.data(), type.data(), type.size())))
      return &k;
  }
}

void Printer::keep(const Kept &k) {
  static_assert(std::is_trivially_destructible_v<Kept>);
  if (kept_cap_ == 0) {
    kept_ = new (kept_first_) Kept[kept_in_place];
    kept_cap_ = kept_in_place;
  } else if (2 * (n_kept_ + 1) > kept_cap_) {
    std::vector<Kept> grown(kept_cap_ * 2);
    size_t mask = grown.size() - 1;
    for (size_t j = 0; j < kept_cap_; j++) {
      const Kept &o = kept_[j];
      if (!o.type.data())
        continue;
      size_t i = kept_slot(o.type, o.last, mask);
      while (grown[i].type.data())
        i = (i + 1) & mask;
      grown[i] = o;
    }
    kept_heap_ = std::move(grown);
    kept_ = kept_heap_.data();
    kept_cap_ = kept_heap_.size();
  }
  size_t mask = kept_cap_ - 1;
  size_t i = kept_slot(k.type, k.last, mask);
  while (kept_[i].type.data())
    i = (i + 1) & mask;
  kept_[i] = k;
  n_kept_++;
}

// The text of a string, object path or signature; parts that are not one read as the
// type's default, as the value's accessors read them.
inline std::string_view Printer::text(char code, const uint8_t *d, size_t s, bool normal) {
  std::string_view fallback = code == 'o' ? "/" : "";
  if (s == 0 || d[s - 1] != 0)
    return fallback;
  std::string_view t(reinterpret_cast<const char *>(d), s - 1);
  if (!normal && !(code == 's'   ? variant_detail::text_is_utf8(d, s - 1)
                   : code == 'o' ? Variant::is_object_path(t)
                                 : Variant::is_signature(t)))
    return fallback;
  return t;
}

void Printer::variant(const uint8_t *d, size_t s, int depth, bool normal) {
  size_t z = s;
  while (z > 0 && d[z - 1] != 0)
    z--;
  const Node *n = nullptr;
  constexpr size_t npos = size_t(-1);
  size_t mark = npos;
  if (z > 0) {
    // The type's last (up to) 8 bytes: one load when the variant is long enough.
    size_t len = s - z, m = std::min<size_t>(len, 8);
    uint64_t last = 0;
    if (std::endian::native == std::endian::little && s >= 8) {
      std::memcpy(&last, d + s - 8, 8);
      last = m ? last >> (8 * (8 - m)) : 0;
    } else {
      for (size_t i = 0; i < m; i++)
        last |= uint64_t(d[s - m + i]) << (8 * i);
    }
    std::string_view type(reinterpret_cast<const char *>(d + z), len);
    const Kept *found = find(type, last);
    Kept k;
    if (found) {
      k = *found;
    } else {
      k.type = type;
      k.last = last;
      k.nesting = vts::definite_nesting(type);
      mark = nodes_.size();
      if (k.nesting >= 0)
        k.node = compile(type.data());
      if (n_kept_ < max_kept && nodes_.size() <= max_kept_nodes && temporaries_ == 0) {
        keep(k);
        mark = npos;
      } else {
        temporaries_++;
      }
    }
    // Bytes in normal form were checked with their types; others are checked here.
    if (k.nesting < 0 || (!normal && depth + 1 + k.nesting > variant_max_depth))
      z = 0;
    n = k.node;
  }
  out_.need(4);
  out_.put('<');
  if (z == 0) {
    out_.put("()");
  } else {
    value(*n, d, z - 1, depth + 1, normal, true);
    out_.need(1);
  }
  out_.put('>');
  // Nodes compiled for this variant alone (none inside it was kept meanwhile).
  if (mark != npos) {
    nodes_.cut(mark);
    temporaries_--;
  }
}

// A tuple's or entry's members, separated by SEP and a space, each annotated when ANNOTATED,
// with the framing of the reading rules: a member that does not fit reads as its default.
size_t Printer::members(const Node &n, const uint8_t *d, size_t s, int depth, bool normal, char sep,
                        bool annotated) {
  bool all_default = false;
  size_t w = 0, table = s;
  if (n.all_fixed) {
    all_default = s != n.fixed;
  } else {
    w = offset_width(s);
    if (n.nframes * w > s || (n.nframes > 0 && w == 0))
      all_default = true;
    else
      table = s - n.nframes * w;
  }
  size_t pos = 0, frame = 0;
  for (const Node *mp = n.first; mp; mp = mp->next) {
    if (mp != n.first) {
      out_.need(2);
      out_.put(sep);
      out_.put(' ');
    }
    const Node &m = *mp;
    if (all_default) {
      value(m, d, 0, depth + 1, false, annotated);
      continue;
    }
    size_t start = align_up(pos, m.align), end;
    if (m.fixed)
      end = start + m.fixed;
    else if (!m.next)
      end = table;
    else {
      uint64_t o = read_offset(d + s - (frame + 1) * w, w);
      frame++;
      end = o > s ? s + 1 : size_t(o);
    }
    bool valid = start <= end && end <= table;
    // Never step back: members of untrusted data must not share bytes.
    pos = std::max(pos, std::min(end, table));
    if (valid)
      value(m, d + start, end - start, depth + 1, normal, annotated);
    else
      value(m, d, 0, depth + 1, false, annotated);
  }
  return n.members;
}

// COUNT numbers of type T at D, in blocks sized ahead, the first after KEYWORD.
template <class T, class Write>
void Printer::numbers(const uint8_t *d, size_t count, const char *keyword, size_t klen, size_t each,
                      Write write) {
  constexpr size_t block = 1024;
  out_.need(klen + each);
  out_.put(keyword, klen);
  out_.p = write(out_.p, load<T>(d));
  for (size_t i = 1; i < count;) {
    size_t stop = std::min(count, i + block);
    out_.need((stop - i) * (each + 2));
    char *p = out_.p;
    for (; i < stop; i++) {
      p[0] = ',';
      p[1] = ' ';
      p = write(p + 2, load<T>(d + i * sizeof(T)));
    }
    out_.p = p;
  }
}

// Arrays of numbers and booleans, each in one loop; false for other element types.
bool Printer::basic_elements(const Node &e, const uint8_t *d, size_t count, bool annotated) {
  auto kw = [&](const char *k) { return annotated ? k : ""; };
  auto klen = [&](const char *k) { return annotated ? std::strlen(k) : 0; };
  auto integers = [&]<class T>(T, const char *k, size_t each) {
    numbers<T>(d, count, kw(k), klen(k), each, [](char *p, T v) { return write_integer(p, v); });
  };
  switch (e.code) {
  case 'b':
    numbers<uint8_t>(d, count, "", 0, 5, [](char *p, uint8_t v) {
      if (v) {
        std::memcpy(p, "true", 4);
        return p + 4;
      }
      std::memcpy(p, "false", 5);
      return p + 5;
    });
    return true;
  case 'y':
    numbers<uint8_t>(d, count, kw("byte "), klen("byte "), 4, write_byte);
    return true;
  case 'n':
    integers(int16_t(), "int16 ", 6);
    return true;
  case 'q':
    integers(uint16_t(), "uint16 ", 5);
    return true;
  case 'i':
    integers(int32_t(), "", 11);
    return true;
  case 'u':
    integers(uint32_t(), "uint32 ", 10);
    return true;
  case 'x':
    integers(int64_t(), "int64 ", 20);
    return true;
  case 't':
    integers(uint64_t(), "uint64 ", 20);
    return true;
  case 'h':
    integers(int32_t(), "handle ", 11);
    return true;
  case 'd':
    numbers<double>(d, count, "", 0, max_double_text, write_double);
    return true;
  default:
    return false;
  }
}

void Printer::array(const Node &n, const uint8_t *d, size_t s, int depth, bool normal,
                    bool annotated) {
  const Node &e = *n.element;
  // An "ay" that ends in its only zero byte and holds UTF-8 text prints as b'...'.
  if (e.code == 'y' && s > 0 && d[s - 1] == 0) {
    std::string_view t(reinterpret_cast<const char *>(d), s - 1);
    if (t.find('\0') == std::string_view::npos && utf8_validate(t)) {
      out_.need(1);
      out_.put('b');
      write_quoted(out_, t);
      return;
    }
  }
  bool dict = e.code == '{';
  size_t count = 0, width = 0, table = 0;
  if (e.fixed) {
    count = s % e.fixed ? 0 : s / e.fixed;
  } else if (s > 0) {
    width = offset_width(s);
    uint64_t last = read_offset(d + s - width, width);
    if (last <= s && (s - last) % width == 0) {
      count = (s - last) / width;
      table = s - count * width;
    }
  }
  if (count == 0) {
    if (annotated)
      annotation(n);
    out_.need(2);
    out_.put(dict ? "{}" : "[]");
    return;
  }
  out_.need(1);
  out_.put(dict ? '{' : '[');
  if (e.fixed) {
    if (!basic_elements(e, d, count, annotated)) {
      for (size_t i = 0; i < count; i++) {
        if (i) {
          out_.need(2);
          out_.put(", ");
        }
        const uint8_t *c = d + i * e.fixed;
        if (dict)
          members(e, c, e.fixed, depth + 1, normal, ':', annotated && i == 0);
        else
          value(e, c, e.fixed, depth + 1, normal, annotated && i == 0);
      }
    }
  } else {
    // An element starts at its alignment after the furthest end of the elements before
    // it; one whose end does not fit reads as its default.
    size_t furthest = 0;
    for (size_t i = 0; i < count; i++) {
      if (i) {
        out_.need(2);
        out_.put(", ");
      }
      uint64_t stored_end = read_offset(d + table + i * width, width);
      size_t start = align_up(std::min(furthest, s), e.align);
      bool valid = start <= stored_end && stored_end <= table;
      furthest = std::max(furthest, stored_end > s ? s : size_t(stored_end));
      const uint8_t *c = valid ? d + start : d;
      size_t cs = valid ? size_t(stored_end) - start : 0;
      bool first = annotated && i == 0;
      if (dict)
        members(e, c, cs, depth + 1, valid && normal, ':', first);
      else if (e.code == 's')
        write_quoted(out_, text('s', c, cs, valid && normal));
      else
        value(e, c, cs, depth + 1, valid && normal, first);
    }
  }
  out_.need(1);
  out_.put(dict ? '}' : ']');
}

inline void Printer::value(const Node &n, const uint8_t *d, size_t s, int depth, bool normal,
                           bool annotated) {
  switch (n.code) {
  case 'b':
    out_.need(5);
    if (s == 1 && d[0])
      out_.put("true");
    else
      out_.put("false");
    return;
  case 'y':
    out_.need(9);
    if (annotated)
      out_.put("byte ");
    out_.p = write_byte(out_.p, s == 1 ? d[0] : 0);
    return;
  case 'n':
    number<int16_t>("int16 ", 6, annotated, d, s);
    return;
  case 'q':
    number<uint16_t>("uint16 ", 7, annotated, d, s);
    return;
  case 'i':
    number<int32_t>("", 0, false, d, s);
    return;
  case 'u':
    number<uint32_t>("uint32 ", 7, annotated, d, s);
    return;
  case 'x':
    number<int64_t>("int64 ", 6, annotated, d, s);
    return;
  case 't':
    number<uint64_t>("uint64 ", 7, annotated, d, s);
    return;
  case 'h':
    number<int32_t>("handle ", 7, annotated, d, s);
    return;
  case 'd':
    out_.need(max_double_text);
    out_.p = write_double(out_.p, s == 8 ? load<double>(d) : 0.0);
    return;
  case 's':
    write_quoted(out_, text('s', d, s, normal));
    return;
  case 'o':
    if (annotated) {
      out_.need(11);
      out_.put("objectpath ");
    }
    write_quoted(out_, text('o', d, s, normal));
    return;
  case 'g':
    if (annotated) {
      out_.need(10);
      out_.put("signature ");
    }
    write_quoted(out_, text('g', d, s, normal));
    return;
  case 'v':
    variant(d, s, depth, normal);
    return;
  case 'a':
    array(n, d, s, depth, normal, annotated);
    return;
  default:
    container(n, d, s, depth, normal, annotated);
  }
}

// Maybes, tuples and entries.
void Printer::container(const Node &n, const uint8_t *d, size_t s, int depth, bool normal,
                        bool annotated) {
  switch (n.code) {
  case 'm': {
    if (annotated)
      annotation(n);
    const Node &e = *n.element;
    size_t f = e.fixed;
    if (f ? s != f : s == 0) {
      out_.need(7);
      out_.put("nothing");
      return;
    }
    size_t start = out_.pos();
    value(e, d, f ? s : s - 1, depth + 1, normal, false);
    size_t len = out_.pos() - start;
    if (len >= 7 && std::memcmp(out_.p - 7, "nothing", 7) == 0) {
      out_.need(5);
      std::memmove(out_.at(start + 5), out_.at(start), len);
      std::memcpy(out_.at(start), "just ", 5);
      out_.p += 5;
    }
    return;
  }
  case '{':
    out_.need(1);
    out_.put('{');
    members(n, d, s, depth, normal, ',', annotated);
    out_.need(1);
    out_.put('}');
    return;
  default: {
    out_.need(1);
    out_.put('(');
    if (members(n, d, s, depth, normal, ',', annotated) == 1) {
      out_.need(1);
      out_.put(',');
    }
    out_.need(1);
    out_.put(')');
  }
  }
}

void print_value(std::string &s, const Variant &v, bool annotated) {
  // Room for the usual text; printing grows it when needed.
  Printer printer(s, 2 * v.serialised_size() + 64);
  const Node *root = printer.compile(v.type_string().data());
  printer.value(*root, VariantAccess::data(v), v.serialised_size(), VariantAccess::depth(v),
                VariantAccess::normal(v) == 1, annotated);
}

} // namespace

void Variant::print_to(std::string &out, bool annotated) const {
  print_value(out, *this, annotated);
}

std::string Variant::print(bool annotated) const {
  std::string out;
  print_value(out, *this, annotated);
  return out;
}

} // namespace ylem
