// Text form, printing: plain, or annotated so that the text alone gives the type.
#include <charconv>
#include <cstring>

#include "ylem/strings.h"
#include "ylem/variant/variant_internal.h"

namespace ylem {

namespace {

bool is_printable(uint32_t c) {
  if (c < 0x20 || (c >= 0x7f && c < 0xa0))
    return false;
  if (c == 0xad || (c >= 0x200b && c <= 0x200f) || (c >= 0x2028 && c <= 0x202e) ||
      (c >= 0x2060 && c <= 0x2064) || c == 0xfeff)
    return false;
  if ((c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe)
    return false;
  if (c >= 0xe000 && c <= 0xf8ff)
    return false;
  if (c >= 0xf0000)
    return false;
  return true;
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

// An "ay" that ends in its only zero byte and holds UTF-8 text prints as b'...'.
bool is_printable_bytestring(const Variant &v) {
  std::string_view b = v.serialised_data();
  if (v.n_children() == 0 || b.empty() || b.back() != '\0')
    return false;
  std::string_view text = b.substr(0, b.size() - 1);
  return text.find('\0') == std::string_view::npos && utf8_validate(text);
}

void print_value(std::string &out, const Variant &v, bool annotated);

void print_children(std::string &out, const Variant &v, bool annotated) {
  bool first = true;
  for (const Variant &c : v) {
    if (!first)
      out += ", ";
    print_value(out, c, annotated && first);
    first = false;
  }
}

// A dictionary entry's key and value, separated by SEP.
void print_entry(std::string &out, const Variant &e, const char *sep, bool annotated) {
  auto it = e.begin();
  print_value(out, *it, annotated);
  out += sep;
  ++it;
  print_value(out, *it, annotated);
}

void print_value(std::string &out, const Variant &v, bool annotated) {
  std::string_view t = v.type_string();
  switch (t[0]) {
  case 'b':
    out += v.get_boolean() ? "true" : "false";
    return;
  case 'y': {
    static constexpr char hex[] = "0123456789abcdef";
    if (annotated)
      out += "byte ";
    uint8_t b = v.get_byte();
    char buf[4] = {'0', 'x', hex[b >> 4], hex[b & 0xf]};
    out.append(buf, 4);
    return;
  }
  case 'n':
    append_number(out, "int16", annotated, v.get_int16());
    return;
  case 'q':
    append_number(out, "uint16", annotated, v.get_uint16());
    return;
  case 'i':
    append_integer(out, v.get_int32());
    return;
  case 'u':
    append_number(out, "uint32", annotated, v.get_uint32());
    return;
  case 'x':
    append_number(out, "int64", annotated, v.get_int64());
    return;
  case 't':
    append_number(out, "uint64", annotated, v.get_uint64());
    return;
  case 'h':
    append_number(out, "handle", annotated, v.get_handle());
    return;
  case 'd':
    append_double(out, v.get_double());
    return;
  case 's':
    append_quoted(out, v.get_string());
    return;
  case 'o':
    if (annotated)
      out += "objectpath ";
    append_quoted(out, v.get_string());
    return;
  case 'g':
    if (annotated)
      out += "signature ";
    append_quoted(out, v.get_string());
    return;
  case 'v':
    out += '<';
    print_value(out, v.get_variant(), true);
    out += '>';
    return;
  case 'm': {
    if (annotated) {
      out += '@';
      out += t;
      out += ' ';
    }
    auto c = v.get_maybe();
    if (!c) {
      out += "nothing";
      return;
    }
    std::string inner;
    print_value(inner, *c, false);
    if (inner.size() >= 7 && inner.compare(inner.size() - 7, 7, "nothing") == 0)
      out += "just ";
    out += inner;
    return;
  }
  case 'a': {
    if (t == "ay" && is_printable_bytestring(v)) {
      out += 'b';
      std::string_view b = v.serialised_data();
      append_quoted(out, b.substr(0, b.size() - 1));
      return;
    }
    bool dict = t[1] == '{';
    auto it = v.begin(), end = v.end();
    if (it == end) {
      if (annotated) {
        out += '@';
        out += t;
        out += ' ';
      }
      out += dict ? "{}" : "[]";
      return;
    }
    if (!dict) {
      out += '[';
      print_children(out, v, annotated);
      out += ']';
      return;
    }
    out += '{';
    for (bool first = true; it != end; ++it, first = false) {
      if (!first)
        out += ", ";
      print_entry(out, *it, ": ", annotated && first);
    }
    out += '}';
    return;
  }
  case '{':
    out += '{';
    print_entry(out, v, ", ", annotated);
    out += '}';
    return;
  default: {
    out += '(';
    size_t n = 0;
    for (const Variant &c : v) {
      if (n++)
        out += ", ";
      print_value(out, c, annotated);
    }
    if (n == 1)
      out += ',';
    out += ')';
  }
  }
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
