// Text form, parsing: a syntax tree first, then types (from the expected type,
// annotations and keywords, else inferred), then the value.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory_resource>
#include <new>
#include <optional>
#include <vector>

#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant_internal.h"

namespace ylem {

namespace vts = variant_type_string;
using variant_detail::align_up;

namespace {

// Turns the text form of a value into a Variant in three steps: Parser reads a tree of Nodes,
// infer and unify work out a type pattern that resolve makes definite, and Writer lays down the
// serialised bytes for that type. build does the last step with a Variant per node, and takes over
// when Writer finds the value too deep. For an expected type of one code, parse_literal is tried
// first and leaves what it can't read to the rest. Nodes point into the source text and the
// parser's arena, so both must outlive the tree. Errors carry their place as a prefix of the
// message.
Error parse_error(VariantParseError code, size_t start, size_t end, const std::string &msg) {
  // A range from 0 to 2 gives "0-2:", an empty one at 5 gives "5:". variant_parse_error_range
  // reads this prefix back, so the two must change together.
  std::string m = end > start ? strprintf("%zu-%zu:", start, end) : strprintf("%zu:", start);
  return Error(error_domain::variant_parse, code, m + msg);
}

// Character classes of the hot loops, without a call per character.
inline bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
inline bool is_alnum(char c) {
  // Setting bit 0x20 maps upper case to lower, so one range test covers both: 'A' (0x41) becomes
  // 'a' (0x61), while '@' becomes 0x60 and '[' becomes 0x7b, just outside the range.
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
inline bool is_xdigit(char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}
inline bool contains_any(std::string_view text, char a, char b, char c) {
  for (char x : text)
    if (x == a || x == b || x == c)
      return true;
  return false;
}

struct Node;

// A node's children: pointers kept in the parse's arena.
struct Kids {
  const Node *const *items = nullptr;
  size_t count = 0;
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const Node &operator[](size_t i) const { return *items[i]; }
  // Just enough of an iterator for a range-based for, yielding nodes rather than pointers.
  struct iterator {
    const Node *const *p;
    const Node &operator*() const { return **p; }
    iterator &operator++() {
      ++p;
      return *this;
    }
    bool operator!=(const iterator &o) const { return p != o.p; }
  };
  iterator begin() const { return {items}; }
  iterator end() const { return {items + count}; }
};

// Nodes live in the parser's arena and are dropped with it, all at once.
struct Node {
  // The kind decides which union members are in use: literals with text have chars_, containers
  // items_, and a node with one child kid_. A typed node has both chars_ and kid_, a number both
  // chars_ and mag.
  enum Kind : uint8_t {
    number,
    string,
    bytestring,
    boolean,
    nothing,
    just,
    array,
    dict,
    entry,
    tuple,
    variant,
    typed
  };
  explicit Node(Kind k) : kind(k) {}
  Kind kind;
  bool flag = false;  // boolean value; for numbers: has float syntax
  bool plain = false; // a decimal integer of at most 19 digits, of magnitude MAG
  // Byte offsets in the source, END being one past the last character; errors about the node
  // report them.
  size_t start = 0, end = 0;

  // The number token, decoded string, or annotation type.
  std::string_view text() const { return {chars_, size_}; }
  // Children; a dictionary's are key, value, key, value...
  Kids kids() const {
    // For a typed node size_ is the length of its type text, so single children are returned with
    // a fixed count of 1. That list points at kid_ inside this node and must not outlive it.
    switch (kind) {
    case array:
    case dict:
    case entry:
    case tuple:
      return {items_, size_};
    case just:
    case variant:
    case typed:
      return {&kid_, 1};
    default:
      return {};
    }
  }
  void set_text(std::string_view t) {
    // The characters are not copied: they must be in the source, in the arena or in a literal.
    chars_ = t.data();
    size_ = t.size();
  }
  void set_kids(Kids k) {
    items_ = k.items;
    size_ = k.count;
  }
  void set_kid(const Node *k) { kid_ = k; }

private:
  // Text and a child list share this space, so a node can have one or the other.
  union {
    const char *chars_ = nullptr;
    const Node *const *items_;
  };
  // The length of the text or the number of items, by kind.
  size_t size_ = 0;

public:
  union {
    uint64_t mag = 0; // numbers
    const Node *kid_; // the one child of a maybe, variant or annotation
  };
};

class Parser {
public:
  // The arena's first block is sized to the text: a short text costs one small block.
  explicit Parser(std::string_view text)
      : s_(text), arena_(std::clamp<size_t>(text.size() * 4, 256, 64 * 1024)) {}

  Result<Node *> value(int depth);
  // The first comparison settles most characters with one test. The cast to unsigned keeps bytes
  // from 0x80 up from looking like small negative numbers.
  void skip_ws() {
    // Every blank is at most a space.
    while (pos_ < s_.size() && uint8_t(s_[pos_]) <= ' ' &&
           (s_[pos_] == ' ' || (s_[pos_] >= '\t' && s_[pos_] <= '\r')))
      pos_++;
  }
  size_t pos() const { return pos_; }

private:
  bool at(char c) {
    skip_ws();
    return pos_ < s_.size() && s_[pos_] == c;
  }
  // WHAT is an untranslated "expected ..." message, marked N_().
  Error expected(const char *what) {
    skip_ws();
    size_t end = pos_ < s_.size() ? token_end(pos_) : pos_;
    return parse_error(what[9] == 'v' ? VariantParseError::value_expected
                                      : VariantParseError::unexpected_token,
                       pos_, end, _(what));
  }
  size_t token_end(size_t p) const {
    size_t e = p;
    while (e < s_.size() && (is_alnum(s_[e]) || s_[e] == '_' || s_[e] == '.'))
      e++;
    return e > p ? e : p + 1;
  }
  Result<std::string_view> quoted(size_t &end);
  Result<Node *> number();
  Result<Node *> container(int depth);
  Result<Node *> dict_or_entry(int depth);

  // No destructor is run for a node, so Node must not come to own memory.
  Node *make(Node::Kind kind, size_t start) {
    Node *n = new (arena_.allocate(sizeof(Node), alignof(Node))) Node(kind);
    n->start = start;
    return n;
  }
  // The children pushed on the stack since BASE, moved into the arena.
  Kids take_kids(size_t base) {
    // A nested container takes its own children off the stack before it returns, so everything
    // above BASE belongs to the container now being closed.
    size_t count = stack_.size() - base;
    if (count == 0)
      return {};
    auto *items = static_cast<const Node **>(
        arena_.allocate(count * sizeof(const Node *), alignof(const Node *)));
    std::memcpy(items, stack_.data() + base, count * sizeof(const Node *));
    // Cuts the stack back to where the enclosing container left it.
    stack_.resize(base);
    return {items, count};
  }

  std::string_view s_;
  size_t pos_ = 0;
  // The first block is four times the text's length, kept between 256 bytes and 64 KiB: 100
  // characters give 400 bytes, 10 give 256.
  std::pmr::monotonic_buffer_resource arena_;
  std::vector<const Node *> stack_; // children of the containers being read
  // Reused from string to string, which is why quoted copies the result to the arena.
  std::string scratch_;             // a string being unescaped
};

Result<std::string_view> Parser::quoted(size_t &end) {
  size_t start = pos_;
  char q = s_[pos_++];
  // Without escapes the text is the source's own.
  size_t run = pos_;
  while (run < s_.size() && s_[run] != q && s_[run] != '\\')
    run++;
  if (run < s_.size() && s_[run] == q) {
    std::string_view body = s_.substr(pos_, run - pos_);
    pos_ = run + 1;
    end = pos_;
    if (std::memchr(body.data(), '\0', body.size()) || !utf8_validate(body))
      return parse_error(VariantParseError::invalid_character, start, end,
                         _("invalid character in string constant"));
    return body;
  }
  std::string &out = scratch_;
  out.clear();
  for (;;) {
    if (pos_ >= s_.size())
      return parse_error(VariantParseError::unterminated_string_constant, start, s_.size(),
                         _("unterminated string constant"));
    char c = s_[pos_];
    if (c == q) {
      pos_++;
      break;
    }
    if (c != '\\') {
      // The run up to the next quote or escape in one piece.
      size_t run = pos_ + 1;
      while (run < s_.size() && s_[run] != q && s_[run] != '\\')
        run++;
      out.append(s_.data() + pos_, run - pos_);
      pos_ = run;
      continue;
    }
    size_t esc = pos_;
    if (pos_ + 1 >= s_.size())
      return parse_error(VariantParseError::unterminated_string_constant, start, s_.size(),
                         _("unterminated string constant"));
    char e = s_[pos_ + 1];
    pos_ += 2;
    switch (e) {
    case 'a':
      out += '\a';
      continue;
    case 'b':
      out += '\b';
      continue;
    case 'f':
      out += '\f';
      continue;
    case 'n':
      out += '\n';
      continue;
    case 'r':
      out += '\r';
      continue;
    case 't':
      out += '\t';
      continue;
    case 'v':
      out += '\v';
      continue;
    case '\\':
    case '\'':
    case '"':
      out += e;
      continue;
    case 'u':
    case 'U': {
      size_t n = e == 'u' ? 4 : 8;
      uint32_t cp = 0;
      size_t i = 0;
      for (; i < n && pos_ < s_.size() && ascii_isxdigit(s_[pos_]); i++, pos_++) {
        char h = ascii_tolower(s_[pos_]);
        cp = cp * 16 + uint32_t(h <= '9' ? h - '0' : h - 'a' + 10);
      }
      if (i != n || cp == 0 || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff))
        return parse_error(VariantParseError::invalid_character, esc, pos_,
                           _("invalid escape sequence"));
      utf8_append(out, cp);
      continue;
    }
    default:
      return parse_error(VariantParseError::invalid_character, esc, pos_,
                         _("invalid escape sequence"));
    }
  }
  end = pos_;
  if (std::memchr(out.data(), '\0', out.size()) || !utf8_validate(out))
    return parse_error(VariantParseError::invalid_character, start, end,
                       _("invalid character in string constant"));
  char *kept = static_cast<char *>(arena_.allocate(out.size() ? out.size() : 1, 1));
  std::memcpy(kept, out.data(), out.size());
  return std::string_view(kept, out.size());
}

// The significand of a NaN written "0x" and up to 13 hexadecimal digits: not zero
// (that is infinity) and below 2^52.
std::optional<uint64_t> nan_significand(std::string_view text) {
  if (text.size() < 3 || text.size() > 15 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
    return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(text.data() + 2, text.data() + text.size(), v, 16);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v == 0 || v >= uint64_t(1) << 52)
    return std::nullopt;
  return v;
}

Result<Node *> Parser::number() {
  size_t start = pos_;
  size_t p = pos_;
  if (s_[p] == '+' || s_[p] == '-')
    p++;
  // A plain decimal integer (no leading zero) ends at the first character that
  // cannot continue a number token.
  size_t digits = p;
  uint64_t mag = 0;
  while (p < s_.size() && is_digit(s_[p]))
    mag = mag * 10 + uint64_t(s_[p++] - '0');
  if (p > digits && (s_[digits] != '0' || p - digits == 1) &&
      (p == s_.size() || !(is_alnum(s_[p]) || s_[p] == '.' || s_[p] == '_'))) {
    Node &n = *make(Node::number, start);
    n.end = p;
    n.set_text(s_.substr(start, p - start));
    n.plain = p - digits <= 19; // below 2^64
    n.mag = n.plain ? mag : 0;
    pos_ = p;
    return &n;
  }
  p = digits;
  bool has_x = false; // an x in the token so far: a sign after an e is then not an exponent's
  while (p < s_.size()) {
    char c = s_[p];
    if (is_alnum(c) || c == '.' || c == '_') {
      has_x = has_x || c == 'x' || c == 'X';
      p++;
    } else if ((c == '+' || c == '-') && (s_[p - 1] == 'e' || s_[p - 1] == 'E') &&
               !(p - start > 2 && (s_[start] == '0' || s_[start + 1] == '0') && has_x)) {
      p++;
    } else {
      break;
    }
  }
  // A NaN may carry its significand bits: nan(0x8000000000001).
  if (std::string_view word = s_.substr(digits, p - digits);
      word == "nan" && p < s_.size() && s_[p] == '(') {
    size_t close = s_.find(')', p);
    if (close == std::string_view::npos || !nan_significand(s_.substr(p + 1, close - p - 1)))
      return parse_error(VariantParseError::invalid_character, start,
                         close == std::string_view::npos ? s_.size() : close + 1,
                         "invalid character in number");
    p = close + 1;
  }
  Node &n = *make(Node::number, start);
  n.end = p;
  n.set_text(s_.substr(start, p - start));
  pos_ = p;
  std::string_view body = n.text();
  if (body[0] == '+' || body[0] == '-')
    body.remove_prefix(1);
  if (body.starts_with("nan(")) {
    n.flag = true;
    return &n;
  }
  bool hex = body.size() > 1 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X');
  if (body == "inf" || body == "nan") {
    n.flag = true;
  } else if (!hex && contains_any(body, '.', 'e', 'E')) {
    n.flag = true;
    double d = 0;
    auto r = std::from_chars(body.data(), body.data() + body.size(), d, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument || r.ptr != body.data() + body.size() ||
        (!ascii_isdigit(body[0]) && body[0] != '.'))
      return parse_error(VariantParseError::invalid_character, start, p,
                         _("invalid character in number"));
    if (r.ec == std::errc::result_out_of_range)
      return parse_error(VariantParseError::number_out_of_range, start, p,
                         _("number out of range for type 'd'"));
  } else {
    std::string_view digits = hex ? body.substr(2) : body;
    int base = hex ? 16 : (digits.size() > 1 && digits[0] == '0') ? 8 : 10;
    if (digits.empty())
      return parse_error(VariantParseError::invalid_character, start, p,
                         _("invalid character in number"));
    for (char c : digits) {
      bool ok = base == 16 ? is_xdigit(c) : (c >= '0' && c < char('0' + base));
      if (!ok)
        return parse_error(VariantParseError::invalid_character, start, p,
                           _("invalid character in number"));
    }
  }
  return &n;
}

Result<Node *> Parser::dict_or_entry(int depth) {
  size_t start = pos_++;
  Node &n = *make(Node::dict, start);
  if (at('}')) {
    n.end = ++pos_;
    return &n;
  }
  size_t base = stack_.size();
  auto k = value(depth + 1);
  if (!k)
    return k.error();
  stack_.push_back(*k);
  if (at(',')) {
    pos_++;
    auto v = value(depth + 1);
    if (!v)
      return v.error();
    stack_.push_back(*v);
    if (!at('}'))
      return expected(N_("expected '}'"));
    n.kind = Node::entry;
    n.end = ++pos_;
    n.set_kids(take_kids(base));
    return &n;
  }
  for (;;) {
    if (!at(':'))
      return expected(N_("expected ':'"));
    pos_++;
    auto v = value(depth + 1);
    if (!v)
      return v.error();
    stack_.push_back(*v);
    if (at('}'))
      break;
    if (!at(','))
      return expected(N_("expected ','"));
    pos_++;
    auto k2 = value(depth + 1);
    if (!k2)
      return k2.error();
    stack_.push_back(*k2);
  }
  n.end = ++pos_;
  n.set_kids(take_kids(base));
  return &n;
}

Result<Node *> Parser::container(int depth) {
  char open = s_[pos_];
  size_t start = pos_++;
  size_t base = stack_.size();
  if (open == '[') {
    Node &n = *make(Node::array, start);
    if (!at(']')) {
      for (;;) {
        auto e = value(depth + 1);
        if (!e)
          return e.error();
        stack_.push_back(*e);
        if (at(']'))
          break;
        if (!at(','))
          return expected(N_("expected ','"));
        pos_++;
      }
    }
    n.end = ++pos_;
    n.set_kids(take_kids(base));
    return &n;
  }
  if (open == '<') {
    Node &n = *make(Node::variant, start);
    auto e = value(depth + 1);
    if (!e)
      return e.error();
    n.set_kid(*e);
    if (!at('>'))
      return expected(N_("expected '>'"));
    n.end = ++pos_;
    return &n;
  }
  // '(': unit, grouping or tuple.
  Node &n = *make(Node::tuple, start);
  if (at(')')) {
    n.end = ++pos_;
    return &n;
  }
  auto first = value(depth + 1);
  if (!first)
    return first.error();
  if (at(')')) {
    pos_++;
    return first; // grouping
  }
  stack_.push_back(*first);
  if (!at(','))
    return expected(N_("expected ','"));
  pos_++;
  while (!at(')')) {
    auto e = value(depth + 1);
    if (!e)
      return e.error();
    stack_.push_back(*e);
    if (at(')'))
      break;
    if (!at(','))
      return expected(N_("expected ','"));
    pos_++;
  }
  n.end = ++pos_;
  n.set_kids(take_kids(base));
  return &n;
}

struct Keyword {
  std::string_view word;
  // A literal, so a typed node can point at it for as long as it likes.
  const char *type;
};
constexpr Keyword type_keywords[] = {
    {"boolean", "b"}, {"byte", "y"},       {"int16", "n"},     {"uint16", "q"}, {"int32", "i"},
    {"uint32", "u"},  {"int64", "x"},      {"uint64", "t"},    {"handle", "h"}, {"double", "d"},
    {"string", "s"},  {"objectpath", "o"}, {"signature", "g"},
};

Result<Node *> Parser::value(int depth) {
  skip_ws();
  if (pos_ >= s_.size())
    return parse_error(VariantParseError::value_expected, pos_, pos_, _("expected value"));
  if (depth > variant_max_depth)
    return parse_error(VariantParseError::recursion, pos_, pos_ + 1, _("value nests too deeply"));
  char c = s_[pos_];
  size_t start = pos_;
  switch (c) {
  case '[':
  case '(':
  case '<':
    return container(depth);
  case '{':
    return dict_or_entry(depth);
  case '\'':
  case '"': {
    size_t end = 0;
    auto text = quoted(end);
    if (!text)
      return text.error();
    Node &n = *make(Node::string, start);
    n.end = end;
    n.set_text(*text);
    return &n;
  }
  case '@': {
    pos_++;
    auto len = VariantType::scan(s_, pos_);
    if (!len) {
      size_t e = pos_;
      while (e < s_.size() && !ascii_isspace(s_[e]))
        e++;
      return parse_error(VariantParseError::invalid_type_string, start,
                         std::min(std::max(e, pos_ + 1), s_.size()), _("invalid type string"));
    }
    std::string_view t = s_.substr(pos_, *len);
    pos_ += *len;
    if (!vts::is_definite(t))
      return parse_error(VariantParseError::definite_type_expected, start, pos_,
                         _("definite type expected"));
    auto v = value(depth);
    if (!v)
      return v.error();
    Node &n = *make(Node::typed, start);
    n.end = (*v)->end;
    n.set_text(t);
    n.set_kid(*v);
    return &n;
  }
  default:
    break;
  }
  if (is_digit(c) || c == '+' || c == '-' || c == '.')
    return number();
  if (ascii_isalpha(c) || c == '_') {
    size_t e = pos_;
    while (e < s_.size() && (is_alnum(s_[e]) || s_[e] == '_'))
      e++;
    std::string_view word = s_.substr(pos_, e - pos_);
    if (word == "b" && e < s_.size() && (s_[e] == '\'' || s_[e] == '"')) {
      pos_ = e;
      size_t end = 0;
      auto text = quoted(end);
      if (!text)
        return text.error();
      Node &n = *make(Node::bytestring, start);
      n.end = end;
      n.set_text(*text);
      return &n;
    }
    if (word == "inf" || word == "nan")
      return number();
    pos_ = e;
    if (word == "true" || word == "false") {
      Node &n = *make(Node::boolean, start);
      n.end = e;
      n.flag = word == "true";
      return &n;
    }
    if (word == "nothing") {
      Node &n = *make(Node::nothing, start);
      n.end = e;
      return &n;
    }
    if (word == "just") {
      auto v = value(depth + 1);
      if (!v)
        return v.error();
      Node &n = *make(Node::just, start);
      n.end = (*v)->end;
      n.set_kid(*v);
      return &n;
    }
    for (auto &k : type_keywords) {
      if (word == k.word) {
        auto v = value(depth);
        if (!v)
          return v.error();
        Node &n = *make(Node::typed, start);
        n.end = (*v)->end;
        n.set_text(k.type);
        n.set_kid(*v);
        return &n;
      }
    }
    return parse_error(VariantParseError::unknown_keyword, start, e, _("unknown keyword"));
  }
  return parse_error(VariantParseError::value_expected, start, start + 1, _("expected value"));
}

// ---- typing ----
// Patterns are type strings that may also hold '*' (unknown), 'N' (an integer
// literal: any numeric type) and 'S' (a string literal: s, o or g).

bool is_numeric(char c) {
  return vts::is_numeric_code(c);
}

// Unifies the patterns starting A[ap] and B[bp]; appends the result to OUT.
bool unify(std::string_view a, size_t &ap, std::string_view b, size_t &bp, std::string &out) {
  char x = a[ap], y = b[bp];
  if (x == '*') {
    size_t l = vts::skip(b.substr(bp));
    out.append(b.substr(bp, l));
    ap++;
    bp += l;
    return true;
  }
  if (y == '*')
    return unify(b, bp, a, ap, out);
  // Patterns of an expected type: '?' any basic type, 'r' any tuple.
  auto is_pattern = [](char c) { return c == '?' || c == 'r'; };
  if (is_pattern(x) && is_pattern(y)) {
    if (x != y)
      return false;
    out += x;
    ap++;
    bp++;
    return true;
  }
  if (is_pattern(y))
    return unify(b, bp, a, ap, out);
  if (x == '?') {
    if (y != 'N' && y != 'S' && !vts::is_basic_code(y))
      return false;
    out += y;
    ap++;
    bp++;
    return true;
  }
  if (x == 'r') {
    if (y != '(')
      return false;
    size_t l = vts::skip(b.substr(bp));
    out.append(b.substr(bp, l));
    ap++;
    bp += l;
    return true;
  }
  if (x == 'N' && (y == 'N' || is_numeric(y))) {
    out += y;
    ap++;
    bp++;
    return true;
  }
  if (y == 'N' && is_numeric(x))
    return unify(b, bp, a, ap, out);
  if (x == 'S' && (y == 'S' || vts::is_text_code(y))) {
    out += y;
    ap++;
    bp++;
    return true;
  }
  if (y == 'S' && vts::is_text_code(x))
    return unify(b, bp, a, ap, out);
  // A maybe takes a bare value as its Just.
  if (x == 'm' && y != 'm') {
    out += 'm';
    ap++;
    return unify(a, ap, b, bp, out);
  }
  if (y == 'm' && x != 'm')
    return unify(b, bp, a, ap, out);
  if (x != y)
    return false;
  out += x;
  ap++;
  bp++;
  if (x == 'a' || x == 'm')
    return unify(a, ap, b, bp, out);
  if (x == '(' || x == '{') {
    char close = x == '(' ? ')' : '}';
    while (a[ap] != close && b[bp] != close)
      if (!unify(a, ap, b, bp, out))
        return false;
    if (a[ap] != close || b[bp] != close)
      return false;
    out += close;
    ap++;
    bp++;
  }
  return true;
}

std::optional<std::string> unify(std::string_view a, std::string_view b) {
  std::string out;
  size_t ap = 0, bp = 0;
  // After a failure OUT holds part of a pattern, which is dropped here.
  if (!unify(a, ap, b, bp, out))
    return std::nullopt;
  return out;
}

// Appends the pattern of N to OUT; an error when it has none.
std::optional<Error> infer_into(const Node &n, std::string &out);

Result<std::string> infer(const Node &n) {
  std::string out;
  if (auto e = infer_into(n, out))
    return std::move(*e);
  return out;
}

// The one-character pattern of a literal N, or 0.
char leaf_pattern(const Node &n) {
  // These must agree with what infer_into appends for the same kinds, since infer_common uses them
  // in its place.
  switch (n.kind) {
  case Node::number:
    return n.flag ? 'd' : 'N';
  case Node::string:
    return 'S';
  case Node::boolean:
    return 'b';
  case Node::variant:
    return 'v';
  default:
    return 0;
  }
}

// The common pattern of KIDS[FIRST], KIDS[FIRST + STEP]... into COMMON.
std::optional<Error> infer_common(const Kids &kids, size_t first, size_t step, const Node &where,
                                  std::string &common) {
  common.assign(1, '*');
  std::string p;
  for (size_t i = first; i < kids.size(); i += step) {
    char leaf = leaf_pattern(kids[i]);
    if (leaf && common.size() == 1 && common[0] == leaf)
      continue;
    p.clear();
    if (auto e = infer_into(kids[i], p))
      return e;
    if (p == common) // unifying a pattern with itself gives it back
      continue;
    auto u = unify(common, p);
    if (!u)
      return parse_error(VariantParseError::no_common_type, where.start, where.end,
                         _("unable to find a common type"));
    common = std::move(*u);
  }
  return std::nullopt;
}

bool is_key_pattern(std::string_view k) {
  // Looking at the first character is enough for a basic code, as a complete type that starts with
  // one is one character long. '*' is the key pattern of an empty dictionary.
  return vts::is_basic_code(k[0]) || k == "N" || k == "S" || k == "*";
}

std::optional<Error> infer_into(const Node &n, std::string &out) {
  switch (n.kind) {
  case Node::number:
    out += n.flag ? 'd' : 'N';
    return std::nullopt;
  case Node::string:
    out += 'S';
    return std::nullopt;
  case Node::bytestring:
    out += "ay";
    return std::nullopt;
  case Node::boolean:
    out += 'b';
    return std::nullopt;
  case Node::nothing:
    out += "m*";
    return std::nullopt;
  case Node::variant:
    out += 'v';
    return std::nullopt;
  case Node::just:
    out += 'm';
    return infer_into(n.kids()[0], out);
  case Node::array: {
    std::string common;
    if (auto e = infer_common(n.kids(), 0, 1, n, common))
      return e;
    out += 'a';
    out += common;
    return std::nullopt;
  }
  case Node::dict: {
    std::string k, v;
    if (auto e = infer_common(n.kids(), 0, 2, n, k))
      return e;
    if (auto e = infer_common(n.kids(), 1, 2, n, v))
      return e;
    if (!is_key_pattern(k))
      return parse_error(VariantParseError::basic_type_expected, n.start, n.end,
                         _("dictionary keys must have basic types"));
    out += "a{";
    out += k;
    out += v;
    out += '}';
    return std::nullopt;
  }
  case Node::entry: {
    std::string k, v;
    if (auto e = infer_into(n.kids()[0], k))
      return e;
    if (auto e = infer_into(n.kids()[1], v))
      return e;
    if (!is_key_pattern(k))
      return parse_error(VariantParseError::basic_type_expected, n.kids()[0].start, n.kids()[0].end,
                         _("dictionary keys must have basic types"));
    out += '{';
    out += k;
    out += v;
    out += '}';
    return std::nullopt;
  }
  case Node::tuple:
    out += '(';
    for (auto &k : n.kids())
      if (auto e = infer_into(k, out))
        return e;
    out += ')';
    return std::nullopt;
  case Node::typed: {
    std::string p;
    if (auto e = infer_into(n.kids()[0], p))
      return e;
    auto u = unify(n.text(), p);
    if (!u)
      return parse_error(
          VariantParseError::type_error, n.start, n.end,
          strprintf(_("can not parse as value of type '%s'"), std::string(n.text()).c_str()));
    out += *u;
    return std::nullopt;
  }
  }
  out += '*';
  return std::nullopt;
}

// The definite type for PATTERN: integer literals default to int32, string literals to string.
std::optional<std::string> resolve(std::string pattern) {
  // "(SaN)" becomes "(sai)". One '*' left anywhere means that there is no definite type.
  for (char &c : pattern) {
    if (c == 'N')
      c = 'i';
    else if (c == 'S')
      c = 's';
    else if (c == '*')
      return std::nullopt;
  }
  return pattern;
}

Error type_error(const Node &n, std::string_view type) {
  return parse_error(
      VariantParseError::type_error, n.start, n.end,
      strprintf(_("can not parse as value of type '%s'"), std::string(type).c_str()));
}

Result<Variant> build(const Node &n, std::string_view type);

// Carries the double's bit pattern through the same 64-bit result as the integers.
uint64_t double_bits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return b;
}

// Number N as TYPE: its bytes in native order in the low bytes of the result.
Result<uint64_t> number_bits(const Node &n, std::string_view type) {
  char t = type[0];
  if (type.size() != 1 || !is_numeric(t))
    return type_error(n, type);
  std::string_view text = n.text();
  bool neg = text[0] == '-';
  uint64_t mag = n.mag;
  if (!n.plain) {
    if (text[0] == '+' || text[0] == '-')
      text.remove_prefix(1);
    if (n.flag) {
      if (t != 'd')
        return type_error(n, type);
      double d;
      if (text.starts_with("nan(")) // checked when it was read
        return (neg ? uint64_t(1) << 63 : 0) | uint64_t(0x7ff) << 52 |
               *nan_significand(text.substr(4, text.size() - 5));
      if (text == "inf")
        d = INFINITY;
      else if (text == "nan")
        d = NAN;
      else
        std::from_chars(text.data(), text.data() + text.size(), d, std::chars_format::general);
      return double_bits(neg ? -d : d);
    }
    bool hex = text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    std::string_view digits = hex ? text.substr(2) : text;
    int base = hex ? 16 : (digits.size() > 1 && digits[0] == '0') ? 8 : 10;
    auto r = std::from_chars(digits.data(), digits.data() + digits.size(), mag, base);
    if (r.ec == std::errc::result_out_of_range)
      return parse_error(VariantParseError::number_too_big, n.start, n.end,
                         _("number too big for any type"));
  }
  if (t == 'd')
    return double_bits(neg ? -double(mag) : double(mag));
  auto out_of_range = [&] {
    return parse_error(VariantParseError::number_out_of_range, n.start, n.end,
                       strprintf(_("number out of range for type '%c'"), t));
  };
  struct Range {
    int64_t min;
    uint64_t max;
  };
  Range range;
  switch (t) {
  case 'y':
    range = {0, 0xff};
    break;
  case 'n':
    range = {INT16_MIN, INT16_MAX};
    break;
  case 'q':
    range = {0, 0xffff};
    break;
  case 'i':
  case 'h':
    range = {INT32_MIN, INT32_MAX};
    break;
  case 'u':
    range = {0, 0xffffffffu};
    break;
  case 'x':
    range = {INT64_MIN, INT64_MAX};
    break;
  default:
    range = {0, UINT64_MAX};
    break;
  }
  if (neg) {
    if (mag > uint64_t(-(range.min + 1)) + 1)
      return out_of_range();
  } else if (mag > range.max) {
    return out_of_range();
  }
  return neg ? 0 - mag : mag;
}

size_t number_size(char t) {
  return t == 'y' ? 1 : t == 'n' || t == 'q' ? 2 : t == 'i' || t == 'h' || t == 'u' ? 4 : 8;
}

// The writer's output: appends inline, growing by doubling.
class Bytes {
public:
  Bytes() = default;
  // The buffer is freed by the destructor, so a copy would free it twice.
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  ~Bytes() { std::free(p_); }
  size_t size() const { return size_; }
  const char *data() const { return p_; }
  void reserve(size_t n) {
    if (n > cap_)
      grow(n);
  }
  void append(const char *d, size_t n) {
    // Compares with the room left, which cannot underflow as size_ stays at or below cap_.
    if (n > cap_ - size_)
      grow(size_ + n);
    // With nothing to append p_ may still be null, which memcpy must not be given.
    if (n)
      std::memcpy(p_ + size_, d, n);
    size_ += n;
  }
  void append(size_t n, char c) {
    if (n > cap_ - size_)
      grow(size_ + n);
    if (n)
      std::memset(p_ + size_, c, n);
    size_ += n;
  }
  Bytes &operator+=(char c) {
    if (size_ == cap_)
      grow(size_ + 1);
    p_[size_++] = c;
    return *this;
  }
  Bytes &operator+=(std::string_view t) {
    append(t.data(), t.size());
    return *this;
  }

private:
  void grow(size_t need) {
    // NEED decides when the capacity is zero or doubling it is not enough.
    size_t cap = std::max(need, cap_ * 2);
    char *p = static_cast<char *>(std::realloc(p_, cap));
    // A failed realloc leaves the old block alone; p_ still points to it and the destructor frees
    // it.
    if (!p)
      throw std::bad_alloc();
    p_ = p;
    cap_ = cap;
  }
  char *p_ = nullptr;
  size_t size_ = 0, cap_ = 0;
};

// Appends the low SIZE bytes of BITS in native order.
void append_bits(Bytes &out, uint64_t bits, size_t size) {
  char buf[8];
  // Narrowing to a type of the right width before copying picks the low bytes on machines of
  // either byte order.
  switch (size) {
  case 1: {
    uint8_t v = uint8_t(bits);
    std::memcpy(buf, &v, 1);
    break;
  }
  case 2: {
    uint16_t v = uint16_t(bits);
    std::memcpy(buf, &v, 2);
    break;
  }
  case 4: {
    uint32_t v = uint32_t(bits);
    std::memcpy(buf, &v, 4);
    break;
  }
  default:
    std::memcpy(buf, &bits, 8);
  }
  out.append(buf, size);
}

Result<Variant> build_number(const Node &n, std::string_view type) {
  auto bits = number_bits(n, type);
  if (!bits)
    return bits.error();
  uint64_t b = *bits;
  // Negative numbers arrive as two's complement, so this cast and the narrowing below give the
  // signed value back.
  int64_t sv = int64_t(b);
  switch (type[0]) {
  case 'y':
    return Variant::byte(uint8_t(b));
  case 'n':
    return Variant::int16(int16_t(sv));
  case 'q':
    return Variant::uint16(uint16_t(b));
  case 'i':
    return Variant::int32(int32_t(sv));
  case 'h':
    return Variant::handle(int32_t(sv));
  case 'u':
    return Variant::uint32(uint32_t(b));
  case 'x':
    return Variant::int64(sv);
  case 'd': {
    double d;
    std::memcpy(&d, &b, sizeof d);
    return Variant::double_(d);
  }
  default:
    return Variant::uint64(b);
  }
}

Result<Variant> build(const Node &n, std::string_view type) {
  char t = type[0];
  if (t == 'm' && n.kind != Node::nothing && n.kind != Node::just && n.kind != Node::typed) {
    auto c = build(n, type.substr(1));
    if (!c)
      return c;
    return Variant::maybe(VariantType::checked(type.substr(1)), *c);
  }
  switch (n.kind) {
  case Node::number:
    return build_number(n, type);
  case Node::boolean:
    if (type != "b")
      return type_error(n, type);
    return Variant::boolean(n.flag);
  case Node::string:
    // The text was checked when it was read.
    if (type == "s")
      return VariantAccess::text_unchecked('s', n.text());
    if (type == "o") {
      if (!Variant::is_object_path(n.text()))
        return parse_error(VariantParseError::invalid_object_path, n.start, n.end,
                           _("not a valid object path"));
      return Variant::object_path(n.text());
    }
    if (type == "g") {
      if (!Variant::is_signature(n.text()))
        return parse_error(VariantParseError::invalid_signature, n.start, n.end,
                           _("not a valid signature"));
      return Variant::signature(n.text());
    }
    return type_error(n, type);
  case Node::bytestring:
    if (type != "ay")
      return type_error(n, type);
    return Variant::bytestring(n.text());
  case Node::nothing:
    if (t != 'm')
      return type_error(n, type);
    return Variant::maybe(VariantType::checked(type.substr(1)), std::nullopt);
  case Node::just: {
    if (t != 'm')
      return type_error(n, type);
    auto c = build(n.kids()[0], type.substr(1));
    if (!c)
      return c;
    return Variant::maybe(VariantType::checked(type.substr(1)), *c);
  }
  case Node::variant: {
    if (type != "v")
      return type_error(n, type);
    auto p = infer(n.kids()[0]);
    if (!p)
      return p.error();
    auto r = resolve(*p);
    if (!r)
      return parse_error(VariantParseError::cannot_infer_type, n.kids()[0].start, n.kids()[0].end,
                         _("unable to infer type"));
    auto c = build(n.kids()[0], *r);
    if (!c)
      return c;
    return Variant::variant(*c);
  }
  case Node::array:
  case Node::dict: {
    if (t != 'a' || (n.kind == Node::dict && type[1] != '{') ||
        (n.kind == Node::array && type[1] == '{' && !n.kids().empty()))
      return type_error(n, type);
    std::string_view e = type.substr(1);
    std::vector<Variant> items;
    if (n.kind == Node::array) {
      items.reserve(n.kids().size());
      for (auto &k : n.kids()) {
        auto c = build(k, e);
        if (!c)
          return c;
        items.push_back(std::move(*c));
      }
    } else {
      std::string_view kt = e.substr(1, 1);
      std::string_view vt = e.substr(2, e.size() - 3);
      items.reserve(n.kids().size() / 2);
      for (size_t i = 0; i + 1 < n.kids().size(); i += 2) {
        auto k = build(n.kids()[i], kt);
        if (!k)
          return k;
        auto v = build(n.kids()[i + 1], vt);
        if (!v)
          return v;
        Variant pair[2] = {*k, *v};
        items.push_back(VariantAccess::assemble(e, pair, 2));
      }
    }
    return VariantAccess::assemble(type, items.data(), items.size());
  }
  case Node::entry: {
    if (t != '{')
      return type_error(n, type);
    auto k = build(n.kids()[0], type.substr(1, 1));
    if (!k)
      return k;
    auto v = build(n.kids()[1], type.substr(2, type.size() - 3));
    if (!v)
      return v;
    Variant pair[2] = {*k, *v};
    return VariantAccess::assemble(type, pair, 2);
  }
  case Node::tuple: {
    if (t != '(')
      return type_error(n, type);
    std::vector<Variant> items;
    size_t tp = 1;
    for (auto &k : n.kids()) {
      if (type[tp] == ')')
        return type_error(n, type);
      size_t len = vts::skip(type.substr(tp));
      auto c = build(k, type.substr(tp, len));
      if (!c)
        return c;
      items.push_back(std::move(*c));
      tp += len;
    }
    if (type[tp] != ')')
      return type_error(n, type);
    return VariantAccess::assemble(type, items.data(), items.size());
  }
  case Node::typed: {
    if (!unify(n.text(), type))
      return type_error(n, n.text());
    return build(n.kids()[0], type);
  }
  }
  return type_error(n, type);
}

// Writes the value of a syntax tree straight into its serialised form, once its type
// is known: the same checks and errors as build(), in the same order, without a value
// per node. Every member is written at its alignment from the start of the output,
// which is that from the start of its container (a container starts at its own
// alignment, the largest inside it).
class Writer {
public:
  // Appends N as TYPE; the value's nesting, or -1 after an error (then in error()).
  int write(const Node &n, std::string_view type);
  Error &error() { return *error_; }
  Bytes out;

private:
  int fail(Error e) {
    error_ = std::move(e);
    return -1;
  }
  void pad_to(size_t align) { out.append(align_up(out.size(), align) - out.size(), '\0'); }
  void append_offsets(const size_t *ends, size_t n, size_t start, bool reverse);
  // The nesting of container N around members nesting INNER deep.
  int container(const Node &n, int inner) {
    if (inner + 1 > variant_max_depth)
      return fail(
          parse_error(VariantParseError::recursion, n.start, n.end, "value nests too deeply"));
    return inner + 1;
  }
  // A container without children nests as deep as its type.
  static int empty_container(std::string_view type) { return vts::nesting(type); }
  int element(const Node &n, std::string_view type, std::string_view element_type, bool wrap);
  int array(const Node &n, std::string_view type);
  int tuple(const Node &n, std::string_view type);
  int entry(const Node &key, const Node &value, std::string_view type);

  std::optional<Error> error_;
  // A stack shared by nested arrays and tuples. Each one remembers its height on entry, adds its
  // member ends above that and cuts it back when done.
  std::vector<size_t> ends_;
};

void Writer::append_offsets(const size_t *ends, size_t n, size_t start, bool reverse) {
  size_t content = out.size() - start;
  // The smallest width that can address the container with its offsets included. 250 bytes with 3
  // offsets make 253 and take one byte each; with 10 offsets the sum is 260, so each takes two.
  size_t w = n == 0                             ? 0
             : content + n <= 0xFF              ? 1
             : content + n * 2 <= 0xFFFF        ? 2
             : content + n * 4 <= 0xFFFFFFFFull ? 4
                                                : 8;
  char buf[8];
  for (size_t i = 0; i < n; i++) {
    uint64_t v = ends[reverse ? n - 1 - i : i];
    for (size_t k = 0; k < w; k++)
      buf[k] = char(v >> (8 * k));
    out.append(buf, w);
  }
}

// A maybe's content: the value, then a zero byte when its type is not fixed-size.
int Writer::element(const Node &n, std::string_view type, std::string_view element_type,
                    bool wrap) {
  (void)type;
  int inner = write(n, element_type);
  if (inner < 0)
    return -1;
  if (wrap && vts::info(element_type.data()).fixed == 0)
    out += '\0';
  return container(n, inner);
}

int Writer::write(const Node &n, std::string_view type) {
  char t = type[0];
  char code = type.size() == 1 ? t : 0; // a basic type's code
  if (t == 'm' && n.kind != Node::nothing && n.kind != Node::just && n.kind != Node::typed)
    return element(n, type, type.substr(1), true);
  switch (n.kind) {
  case Node::number: {
    auto bits = number_bits(n, type);
    if (!bits)
      return fail(bits.error());
    append_bits(out, *bits, number_size(t));
    return 0;
  }
  case Node::boolean:
    if (code != 'b')
      return fail(type_error(n, type));
    out += n.flag ? '\1' : '\0';
    return 0;
  case Node::string:
    if (code == 'o' && !Variant::is_object_path(n.text()))
      return fail(parse_error(VariantParseError::invalid_object_path, n.start, n.end,
                              _("not a valid object path")));
    if (code == 'g' && !Variant::is_signature(n.text()))
      return fail(parse_error(VariantParseError::invalid_signature, n.start, n.end,
                              _("not a valid signature")));
    if (code != 's' && code != 'o' && code != 'g')
      return fail(type_error(n, type));
    // The text was checked when it was read.
    out += n.text();
    out += '\0';
    return 0;
  case Node::bytestring:
    if (type != "ay")
      return fail(type_error(n, type));
    out += n.text();
    out += '\0';
    return 1;
  case Node::nothing:
    if (t != 'm')
      return fail(type_error(n, type));
    return empty_container(type);
  case Node::just:
    if (t != 'm')
      return fail(type_error(n, type));
    return element(n.kids()[0], type, type.substr(1), true);
  case Node::variant: {
    if (code != 'v')
      return fail(type_error(n, type));
    auto p = infer(n.kids()[0]);
    if (!p)
      return fail(p.error());
    auto r = resolve(*p);
    if (!r)
      return fail(parse_error(VariantParseError::cannot_infer_type, n.kids()[0].start,
                              n.kids()[0].end, _("unable to infer type")));
    int inner = write(n.kids()[0], *r);
    if (inner < 0)
      return -1;
    out += '\0';
    out += *r;
    return container(n, inner);
  }
  case Node::array:
  case Node::dict:
    if (t != 'a' || (n.kind == Node::dict && type[1] != '{') ||
        (n.kind == Node::array && type[1] == '{' && !n.kids().empty()))
      return fail(type_error(n, type));
    return array(n, type);
  case Node::entry:
    if (t != '{')
      return fail(type_error(n, type));
    return entry(n.kids()[0], n.kids()[1], type);
  case Node::tuple:
    if (t != '(')
      return fail(type_error(n, type));
    return tuple(n, type);
  case Node::typed:
    if (!unify(n.text(), type))
      return fail(type_error(n, n.text()));
    return write(n.kids()[0], type);
  }
  return fail(type_error(n, type));
}

int Writer::array(const Node &n, std::string_view type) {
  std::string_view e = type.substr(1);
  bool dict = n.kind == Node::dict;
  size_t count = dict ? n.kids().size() / 2 : n.kids().size();
  if (count == 0)
    return empty_container(type);
  vts::Info ei = vts::info(e.data());
  size_t start = out.size(), first_end = ends_.size();
  int inner = 0;
  for (size_t i = 0; i < count; i++) {
    pad_to(ei.align);
    int c = dict ? entry(n.kids()[2 * i], n.kids()[2 * i + 1], e) : write(n.kids()[i], e);
    if (c < 0)
      return -1;
    inner = std::max(inner, c);
    if (!ei.fixed)
      ends_.push_back(out.size() - start);
  }
  if (!ei.fixed)
    append_offsets(ends_.data() + first_end, count, start, false);
  ends_.resize(first_end);
  return container(n, inner);
}

int Writer::entry(const Node &key, const Node &value, std::string_view type) {
  // A two-member tuple: the key's end is recorded when it is not fixed-size.
  size_t start = out.size();
  vts::Info ki = vts::info(type.data() + 1);
  std::string_view kt = type.substr(1, 1), vt = type.substr(2, type.size() - 3);
  int k = write(key, kt);
  if (k < 0)
    return -1;
  size_t key_end = out.size() - start;
  vts::Info vi = vts::info(vt.data());
  pad_to(vi.align);
  int v = write(value, vt);
  if (v < 0)
    return -1;
  if (ki.fixed && vi.fixed) {
    size_t align = std::max(ki.align, vi.align);
    size_t fixed = align_up(align_up(ki.fixed, vi.align) + vi.fixed, align);
    out.append(start + fixed - out.size(), '\0');
  } else if (!ki.fixed) {
    append_offsets(&key_end, 1, start, false);
  }
  if (std::max(k, v) + 1 > variant_max_depth)
    return fail(
        parse_error(VariantParseError::recursion, key.start, value.end, "value nests too deeply"));
  return std::max(k, v) + 1;
}

int Writer::tuple(const Node &n, std::string_view type) {
  size_t start = out.size(), first_end = ends_.size(), tp = 1;
  int inner = 0;
  for (size_t i = 0; i < n.kids().size(); i++) {
    if (type[tp] == ')')
      return fail(type_error(n, type));
    vts::Info m = vts::info(type.data() + tp);
    pad_to(m.align);
    int c = write(n.kids()[i], type.substr(tp, m.len));
    if (c < 0)
      return -1;
    inner = std::max(inner, c);
    tp += m.len;
    if (!m.fixed && type[tp] != ')')
      ends_.push_back(out.size() - start);
  }
  if (type[tp] != ')')
    return fail(type_error(n, type));
  size_t fixed = vts::info(type.data()).fixed;
  if (fixed)
    out.append(start + fixed - out.size(), '\0');
  else
    append_offsets(ends_.data() + first_end, ends_.size() - first_end, start, true);
  ends_.resize(first_end);
  return n.kids().empty() ? 0 : container(n, inner);
}

bool is_space(char c) {
  // The same blanks as Parser::skip_ws takes, so that both ways of reading agree on where a value
  // starts.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The common literals of a basic expected type TYPE read directly: a decimal
// integer, a string without escapes, true or false. Anything else, every error
// included, is left to the general parser (nullopt), which reads these the same way.
std::optional<Variant> parse_literal(std::string_view s, char type, size_t *end) {
  size_t p = 0;
  while (p < s.size() && is_space(s[p]))
    p++;
  if (p >= s.size())
    return std::nullopt;
  char c = s[p];
  size_t stop = 0;
  std::optional<Variant> v;
  if (c == '\'' || c == '"') {
    // Object paths and signatures need checks of their own, so they go to the general parser.
    if (type != 's')
      return std::nullopt;
    size_t q = p + 1;
    while (q < s.size() && s[q] != c && s[q] != '\\')
      q++;
    // Stopped at a backslash or at the end of the text: escapes and unclosed strings are not read
    // here.
    if (q >= s.size() || s[q] != c)
      return std::nullopt;
    std::string_view body = s.substr(p + 1, q - p - 1);
    if (body.find('\0') != std::string_view::npos || !utf8_validate(body))
      return std::nullopt;
    v = VariantAccess::text_unchecked('s', body);
    stop = q + 1;
  } else if (ascii_isdigit(c) || c == '-' || c == '+') {
    size_t q = p;
    bool neg = c == '-';
    if (c == '-' || c == '+')
      q++;
    size_t first = q;
    while (q < s.size() && ascii_isdigit(s[q]))
      q++;
    if (q == first || (s[first] == '0' && q - first > 1))
      return std::nullopt; // octal
    // The token goes on, as in "0x10", "1.5" or "1e3", so it is not a plain decimal integer.
    if (q < s.size() && (ascii_isalnum(s[q]) || s[q] == '.' || s[q] == '_'))
      return std::nullopt;
    uint64_t mag = 0;
    // The digits are known to be good, so this fails only for a value above 64 bits.
    if (std::from_chars(s.data() + first, s.data() + q, mag).ec != std::errc())
      return std::nullopt;
    auto fits = [&](uint64_t max_pos, uint64_t max_neg) {
      return mag <= (neg ? max_neg : max_pos);
    };
    // Negated as unsigned, so that the magnitude 2^63 gives INT64_MIN without overflow.
    int64_t sv = neg ? int64_t(0 - mag) : int64_t(mag);
    switch (type) {
    case 'y':
      // "-0" would pass the range test, as its magnitude is 0; it too is left to the general
      // parser.
      if (!fits(0xff, 0) || neg)
        return std::nullopt;
      v = Variant::byte(uint8_t(mag));
      break;
    case 'n':
      // The negative side reaches one further: -32768 fits and 32768 does not.
      if (!fits(INT16_MAX, uint64_t(INT16_MAX) + 1))
        return std::nullopt;
      v = Variant::int16(int16_t(sv));
      break;
    case 'q':
      if (!fits(0xffff, 0) || neg)
        return std::nullopt;
      v = Variant::uint16(uint16_t(mag));
      break;
    case 'i':
    case 'h':
      if (!fits(INT32_MAX, uint64_t(INT32_MAX) + 1))
        return std::nullopt;
      v = type == 'i' ? Variant::int32(int32_t(sv)) : Variant::handle(int32_t(sv));
      break;
    case 'u':
      if (!fits(0xffffffffu, 0) || neg)
        return std::nullopt;
      v = Variant::uint32(uint32_t(mag));
      break;
    case 'x':
      if (!fits(INT64_MAX, uint64_t(INT64_MAX) + 1))
        return std::nullopt;
      v = Variant::int64(sv);
      break;
    case 't':
      if (neg)
        return std::nullopt;
      v = Variant::uint64(mag);
      break;
    // Reached for a number with any other expected code, double among them.
    default:
      return std::nullopt;
    }
    stop = q;
  } else if (type == 'b' && ascii_isalpha(c)) {
    size_t q = p;
    while (q < s.size() && (ascii_isalnum(s[q]) || s[q] == '_'))
      q++;
    std::string_view word = s.substr(p, q - p);
    if (word != "true" && word != "false")
      return std::nullopt;
    v = Variant::boolean(word == "true");
    stop = q;
  } else {
    return std::nullopt;
  }
  // With END the caller deals with the rest of the text. Without it only blanks may follow, and
  // anything else goes to the general parser to be reported.
  if (end) {
    *end = stop;
  } else {
    while (stop < s.size() && is_space(s[stop]))
      stop++;
    if (stop < s.size())
      return std::nullopt;
  }
  return v;
}

// Parses TEXT; DIRECT writes the bytes straight from the syntax tree, otherwise a value
// is built for every node and assembled.
Result<Variant> parse_text(std::string_view text, const VariantType *expected, size_t *end,
                           bool direct) {
  if (expected && expected->string().size() == 1)
    if (auto v = parse_literal(text, expected->code(), end))
      return std::move(*v);
  Parser p(text);
  auto parsed = p.value(0);
  if (!parsed)
    return parsed.error();
  const Node *node = *parsed;
  if (end) {
    *end = p.pos();
  } else {
    p.skip_ws();
    if (p.pos() < text.size())
      return parse_error(VariantParseError::input_not_at_end, p.pos(), text.size(),
                         _("unexpected trailing characters"));
  }
  std::string type;
  bool given = false; // a definite expected type is valid as it is
  if (expected) {
    if (!expected->is_definite()) {
      auto pat = infer(*node);
      if (!pat)
        return pat.error();
      auto u = unify(expected->string(), *pat);
      // '?' and 'r' need a concrete guess: take the inferred type when it matches.
      auto r = u ? resolve(*u) : std::nullopt;
      if (!r || !VariantType::is_valid(*r) || !VariantType::checked(*r).is_subtype_of(*expected))
        return parse_error(VariantParseError::cannot_infer_type, node->start, node->end,
                           _("unable to infer type"));
      type = *r;
    } else {
      given = true;
    }
  } else {
    auto pat = infer(*node);
    if (!pat)
      return pat.error();
    auto r = resolve(*pat);
    if (!r)
      return parse_error(VariantParseError::cannot_infer_type, node->start, node->end,
                         _("unable to infer type"));
    type = *r;
  }
  if (!given && !VariantType::is_valid(type))
    return parse_error(VariantParseError::recursion, node->start, node->end,
                       _("value nests too deeply"));
  std::string_view t = given ? expected->string() : std::string_view(type);
  if (!direct)
    return build(*node, t);
  Writer w;
  w.out.reserve(text.size() / 2 + 64);
  int nesting = w.write(*node, t);
  if (nesting < 0)
    return std::move(w.error());
  return VariantAccess::make_owned(t, w.out.size(), nesting,
                                   [&](uint8_t *p) { std::memcpy(p, w.out.data(), w.out.size()); });
}

} // namespace

Result<Variant> Variant::parse(std::string_view text, const VariantType *expected, size_t *end) {
  return parse_text(text, expected, end, true);
}

Result<Variant> VariantAccess::parse_through_values(std::string_view text,
                                                    const VariantType *expected) {
  // There is no END here, so the whole text must be one value.
  return parse_text(text, expected, nullptr, false);
}

std::optional<VariantParseRange> variant_parse_error_range(const Error &error) {
  // Only messages of this domain start with a position; a number at the front of another message
  // would mean something else.
  if (!error.in_domain(error_domain::variant_parse))
    return std::nullopt;
  std::string_view m = error.message;
  size_t start = 0, end = 0;
  auto r = std::from_chars(m.data(), m.data() + m.size(), start);
  if (r.ec != std::errc())
    return std::nullopt;
  const char *p = r.ptr;
  // "0-2:number out of range" gives 0 and 2. Without a dash the position stands alone and the
  // range is empty, so END equals START.
  if (p < m.data() + m.size() && *p == '-') {
    auto r2 = std::from_chars(p + 1, m.data() + m.size(), end);
    if (r2.ec != std::errc())
      return std::nullopt;
    p = r2.ptr;
  } else {
    end = start;
  }
  // The colon closes the prefix; without it the digits were not a position.
  if (p >= m.data() + m.size() || *p != ':')
    return std::nullopt;
  return VariantParseRange{start, end};
}

std::string variant_parse_error_print_context(const Error &error, std::string_view source) {
  std::string out = error.message;
  out += '\n';
  auto range = variant_parse_error_range(error);
  if (!range)
    return out;
  // The source may be shorter than the range says, so both ends are clipped to it.
  size_t start = std::min(range->start, source.size());
  // Makes the range at least one character wide and lets it reach one past the text. An error at
  // the end of a 5-character source thus covers 5 to 6 and gets a mark after the last character.
  size_t end = std::min(std::max(range->end, start + 1), source.size() + 1);
  // Every line the range touches, each with its marks.
  size_t line = start == 0 ? std::string_view::npos : source.rfind('\n', start - 1);
  // Starts after the newline before the range, or at 0 when there is none.
  line = line == std::string_view::npos ? 0 : line + 1;
  while (line <= source.size()) {
    size_t nl = source.find('\n', line);
    size_t line_end = nl == std::string_view::npos ? source.size() : nl;
    out += "  ";
    out.append(source.substr(line, line_end - line));
    out += "\n  ";
    // Limits the marks to this line, its newline included. For the source "-1" and the range 0-2
    // this gives two marks under the two characters.
    size_t from = std::max(start, line), to = std::min(end, line_end + 1);
    out.append(from - line, ' ');
    // A line where the range covers nothing still gets one mark.
    out.append(to > from ? to - from : 1, '^');
    out += '\n';
    // Stops at the last line, or when the range does not reach into the next one.
    if (nl == std::string_view::npos || end <= nl + 1)
      break;
    line = nl + 1;
  }
  return out;
}

} // namespace ylem
