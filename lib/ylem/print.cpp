// Formatted printing and XML escaping of text and of formatted arguments.
#include "ylem/internal/print.h"

#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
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
  // Stored before anything beside it is read, so that its page is brought in once (to be
  // written), and the check registered once as a static object's destructor rather than
  // through atexit's stub: both make a start measurably quicker.
  output_program = program;
  static const struct AtExit {
    ~AtExit() { check_output(); }
  } at_exit;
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
  // A lower estimate: the result grows beyond it as soon as something is escaped.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      // The index moves on before the switch, so each continue below goes straight to the next
      // character of the outer loop.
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
    // utf8_decode moves i past what it read. The start is kept so that a valid character can be
    // copied with its own bytes.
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

// Length modifiers as parsed from the format. They decide which type is read from the argument
// list.
enum class Length { none, hh, h, l, ll, j, z, t, L };

// One conversion of a format: its text as vsnprintf reads it, the values of its '*'
// width and precision, its length modifier and its conversion character.
struct Conversion {
  std::string spec = "%";
  int star_values[2] = {0, 0};
  int stars = 0;
  Length length = Length::none;
  char conv = 0;
};

enum class SpecRead { ok, positional, incomplete };

// The length modifier at P into C, advancing P past it.
void read_length(const char *&p, Conversion &c) {
  switch (*p) {
  case 'h':
  case 'l':
    c.length =
        *p == 'h' ? (p[1] == 'h' ? Length::hh : Length::h) : (p[1] == 'l' ? Length::ll : Length::l);
    if (p[1] == *p)
      c.spec += *p++;
    c.spec += *p++;
    break;
  case 'q':
    c.length = Length::ll;
    c.spec += "ll";
    p++;
    break;
  case 'j':
  case 'z':
  case 't':
  case 'L':
    c.length = *p == 'j' ? Length::j : *p == 'z' ? Length::z : *p == 't' ? Length::t : Length::L;
    c.spec += *p++;
    break;
  default:
    break;
  }
}

// The conversion starting after the '%' at P: flags, width, precision (a '*' takes its
// value from ARGS), length and conversion character; P ends past it.
SpecRead read_conversion(const char *&p, va_list &args, Conversion &c) {
  // A width or precision: a '*' or digits.
  auto read_number = [&] {
    if (*p == '*') {
      c.star_values[c.stars++] = va_arg(args, int);
      c.spec += *p++;
    } else {
      while (ascii_isdigit(*p))
        c.spec += *p++;
    }
  };
  while (*p && std::string_view("-+ #0'").find(*p) != std::string_view::npos)
    c.spec += *p++;
  read_number();
  if (*p == '$')
    return SpecRead::positional;
  if (*p == '.') {
    c.spec += *p++;
    read_number();
  }
  read_length(p, c);
  if (!*p)
    return SpecRead::incomplete;
  c.conv = *p++;
  c.spec += c.conv;
  return SpecRead::ok;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
template <typename T> std::string format_one(const Conversion &c, T value) {
  const char *f = c.spec.c_str();
  if (c.stars == 2)
    return strprintf(f, c.star_values[0], c.star_values[1], value);
  if (c.stars == 1)
    return strprintf(f, c.star_values[0], value);
  return strprintf(f, value);
}
#pragma GCC diagnostic pop

// The conversion C of the next value of ARGS, unescaped; nothing for a conversion
// character that is not supported.
std::optional<std::string> format_conversion(const Conversion &c, va_list &args) {
  switch (c.conv) {
  case 'd':
  case 'i':
    switch (c.length) {
    case Length::l:
      return format_one(c, va_arg(args, long));
    case Length::ll:
      return format_one(c, va_arg(args, long long));
    case Length::j:
      return format_one(c, va_arg(args, intmax_t));
    case Length::z: // signed size_t
    case Length::t:
      return format_one(c, va_arg(args, ptrdiff_t));
    default: // hh and h are promoted
      return format_one(c, va_arg(args, int));
    }
  case 'o':
  case 'u':
  case 'x':
  case 'X':
    switch (c.length) {
    case Length::l:
      return format_one(c, va_arg(args, unsigned long));
    case Length::ll:
      return format_one(c, va_arg(args, unsigned long long));
    case Length::j:
      return format_one(c, va_arg(args, uintmax_t));
    case Length::z:
    case Length::t:
      return format_one(c, va_arg(args, size_t));
    default:
      return format_one(c, va_arg(args, unsigned));
    }
  case 'e':
  case 'E':
  case 'f':
  case 'F':
  case 'g':
  case 'G':
  case 'a':
  case 'A':
    if (c.length == Length::L)
      return format_one(c, va_arg(args, long double));
    return format_one(c, va_arg(args, double));
  case 'c':
    if (c.length == Length::l)
      return format_one(c, static_cast<wint_t>(va_arg(args, wint_t)));
    return format_one(c, va_arg(args, int));
  case 's':
    if (c.length == Length::l)
      return format_one(c, va_arg(args, const wchar_t *));
    else {
      const char *s = va_arg(args, const char *);
      return format_one(c, s ? s : "(null)");
    }
  case 'p':
    return format_one(c, va_arg(args, void *));
  default:
    return std::nullopt;
  }
}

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
    Conversion c;
    SpecRead read = read_conversion(p, args, c);
    if (read == SpecRead::positional) {
      y_critical("markup_printf_escaped: positional arguments are not supported: %s", format);
      break;
    }
    if (read == SpecRead::incomplete) {
      y_critical("markup_printf_escaped: incomplete conversion at the end of: %s", format);
      out.append(spec_start);
      break;
    }
    std::optional<std::string> piece = format_conversion(c, args);
    if (!piece) {
      y_critical("markup_printf_escaped: unsupported conversion '%c' in: %s", c.conv, format);
      break;
    }
    out += markup_escape_text(*piece);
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
