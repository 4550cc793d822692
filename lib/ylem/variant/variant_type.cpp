// Type strings: validation with the nesting limit, composition, and the
// serialised-form properties (alignment, fixed size) of definite types.
#include "ylem/internal/variant/variant_type.h"

#include <algorithm>

#include "ylem/internal/log.h"

namespace ylem {

namespace variant_type_string {

// One counter serves both kinds of bracket, which is enough because valid input is already
// properly paired. For "a{sv}i" the 'a' is passed over, '{' raises open to 1, 's' and 'v' leave it
// there, and '}' brings it to 0, so the result is 5.
size_t skip(std::string_view t) {
  size_t pos = 0;
  int open = 0;
  for (;;) {
    char c = t[pos++];
    // A prefix is not a type by itself. Without this jump "ai" would end after the 'a' with length
    // 1.
    if (c == 'a' || c == 'm')
      continue;
    if (c == '(' || c == '{') {
      open++;
      continue;
    }
    // A closing bracket goes on to the zero test below, so the outermost one ends the type.
    if (c == ')' || c == '}')
      open--;
    if (open == 0)
      return pos;
  }
}

size_t alignment(std::string_view t) {
  switch (t[0]) {
  case 'v':
    return 8;
  case 'a':
  case 'm':
    return alignment(t.substr(1));
  case '(':
  case '{': {
    size_t a = 1, pos = 1;
    while (t[pos] != ')' && t[pos] != '}') {
      size_t len = skip(t.substr(pos));
      a = std::max(a, alignment(t.substr(pos, len)));
      if (a == 8)
        break;
      pos += len;
    }
    return a;
  }
  default:
    return std::max<size_t>(basic_fixed_size(t[0]), 1);
  }
}

// Passing the bare pointer drops the length. That works because info stops where the type itself
// ends and needs no terminator, but it requires a complete valid type.
size_t fixed_size(std::string_view t) {
  return info(t.data()).fixed;
}

int nesting(std::string_view t) {
  return info(t.data()).nesting;
}

Info info(const char *t) {
  switch (*t) {
  case 'b':
  case 'y':
    return {1, 1, 1, 0};
  case 'n':
  case 'q':
    return {1, 2, 2, 0};
  case 'i':
  case 'u':
  case 'h':
    return {1, 4, 4, 0};
  case 'x':
  case 't':
  case 'd':
    return {1, 8, 8, 0};
  case 'v':
    return {1, 8, 0, 1};
  case 'a':
  case 'm': {
    Info e = info(t + 1);
    return {e.len + 1, e.align, 0, e.nesting + 1};
  }
  case '(':
  case '{': {
    size_t pos = 1, size = 0, align = 1;
    bool fixed = true;
    int nest = 0;
    while (t[pos] != ')' && t[pos] != '}') {
      Info m = info(t + pos);
      align = std::max(align, m.align);
      if (m.fixed == 0)
        fixed = false;
      else if (fixed)
        size = (size + m.align - 1) / m.align * m.align + m.fixed;
      nest = std::max(nest, m.nesting);
      pos += m.len;
    }
    size_t f = !fixed ? 0 : size == 0 ? 1 : (size + align - 1) / align * align;
    // The unit "()" has no member to put a level below it.
    return {pos + 1, align, f, pos == 1 ? 0 : nest + 1};
  }
  default:
    return {1, 1, 0, 0}; // s o g and the patterns * ? r
  }
}

bool is_definite(std::string_view t) {
  return t.find_first_of("*?r") == std::string_view::npos;
}

} // namespace variant_type_string

namespace {

// Scans one complete type at TEXT[pos] inside DEPTH containers; returns its end or npos.
size_t scan_one(std::string_view text, size_t pos, int depth) {
  constexpr size_t bad = std::string_view::npos;
  if (pos >= text.size())
    return bad;
  char c = text[pos];
  if (variant_type_string::is_basic_code(c) || c == '*' || c == '?' || c == 'r')
    return pos + 1;
  if (c == '(' && pos + 1 < text.size() && text[pos + 1] == ')')
    return pos + 2; // the unit, no level
  if (depth + 1 > variant_max_depth)
    return bad;
  if (c == 'v')
    return pos + 1;
  if (c == 'a' || c == 'm')
    return scan_one(text, pos + 1, depth + 1);
  if (c == '(') {
    pos++;
    while (pos < text.size() && text[pos] != ')') {
      pos = scan_one(text, pos, depth + 1);
      if (pos == bad)
        return pos;
    }
    return pos < text.size() ? pos + 1 : bad;
  }
  if (c == '{') {
    if (pos + 1 >= text.size())
      return bad;
    char k = text[pos + 1];
    if (!variant_type_string::is_basic_code(k) && k != '?')
      return bad;
    size_t end = scan_one(text, pos + 2, depth + 1);
    if (end == bad || end >= text.size() || text[end] != '}')
      return bad;
    return end + 1;
  }
  return bad;
}

// Scans one complete definite type at TEXT[pos] inside DEPTH containers like
// scan_one, refusing patterns; NEST gets its nesting.
size_t scan_definite(std::string_view text, size_t pos, int depth, int &nest) {
  constexpr size_t bad = std::string_view::npos;
  if (pos >= text.size())
    return bad;
  char c = text[pos];
  nest = 0;
  if (variant_type_string::is_basic_code(c))
    return pos + 1;
  if (c == '(' && pos + 1 < text.size() && text[pos + 1] == ')')
    return pos + 2; // the unit, no level
  if (c == '*' || c == '?' || c == 'r' || depth + 1 > variant_max_depth)
    return bad;
  if (c == 'v') {
    nest = 1;
    return pos + 1;
  }
  if (c == 'a' || c == 'm') {
    size_t end = scan_definite(text, pos + 1, depth + 1, nest);
    nest += 1;
    return end;
  }
  int inner = 0, m = 0;
  if (c == '(') {
    pos++;
    while (pos < text.size() && text[pos] != ')') {
      pos = scan_definite(text, pos, depth + 1, inner);
      if (pos == bad)
        return pos;
      m = std::max(m, inner);
    }
    nest = m + 1;
    return pos < text.size() ? pos + 1 : bad;
  }
  if (c == '{') {
    if (pos + 1 >= text.size() || !variant_type_string::is_basic_code(text[pos + 1]))
      return bad;
    size_t end = scan_definite(text, pos + 2, depth + 1, inner);
    if (end == bad || end >= text.size() || text[end] != '}')
      return bad;
    nest = inner + 1;
    return end + 1;
  }
  return bad;
}

} // namespace

int variant_type_string::definite_nesting(std::string_view type) {
  int nest = 0;
  size_t end = scan_definite(type, 0, 0, nest);
  // A failed scan gives npos, which differs from the size of any string, so this one comparison
  // covers both errors and leftover text such as the second 'i' of "ii".
  return end == type.size() ? nest : -1;
}

std::optional<size_t> VariantType::scan(std::string_view text, size_t pos) {
  size_t end = scan_one(text, pos, 0);
  if (end == std::string_view::npos)
    return std::nullopt;
  // A length, not an end position: scanning "a{sv}i" from 5 gives 1.
  return end - pos;
}

bool VariantType::is_valid(std::string_view type) {
  auto len = scan(type);
  // scan accepts text after the type, so the length must be compared: "ii" scans as 1 out of 2.
  return len && *len == type.size();
}

std::optional<VariantType> VariantType::from_string(std::string_view type) {
  if (!is_valid(type))
    return std::nullopt;
  return VariantType(Unchecked{}, std::string(type));
}

VariantType VariantType::checked(std::string_view type) {
  if (!is_valid(type)) {
    // A string_view need not end in a null character, hence the explicit length.
    y_critical("invalid type string '%.*s'", static_cast<int>(type.size()), type.data());
    return VariantType();
  }
  return VariantType(Unchecked{}, std::string(type));
}

// Empty text gives an empty list, not nullopt. One bad type discards the types already found.
// Depth is counted afresh for each type.
std::optional<std::vector<VariantType>> VariantType::split_signature(std::string_view text) {
  std::vector<VariantType> out;
  size_t pos = 0;
  while (pos < text.size()) {
    auto len = scan(text, pos);
    if (!len)
      return std::nullopt;
    out.push_back(VariantType(Unchecked{}, std::string(text.substr(pos, *len))));
    pos += *len;
  }
  return out;
}

VariantType VariantType::array_of(const VariantType &e) {
  // A valid element is not enough: the added level can pass the depth limit, so the result is
  // checked again.
  return checked("a" + e.s_);
}
VariantType VariantType::maybe_of(const VariantType &e) {
  return checked("m" + e.s_);
}
VariantType VariantType::tuple_of(const std::vector<VariantType> &items) {
  std::string s = "(";
  for (auto &i : items)
    s += i.s_;
  return checked(s + ")");
}
VariantType VariantType::dict_entry_of(const VariantType &k, const VariantType &v) {
  // The check also refuses a key that is not basic, and the result is then "()".
  return checked("{" + k.s_ + v.s_ + "}");
}

bool VariantType::is_basic() const {
  return variant_type_string::is_basic_code(s_[0]) || s_[0] == '?';
}
bool VariantType::is_container() const {
  char c = s_[0];
  // The pattern '*' is neither basic nor a container.
  return c == 'a' || c == 'm' || c == '(' || c == '{' || c == 'v' || c == 'r';
}
bool VariantType::is_definite() const {
  return variant_type_string::is_definite(s_);
}

VariantType VariantType::element() const {
  y_return_val_if_fail(is_array() || is_maybe(), VariantType());
  // What follows the prefix of a valid type is itself one complete type, so no new check is
  // needed.
  return VariantType(Unchecked{}, s_.substr(1));
}

VariantType VariantType::key() const {
  std::string_view t = s_;
  if (t[0] == 'a')
    t.remove_prefix(1);
  y_return_val_if_fail(t[0] == '{', VariantType());
  return VariantType(Unchecked{}, std::string(t.substr(1, 1)));
}

VariantType VariantType::value() const {
  std::string_view t = s_;
  if (t[0] == 'a')
    t.remove_prefix(1);
  y_return_val_if_fail(t[0] == '{', VariantType());
  // The value starts after '{' and the key. For "a{sv}" the rest is "v}", and skip cuts it to "v".
  return VariantType(Unchecked{}, std::string(t.substr(2, variant_type_string::skip(t.substr(2)))));
}

std::vector<VariantType> VariantType::items() const {
  std::vector<VariantType> out;
  // The pattern 'r' passes is_tuple but has no member list, so it is refused here.
  y_return_val_if_fail(s_[0] == '(' || s_[0] == '{', out);
  std::string_view t = s_;
  size_t pos = 1;
  while (t[pos] != ')' && t[pos] != '}') {
    size_t len = variant_type_string::skip(t.substr(pos));
    out.push_back(VariantType(Unchecked{}, std::string(t.substr(pos, len))));
    pos += len;
  }
  return out;
}

size_t VariantType::n_items() const {
  if (s_[0] != '(' && s_[0] != '{')
    return 0;
  std::string_view t = s_;
  size_t pos = 1, n = 0;
  while (t[pos] != ')' && t[pos] != '}') {
    pos += variant_type_string::skip(t.substr(pos));
    n++;
  }
  return n;
}

namespace {

// Matches the definite type at T[*tp] against the pattern at P[*pp], advancing both.
bool match(std::string_view t, size_t &tp, std::string_view p, size_t &pp) {
  char pc = p[pp];
  // '*' takes one complete type, not the rest of the members: "(iai)" does not match "(*)".
  if (pc == '*') {
    tp += variant_type_string::skip(t.substr(tp));
    pp++;
    return true;
  }
  if (pc == '?') {
    if (!variant_type_string::is_basic_code(t[tp]))
      return false;
    tp++;
    pp++;
    return true;
  }
  if (pc == 'r') {
    if (t[tp] != '(')
      return false;
    tp += variant_type_string::skip(t.substr(tp));
    pp++;
    return true;
  }
  if (pc != t[tp])
    return false;
  if (pc == 'a' || pc == 'm') {
    tp++;
    pp++;
    return match(t, tp, p, pp);
  }
  if (pc == '(' || pc == '{') {
    char close = pc == '(' ? ')' : '}';
    tp++;
    pp++;
    while (p[pp] != close) {
      // The type has fewer members than the pattern, as with "(i)" against "(ii)".
      if (t[tp] == close)
        return false;
      if (!match(t, tp, p, pp))
        return false;
    }
    // The pattern is used up while the type still has members.
    if (t[tp] != close)
      return false;
    tp++;
    pp++;
    return true;
  }
  tp++;
  pp++;
  return true;
}

} // namespace

bool VariantType::is_subtype_of(const VariantType &pattern) const {
  size_t tp = 0, pp = 0;
  return match(s_, tp, pattern.s_, pp) && tp == s_.size() && pp == pattern.s_.size();
}

size_t VariantType::alignment() const {
  return variant_type_string::alignment(s_);
}
size_t VariantType::fixed_size() const {
  return variant_type_string::fixed_size(s_);
}
size_t VariantType::hash() const {
  return std::hash<std::string>()(s_);
}

// Constants of known valid strings, not checked again at every start (the tests check them).
const VariantType VariantType::boolean{Unchecked{}, "b"};
const VariantType VariantType::byte{Unchecked{}, "y"};
const VariantType VariantType::int16{Unchecked{}, "n"};
const VariantType VariantType::uint16{Unchecked{}, "q"};
const VariantType VariantType::int32{Unchecked{}, "i"};
const VariantType VariantType::uint32{Unchecked{}, "u"};
const VariantType VariantType::int64{Unchecked{}, "x"};
const VariantType VariantType::uint64{Unchecked{}, "t"};
const VariantType VariantType::handle{Unchecked{}, "h"};
const VariantType VariantType::double_{Unchecked{}, "d"};
const VariantType VariantType::string_{Unchecked{}, "s"};
const VariantType VariantType::object_path{Unchecked{}, "o"};
const VariantType VariantType::signature{Unchecked{}, "g"};
const VariantType VariantType::variant{Unchecked{}, "v"};
const VariantType VariantType::unit{Unchecked{}, "()"};
const VariantType VariantType::any{Unchecked{}, "*"};
const VariantType VariantType::basic{Unchecked{}, "?"};
const VariantType VariantType::any_tuple{Unchecked{}, "r"};
const VariantType VariantType::bytestring{Unchecked{}, "ay"};
const VariantType VariantType::string_array{Unchecked{}, "as"};
const VariantType VariantType::vardict{Unchecked{}, "a{sv}"};

} // namespace ylem
