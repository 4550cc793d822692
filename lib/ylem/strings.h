// String helpers used across the library: printf-style formatting into
// std::string, UTF-8 validation and decoding, and small text utilities.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ylem {

std::string strprintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string vstrprintf(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

// True when TEXT is valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF). On failure *BAD_OFFSET (when given) is the offset of the first bad byte.
bool utf8_validate(std::string_view text, size_t *bad_offset = nullptr);

// Decodes one character of valid UTF-8 at TEXT[*pos] and advances *pos; returns
// 0xFFFFFFFF (and advances by one byte) on a malformed sequence.
uint32_t utf8_decode(std::string_view text, size_t *pos);
// Appends the UTF-8 encoding of CODEPOINT (which must be a valid scalar value).
void utf8_append(std::string &out, uint32_t codepoint);

std::vector<std::string> str_split(std::string_view text, char separator);
std::string str_join(const std::vector<std::string> &pieces, std::string_view separator);
std::string_view str_trim(std::string_view text);

bool ascii_isspace(char c);
bool ascii_isdigit(char c);
bool ascii_isalpha(char c);
bool ascii_isalnum(char c);
bool ascii_isxdigit(char c);
char ascii_tolower(char c);

} // namespace ylem
