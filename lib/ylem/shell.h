// Shell-style word splitting of a command line and quoting of a word.
#pragma once

#include "ylem/internal/error.h"

#include <string>
#include <string_view>
#include <vector>

namespace ylem {

namespace error_domain {
inline constexpr std::string_view shell = "ylem-shell-error";
} // namespace error_domain

enum class ShellError { bad_quoting, empty_string, failed };

// Splits CMDLINE into words as a POSIX shell would without expansions: blanks
// (space, tab, newline) separate words; '...' quotes literally; "..." quotes with
// backslash escaping only $ ` " \ and newline; an unquoted backslash quotes the next
// character (backslash-newline is removed); an unquoted '#' at the start of a word
// begins a comment to the end of the line. Errors (error_domain::shell): unterminated
// quote or trailing backslash (bad_quoting), no words at all (empty_string).
Result<std::vector<std::string>> shell_parse_argv(std::string_view cmdline);

// TEXT quoted so that the shell (and shell_parse_argv) reads it back as one word.
std::string shell_quote(std::string_view text);

// Removes one level of shell quoting from TEXT (quotes and backslashes), without
// splitting into words. Error on unterminated quotes.
Result<std::string> shell_unquote(std::string_view text);

} // namespace ylem
