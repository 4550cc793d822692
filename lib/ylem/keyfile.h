// Key files: "[Group]" headers, "key=value" lines, '#' comments and blank lines.
// Groups and keys keep file order, and to_data() writes the file back in that order
// with its comments.
#pragma once

#include "ylem/internal/error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

class KeyFile {
public:
  KeyFile();
  ~KeyFile();
  KeyFile(KeyFile &&) noexcept;
  KeyFile &operator=(KeyFile &&) noexcept;
  KeyFile(const KeyFile &);
  KeyFile &operator=(const KeyFile &);

  // Replaces the contents with the parsed DATA. On error (KeyFileError::parse in
  // error_domain::key_file, message with the line number) the key file is left empty.
  // A group named twice is merged into its first appearance; a key given twice in a
  // group keeps the last value. Keys such as "Name[de]" are ordinary keys.
  Status load_from_data(std::string_view data);
  // Reads PATH and loads it; file errors come in error_domain::file, and parse
  // errors are prefixed with the path.
  Status load_from_file(std::string_view path);

  // The first group, or empty when there is none.
  std::string start_group() const;
  std::vector<std::string> groups() const;
  // Keys of GROUP in file order; group_not_found when there is no such group.
  Result<std::vector<std::string>> keys(std::string_view group) const;
  bool has_group(std::string_view group) const;
  bool has_key(std::string_view group, std::string_view key) const;

  // The raw text after '=' (blanks around '=' removed; the rest kept as written).
  Result<std::string> get_value(std::string_view group, std::string_view key) const;
  // The value with the escapes \s \n \t \r \\ decoded; invalid_value for an unknown
  // escape or a value that is not UTF-8.
  Result<std::string> get_string(std::string_view group, std::string_view key) const;
  // "true"/"false" (also "1"/"0"); invalid_value otherwise.
  Result<bool> get_boolean(std::string_view group, std::string_view key) const;
  // A decimal integer; invalid_value otherwise.
  Result<int> get_integer(std::string_view group, std::string_view key) const;
  // Items separated by ';' ("\;" is a literal ';'); a trailing ';' ends the last item.
  // Each item has the get_string escapes decoded.
  Result<std::vector<std::string>> get_string_list(std::string_view group,
                                                   std::string_view key) const;
  // KEY[LOCALE] for the best match of LOCALE ("ll_CC.encoding@modifier" tried as
  // ll_CC@modifier, ll_CC, ll@modifier, ll), falling back to KEY. An empty LOCALE
  // means the current message locale.
  Result<std::string> get_locale_string(std::string_view group, std::string_view key,
                                        std::string_view locale = {}) const;

  // Sets the raw value text, adding the group and key at the end when they are new.
  // A group or key name that the parser would refuse, or a VALUE holding a line
  // break, is a programming error: it is logged as critical and nothing changes.
  void set_value(std::string_view group, std::string_view key, std::string_view value);
  // Sets VALUE with newlines, tabs, carriage returns, backslashes and a leading
  // blank escaped.
  void set_string(std::string_view group, std::string_view key, std::string_view value);
  void set_boolean(std::string_view group, std::string_view key, bool value);
  void set_integer(std::string_view group, std::string_view key, int value);
  void set_string_list(std::string_view group, std::string_view key,
                       const std::vector<std::string> &values);
  Status remove_key(std::string_view group, std::string_view key);
  Status remove_group(std::string_view group);

  // The key file as text, groups and keys in order, comments kept.
  std::string to_data() const;
  // Writes to_data() to PATH atomically.
  Status save_to_file(std::string_view path) const;

  // The escaping set_string applies, and get_string's decoding.
  static std::string escape_value(std::string_view value);
  static Result<std::string> unescape_value(std::string_view raw);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ylem
