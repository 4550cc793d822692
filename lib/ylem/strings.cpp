// String helpers: formatting, UTF-8 and splitting.
#include "ylem/internal/strings.h"

#include <cstdio>

#include "ylem/internal/ascii_words.h"

namespace ylem {

// Formats text into std::string, reads and writes UTF-8, and splits, joins, trims and classifies
// ASCII text. The functions share no state. strprintf hands its arguments to vstrprintf, which
// measures the result before it allocates. utf8_decode judges a sequence by the value it computes,
// while utf8_validate judges byte ranges without building the code point, so a change to what
// counts as valid has to be made in both. The character tests look at byte values alone and ignore
// the locale; str_trim relies on one of them.
std::string vstrprintf(const char *format, va_list ap) {
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets a copy and ap stays usable for
  // the second pass.
  va_copy(copy, ap);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0)
    return std::string();
  // n leaves out the terminator: 255 characters still fit the buffer, 256 take the second pass.
  if (static_cast<size_t>(n) < sizeof small)
    return std::string(small, static_cast<size_t>(n));
  std::string out(static_cast<size_t>(n), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, ap);
  return out;
}

std::string strprintf(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = vstrprintf(format, ap);
  va_end(ap);
  return out;
}

uint32_t utf8_decode(std::string_view text, size_t *pos) {
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  size_t n = text.size(), i = *pos;
  // Read before any bounds check, so *pos must be below text.size().
  unsigned char c = s[i];
  uint32_t cp;
  size_t len;
  uint32_t min;
  if (c < 0x80) {
    *pos = i + 1;
    return c;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F, len = 2, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F, len = 3, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07, len = 4, min = 0x10000;
  } else {
    *pos = i + 1;
    return 0xFFFFFFFF;
  }
  if (i + len > n) {
    *pos = i + 1;
    return 0xFFFFFFFF;
  }
  for (size_t k = 1; k < len; k++) {
    if ((s[i + k] & 0xC0) != 0x80) {
      *pos = i + 1;
      return 0xFFFFFFFF;
    }
    // For C3 A9 the lead leaves 3 and the continuation adds 0x29: (3 << 6) | 0x29 = 0xE9.
    cp = (cp << 6) | (s[i + k] & 0x3F);
  }
  // min catches overlong forms: C0 80 decodes to 0, below the 0x80 where two-byte sequences start.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    *pos = i + 1;
    return 0xFFFFFFFF;
  }
  *pos = i + len;
  return cp;
}

// ASCII sixteen bytes at a time while it lasts (a word with a high bit gives the offset of
// its first non-ASCII byte), then each multibyte sequence by the exact rules for its lead
// byte (the second byte's range excludes overlong forms, surrogates and anything above
// U+10FFFF). A bad sequence is reported at its lead byte.
bool utf8_validate(std::string_view text, size_t *bad_offset) {
  namespace words = ascii_words;
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  size_t n = text.size(), i = 0;
  for (;;) {
    while (i + 16 <= n && !words::non_ascii_bytes(words::load(s + i) | words::load(s + i + 8)))
      i += 16;
    for (; i + 8 <= n; i += 8) {
      if (uint64_t high = words::non_ascii_bytes(words::load(s + i))) {
        i += words::first_flagged_byte(high);
        break;
      }
    }
    while (i < n && s[i] < 0x80)
      i++;
    // Multibyte sequences one after another, back to the words at the next ASCII byte.
    while (i < n && s[i] >= 0x80) {
      const Utf8Lead lead = utf8_lead(s[i]);
      const size_t len = lead.len;
      bool ok = len != 0 && n - i >= len && s[i + 1] >= lead.lo && s[i + 1] <= lead.hi;
      for (size_t k = 2; ok && k < len; k++)
        ok = (s[i + k] & 0xC0) == 0x80;
      if (!ok) {
        if (bad_offset)
          *bad_offset = i;
        return false;
      }
      i += len;
    }
    if (i == n)
      return true;
  }
}

// U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C, which is E2 82 AC.
void utf8_append(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Yields one piece more than there are separators: "a,,b" gives "a", "" and "b", and empty text
// gives one empty piece.
std::vector<std::string> str_split(std::string_view text, char separator) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(text.substr(start));
      return out;
    }
    out.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// An empty vector and a vector holding one empty string both give "", so splitting the result does
// not tell them apart.
std::string str_join(const std::vector<std::string> &pieces, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < pieces.size(); i++) {
    if (i)
      out += separator;
    out += pieces[i];
  }
  return out;
}

bool ascii_isspace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool ascii_isdigit(char c) {
  return c >= '0' && c <= '9';
}
bool ascii_isalpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_isalnum(char c) {
  return ascii_isalpha(c) || ascii_isdigit(c);
}
bool ascii_isxdigit(char c) {
  return ascii_isdigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char ascii_tolower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// The result is a view into the caller's bytes and lives no longer than they do. Text made only of
// spaces gives an empty view.
std::string_view str_trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && ascii_isspace(text[b]))
    b++;
  while (e > b && ascii_isspace(text[e - 1]))
    e--;
  return text.substr(b, e - b);
}

} // namespace ylem
