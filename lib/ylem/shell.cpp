// Shell-style word splitting, quoting and unquoting.
#include "ylem/internal/shell.h"

#include "ylem/internal/i18n.h"

namespace ylem {

namespace {

// Only shell_parse_argv splits at these characters; shell_unquote copies them like any others.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}

// Callers can tell quoting failures apart by message only, as they share one domain and code.
Error quoting_error(const char *message) {
  return Error(error_domain::shell, ShellError::bad_quoting, message);
}

} // namespace

// Each round of the loop consumes one piece: a blank, a comment, an escape, a quoted section or a
// plain character. Pieces that touch add to the same word, so a'b'"c"d becomes abcd.
Result<std::vector<std::string>> shell_parse_argv(std::string_view cmdline) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  size_t i = 0;
  const size_t n = cmdline.size();
  while (i < n) {
    char c = cmdline[i];
    if (is_blank(c)) {
      if (in_word) {
        words.push_back(std::move(word));
        // A moved-from string has unspecified content, so it must be emptied before the next word
        // builds on it.
        word.clear();
        in_word = false;
      }
      i++;
      continue;
    }
    // Inside a word the # is ordinary, so not#comment stays whole. The skip stops at the newline,
    // which the next round treats as a blank.
    if (c == '#' && !in_word) {
      while (i < n && cmdline[i] != '\n')
        i++;
      continue;
    }
    // Set before any quote is looked at, so that '' counts as a word although nothing is appended
    // to it.
    in_word = true;
    if (c == '\\') {
      if (i + 1 >= n)
        return quoting_error(_("Command line ends in a lone backslash"));
      if (cmdline[i + 1] != '\n')
        word += cmdline[i + 1];
      else if (word.empty())
        in_word = false; // a line continuation between words is no word
      i += 2;
      continue;
    }
    if (c == '\'') {
      // No escapes exist inside single quotes, so the very next quote ends the section.
      size_t end = cmdline.find('\'', i + 1);
      if (end == std::string_view::npos)
        return quoting_error(_("Unterminated single quote in command line"));
      word.append(cmdline.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '"') {
      i++;
      bool closed = false;
      while (i < n) {
        char d = cmdline[i];
        if (d == '"') {
          closed = true;
          i++;
          break;
        }
        // A backslash at the very end of the input fails this test and is copied as text; the
        // quote is then still open and is reported below.
        if (d == '\\' && i + 1 < n) {
          char e = cmdline[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word += e;
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        // Before any other character the backslash itself is kept, and the character after it is
        // handled in the next round.
        word += d;
        i++;
      }
      // The index alone cannot decide this, because a closing quote at the end of the input also
      // leaves i equal to n.
      if (!closed)
        return quoting_error(_("Unterminated double quote in command line"));
      continue;
    }
    word += c;
    i++;
  }
  // The last word has no blank behind it to push it.
  if (in_word)
    words.push_back(std::move(word));
  if (words.empty())
    return Error(error_domain::shell, ShellError::empty_string, _("Command line holds no words"));
  return words;
}

// Quotes are added even where none are needed, which is what keeps an empty text a word. Each
// embedded quote grows to four characters: it's becomes 'it'\''s'.
std::string shell_quote(std::string_view text) {
  // Single quotes keep everything literally; an embedded ' closes the quote, adds
  // an escaped quote and reopens.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// Follows the quoting rules of shell_parse_argv, but blanks and # are plain text and everything
// lands in one string. Empty input therefore gives an empty result, not an error.
Result<std::string> shell_unquote(std::string_view text) {
  std::string out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '\\') {
      if (i + 1 >= n)
        return quoting_error(_("Shell-quoted text ends in a lone backslash"));
      if (text[i + 1] != '\n')
        out += text[i + 1];
      i += 2;
    } else if (c == '\'') {
      size_t end = text.find('\'', i + 1);
      if (end == std::string_view::npos)
        return quoting_error(_("Unterminated quote in shell-quoted text"));
      out.append(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else if (c == '"') {
      i++;
      bool closed = false;
      while (i < n) {
        char d = text[i];
        if (d == '"') {
          closed = true;
          i++;
          break;
        }
        // The five characters searched are those that a backslash escapes in double quotes. The
        // newline among them vanishes together with its backslash.
        if (d == '\\' && i + 1 < n &&
            std::string_view("$`\"\\\n").find(text[i + 1]) != std::string_view::npos) {
          if (text[i + 1] != '\n')
            out += text[i + 1];
          i += 2;
          continue;
        }
        out += d;
        i++;
      }
      if (!closed)
        return quoting_error(_("Unterminated quote in shell-quoted text"));
    } else {
      out += c;
      i++;
    }
  }
  return out;
}

} // namespace ylem
