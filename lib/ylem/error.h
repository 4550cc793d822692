// Error values (domain, code, message) and Result<T>, the one way the library
// reports failure: a function that can fail returns Result<T> (Result<void> when
// there is no value), never throws across its interface.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace ylem {

// Error domains are stable strings; compare them with Error::matches.
namespace error_domain {
inline constexpr std::string_view markup = "ylem-markup-error";
inline constexpr std::string_view io = "ylem-io-error";
inline constexpr std::string_view file = "ylem-file-error";
inline constexpr std::string_view process = "ylem-process-error";
inline constexpr std::string_view option = "ylem-option-error";
inline constexpr std::string_view key_file = "ylem-key-file-error";
} // namespace error_domain

enum class MarkupError {
  bad_utf8,
  empty,
  parse,
  unknown_element,
  unknown_attribute,
  invalid_content,
  missing_attribute,
};

// I/O and file errors: code 0 is "failed"; any other code is the system error number.
enum class IoError { failed = 0 };

enum class ProcessError { failed_to_start, exited, signaled };

enum class OptionError { unknown_option, bad_value, failed };

enum class KeyFileError { parse, not_found, group_not_found, key_not_found, invalid_value };

struct Error {
  std::string domain;
  int code = 0;
  std::string message;

  Error() = default;
  Error(std::string_view domain_, int code_, std::string message_)
      : domain(domain_), code(code_), message(std::move(message_)) {}
  template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
  Error(std::string_view domain_, E code_, std::string message_)
      : domain(domain_), code(static_cast<int>(code_)), message(std::move(message_)) {}

  bool matches(std::string_view d, int c) const { return domain == d && code == c; }
  template <class E, class = std::enable_if_t<std::is_enum_v<E>>>
  bool matches(std::string_view d, E c) const {
    return matches(d, static_cast<int>(c));
  }
  bool in_domain(std::string_view d) const { return domain == d; }

  // The same error with PREFIX put before its message.
  Error prefixed(std::string_view prefix) const {
    return Error(domain, code, std::string(prefix) + message);
  }
};

// printf-style message construction.
Error make_error(std::string_view domain, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// An I/O error for system error number ERRNUM: "MESSAGE: strerror".
Error io_error_from_errno(int errnum, std::string_view what);
// A file error for ERRNUM about PATH. FORMAT is a message marked N_() with two %s,
// PATH and then the system's message for ERRNUM: N_("Failed to open file “%s”: %s");
// it is translated here, after ERRNUM is read, so translating cannot change errno first.
Error file_error_from_errno(int errnum, const char *format, std::string_view path);

template <class T> class [[nodiscard]] Result {
public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T &value() & { return std::get<0>(v_); }
  const T &value() const & { return std::get<0>(v_); }
  T &&value() && { return std::get<0>(std::move(v_)); }
  T value_or(T other) const & { return ok() ? std::get<0>(v_) : std::move(other); }

  T &operator*() & { return value(); }
  const T &operator*() const & { return value(); }
  T &&operator*() && { return std::move(*this).value(); }
  T *operator->() { return &value(); }
  const T *operator->() const { return &value(); }

  const Error &error() const & { return std::get<1>(v_); }
  Error &&error() && { return std::get<1>(std::move(v_)); }

private:
  std::variant<T, Error> v_;
};

template <> class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error &error() const & { return *error_; }
  Error &&error() && { return std::move(*error_); }

private:
  std::optional<Error> error_;
};

using Status = Result<void>;

inline Status ok() {
  return {};
}

} // namespace ylem
