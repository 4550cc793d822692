// Fuzz target for the lexical scanner: the first two bytes choose the settings, the
// rest is the input; every token is read, peeked at and reported as unexpected.
#include "ylem/internal/scanner.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  unsigned bits = data[0] | (data[1] << 8);
  ylem::ScannerConfig c;
  if (bits & 1)
    c.skip_characters = " \t\r";
  c.scan_identifier_1char = bits & 2;
  c.skip_comment_single = bits & 4;
  c.skip_comment_multi = bits & 8;
  c.scan_binary = bits & 16;
  c.scan_hex_dollar = bits & 32;
  c.int_to_float = bits & 64;
  c.char_to_token = bits & 128;
  c.identifier_to_string = bits & 256;
  c.symbol_to_token = bits & 512;
  c.store_int64 = bits & 1024;
  c.scan_float = !(bits & 2048);
  c.scan_octal = !(bits & 4096);
  c.case_sensitive = bits & 8192;
  if (bits & 16384)
    c.comment_single_pair = "%;";
  ylem::Scanner s(c);
  s.scope_add_symbol(0, "sym", 300);
  s.set_message_handler([](const ylem::Scanner &, const std::string &, bool) {});
  s.set_input_name("fuzz");
  s.input_text(std::string(reinterpret_cast<const char *>(data) + 2, size - 2));
  for (size_t n = 0; n <= size; n++) {
    s.peek_next_token();
    int t = s.get_next_token();
    s.unexp_token(n % 3 == 0 ? ylem::scan::identifier : ':', "type name", nullptr, nullptr, nullptr,
                  true);
    if (t == ylem::scan::eof)
      return 0;
  }
  __builtin_trap(); // more tokens than bytes
}
