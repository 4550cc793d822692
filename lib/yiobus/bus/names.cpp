// Name checks: the D-Bus rules for bus names, object paths, interfaces, members and
// error names.
#include "yiobus/internal/bus/names.h"

#include "ylem/internal/strings.h"

#include <dbus/dbus.h>
#include <string>

namespace ylem::bus {
namespace {

// Decides by scanning ASCII characters whether a text is a well-formed name or path; signatures
// alone are left to libdbus. Bus and interface names share dotted, whose two switches make the
// difference: unique names allow '-' and a leading digit in an element, well-known names only '-',
// and interface names neither.
bool alpha_(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Dot-separated elements of [A-Za-z0-9_] (plus '-' when DASH), at least two of them;
// an element starts with a non-digit unless DIGIT_FIRST.
bool dotted(std::string_view s, bool dash, bool digit_first) {
  if (s.empty() || s.size() > 255)
    return false;
  int elements = 0;
  size_t i = 0;
  while (true) {
    size_t start = i;
    while (i < s.size() && s[i] != '.') {
      char c = s[i];
      // A digit that opens an element has i == start: "org.1x" fails at the '1', while "org.x1"
      // passes.
      bool ok = alpha_(c) || (dash && c == '-') || (digit(c) && (digit_first || i > start));
      if (!ok)
        return false;
      ++i;
    }
    // An empty element covers a leading dot, two dots in a row and a trailing dot, after which i
    // already equals the size.
    if (i == start)
      return false;
    ++elements;
    if (i == s.size())
      break;
    ++i; // the dot
  }
  return elements >= 2;
}

} // namespace

// dotted sees the text without its colon, so the full length is checked again: 255 characters
// after the colon would pass there but make 256.
bool is_unique_name(std::string_view s) {
  return s.size() > 1 && s[0] == ':' && dotted(s.substr(1), true, true) && s.size() <= 255;
}

bool is_name(std::string_view s) {
  if (!s.empty() && s[0] == ':')
    return is_unique_name(s);
  return dotted(s, true, false);
}

bool is_interface_name(std::string_view s) {
  return dotted(s, false, false);
}

bool is_member_name(std::string_view s) {
  if (s.empty() || s.size() > 255 || digit(s[0]))
    return false;
  for (char c : s)
    if (!alpha_(c) && !digit(c))
      return false;
  return true;
}

bool is_object_path(std::string_view s) {
  if (s.empty() || s[0] != '/')
    return false;
  if (s.size() == 1)
    return true;
  // True just after a slash. It makes "//a" fail at the second slash and "/a/" at the end.
  bool element_empty = true;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '/') {
      if (element_empty)
        return false;
      element_empty = true;
    } else if (alpha_(c) || digit(c)) {
      element_empty = false;
    } else {
      return false;
    }
  }
  return !element_empty;
}

bool is_signature(std::string_view s) {
  if (s.size() > 255 || s.find('\0') != std::string_view::npos)
    return false;
  // libdbus reads up to a NUL and a view need not end in one, hence the copy. A NUL inside was
  // refused above, since only the part before it would be validated.
  std::string copy(s);
  return dbus_signature_validate(copy.c_str(), nullptr);
}

bool is_action_name(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!ascii_isalnum(c) && c != '-' && c != '.')
      return false;
  return true;
}

} // namespace ylem::bus
