// Text form, printing: plain, or annotated so that the text alone gives the type.
#include <charconv>
#include <cstring>

#include "ylem/strings.h"
#include "ylem/variant/variant_internal.h"

namespace ylem {

namespace {

bool is_printable(uint32_t c) {
  return unichar_isprint(c);
}

void append_escape(std::string &out, char kind, uint32_t c, int digits) {
  static constexpr char hex[] = "0123456789abcdef";
  char buf[10] = {'\\', kind};
  for (int i = 0; i < digits; i++)
    buf[2 + i] = hex[(c >> (4 * (digits - 1 - i))) & 0xf];
  out.append(buf, size_t(2 + digits));
}

void append_quoted(std::string &out, std::string_view text) {
  char q = text.find('\'') == std::string_view::npos ? '\'' : '"';
  out += q;
  size_t pos = 0;
  while (pos < text.size()) {
    // A run of characters that stand for themselves, appended in one piece.
    size_t run = pos;
    while (run < text.size()) {
      unsigned char b = static_cast<unsigned char>(text[run]);
      if (b >= 0x80 || b == '\\' || b == static_cast<unsigned char>(q) || !is_printable(b))
        break;
      run++;
    }
    if (run > pos) {
      out.append(text.data() + pos, run - pos);
      pos = run;
      if (pos == text.size())
        break;
    }
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      pos++;
      switch (b) {
      case '\a':
        out += "\\a";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\v':
        out += "\\v";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        break;
      }
      if (b == static_cast<unsigned char>(q)) {
        out += '\\';
        out += q;
      } else if (is_printable(b)) {
        out += char(b);
      } else {
        append_escape(out, 'u', b, 4);
      }
      continue;
    }
    size_t start = pos;
    uint32_t c = utf8_decode(text, &pos);
    if (is_printable(c))
      out.append(text.substr(start, pos - start));
    else if (c <= 0xffff)
      append_escape(out, 'u', c, 4);
    else
      append_escape(out, 'U', c, 8);
  }
  out += q;
}

template <class T> void append_integer(std::string &out, T value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, size_t(r.ptr - buf));
}

// KEYWORD and a space before the text of a number when annotated.
template <class T>
void append_number(std::string &out, const char *keyword, bool annotated, T value) {
  if (annotated) {
    out += keyword;
    out += ' ';
  }
  append_integer(out, value);
}

void append_double(std::string &out, double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string_view s(buf, size_t(r.ptr - buf));
  out += s;
  if (s.find_first_of(".eEinfa") == std::string_view::npos)
    out += ".0";
}

// A value to print, read in place: its type and bytes, how deep it sits in its top-level
// value, and whether its bytes are known to be in normal form. Parts that do not fit
// their type read as the type's default, as the value's accessors read them.
struct Part {
  std::string_view type;
  const uint8_t *d;
  size_t s;
  int depth;
  bool normal;

  Part child(std::string_view t, size_t start, size_t end, bool valid) const {
    return {t, valid ? d + start : d, valid ? end - start : 0, depth + 1, valid && normal};
  }
  template <class T> T number() const {
    T v{};
    if (s == sizeof(T))
      std::memcpy(&v, d, sizeof(T));
    return v;
  }
  std::string_view text() const {
    char c = type[0];
    std::string_view fallback = c == 'o' ? "/" : "";
    if (s == 0 || d[s - 1] != 0)
      return fallback;
    std::string_view t(reinterpret_cast<const char *>(d), s - 1);
    if (!normal && !(c == 's'   ? variant_detail::text_is_utf8(d, s - 1)
                     : c == 'o' ? Variant::is_object_path(t)
                                : Variant::is_signature(t)))
      return fallback;
    return t;
  }
};

// An "ay" that ends in its only zero byte and holds UTF-8 text prints as b'...'.
bool is_printable_bytestring(const Part &v) {
  if (v.s == 0 || v.d[v.s - 1] != 0)
    return false;
  std::string_view text(reinterpret_cast<const char *>(v.d), v.s - 1);
  return text.find('\0') == std::string_view::npos && utf8_validate(text);
}

void print_part(std::string &out, const Part &v, bool annotated);

// A tuple's or entry's members, separated by SEP, each annotated when ANNOTATED.
size_t print_members(std::string &out, const Part &v, const char *sep, bool annotated) {
  variant_detail::TupleReader r(v.type, v.d, v.s);
  std::string_view mt;
  size_t start = 0, end = 0, n = 0;
  bool valid = false;
  while (r.next(mt, start, end, valid)) {
    if (n++)
      out += sep;
    print_part(out, v.child(mt, start, end, valid), annotated);
  }
  return n;
}

void print_array(std::string &out, const Part &v, bool annotated) {
  std::string_view t = v.type, e = t.substr(1);
  if (t == "ay" && is_printable_bytestring(v)) {
    out += 'b';
    append_quoted(out, std::string_view(reinterpret_cast<const char *>(v.d), v.s - 1));
    return;
  }
  bool dict = t[1] == '{';
  variant_detail::ArrayReader r(e, v.d, v.s);
  size_t n = r.count();
  if (n == 0) {
    if (annotated) {
      out += '@';
      out += t;
      out += ' ';
    }
    out += dict ? "{}" : "[]";
    return;
  }
  out += dict ? '{' : '[';
  for (size_t i = 0; i < n; i++) {
    size_t start = 0, end = 0;
    bool valid = false;
    r.next(i, start, end, valid);
    if (i)
      out += ", ";
    Part c = v.child(e, start, end, valid);
    if (dict)
      print_members(out, c, ": ", annotated && i == 0);
    else
      print_part(out, c, annotated && i == 0);
  }
  out += dict ? '}' : ']';
}

void print_variant(std::string &out, const Part &v) {
  out += '<';
  size_t z = v.s;
  while (z > 0 && v.d[z - 1] != 0)
    z--;
  std::string_view ct;
  if (z > 0) {
    ct = std::string_view(reinterpret_cast<const char *>(v.d + z), v.s - z);
    // Bytes in normal form were checked with their types; others are checked here.
    if (!v.normal) {
      int nest = variant_type_string::definite_nesting(ct);
      if (nest < 0 || v.depth + 1 + nest > variant_max_depth)
        z = 0;
    }
  }
  if (z == 0)
    out += "()";
  else
    print_part(out, {ct, v.d, z - 1, v.depth + 1, v.normal}, true);
  out += '>';
}

void print_part(std::string &out, const Part &v, bool annotated) {
  std::string_view t = v.type;
  switch (t[0]) {
  case 'b':
    out += v.number<uint8_t>() ? "true" : "false";
    return;
  case 'y': {
    static constexpr char hex[] = "0123456789abcdef";
    if (annotated)
      out += "byte ";
    uint8_t b = v.number<uint8_t>();
    char buf[4] = {'0', 'x', hex[b >> 4], hex[b & 0xf]};
    out.append(buf, 4);
    return;
  }
  case 'n':
    append_number(out, "int16", annotated, v.number<int16_t>());
    return;
  case 'q':
    append_number(out, "uint16", annotated, v.number<uint16_t>());
    return;
  case 'i':
    append_integer(out, v.number<int32_t>());
    return;
  case 'u':
    append_number(out, "uint32", annotated, v.number<uint32_t>());
    return;
  case 'x':
    append_number(out, "int64", annotated, v.number<int64_t>());
    return;
  case 't':
    append_number(out, "uint64", annotated, v.number<uint64_t>());
    return;
  case 'h':
    append_number(out, "handle", annotated, v.number<int32_t>());
    return;
  case 'd':
    append_double(out, v.number<double>());
    return;
  case 's':
    append_quoted(out, v.text());
    return;
  case 'o':
    if (annotated)
      out += "objectpath ";
    append_quoted(out, v.text());
    return;
  case 'g':
    if (annotated)
      out += "signature ";
    append_quoted(out, v.text());
    return;
  case 'v':
    print_variant(out, v);
    return;
  case 'm': {
    if (annotated) {
      out += '@';
      out += t;
      out += ' ';
    }
    std::string_view e = t.substr(1);
    size_t f = variant_type_string::fixed_size(e);
    if (f ? v.s != f : v.s == 0) {
      out += "nothing";
      return;
    }
    std::string inner;
    print_part(inner, v.child(e, 0, f ? v.s : v.s - 1, true), false);
    if (inner.size() >= 7 && inner.compare(inner.size() - 7, 7, "nothing") == 0)
      out += "just ";
    out += inner;
    return;
  }
  case 'a':
    print_array(out, v, annotated);
    return;
  case '{':
    out += '{';
    print_members(out, v, ", ", annotated);
    out += '}';
    return;
  default: {
    out += '(';
    if (print_members(out, v, ", ", annotated) == 1)
      out += ',';
    out += ')';
  }
  }
}

void print_value(std::string &out, const Variant &v, bool annotated) {
  print_part(out,
             {v.type_string(), VariantAccess::data(v), v.serialised_size(), VariantAccess::depth(v),
              VariantAccess::normal(v) == 1},
             annotated);
}

} // namespace

void Variant::print_to(std::string &out, bool annotated) const {
  print_value(out, *this, annotated);
}

std::string Variant::print(bool annotated) const {
  std::string out;
  out.reserve(size_ + size_ / 2 + 16);
  print_value(out, *this, annotated);
  return out;
}

} // namespace ylem
