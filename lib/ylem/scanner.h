// A configurable lexical scanner: identifiers, numbers, strings, comments and single
// characters from a text or a file descriptor, with one-token look-ahead, symbol
// scopes, and error messages that name the input and the line.
#pragma once

#include "ylem/internal/error.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ylem {

namespace scan {
// Tokens 1..255 are single characters (with char_to_token); the rest follow 256.
enum Token : int {
  eof = 0,
  none = 256,
  error,
  character,
  binary,
  octal,
  integer,
  hex,
  floating,
  string,
  symbol,
  identifier,
  identifier_null,
  comment_single,
  comment_multi,
};

enum class ErrorKind {
  unknown,
  unexp_eof,
  unexp_eof_in_string,
  unexp_eof_in_comment,
  non_digit_in_const,
  digit_radix,
  float_radix,
  malformed_float,
};
} // namespace scan

struct ScannerConfig {
  std::string skip_characters = " \t\n";
  std::string identifier_first = "abcdefghijklmnopqrstuvwxyz_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string identifier_nth = "abcdefghijklmnopqrstuvwxyz_0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // Start and end character of a single-line comment; an end of '\n' leaves the
  // newline itself to be scanned.
  std::string comment_single_pair = "#\n";
  bool case_sensitive = false;
  bool skip_comment_multi = true;
  bool skip_comment_single = true;
  bool scan_comment_multi = true;
  bool scan_identifier = true;
  bool scan_identifier_1char = false;
  bool scan_identifier_null = false;
  bool scan_symbols = true;
  bool scan_binary = false;
  bool scan_octal = true;
  bool scan_float = true;
  bool scan_hex = true;
  bool scan_hex_dollar = false;
  bool scan_string_sq = true;
  bool scan_string_dq = true;
  bool numbers_to_int = true; // hex, octal and binary numbers come as integer tokens
  bool int_to_float = false;
  bool identifier_to_string = false;
  bool char_to_token = true; // single characters come as their own token value
  bool symbol_to_token = false;
  bool scope_0_fallback = false;
  bool store_int64 = false; // otherwise integers are cut to unsigned long
};

struct TokenValue {
  uint64_t v_int = 0;
  double v_float = 0;
  std::string v_string; // identifier, string, comment or symbol name
  int v_char = 0;
  int v_symbol = 0;
  scan::ErrorKind v_error = scan::ErrorKind::unknown;
};

class Scanner {
public:
  // Receives each message; the default writes "NAME:LINE: error: TEXT" to stderr.
  using MessageHandler =
      std::function<void(const Scanner &scanner, const std::string &message, bool is_error)>;

  explicit Scanner(ScannerConfig config = {});

  ScannerConfig &config() { return config_; }

  void input_text(std::string text);
  // Reads everything from FD (which stays open) as the new input.
  Status input_fd(int fd);
  void set_input_name(std::string name) { input_name_ = std::move(name); }
  const std::string &input_name() const { return input_name_; }

  int get_next_token();
  int peek_next_token();
  int cur_token() const { return token_; }
  const TokenValue &cur_value() const { return value_; }
  // Line (from 1) and column (from 0) where the current token starts.
  unsigned cur_line() const { return line_; }
  unsigned cur_position() const { return position_; }
  bool eof() const;

  void scope_add_symbol(unsigned scope, std::string_view name, int value);
  unsigned set_scope(unsigned scope);
  // The symbol's value in the current scope (or scope 0 with fallback), or 0.
  int lookup_symbol(std::string_view name) const;

  // Reports the current token as unexpected where EXPECTED was wanted.
  // IDENTIFIER_SPEC and SYMBOL_SPEC name what an identifier or symbol stands for.
  void unexp_token(int expected, const char *identifier_spec, const char *symbol_spec,
                   const char *symbol_name, const char *message, bool is_error);
  void error(const std::string &message);
  void warn(const std::string &message);
  void set_message_handler(MessageHandler handler) { handler_ = std::move(handler); }
  unsigned parse_errors() const { return parse_errors_; }

private:
  struct Scanned {
    int token = scan::none;
    TokenValue value;
    unsigned line = 1, position = 0;
  };
  int peek_char() const;
  int next_char();
  void scan_token(Scanned &out);
  bool scan_single_line_comment(int end, Scanned &out);
  bool scan_multi_line_comment(Scanned &out);
  int read_string_escape();
  void scan_quoted_string(int quote, Scanned &out);
  bool scan_identifier(int first, Scanned &out);
  void scan_number(int first, Scanned &out);
  std::string describe_token(int token, const TokenValue &value, const char *identifier_spec,
                             const char *symbol_spec) const;
  std::string key(std::string_view name) const;

  ScannerConfig config_;
  std::string input_;
  size_t pos_ = 0;
  unsigned text_line_ = 1, text_column_ = 0;
  std::string input_name_;
  int token_ = scan::none;
  TokenValue value_;
  unsigned line_ = 1, position_ = 0;
  bool have_peek_ = false;
  Scanned peeked_;
  unsigned scope_ = 0;
  std::map<std::pair<unsigned, std::string>, int> symbols_;
  MessageHandler handler_;
  unsigned parse_errors_ = 0;
};

} // namespace ylem
