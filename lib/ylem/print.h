// printf-style output to standard output and standard error, and XML escaping:
// markup_escape_text and a formatter that escapes every argument it formats.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

namespace ylem {

// Formatted output to standard output / standard error (stdio, so it mixes with
// printf and fputs in order).
void print(const char *format, ...) __attribute__((format(printf, 1, 2)));
void printerr(const char *format, ...) __attribute__((format(printf, 1, 2)));
void vprint(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));
void vprinterr(const char *format, va_list ap) __attribute__((format(printf, 1, 0)));

// Makes a run whose standard output did not reach its reader end with status 1: at
// exit, standard output is flushed and a write error (a full disk, a closed terminal)
// is reported as "PROGRAM: failed to write the output: REASON". A reader that went away
// (EPIPE) is no error of the program's and leaves the status as it is. Call once, early
// in main; PROGRAM must outlive the process (a literal).
void check_output_at_exit(const char *program);

// Flushes standard output: true if it did not reach its reader (errno tells why), for a
// program that reports that itself; the check at exit then stays silent. False, as at
// exit, when the reader went away (EPIPE).
bool output_failed();

// TEXT escaped for XML text and attribute values, always well-formed XML 1.0:
// & < > ' " become entities; DEL and the C1 controls (U+0080 to U+009F) become
// character references; the characters XML 1.0 cannot hold at all, C0 controls other
// than tab, newline and carriage return and the noncharacters U+FFFE and U+FFFF, are
// written visibly as \u and four lower-case hexadecimal digits (ESC as "\u001b");
// every byte that is not part of valid UTF-8 becomes U+FFFD.
std::string markup_escape_text(std::string_view text);

// printf into a string where the result of every conversion (%s above all, but
// also %c and numbers) is passed through markup_escape_text, while the format's own
// text is kept literally. Positional arguments ("%1$s") are not supported.
std::string markup_printf_escaped(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string markup_vprintf_escaped(const char *format, va_list ap)
    __attribute__((format(printf, 1, 0)));

} // namespace ylem
