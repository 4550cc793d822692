// Command-line option parser: tables of OptionEntry records in groups, parsing that
// edits the argument vector in place, and the help text.
#pragma once

#include "ylem/internal/error.h"

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ylem {

enum class OptionArg {
  none,           // a flag: sets a bool (false with OptionFlags::reverse)
  string,         // std::optional<std::string>
  integer,        // int (decimal)
  filename,       // std::optional<std::string>
  string_array,   // std::vector<std::string>, each occurrence appended
  filename_array, // std::vector<std::string>, each occurrence appended
};

namespace OptionFlags {
inline constexpr unsigned none = 0;
inline constexpr unsigned hidden = 1 << 0;  // not shown in the help
inline constexpr unsigned in_main = 1 << 1; // a group's entry shown under the main options
inline constexpr unsigned reverse = 1 << 2; // a flag that sets its bool to false
} // namespace OptionFlags

// Where a parsed value goes; the pointer type must match the entry's OptionArg.
using OptionTarget = std::variant<std::monostate, bool *, int *, std::optional<std::string> *,
                                  std::vector<std::string> *>;

struct OptionEntry {
  const char *long_name = nullptr;
  char short_name = 0; // 0: long form only
  unsigned flags = OptionFlags::none;
  OptionArg arg = OptionArg::none;
  OptionTarget arg_data;
  const char *description = nullptr;     // help text (untranslated msgid); null: no text
  const char *arg_description = nullptr; // placeholder such as "DIRECTORY"; null: none shown
};

// A named set of options with its own help section.
class OptionGroup {
public:
  // NAME gives "--help-NAME"; DESCRIPTION is the section heading ("Connection
  // Options:"); HELP_DESCRIPTION describes the "--help-NAME" option.
  OptionGroup(std::string name, std::string description, std::string help_description);

  void add_entries(std::span<const OptionEntry> entries);
  void add_entries(std::initializer_list<OptionEntry> entries) {
    add_entries(std::span<const OptionEntry>(entries.begin(), entries.size()));
  }
  // Help texts, placeholders and the group's descriptions are looked up in DOMAIN.
  void set_translation_domain(std::string domain);

  const std::string &name() const { return name_; }

private:
  friend class OptionContext;
  std::string name_, description_, help_description_, domain_;
  std::vector<OptionEntry> entries_;
};

class OptionContext {
public:
  // PARAMETER_STRING follows "[OPTION…]" in the usage line (e.g. "DIRECTORY"); like
  // the summary and description it is translated in the context's domain.
  explicit OptionContext(std::string parameter_string = {});
  ~OptionContext();
  OptionContext(OptionContext &&) noexcept;
  OptionContext &operator=(OptionContext &&) noexcept;

  // Shown after the usage line / at the end of the help (translated in the
  // context's translation domain when one is set).
  void set_summary(std::string summary);
  void set_description(std::string description);
  // Domain of the summary, description and main entries.
  void set_translation_domain(std::string domain);
  // With help on (the default), -h, -?, --help, --help-all and --help-GROUP print
  // the help on standard output and exit with status 0.
  void set_help_enabled(bool enabled);
  bool help_enabled() const;
  // Unknown options are left in the argument vector instead of failing the parse.
  void set_ignore_unknown_options(bool ignore);

  // Entries of the main group ("Application Options:"); DOMAIN, when not empty,
  // sets the translation domain.
  void add_main_entries(std::span<const OptionEntry> entries, std::string_view domain = {});
  void add_main_entries(std::initializer_list<OptionEntry> entries, std::string_view domain = {}) {
    add_main_entries(std::span<const OptionEntry>(entries.begin(), entries.size()), domain);
  }
  void add_group(OptionGroup group);

  // Parses ARGV[1..ARGC-1]: options anywhere before "--" are recognised, stored in
  // their targets and removed together with their values; "--" is removed and ends
  // the options. ARGV is compacted in place (ARGV[ARGC] is set to null) and ARGC
  // updated. Program name for the help: basename of ARGV[0]. On error
  // (error_domain::option) neither the targets nor ARGV are changed. With help on,
  // a help option prints the help on standard output and exits with status 0.
  Status parse(int &argc, char **&argv);
  // The same over a vector of words (ARGS[0] the program name).
  Status parse(std::vector<std::string> &args);

  // The help text. GROUP names one group ("--help-GROUP"); otherwise MAIN_HELP gives
  // the main help (help options and main entries) and !MAIN_HELP all groups.
  std::string get_help(bool main_help, std::string_view group = {}) const;

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace ylem
