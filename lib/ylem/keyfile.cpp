// Key-file parsing, lookup and writing. Every line is kept (comments and blank
// lines too) so that to_data() reproduces a loaded file; only changed entries are
// written in normalised "key=value" form.
#include "ylem/internal/keyfile.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>

namespace ylem {

namespace {

// One line of a group. to_data() writes a non-empty raw text unchanged, and builds "key=value" for
// a pair whose raw is empty, so code that changes value must also clear raw. A default Line,
// neither a pair nor with text, comes out as a blank line.
struct Line {
  bool is_pair = false;
  std::string key;   // pairs only
  std::string value; // pairs only: raw value text
  std::string raw;   // the line as read; empty for changed or added pairs
};

// A header with the lines that follow it, in file order. Comments written above the next header
// therefore belong to this group, and move or vanish with it.
struct Group {
  std::string name;
  std::string raw_header; // the header line as read; empty for added groups
  std::vector<Line> lines;

  // Linear search for a pair. The pointer points into lines, so an insertion or erasure there can
  // leave it dangling.
  Line *find(std::string_view key) {
    for (Line &l : lines)
      if (l.is_pair && l.key == key)
        return &l;
    return nullptr;
  }
  const Line *find(std::string_view key) const { return const_cast<Group *>(this)->find(key); }
};

// LINE counts from 1. The caller passes text taken from the file through shown() before it gets
// here.
Error parse_error(size_t line, const std::string &message) {
  return Error(error_domain::key_file, KeyFileError::parse,
               strprintf(_("Key file line %zu: %s"), line, message.c_str()));
}

// TEXT for an error message: at most 80 bytes, bad UTF-8 replaced by U+FFFD.
std::string shown(std::string_view text) {
  // The limit counts input bytes and may cut a multi-byte character in two. A replaced control
  // character grows from one byte to three, so the result can be longer than 80 bytes.
  text = text.substr(0, 80);
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    uint32_t c = utf8_decode(text, &pos);
    if (c == 0xFFFFFFFF || c < 0x20 || c == 0x7f)
      out += "\xef\xbf\xbd";
    else
      out.append(text.substr(start, pos - start));
  }
  return out;
}

// The cast matters where char is signed: bytes from 0x80 up would be negative there, compare below
// 0x20, and make non-ASCII UTF-8 text count as control characters. Tab and line breaks do count.
bool has_control(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      return true;
  return false;
}

// A key is a non-empty name of printable characters without '=', '[' or ']',
// not starting with '#' nor starting or ending in a blank, optionally followed by
// one "[locale]" suffix.
bool valid_key(std::string_view key) {
  if (key.empty() || has_control(key) || !utf8_validate(key) ||
      key.find('=') != std::string_view::npos || key.front() == '#' || key.front() == ' ' ||
      key.back() == ' ')
    return false;
  // Without a '[' open is npos, and substr then takes the whole key as the name. For "Name[de]"
  // the name is "Name" and the locale part below is "de]".
  size_t open = key.find('[');
  std::string_view name = key.substr(0, open);
  if (name.empty() || name.find(']') != std::string_view::npos)
    return false;
  if (open == std::string_view::npos)
    return true;
  // At least two bytes means one character and the closing bracket, so "Name[]" is refused. A
  // further bracket inside, as in "Name[a][b]", is refused too.
  std::string_view locale = key.substr(open + 1);
  return locale.size() >= 2 && locale.back() == ']' &&
         locale.substr(0, locale.size() - 1).find_first_of("[]") == std::string_view::npos;
}

// Brackets would make the header ambiguous when read back. Blanks are allowed and kept: "[ a ]"
// names the group " a ", which differs from "a".
bool valid_group_name(std::string_view name) {
  return !name.empty() && !has_control(name) && utf8_validate(name) &&
         name.find_first_of("[]") == std::string_view::npos;
}

// WHY completes the sentence after the group name, so callers pass a translated predicate or the
// message from unescape().
Error value_error(std::string_view group, std::string_view key, const char *why) {
  return make_error(error_domain::key_file, static_cast<int>(KeyFileError::invalid_value),
                    _("Key \xe2\x80\x9c%.*s\xe2\x80\x9d in group \xe2\x80\x9c%.*s\xe2\x80\x9d %s"),
                    static_cast<int>(key.size()), key.data(), static_cast<int>(group.size()),
                    group.data(), why);
}

// Decodes the escapes of one value; IN_LIST also accepts "\;".
Result<std::string> unescape(std::string_view raw, bool in_list) {
  // No escape decodes to more bytes than it takes up, so the raw size is enough room for the
  // result.
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); i++) {
    char c = raw[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    // Steps to the character after the backslash; the loop's own increment then passes it, so the
    // second backslash of "\\" does not start another escape.
    if (++i >= raw.size())
      return Error(error_domain::key_file, KeyFileError::invalid_value,
                   _("value ends in a lone backslash"));
    switch (raw[i]) {
    case 's':
      out += ' ';
      break;
    case 'n':
      out += '\n';
      break;
    case 't':
      out += '\t';
      break;
    case 'r':
      out += '\r';
      break;
    case '\\':
      out += '\\';
      break;
    // Outside a list "\;" is not an escape, and both characters are kept instead of being reported
    // as unknown.
    case ';':
      if (in_list)
        out += ';';
      else
        out += "\\;";
      break;
    default:
      return Error(
          error_domain::key_file, KeyFileError::invalid_value,
          strprintf(_("value holds the unknown escape \xe2\x80\x9c\\%c\xe2\x80\x9d"), raw[i]));
    }
  }
  // Checked on the decoded text, so values with invalid bytes can be loaded and read with
  // get_value(), and fail when they are decoded.
  if (!utf8_validate(out))
    return Error(error_domain::key_file, KeyFileError::invalid_value,
                 _("value is not valid UTF-8"));
  return out;
}

std::string escape(std::string_view value, bool in_list) {
  std::string out;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    // A tab or a space keeps its place when it cannot be taken for leading white space.
    if (const char *escaped = backslash_escape(c); escaped && (c != '\t' || i == 0)) {
      out += escaped;
      continue;
    }
    switch (c) {
    case ' ':
      out += i == 0 ? "\\s" : " ";
      break;
    case ';':
      if (in_list)
        out += "\\;";
      else
        out += ';';
      break;
    default:
      out += c;
    }
  }
  return out;
}

} // namespace

// The state behind a KeyFile. Names are unique among the groups, and keys within a group, because
// both loading and setting look for an existing entry before they add one; the lookups and
// removals rely on this and stop at the first match.
struct KeyFile::Impl {
  // groups[0] holds the lines before the first group header and has no name.
  std::vector<Group> groups{Group{}};

  Group *find(std::string_view name) {
    // Starts at 1 so that the nameless first entry can't be found, even by an empty name.
    for (size_t i = 1; i < groups.size(); i++)
      if (groups[i].name == name)
        return &groups[i];
    return nullptr;
  }
  const Group *find(std::string_view name) const { return const_cast<Impl *>(this)->find(name); }

  // Tells a missing group from a missing key by the error code. The returned pointer points into
  // this object and holds until its groups or lines change.
  Result<const Line *> lookup(std::string_view group, std::string_view key) const {
    const Group *g = find(group);
    if (!g)
      return make_error(error_domain::key_file, static_cast<int>(KeyFileError::group_not_found),
                        _("Key file has no group \xe2\x80\x9c%.*s\xe2\x80\x9d"),
                        static_cast<int>(group.size()), group.data());
    const Line *l = g->find(key);
    if (!l)
      return make_error(error_domain::key_file, static_cast<int>(KeyFileError::key_not_found),
                        _("Key file has no key \xe2\x80\x9c%.*s\xe2\x80\x9d in group "
                          "\xe2\x80\x9c%.*s\xe2\x80\x9d"),
                        static_cast<int>(key.size()), key.data(), static_cast<int>(group.size()),
                        group.data());
    return l;
  }

  // Adding a group can reallocate the vector, so references to groups taken before the call may
  // dangle afterwards.
  Group &ensure_group(std::string_view name) {
    if (Group *g = find(name))
      return *g;
    // Separate the new group from the one before it by a blank line.
    Group &prev = groups.back();
    // No blank line is added when just the nameless entry exists, nor when the previous group
    // already ends in one. A previous group with no lines, or ending in a pair or a comment, gets
    // one.
    if (groups.size() > 1 && (prev.lines.empty() || prev.lines.back().is_pair ||
                              !str_trim(prev.lines.back().raw).empty()))
      prev.lines.push_back(Line{});
    groups.push_back(Group{std::string(name), {}, {}});
    return groups.back();
  }
};

KeyFile::KeyFile() : impl_(std::make_unique<Impl>()) {}
// Defined here, where Impl is complete, as unique_ptr needs to delete it.
KeyFile::~KeyFile() = default;
KeyFile::KeyFile(KeyFile &&) noexcept = default;
KeyFile &KeyFile::operator=(KeyFile &&) noexcept = default;
// Copies the whole content, so the two objects share nothing. OTHER must not have been moved from,
// since moving leaves its impl_ null.
KeyFile::KeyFile(const KeyFile &other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
KeyFile &KeyFile::operator=(const KeyFile &other) {
  if (this != &other)
    impl_ = std::make_unique<Impl>(*other.impl_);
  return *this;
}

// Parses into a local Impl and moves it in at the end. The old content is dropped first, so after
// a parse error the object is empty: it holds neither the old entries nor part of the new ones.
Status KeyFile::load_from_data(std::string_view data) {
  impl_ = std::make_unique<Impl>();
  Impl parsed;
  Group *current = &parsed.groups[0];
  size_t lineno = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    std::string_view line = data.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? data.size() : end + 1;
    lineno++;
    // Accepts CRLF files. The '\r' is not stored, and to_data() ends lines in '\n'.
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    std::string_view text = line;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
      text.remove_prefix(1);

    // Tested without the indentation but stored with it, so the line is written back as it was
    // read.
    if (text.empty() || text.front() == '#') {
      current->lines.push_back(Line{false, {}, {}, std::string(line)});
      continue;
    }
    if (text.front() == '[') {
      std::string_view header = str_trim(text);
      // The header must end the line: "[a] # note" fails here. A lone "[" fails as well, which
      // guarantees at least two characters for the substr below.
      if (header.back() != ']')
        return parse_error(lineno, strprintf(_("group header \xe2\x80\x9c%s\xe2\x80\x9d lacks "
                                               "its closing bracket"),
                                             shown(header).c_str()));
      std::string_view name = header.substr(1, header.size() - 2);
      if (!valid_group_name(name)) {
        return parse_error(lineno, strprintf(_("invalid group name \xe2\x80\x9c%s\xe2\x80\x9d"),
                                             shown(name).c_str()));
      }
      // A repeated header continues the earlier group. Its lines are appended there, and the
      // second header line is not kept.
      if (Group *existing = parsed.find(name)) {
        current = existing;
      } else {
        parsed.groups.push_back(Group{std::string(name), std::string(line), {}});
        // push_back may have moved the groups, so current has to be taken again.
        current = &parsed.groups.back();
      }
      continue;
    }
    // The first '=' splits the line, so "a=b=c" gives key "a" and value "b=c".
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
      return parse_error(
          lineno, strprintf(_("\xe2\x80\x9c%s\xe2\x80\x9d is neither a group header, a key=value "
                              "pair nor a comment"),
                            shown(text).c_str()));
    }
    std::string_view key = text.substr(0, eq);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
      key.remove_suffix(1);
    if (!valid_key(key)) {
      return parse_error(
          lineno, strprintf(_("invalid key name \xe2\x80\x9c%s\xe2\x80\x9d"), shown(key).c_str()));
    }
    if (current == &parsed.groups[0]) {
      return parse_error(lineno, _("key=value pair before the first group header"));
    }
    // Blanks before the value are dropped, those after it are kept. Escapes stay undecoded until a
    // getter needs them.
    std::string_view value = text.substr(eq + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    // For a repeated key the last value wins, but it stays in the place of the first one.
    if (Line *l = current->find(key)) {
      l->value = std::string(value);
      l->raw = std::string(line);
    } else {
      current->lines.push_back(Line{true, std::string(key), std::string(value), std::string(line)});
    }
  }
  *impl_ = std::move(parsed);
  return ok();
}

Status KeyFile::load_from_file(std::string_view path) {
  auto data = file_get_contents(path);
  if (!data) {
    impl_ = std::make_unique<Impl>();
    return std::move(data).error();
  }
  Status st = load_from_data(*data);
  if (!st)
    return st.error().prefixed(std::string(path) + ": ");
  return st;
}

std::string KeyFile::start_group() const {
  return impl_->groups.size() > 1 ? impl_->groups[1].name : std::string();
}

std::vector<std::string> KeyFile::groups() const {
  std::vector<std::string> out;
  for (size_t i = 1; i < impl_->groups.size(); i++)
    out.push_back(impl_->groups[i].name);
  return out;
}

// Keys come in file order, and localised ones such as "Name[de]" are listed with their suffix as
// separate keys.
Result<std::vector<std::string>> KeyFile::keys(std::string_view group) const {
  const Group *g = impl_->find(group);
  if (!g)
    return make_error(error_domain::key_file, static_cast<int>(KeyFileError::group_not_found),
                      _("Key file has no group \xe2\x80\x9c%.*s\xe2\x80\x9d"),
                      static_cast<int>(group.size()), group.data());
  std::vector<std::string> out;
  for (const Line &l : g->lines)
    if (l.is_pair)
      out.push_back(l.key);
  return out;
}

bool KeyFile::has_group(std::string_view group) const {
  return impl_->find(group) != nullptr;
}

bool KeyFile::has_key(std::string_view group, std::string_view key) const {
  const Group *g = impl_->find(group);
  return g && g->find(key);
}

// The raw text with its escapes undecoded. Use get_string() for the decoded value.
Result<std::string> KeyFile::get_value(std::string_view group, std::string_view key) const {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  return (*l)->value;
}

Result<std::string> KeyFile::get_string(std::string_view group, std::string_view key) const {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  auto s = unescape((*l)->value, false);
  if (!s)
    return value_error(group, key, s.error().message.c_str());
  return s;
}

Result<bool> KeyFile::get_boolean(std::string_view group, std::string_view key) const {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  // Case matters: "True" and "yes" are errors, not false.
  std::string_view v = str_trim((*l)->value);
  if (v == "true" || v == "1")
    return true;
  if (v == "false" || v == "0")
    return false;
  return value_error(group, key, _("has a value that is not a boolean"));
}

Result<int> KeyFile::get_integer(std::string_view group, std::string_view key) const {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  std::string v(str_trim((*l)->value));
  // strtol leaves errno alone on success, so an old ERANGE would otherwise be taken for an
  // overflow.
  errno = 0;
  char *end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  // The empty test comes first because front() needs a character. *end refuses trailing text such
  // as "12x", and also a lone "-", where nothing is converted. The INT limits matter where long is
  // wider than int.
  if (v.empty() || *end || errno == ERANGE || n < INT_MIN || n > INT_MAX ||
      ascii_isspace(v.front()))
    return value_error(group, key, _("has a value that is not an integer"));
  return static_cast<int>(n);
}

Result<std::vector<std::string>> KeyFile::get_string_list(std::string_view group,
                                                          std::string_view key) const {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  const std::string &raw = (*l)->value;
  std::vector<std::string> out;
  size_t start = 0;
  // Runs one step past the last character so that an item without a closing ';' is still taken.
  // "a;b;" and "a;b" both give "a" and "b"; an empty value gives no items, while ";" gives one
  // empty item.
  for (size_t i = 0; i <= raw.size(); i++) {
    // Passes over the escaped character too, so the ';' of "\;" does not split. In "\\;" the two
    // backslashes form a pair, and the ';' does split.
    if (i < raw.size() && raw[i] == '\\') {
      i++;
      continue;
    }
    if (i == raw.size() || raw[i] == ';') {
      std::string_view item(raw.data() + start, std::min(i, raw.size()) - start);
      if (i == raw.size() && item.empty())
        break; // a trailing ';' ends the last item
      // Decoded after splitting: the other way round, an escaped ';' could not be told from a
      // separator.
      auto s = unescape(item, true);
      if (!s)
        return value_error(group, key, s.error().message.c_str());
      out.push_back(std::move(*s));
      start = i + 1;
    }
  }
  return out;
}

Result<std::string> KeyFile::get_locale_string(std::string_view group, std::string_view key,
                                               std::string_view locale) const {
  std::string loc(locale);
  if (loc.empty()) {
    // Until the locale is set from the environment, setlocale reports the start-up "C" locale and
    // no translation would be chosen.
    i18n_ensure_locale();
    const char *l = std::setlocale(LC_MESSAGES, nullptr);
    loc = l ? l : "";
  }
  std::vector<std::string> variants;
  if (!loc.empty() && loc != "C" && loc != "POSIX") {
    // ll_CC.encoding@modifier
    std::string lang = loc, country, modifier;
    // The parts are cut off from the end backwards. "sr_RS.UTF-8@latin" gives modifier "@latin",
    // then loses ".UTF-8", then gives country "_RS" and language "sr". Each part keeps its
    // separator, so the variants are plain concatenations.
    if (size_t at = lang.find('@'); at != std::string::npos) {
      modifier = lang.substr(at);
      lang.erase(at);
    }
    if (size_t dot = lang.find('.'); dot != std::string::npos)
      lang.erase(dot);
    if (size_t us = lang.find('_'); us != std::string::npos) {
      country = lang.substr(us);
      lang.erase(us);
    }
    // Most specific first. The example above tries "sr_RS@latin", "sr_RS", "sr@latin" and "sr",
    // and then the key without a suffix.
    if (!country.empty() && !modifier.empty())
      variants.push_back(lang + country + modifier);
    if (!country.empty())
      variants.push_back(lang + country);
    if (!modifier.empty())
      variants.push_back(lang + modifier);
    variants.push_back(lang);
  }
  for (const std::string &v : variants) {
    std::string k = std::string(key) + "[" + v + "]";
    // Just an absent variant leads on to the next one. If a variant exists but can't be decoded,
    // its error is returned.
    if (has_key(group, k))
      return get_string(group, k);
  }
  return get_string(group, key);
}

// VALUE is stored as raw text, so it must already be escaped; set_string() and set_string_list()
// do that. The checks come before ensure_group() so that a refused call does not leave an empty
// group behind.
void KeyFile::set_value(std::string_view group, std::string_view key, std::string_view value) {
  // A line break in any part would write extra lines (even groups) into the file.
  y_return_if_fail(valid_group_name(group));
  y_return_if_fail(valid_key(key));
  y_return_if_fail(value.find_first_of("\r\n") == std::string_view::npos);
  Group &g = impl_->ensure_group(group);
  if (Line *l = g.find(key)) {
    l->value = std::string(value);
    // Makes to_data() write the pair anew: a line "a = 1" set to 2 becomes "a=2".
    l->raw.clear();
    return;
  }
  // New keys go after the group's last pair, before trailing comments and blanks.
  size_t at = g.lines.size();
  // With lines "a=1", "# note" and a blank one, at stops at 1 and the new pair goes between "a=1"
  // and the comment. A group without pairs ends at 0, and the new pair is then appended after its
  // comments.
  while (at > 0 && !g.lines[at - 1].is_pair)
    at--;
  if (at == 0)
    at = g.lines.size();
  g.lines.insert(g.lines.begin() + static_cast<std::ptrdiff_t>(at),
                 Line{true, std::string(key), std::string(value), {}});
}

void KeyFile::set_string(std::string_view group, std::string_view key, std::string_view value) {
  // Escaping turns line breaks into "\n" and "\r" sequences, so text of several lines passes the
  // line-break check in set_value().
  set_value(group, key, escape(value, false));
}

void KeyFile::set_boolean(std::string_view group, std::string_view key, bool value) {
  set_value(group, key, value ? "true" : "false");
}

void KeyFile::set_integer(std::string_view group, std::string_view key, int value) {
  set_value(group, key, std::to_string(value));
}

void KeyFile::set_string_list(std::string_view group, std::string_view key,
                              const std::vector<std::string> &values) {
  std::string raw;
  for (const std::string &v : values) {
    raw += escape(v, true);
    // The ';' follows the last item too, which keeps a list of one empty string (";") distinct
    // from an empty list ("").
    raw += ';';
  }
  set_value(group, key, raw);
}

// The lookup supplies the error for a missing group or key; once it succeeds, the group pointer
// below can't be null. Comments around the pair stay, and so does a group left without pairs.
Status KeyFile::remove_key(std::string_view group, std::string_view key) {
  auto l = impl_->lookup(group, key);
  if (!l)
    return std::move(l).error();
  Group *g = impl_->find(group);
  for (auto it = g->lines.begin(); it != g->lines.end(); ++it)
    if (it->is_pair && it->key == key) {
      g->lines.erase(it);
      break;
    }
  return ok();
}

// Takes the group's comments and blank lines with it, including those just above the next header.
Status KeyFile::remove_group(std::string_view group) {
  for (size_t i = 1; i < impl_->groups.size(); i++)
    if (impl_->groups[i].name == group) {
      impl_->groups.erase(impl_->groups.begin() + static_cast<std::ptrdiff_t>(i));
      return ok();
    }
  return make_error(error_domain::key_file, static_cast<int>(KeyFileError::group_not_found),
                    _("Key file has no group \xe2\x80\x9c%.*s\xe2\x80\x9d"),
                    static_cast<int>(group.size()), group.data());
}

// Each stored line gets a '\n', so the result ends in one even if the loaded text did not.
std::string KeyFile::to_data() const {
  std::string out;
  for (size_t i = 0; i < impl_->groups.size(); i++) {
    const Group &g = impl_->groups[i];
    if (i > 0) {
      // Groups added by ensure_group() have no header text and get one built from the name. A
      // loaded header keeps its original spacing.
      out += g.raw_header.empty() ? "[" + g.name + "]" : g.raw_header;
      out += '\n';
    }
    for (const Line &l : g.lines) {
      if (!l.is_pair || !l.raw.empty())
        out += l.raw;
      else
        out += l.key + "=" + l.value;
      out += '\n';
    }
  }
  return out;
}

Status KeyFile::save_to_file(std::string_view path) const {
  return file_set_contents(path, to_data(), 0666);
}

// The non-list form: a ';' is left as it is, so the result is not fit to be joined into a list
// value.
std::string KeyFile::escape_value(std::string_view value) {
  return escape(value, false);
}

Result<std::string> KeyFile::unescape_value(std::string_view raw) {
  return unescape(raw, false);
}

} // namespace ylem
