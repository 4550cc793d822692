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

void append_quoted(std::string &out, std::string_view text) {
  char q = text.find('\'') == std::string_view::npos ? '\'' : '"';
  out += q;
  size_t pos = 0;
  while (pos < text.size()) {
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
        out += strprintf("\\u%04x", b);
      }
      continue;
    }
    size_t start = pos;
    uint32_t c = utf8_decode(text, &pos);
    if (is_printable(c))
      out.append(text.substr(start, pos - start));
    else if (c <= 0xffff)
      out += strprintf("\\u%04x", c);
    else
      out += strprintf("\\U%08x", c);
  }
  out += q;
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
  for (Variant c : v) {
    if (!first)
      out += ", ";
    print_value(out, c, annotated && first);
    first = false;
  }
}

void print_value(std::string &out, const Variant &v, bool annotated) {
  std::string_view t = v.type_string();
  switch (t[0]) {
  case 'b':
    out += v.get_boolean() ? "true" : "false";
    return;
  case 'y':
    if (annotated)
      out += "byte ";
    out += strprintf("0x%02x", v.get_byte());
    return;
  case 'n':
    if (annotated)
      out += "int16 ";
    out += std::to_string(v.get_int16());
    return;
  case 'q':
    if (annotated)
      out += "uint16 ";
    out += std::to_string(v.get_uint16());
    return;
  case 'i':
    out += std::to_string(v.get_int32());
    return;
  case 'u':
    if (annotated)
      out += "uint32 ";
    out += std::to_string(v.get_uint32());
    return;
  case 'x':
    if (annotated)
      out += "int64 ";
    out += std::to_string(v.get_int64());
    return;
  case 't':
    if (annotated)
      out += "uint64 ";
    out += std::to_string(v.get_uint64());
    return;
  case 'h':
    if (annotated)
      out += "handle ";
    out += std::to_string(v.get_handle());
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
    if (v.n_children() == 0) {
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
    bool first = true;
    for (Variant e : v) {
      if (!first)
        out += ", ";
      print_value(out, e.child(0), annotated && first);
      out += ": ";
      print_value(out, e.child(1), annotated && first);
      first = false;
    }
    out += '}';
    return;
  }
  case '{':
    out += '{';
    print_value(out, v.child(0), annotated);
    out += ", ";
    print_value(out, v.child(1), annotated);
    out += '}';
    return;
  default: {
    out += '(';
    size_t n = 0;
    for (Variant c : v) {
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
  print_value(out, *this, annotated);
  return out;
}

} // namespace ylem
