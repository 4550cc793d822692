// The lexical scanner: token recognition under its settings, look-ahead, line
// numbers and the unexpected-token messages.
#include "ylem/internal/scanner.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace ylem {
namespace {

using namespace scan;

// "tok" or "tok:text" per token of TEXT until the end.
std::vector<std::string> tokens(const std::string &text, ScannerConfig config = {}) {
  Scanner s(std::move(config));
  s.input_text(text);
  std::vector<std::string> out;
  // The cap turns a scanner that stops advancing into a failed comparison instead of a hang. A
  // text needs fewer than 100 tokens, or its tail is cut off here.
  for (int i = 0; i < 100; i++) {
    int t = s.get_next_token();
    const TokenValue &v = s.cur_value();
    switch (t) {
    case eof:
      return out;
    case identifier:
      out.push_back("id:" + v.v_string);
      break;
    case string:
      out.push_back("str:" + v.v_string);
      break;
    case integer:
      out.push_back("int:" + std::to_string(v.v_int));
      break;
    case floating:
      out.push_back("float:" + std::to_string(v.v_float));
      break;
    case symbol:
      out.push_back("sym:" + std::to_string(v.v_symbol));
      break;
    // The number is the position in ErrorKind, so 2 is unexp_eof_in_string and 5 is digit_radix.
    // Inserting a kind earlier in that enum shifts the expected strings below.
    case scan::error:
      out.push_back("error:" + std::to_string(int(v.v_error)));
      break;
    case comment_single:
      out.push_back("comment:" + v.v_string);
      break;
    case comment_multi:
      out.push_back("mcomment:" + v.v_string);
      break;
    case character:
      // The count-and-character constructor keeps a NUL byte, so a zero character gives "char:"
      // plus one byte, six in all.
      out.push_back("char:" + std::string(1, char(v.v_char)));
      break;
    default:
      // Meant for single-character tokens, 1 to 255. A token kind without its own case is cut to a
      // char here: hex, which is 262, would show up as byte 6.
      out.push_back(t == '\n' ? std::string("nl") : std::string(1, char(t)));
    }
  }
  return out;
}

// Newline is missing from the skipped characters, so with char_to_token left on it arrives as the
// token '\n'. A carriage return is skipped instead.
ScannerConfig signature_like() {
  ScannerConfig c;
  c.skip_characters = " \t\r";
  return c;
}

TEST(Scanner, RecognisesTokensUnderDefaultSettings) {
  struct {
    std::string text;
    std::vector<std::string> expected;
  } cases[] = {
      {"VOID:INT,BOOL", {"id:VOID", ":", "id:INT", ",", "id:BOOL"}},
      {"a_1 Z9 _x", {"id:a_1", "id:Z9", "id:_x"}},
      // A single character is not an identifier.
      {"X y", {"X", "y"}},
      {"12 0x1F 017 1.5 .25 2e3",
       {"int:12", "int:31", "int:15", "float:1.500000", "float:0.250000", "float:2000.000000"}},
      {"\"a\\tb\\\"\" 'it''s'", {"str:a\tb\"", "str:it", "str:s"}},
      // Every escape of a double-quoted string; none in single quotes.
      {"\"\\n\\t\\r\\b\\f\\q\\\\\"", {"str:\n\t\r\b\fq\\"}},
      {"\"\\101\\0619\\7\" '\\n'", {"str:A19\a", "str:\\n"}},
      {"\"ab\\", {"error:2"}},
      {"NULL x", {"id:NULL", "x"}},
      {"aa # comment\nbb", {"id:aa", "id:bb"}},
      {"aa /* x\ny */ bb", {"id:aa", "id:bb"}},
      {"/* open", {"error:3"}},
      {"\"open", {"error:2"}},
      {"09", {"error:5"}},
      {"12ab", {"error:4", "id:ab"}},
      {"$ff", {"$", "id:ff"}},
      {"0b101", {"error:4", "id:b101"}},
      {std::string("AA\0BB", 5), {"id:AA", std::string("char:\0", 6), "id:BB"}},
  };
  for (const auto &c : cases)
    EXPECT_EQ(tokens(c.text), c.expected) << c.text;
}

TEST(Scanner, SettingsChangeRecognition) {
  // Newline as a token, comments ending before it.
  EXPECT_EQ(tokens("AA:BB # c\n\nCC", signature_like()),
            (std::vector<std::string>{"id:AA", ":", "id:BB", "nl", "nl", "id:CC"}));
  // Returned comments carry only their inner text, without the markers. The newline that ends #one
  // is left in the input and then skipped as a default skip character.
  ScannerConfig c;
  c.scan_identifier_1char = true;
  c.skip_comment_single = false;
  c.skip_comment_multi = false;
  EXPECT_EQ(tokens("X #one\n/*two*/", c),
            (std::vector<std::string>{"id:X", "comment:one", "mcomment:two"}));
  // Going back to the defaults keeps the settings of one block from leaking into the next.
  c = {};
  // Binary 101 is 4+1=5 and hex ff is 15*16+15=255. Both come as integer tokens because
  // numbers_to_int is still on.
  c.scan_binary = true;
  c.scan_hex_dollar = true;
  c.int_to_float = false;
  EXPECT_EQ(tokens("0b101 $ff", c), (std::vector<std::string>{"int:5", "int:255"}));
  c = {};
  // The semicolon now comes as a character token with its value in v_char, not as a token numbered
  // after itself.
  c.char_to_token = false;
  c.identifier_to_string = true;
  EXPECT_EQ(tokens("ab ;", c), (std::vector<std::string>{"str:ab", "char:;"}));
  c = {};
  // Without single-quoted strings the quote is a plain character, and the lone a is one too
  // because scan_identifier_1char is off.
  c.scan_string_sq = false;
  EXPECT_EQ(tokens("'a'", c), (std::vector<std::string>{"'", "a", "'"}));
}

TEST(Scanner, SymbolsAndScopes) {
  Scanner s;
  s.scope_add_symbol(0, "Begin", 300);
  s.scope_add_symbol(1, "end", 301);
  s.input_text("BEGIN end");
  EXPECT_EQ(s.get_next_token(), symbol); // case-insensitive by default
  EXPECT_EQ(s.cur_value().v_symbol, 300);
  EXPECT_EQ(s.get_next_token(), identifier); // "end" lives in scope 1
  // Lookups now use scope 1 alone, so begin from scope 0 gives 0, the same answer as for an
  // unknown name.
  s.set_scope(1);
  EXPECT_EQ(s.lookup_symbol("END"), 301);
  EXPECT_EQ(s.lookup_symbol("begin"), 0);
  // config() hands out a reference to the scanner's own settings, so the change applies to the
  // very next lookup.
  s.config().scope_0_fallback = true;
  EXPECT_EQ(s.lookup_symbol("begin"), 300);
}

TEST(Scanner, PeekAndLines) {
  Scanner s(signature_like());
  s.input_text("AA\n\n  BB:CC\n");
  EXPECT_EQ(s.peek_next_token(), identifier);
  EXPECT_EQ(s.peek_next_token(), identifier); // peeking twice does not advance
  EXPECT_EQ(s.get_next_token(), identifier);
  EXPECT_EQ(s.cur_line(), 1u);
  EXPECT_EQ(s.get_next_token(), '\n');
  // A newline token counts as part of the line it ends, so the line number is still 1 here.
  EXPECT_EQ(s.cur_line(), 1u);
  EXPECT_EQ(s.get_next_token(), '\n');
  EXPECT_EQ(s.get_next_token(), identifier);
  EXPECT_EQ(s.cur_value().v_string, "BB");
  EXPECT_EQ(s.cur_line(), 3u);
  EXPECT_EQ(s.cur_position(), 2u);
  // These two calls step over the colon and CC to reach the last newline.
  s.get_next_token();
  s.get_next_token();
  EXPECT_EQ(s.get_next_token(), '\n');
  EXPECT_EQ(s.get_next_token(), eof);
  // The end of input is sticky: asking again keeps returning eof.
  EXPECT_EQ(s.get_next_token(), eof);
}

TEST(Scanner, UnexpectedTokenMessagesNameInputAndLine) {
  struct {
    const char *text;
    int expected;
    const char *message;
  } cases[] = {
      {"\n\nX", identifier, "in.list:3: unexpected character `X', expected type name"},
      {"AB", ':', "in.list:1: unexpected type name `AB', expected `:'"},
      {"\n", identifier, "in.list:1: unexpected newline, expected type name"},
      {"", '\n', "in.list:1: unexpected end of file, expected newline"},
      {"'s'", identifier, "in.list:1: unexpected string constant \"s\", expected type name"},
      {"\"open", identifier, "in.list:1: unexpected end of file in string constant"},
  };
  // A spec text replaces the word identifier in a message, so AB is called a type name. For an
  // error token, as in the unclosed string, the message gives the scan error and leaves out what
  // was expected.
  for (const auto &c : cases) {
    Scanner s(signature_like());
    std::vector<std::string> messages;
    s.set_message_handler([&](const Scanner &sc, const std::string &m, bool is_error) {
      EXPECT_TRUE(is_error);
      // The handler receives the bare text, so the name and line are put in front here from the
      // scanner's state.
      messages.push_back(sc.input_name() + ":" + std::to_string(sc.cur_line()) + ": " + m);
    });
    s.set_input_name("in.list");
    s.input_text(c.text);
    while (s.peek_next_token() == '\n' && std::string(c.text) != "\n")
      s.get_next_token();
    // unexp_token reports the current token, and peeking does not change that one, so the token
    // has to be fetched first.
    s.get_next_token();
    s.unexp_token(c.expected, "type name", nullptr, nullptr, nullptr, true);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], c.message);
    EXPECT_EQ(s.parse_errors(), 1u);
  }
}

TEST(Scanner, ReadsFromADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "ONE:TWO\n";
  // The size less one leaves out the terminating NUL, which would otherwise be scanned as a
  // character.
  ASSERT_EQ(write(fds[1], text, sizeof text - 1), ssize_t(sizeof text - 1));
  // input_fd reads up to the end of the data, which a pipe signals only once its write end is
  // closed. With it open the read would block.
  close(fds[1]);
  Scanner s(signature_like());
  ASSERT_TRUE(s.input_fd(fds[0]));
  // The descriptor stays the caller's to close. Scanning after the close shows that the whole text
  // was already taken in.
  close(fds[0]);
  EXPECT_EQ(s.get_next_token(), identifier);
  EXPECT_EQ(s.cur_value().v_string, "ONE");
  EXPECT_FALSE(Scanner().input_fd(-1));
}

} // namespace
} // namespace ylem
