// Tests of shell-style word splitting, quoting and unquoting.
#include "ylem/internal/shell.h"

#include <gtest/gtest.h>

using namespace ylem;

using Words = std::vector<std::string>;

TEST(ShellParseArgv, SplitsWordsWithQuotesAndBackslashes) {
  struct Case {
    std::string line;
    Words words;
  } cases[] = {
      {"ybus call --dest", {"ybus", "call", "--dest"}},
      {"  leading\tand   trailing  \n", {"leading", "and", "trailing"}},
      {"'single quoted' \"double quoted\"", {"single quoted", "double quoted"}},
      {"a'b'\"c\"d", {"abcd"}},
      {"'' \"\"", {"", ""}},
      {"'no \\escape \"here\"'", {"no \\escape \"here\""}},
      {"\"esc \\\" \\\\ \\$ \\` kept \\n\"", {"esc \" \\ $ ` kept \\n"}},
      {"back\\ slash \\'q\\' \\\\", {"back slash", "'q'", "\\"}},
      {"line\\\ncontinued", {"linecontinued"}},
      {"a \\\n b", {"a", "b"}},
      {"\"multi\nline\"", {"multi\nline"}},
      {"cmd # a comment\nnext", {"cmd", "next"}},
      {"not#comment", {"not#comment"}},
      {"'#' x", {"#", "x"}},
      {"gr\xc3\xbc\xc3\x9f 'w\xc3\xb6rter'", {"gr\xc3\xbc\xc3\x9f", "w\xc3\xb6rter"}},
  };
  // The assertion on ok() comes before the result is dereferenced, and it ends the whole test on
  // failure. A wrong word list only records a failure and moves on to the next case.
  for (const Case &c : cases) {
    auto r = shell_parse_argv(c.line);
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error().message;
    EXPECT_EQ(*r, c.words) << c.line;
  }
}

// In the third case the backslash escapes the last quote, so the string never closes. Blank and
// comment-only lines parse without a quoting fault but leave no words, hence the other code.
TEST(ShellParseArgv, ReportsUnterminatedQuotesAndEmptyLines) {
  struct Case {
    std::string line;
    ShellError code;
  } cases[] = {
      {"ybus call 'open", ShellError::bad_quoting},
      {"say \"unterminated", ShellError::bad_quoting},
      {"\"escaped end\\\"", ShellError::bad_quoting},
      {"trailing\\", ShellError::bad_quoting},
      {"", ShellError::empty_string},
      {" \t\n ", ShellError::empty_string},
      {"# only a comment", ShellError::empty_string},
  };
  for (const Case &c : cases) {
    auto r = shell_parse_argv(c.line);
    ASSERT_FALSE(r.ok()) << c.line;
    // Domain and code are compared, not the wording, because the messages pass through the
    // translation macro.
    EXPECT_TRUE(r.error().matches(error_domain::shell, c.code)) << c.line;
    EXPECT_FALSE(r.error().message.empty());
  }
}

TEST(ShellQuote, QuotedWordsSplitBackToThemselves) {
  // The samples cover what an unquoted shell word would lose or change: emptiness, blanks, quotes,
  // a leading #, expansions and patterns.
  const std::string words[] = {"",          "plain", "with space",
                               "it's",      "'''",   "\"dq\" $HOME `x` \\",
                               "new\nline", "#hash", "*?[glob]"};
  std::string line;
  Words expected;
  for (const std::string &w : words) {
    // The space outside the quotes is what separates the words. Without it, neighbours such as
    // 'a''b' would be read back as the single word ab.
    line += shell_quote(w) + " ";
    expected.push_back(w);
    // Each word also makes the trip alone, since shell_unquote does not split and could not return
    // several words from a joined line.
    auto unq = shell_unquote(shell_quote(w));
    ASSERT_TRUE(unq.ok());
    EXPECT_EQ(*unq, w);
  }
  auto r = shell_parse_argv(line);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // Comparing the whole list also catches words that were merged, split, dropped or reordered.
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
}

TEST(ShellUnquote, RemovesOneLevelOfQuoting) {
  // The quoted part gives a b, the escaped blank a space, then comes c, and the double quotes turn
  // \$d into $d. Both spaces before e survive, as nothing is split.
  auto r = shell_unquote("'a b'\\ c\"\\$d\"  e");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, "a b c$d  e");
  // One input for each way shell_unquote can fail: an open single quote, an open double quote and
  // a lone backslash at the end.
  for (const char *bad : {"'open", "\"open", "end\\"}) {
    auto e = shell_unquote(bad);
    ASSERT_FALSE(e.ok()) << bad;
    EXPECT_TRUE(e.error().matches(error_domain::shell, ShellError::bad_quoting));
  }
}
