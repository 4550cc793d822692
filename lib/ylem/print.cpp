// Formatted printing and XML escaping of text and of formatted arguments.
#include "ylem/print.h"

#include "ylem/i18n.h"
#include "ylem/log.h"
#include "ylem/strings.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <unistd.h>

namespace ylem {

namespace {

const char *output_program = nullptr;
bool output_failure_reported = false;
int output_errno = 0; // the first write error of standard output

// Flushes standard output: 0, or the error that kept some of it from its reader.
int flush_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 && output_errno == 0)
    output_errno = errno;
  if (std::ferror(stdout) && output_errno == 0)
    output_errno = EIO; // failed in a write whose error was not seen
  return output_errno;
}

void check_output() {
  if (output_failure_reported)
    return;
  int err = flush_output();
  if (err == 0 || err == EPIPE)
    return;
  std::fprintf(stderr, "%s: ", output_program);
  std::fprintf(stderr, _("failed to write the output: %s"), system_message(err));
  std::fputc('\n', stderr);
  // The status is already set by the time handlers run; _exit is the one way to change it.
  _exit(1);
}

} // namespace

bool output_failed() {
  int err = flush_output();
  if (err == 0 || err == EPIPE)
    return false;
  output_failure_reported = true;
  errno = err;
  return true;
}

void check_output_at_exit(const char *program) {
  if (!output_program)
    std::atexit(check_output);
  output_program = program;
}

void vprint(const char *format, va_list ap) {
  std::vfprintf(stdout, format, ap);
  flush_output();
}

void vprinterr(const char *format, va_list ap) {
  std::vfprintf(stderr, format, ap);
  std::fflush(stderr);
}

void print(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprint(format, ap);
  va_end(ap);
}

void printerr(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  vprinterr(format, ap);
  va_end(ap);
}

std::string markup_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      i++;
      switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      default:
        break;
      }
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
        out += strprintf("\\u%04x", c); // no XML 1.0 document may hold these
      else if (c == 0x7f)
        out += "&#x7f;";
      else
        out += static_cast<char>(c);
      continue;
    }
    size_t start = i;
    uint32_t u = utf8_decode(text, &i);
    if (u == 0xFFFFFFFFu)
      out += "\xef\xbf\xbd"; // U+FFFD for each byte that is not part of valid UTF-8
    else if (u >= 0x80 && u <= 0x9f)
      out += strprintf("&#x%x;", u);
    else if (u == 0xfffe || u == 0xffff)
      out += strprintf("\\u%04x", u);
    else
      out.append(text.substr(start, i - start));
  }
  return out;
}

namespace {

enum class Length { none, hh, h, l, ll, j, z, t, L };

} // namespace

// Each conversion is formatted on its own with vsnprintf-style formatting of the
// one spec, then escaped; the text between conversions is copied literally.
std::string markup_vprintf_escaped(const char *format, va_list ap) {
  std::string out;
  va_list args;
  va_copy(args, ap);
  const char *p = format;
  while (*p) {
    if (*p != '%') {
      const char *start = p;
      while (*p && *p != '%')
        p++;
      out.append(start, static_cast<size_t>(p - start));
      continue;
    }
    if (p[1] == '%') {
      out += '%';
      p += 2;
      continue;
    }
    const char *spec_start = p++;
    std::string spec = "%";
    // Flags.
    while (*p && std::string_view("-+ #0'").find(*p) != std::string_view::npos)
      spec += *p++;
    // Width.
    int star_values[2];
    int stars = 0;
    if (*p == '*') {
      star_values[stars++] = va_arg(args, int);
      spec += *p++;
    } else {
      while (ascii_isdigit(*p))
        spec += *p++;
    }
    if (*p == '$') {
      y_critical("markup_printf_escaped: positional arguments are not supported: %s", format);
      break;
    }
    // Precision.
    if (*p == '.') {
      spec += *p++;
      if (*p == '*') {
        star_values[stars++] = va_arg(args, int);
        spec += *p++;
      } else {
        while (ascii_isdigit(*p))
          spec += *p++;
      }
    }
    Length len = Length::none;
    switch (*p) {
    case 'h':
      if (p[1] == 'h') {
        len = Length::hh;
        spec += *p++;
      } else {
        len = Length::h;
      }
      spec += *p++;
      break;
    case 'l':
      if (p[1] == 'l') {
        len = Length::ll;
        spec += *p++;
      } else {
        len = Length::l;
      }
      spec += *p++;
      break;
    case 'q':
      len = Length::ll;
      spec += "ll";
      p++;
      break;
    case 'j':
      len = Length::j;
      spec += *p++;
      break;
    case 'z':
      len = Length::z;
      spec += *p++;
      break;
    case 't':
      len = Length::t;
      spec += *p++;
      break;
    case 'L':
      len = Length::L;
      spec += *p++;
      break;
    default:
      break;
    }
    char conv = *p;
    if (!conv) {
      y_critical("markup_printf_escaped: incomplete conversion at the end of: %s", format);
      out.append(spec_start);
      break;
    }
    p++;
    spec += conv;
    const char *f = spec.c_str();
    std::string piece;
    auto fmt = [&](auto value) {
      if (stars == 2)
        piece = strprintf(f, star_values[0], star_values[1], value);
      else if (stars == 1)
        piece = strprintf(f, star_values[0], value);
      else
        piece = strprintf(f, value);
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    switch (conv) {
    case 'd':
    case 'i':
      switch (len) {
      case Length::l:
        fmt(va_arg(args, long));
        break;
      case Length::ll:
        fmt(va_arg(args, long long));
        break;
      case Length::j:
        fmt(va_arg(args, intmax_t));
        break;
      case Length::z:
        fmt(va_arg(args, ptrdiff_t));
        break; // signed size_t
      case Length::t:
        fmt(va_arg(args, ptrdiff_t));
        break;
      default:
        fmt(va_arg(args, int));
        break; // hh and h are promoted
      }
      break;
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      switch (len) {
      case Length::l:
        fmt(va_arg(args, unsigned long));
        break;
      case Length::ll:
        fmt(va_arg(args, unsigned long long));
        break;
      case Length::j:
        fmt(va_arg(args, uintmax_t));
        break;
      case Length::z:
        fmt(va_arg(args, size_t));
        break;
      case Length::t:
        fmt(va_arg(args, size_t));
        break;
      default:
        fmt(va_arg(args, unsigned));
        break;
      }
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (len == Length::L)
        fmt(va_arg(args, long double));
      else
        fmt(va_arg(args, double));
      break;
    case 'c':
      if (len == Length::l)
        fmt(static_cast<wint_t>(va_arg(args, wint_t)));
      else
        fmt(va_arg(args, int));
      break;
    case 's':
      if (len == Length::l)
        fmt(va_arg(args, const wchar_t *));
      else {
        const char *s = va_arg(args, const char *);
        fmt(s ? s : "(null)");
      }
      break;
    case 'p':
      fmt(va_arg(args, void *));
      break;
    default:
      y_critical("markup_printf_escaped: unsupported conversion '%c' in: %s", conv, format);
      va_end(args);
      return out;
    }
#pragma GCC diagnostic pop
    out += markup_escape_text(piece);
  }
  va_end(args);
  return out;
}

std::string markup_printf_escaped(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string s = markup_vprintf_escaped(format, ap);
  va_end(ap);
  return s;
}

} // namespace ylem
