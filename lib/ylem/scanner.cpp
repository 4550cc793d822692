// The configurable lexical scanner.
#include "ylem/internal/scanner.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace ylem {

using namespace scan;

// Splits a text held in memory into tokens as a ScannerConfig directs, with one token of
// look-ahead. input_text or input_fd loads the text and resets the reading state; get_next_token
// then hands out the peeked token or has scan_token read a new one, which leaves numbers to
// scan_number. During scanning only next_char moves the read position, which keeps line and column
// in step with it. Symbols sit in a map under scope and name and outlast a change of input.
// Messages go to the handler if there is one, otherwise to standard error with the current token's
// line.
Scanner::Scanner(ScannerConfig config) : config_(std::move(config)) {}

// Symbols, the current scope and the error count are kept, so several inputs can be read with the
// same setup.
void Scanner::input_text(std::string text) {
  input_ = std::move(text);
  pos_ = 0;
  // Lines count from 1 and columns from 0.
  text_line_ = 1;
  text_column_ = 0;
  token_ = none;
  value_ = {};
  line_ = 1;
  position_ = 0;
  // A token peeked from the previous text must not turn up in the new one.
  have_peek_ = false;
}

Status Scanner::input_fd(int fd) {
  std::string text;
  if (int err = read_to_end(fd, text))
    return io_error_from_errno(err, _("Error reading input"));
  input_text(std::move(text));
  return {};
}

// The cast to unsigned char keeps byte 0xff at 255, distinct from the -1 that marks the end.
int Scanner::peek_char() const {
  return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : -1;
}

int Scanner::next_char() {
  if (pos_ >= input_.size())
    return -1;
  int c = static_cast<unsigned char>(input_[pos_++]);
  // The newline still belongs to the line it ends; the next character is column 0 of the following
  // line.
  if (c == '\n') {
    text_line_++;
    text_column_ = 0;
  } else {
    // Columns count bytes, so a tab is one and a two-byte UTF-8 character is two.
    text_column_++;
  }
  return c;
}

// A waiting peeked token counts as unread input even when all characters are consumed. Trailing
// skipped characters also make this false, although the next token will then be the end of file.
bool Scanner::eof() const {
  return pos_ >= input_.size() && !have_peek_;
}

// The current token, its value and its place change here and in input_text, so they stay valid
// until the next call.
int Scanner::get_next_token() {
  Scanned s;
  if (have_peek_) {
    s = std::move(peeked_);
    have_peek_ = false;
  } else {
    scan_token(s);
  }
  token_ = s.token;
  value_ = std::move(s.value);
  line_ = s.line;
  position_ = s.position;
  return token_;
}

// Repeated peeks return the same token, and the current token and its line stay as they are. A
// peeked token was read under the scope in force at that time; a later set_scope does not change
// it.
int Scanner::peek_next_token() {
  if (!have_peek_) {
    scan_token(peeked_);
    have_peek_ = true;
  }
  return peeked_.token;
}

// Used both for storing and for looking up, so the two agree on case. Only ASCII letters are
// folded.
std::string Scanner::key(std::string_view name) const {
  std::string k(name);
  if (!config_.case_sensitive)
    for (char &c : k)
      c = ascii_tolower(c);
  return k;
}

void Scanner::scope_add_symbol(unsigned scope, std::string_view name, int value) {
  // Adding a name again in the same scope replaces its value. A value of 0 can't be told from a
  // missing symbol, because lookup_symbol returns 0 for both.
  symbols_[{scope, key(name)}] = value;
}

// The old scope is returned so that the caller can put it back.
unsigned Scanner::set_scope(unsigned scope) {
  unsigned old = scope_;
  scope_ = scope;
  return old;
}

int Scanner::lookup_symbol(std::string_view name) const {
  auto it = symbols_.find({scope_, key(name)});
  // A symbol of the current scope hides one of the same name in scope 0, which is tried second and
  // only if the configuration allows it.
  if (it == symbols_.end() && config_.scope_0_fallback && scope_ != 0)
    it = symbols_.find({0, key(name)});
  return it == symbols_.end() ? 0 : it->second;
}

static bool in_set(const std::string &set, int c) {
  // Leaves out NUL and the end marker -1, which as a char would equal the byte 0xff.
  return c > 0 && set.find(static_cast<char>(c)) != std::string::npos;
}

void Scanner::scan_token(Scanned &out) {
  out.value = {};
  for (;;) {
    out.line = text_line_;
    out.position = text_column_;
    int c = next_char();
    if (c < 0) {
      out.token = scan::eof;
      return;
    }
    if (in_set(config_.skip_characters, c))
      continue;

    const std::string &pair = config_.comment_single_pair;
    if (pair.size() == 2 && c == static_cast<unsigned char>(pair[0])) {
      if (scan_single_line_comment(static_cast<unsigned char>(pair[1]), out))
        return;
      continue;
    }
    if (config_.scan_comment_multi && c == '/' && peek_char() == '*') {
      next_char();
      if (scan_multi_line_comment(out))
        return;
      continue;
    }
    if ((c == '"' && config_.scan_string_dq) || (c == '\'' && config_.scan_string_sq)) {
      scan_quoted_string(c, out);
      return;
    }
    if (ascii_isdigit(static_cast<char>(c)) ||
        (c == '.' && config_.scan_float && ascii_isdigit(static_cast<char>(peek_char()))) ||
        (c == '$' && config_.scan_hex_dollar && ascii_isxdigit(static_cast<char>(peek_char())))) {
      scan_number(c, out);
      return;
    }
    if (config_.scan_identifier && in_set(config_.identifier_first, c) && scan_identifier(c, out))
      return;

    out.value.v_char = c;
    // A NUL byte must not read as the end of the input.
    out.token = (config_.char_to_token && c != 0) ? c : character;
    return;
  }
}

// The comment up to END (not included unless it is a newline, which stays for the next
// token); false when such comments are skipped.
bool Scanner::scan_single_line_comment(int end, Scanned &out) {
  std::string text;
  while (peek_char() >= 0 && peek_char() != end)
    text += static_cast<char>(next_char());
  if (end != '\n' && peek_char() == end)
    next_char();
  if (config_.skip_comment_single)
    return false;
  out.token = comment_single;
  out.value.v_string = std::move(text);
  return true;
}

// After "/*": the comment up to "*/"; false when such comments are skipped.
bool Scanner::scan_multi_line_comment(Scanned &out) {
  std::string text;
  bool closed = false;
  while (peek_char() >= 0) {
    int d = next_char();
    if (d == '*' && peek_char() == '/') {
      next_char();
      closed = true;
      break;
    }
    text += static_cast<char>(d);
  }
  if (!closed) {
    out.token = scan::error;
    out.value.v_error = ErrorKind::unexp_eof_in_comment;
    return true;
  }
  if (config_.skip_comment_multi)
    return false;
  out.token = comment_multi;
  out.value.v_string = std::move(text);
  return true;
}

// After a backslash in a double-quoted string: the character it stands for, or -1 at
// the end of the input.
int Scanner::read_string_escape() {
  int e = next_char();
  switch (e) {
  case 'n':
    return '\n';
  case 't':
    return '\t';
  case 'r':
    return '\r';
  case 'b':
    return '\b';
  case 'f':
    return '\f';
  default:
    if (e >= '0' && e <= '7') {
      int v = e - '0';
      for (int i = 0; i < 2 && peek_char() >= '0' && peek_char() <= '7'; ++i)
        v = v * 8 + (next_char() - '0');
      return v & 0xff;
    }
    return e;
  }
}

// After the opening QUOTE: the string up to the closing one; escapes in double quotes only.
void Scanner::scan_quoted_string(int quote, Scanned &out) {
  std::string text;
  for (;;) {
    int d = next_char();
    if (quote == '"' && d == '\\')
      d = read_string_escape();
    else if (d == quote)
      break;
    if (d < 0) {
      out.token = scan::error;
      out.value.v_error = ErrorKind::unexp_eof_in_string;
      return;
    }
    text += static_cast<char>(d);
  }
  out.token = string;
  out.value.v_string = std::move(text);
}

// An identifier starting with FIRST, NULL or a symbol; false (nothing read past FIRST)
// when a one-character identifier is not scanned as one.
bool Scanner::scan_identifier(int first, Scanned &out) {
  std::string text(1, static_cast<char>(first));
  while (in_set(config_.identifier_nth, peek_char()))
    text += static_cast<char>(next_char());
  if (text.size() == 1 && !config_.scan_identifier_1char)
    return false;
  if (config_.scan_identifier_null && text == "NULL") {
    out.token = identifier_null;
    return true;
  }
  if (config_.scan_symbols) {
    if (int sym = lookup_symbol(text)) {
      out.token = config_.symbol_to_token ? sym : symbol;
      out.value.v_symbol = sym;
      out.value.v_string = std::move(text);
      return true;
    }
  }
  out.token = config_.identifier_to_string ? string : identifier;
  out.value.v_string = std::move(text);
  return true;
}

// The first character has already been consumed. digits collects the number without its prefix,
// and base and kind record what the prefix said.
void Scanner::scan_number(int first, Scanned &out) {
  int base = 10;
  Token kind = integer;
  std::string digits;
  if (first == '$') {
    base = 16;
    kind = hex;
  } else if (first == '0' && (peek_char() == 'x' || peek_char() == 'X') && config_.scan_hex) {
    next_char();
    base = 16;
    kind = hex;
  } else if (first == '0' && (peek_char() == 'b' || peek_char() == 'B') && config_.scan_binary) {
    next_char();
    base = 2;
    kind = binary;
  } else if (first == '0' && config_.scan_octal && ascii_isdigit(static_cast<char>(peek_char()))) {
    // The leading 0 is left out of digits. A digit must follow it, so "0" alone is decimal.
    base = 8;
    kind = octal;
  } else {
    digits += static_cast<char>(first);
  }

  // A leading '.' already is the decimal point, so a second one ends the number.
  bool is_float = first == '.';
  if (base == 10 || base == 8) {
    // Decimal digits, a fraction and an exponent (octal turns decimal on a '.').
    for (;;) {
      int c = peek_char();
      if (ascii_isdigit(static_cast<char>(c))) {
        // 8 and 9 are accepted after an octal prefix for now, because a later '.' or exponent may
        // still turn the number decimal.
        digits += static_cast<char>(next_char());
      } else if (c == '.' && config_.scan_float && !is_float &&
                 digits.find_first_of("eE") == std::string::npos) {
        // One '.' is allowed, and none after an exponent: "1.2.3" stops before the second point.
        is_float = true;
        digits += static_cast<char>(next_char());
      } else if ((c == 'e' || c == 'E') && config_.scan_float &&
                 digits.find_first_of("eE") == std::string::npos) {
        is_float = true;
        digits += static_cast<char>(next_char());
        // The exponent may have a sign but needs at least one digit, so "1e+" is a malformed
        // float.
        if (peek_char() == '+' || peek_char() == '-')
          digits += static_cast<char>(next_char());
        if (!ascii_isdigit(static_cast<char>(peek_char()))) {
          out.token = scan::error;
          out.value.v_error = ErrorKind::malformed_float;
          return;
        }
      } else {
        break;
      }
    }
  } else {
    while (base == 16 ? ascii_isxdigit(static_cast<char>(peek_char()))
                      : (peek_char() == '0' || peek_char() == '1'))
      digits += static_cast<char>(next_char());
    // A prefix without digits, such as "0x" before a blank, is an error and not a zero.
    if (digits.empty()) {
      out.token = scan::error;
      out.value.v_error = ErrorKind::non_digit_in_const;
      return;
    }
  }
  // A number may not run straight into a letter or digit: "12ab" fails here, and so does "0b12" at
  // the 2. That character is not consumed and begins the next token.
  if (ascii_isalnum(static_cast<char>(peek_char()))) {
    out.token = scan::error;
    out.value.v_error = ErrorKind::non_digit_in_const;
    return;
  }

  if (is_float) {
    // Restores the dropped zero. "017.5" was collected as "17.5" and is read as decimal 17.5.
    if (base == 8)
      digits.insert(0, "0");
    out.token = floating;
    out.value.v_float = std::strtod(digits.c_str(), nullptr);
    return;
  }
  if (base == 8) {
    // "089" was collected as "89", and its 8 is beyond the octal range.
    for (char d : digits)
      if (d > '7') {
        out.token = scan::error;
        out.value.v_error = ErrorKind::digit_radix;
        return;
      }
  }
  errno = 0;
  // The base is passed explicitly because the prefix is no longer in digits. For a number that
  // does not fit, strtoull gives its largest value.
  unsigned long long v = std::strtoull(digits.empty() ? "0" : digits.c_str(), nullptr, base);
  // Cuts the value to unsigned long, which matters where that type is narrower than 64 bits.
  if (!config_.store_int64)
    v = static_cast<unsigned long>(v);
  out.value.v_int = v;
  if (config_.int_to_float) {
    out.token = floating;
    out.value.v_float = static_cast<double>(v);
    return;
  }
  // With numbers_to_int the caller no longer sees the notation: "0x1f" arrives as an integer with
  // value 31.
  out.token = (config_.numbers_to_int && kind != integer) ? integer : kind;
}

std::string Scanner::describe_token(int token, const TokenValue &value, const char *identifier_spec,
                                    const char *symbol_spec) const {
  // A newline is named, printable ASCII is shown as it is, and other characters appear in octal,
  // so 7 gives \7.
  auto char_text = [](int c) {
    if (c == '\n')
      return std::string("newline");
    if (c >= 32 && c < 127)
      return strprintf("character `%c'", c);
    return strprintf("character `\\%o'", static_cast<unsigned>(c));
  };
  switch (token) {
  case scan::eof:
    return "end of file";
  case none:
    return "nothing";
  case character:
    return char_text(value.v_char);
  case integer:
  case binary:
  case octal:
  case hex:
    return strprintf("number `%llu'", static_cast<unsigned long long>(value.v_int));
  case floating:
    return strprintf("number `%.3f'", value.v_float);
  case string:
    return strprintf("string constant \"%s\"", value.v_string.c_str());
  case symbol:
    return strprintf("%s `%s'", symbol_spec ? symbol_spec : "symbol", value.v_string.c_str());
  case identifier:
    return strprintf("%s `%s'", identifier_spec ? identifier_spec : "identifier",
                     value.v_string.c_str());
  case identifier_null:
    return "null identifier";
  case comment_single:
  case comment_multi:
    return "comment";
  case scan::error:
    switch (value.v_error) {
    case ErrorKind::unexp_eof:
      return "end of file";
    case ErrorKind::unexp_eof_in_string:
      return "end of file in string constant";
    case ErrorKind::unexp_eof_in_comment:
      return "end of file in comment";
    case ErrorKind::non_digit_in_const:
      return "non-digit in number";
    case ErrorKind::digit_radix:
      return "digit beyond radix in number";
    case ErrorKind::float_radix:
      return "non-decimal floating point number";
    case ErrorKind::malformed_float:
      return "malformed floating point number";
    default:
      return "invalid token";
    }
  default:
    // With char_to_token a character's code is the token itself, so it is described in the same
    // way as a character token.
    if (token > 0 && token < 256)
      return char_text(token);
    return "token";
  }
}

// Describes the current token, so it is meant to be called after the unwanted token has been
// fetched, not just peeked. A result looks like: unexpected number `5', expected string constant -
// followed by the message.
void Scanner::unexp_token(int expected, const char *identifier_spec, const char *symbol_spec,
                          const char *symbol_name, const char *message, bool is_error) {
  std::string got = describe_token(token_, value_, identifier_spec, symbol_spec);
  std::string text = "unexpected " + got;
  // An error token already says what went wrong while scanning, so the expected token is left out.
  if (expected != none && token_ != scan::error) {
    std::string want;
    switch (expected) {
    case identifier:
      want = identifier_spec ? identifier_spec : "identifier";
      break;
    case symbol:
      // Given a symbol_name, the text names the exact symbol wanted; without one it states just
      // the kind.
      want = symbol_name ? strprintf("%s `%s'", symbol_spec ? symbol_spec : "symbol", symbol_name)
                         : std::string(symbol_spec ? symbol_spec : "symbol");
      break;
    case string:
      want = "string constant";
      break;
    case integer:
      want = "number";
      break;
    case floating:
      want = "number (float)";
      break;
    case scan::eof:
      want = "end of file";
      break;
    default:
      if (expected > 0 && expected < 256)
        want = expected == '\n' ? "newline" : strprintf("`%c'", expected);
      else
        want = "token";
    }
    text += ", expected " + want;
  }
  // A null or empty message adds nothing, not even the dash.
  if (message && *message)
    text += std::string(" - ") + message;
  if (is_error)
    error(text);
  else
    warn(text);
}

void Scanner::error(const std::string &message) {
  // Counted whether or not a handler is set; warnings are not counted.
  parse_errors_++;
  if (handler_) {
    handler_(*this, message, true);
    return;
  }
  // line_ is the line where the current token began, even if that token runs over several lines or
  // another has been peeked.
  std::fprintf(stderr, "%s:%u: error: %s\n", input_name_.c_str(), line_, message.c_str());
}

void Scanner::warn(const std::string &message) {
  // The handler takes the place of the output on standard error, and its last argument tells a
  // warning from an error.
  if (handler_) {
    handler_(*this, message, false);
    return;
  }
  std::fprintf(stderr, "%s:%u: warning: %s\n", input_name_.c_str(), line_, message.c_str());
}

} // namespace ylem
