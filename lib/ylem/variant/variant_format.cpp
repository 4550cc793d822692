// Scanning format strings into the types they stand for.
#include "ylem/internal/variant/variant_format.h"

#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_type.h"

namespace ylem {

namespace {

class FormatScanner {
public:
  explicit FormatScanner(std::string_view format) : f_(format) {}

  // One complete format from pos_ on, its type appended to TYPE.
  bool format(std::string &type, int depth) {
    if (depth > variant_max_depth)
      return fail(pos_, "format string nests too deep");
    if (pos_ >= f_.size())
      return fail(pos_, "expected a format");
    char c = f_[pos_];
    if (variant_type_string::is_basic_code(c) || c == 'v' || c == '*' || c == '?' || c == 'r') {
      type += c;
      pos_++;
      return true;
    }
    switch (c) {
    case '&':
      if (pos_ + 1 >= f_.size() || !variant_type_string::is_text_code(f_[pos_ + 1]))
        return fail(pos_, "'&' must come before 's', 'o' or 'g'");
      type += f_[pos_ + 1];
      pos_ += 2;
      return true;
    case '@':
      return whole_type(pos_ + 1, pos_, type);
    case 'a':
      return whole_type(pos_, pos_, type);
    case 'm':
      type += 'm';
      pos_++;
      return format(type, depth + 1);
    case '(': {
      type += '(';
      pos_++;
      while (pos_ < f_.size() && f_[pos_] != ')')
        if (!format(type, depth + 1))
          return false;
      if (pos_ >= f_.size())
        return fail(pos_, "expected ')'");
      type += ')';
      pos_++;
      return true;
    }
    case '{': {
      size_t start = pos_;
      type += '{';
      pos_++;
      size_t key_at = type.size();
      if (!format(type, depth + 1))
        return false;
      std::string_view key = std::string_view(type).substr(key_at);
      if (key.size() != 1 || !(variant_type_string::is_basic_code(key[0]) || key[0] == '?'))
        return fail(start + 1, "the key of a dictionary entry must be of a basic type");
      if (pos_ < f_.size() && f_[pos_] == '}')
        return fail(pos_, "a dictionary entry needs a value");
      if (!format(type, depth + 1))
        return false;
      if (pos_ >= f_.size() || f_[pos_] != '}')
        return fail(pos_, "expected '}'");
      type += '}';
      pos_++;
      return true;
    }
    default:
      return fail(pos_, "invalid character in format string");
    }
  }

  size_t pos() const { return pos_; }
  const Error &error() const { return error_; }

private:
  // The complete type string at FROM; the format ends where it does.
  bool whole_type(size_t from, size_t at, std::string &type) {
    auto len = VariantType::scan(f_, from);
    if (!len)
      return fail(at, "expected a type string");
    type.append(f_.substr(from, *len));
    pos_ = from + *len;
    return true;
  }

  bool fail(size_t at, const char *text) {
    error_ = Error(error_domain::variant_parse, VariantParseError::invalid_format_string,
                   std::to_string(at) + ":" + text);
    return false;
  }

  std::string_view f_;
  size_t pos_ = 0;
  Error error_;
};

} // namespace

Result<VariantFormat> variant_format_scan(std::string_view format) {
  FormatScanner s(format);
  VariantFormat out;
  if (!s.format(out.type, 1))
    return s.error();
  if (!VariantType::is_valid(out.type))
    return Error(error_domain::variant_parse, VariantParseError::invalid_format_string,
                 "0:format string nests too deep");
  out.length = s.pos();
  return out;
}

Result<VariantFormat> variant_format_parse(std::string_view format) {
  auto r = variant_format_scan(format);
  if (r && r->length != format.size())
    return Error(error_domain::variant_parse, VariantParseError::invalid_format_string,
                 std::to_string(r->length) + ":unexpected trailing characters in format string");
  return r;
}

bool variant_format_is_pointer(std::string_view format) {
  if (format.empty())
    return false;
  switch (format[0]) {
  case 's':
  case 'o':
  case 'g':
  case 'v':
  case '@':
  case '*':
  case '?':
  case 'r':
  case 'a':
  case '&':
    return true;
  default:
    return false;
  }
}

} // namespace ylem
