// Fuzz target for ycallgen's signature-list parsing and code generation: the input
// is a signature list; output goes to /dev/null.
#include "codegen.h"
#include "signature.h"
#include "ylem/internal/log.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Takes the first byte as option switches and the rest as a signature list, then goes through
// registry, prologue, parsing and epilogue as a normal run does. The settings are globals that
// outlive a call, so the switched ones are assigned afresh each time. An empty input means no
// switches and an empty list.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using namespace ycallgen;
  static FILE *null_out = std::fopen("/dev/null", "w");
  static bool quiet = [] {
    ylem::set_log_handler([](const char *, YLogLevelFlags, std::string_view) {});
    return true;
  }();
  (void)quiet;
  fout = null_out;
  // For example, 0x0a (bits 1 and 3) asks for the body without the standard marshallers.
  unsigned flags = size ? data[0] : 0;
  gen_cheader = flags & 1;
  gen_cbody = flags & 2;
  gen_valist = flags & 4;
  std_includes = !(flags & 8);
  gen_internal = flags & 16;
  // Names left from the previous call would count as already written and make the result depend on
  // earlier inputs.
  marshallers.clear();
  if (std_includes)
    for (const char *name : std_marshaller_names)
      marshallers.insert(std::string(std_marshaller_prefix) + "_" + name);
  ylem::Scanner scanner(signature_scanner_config());
  scanner.set_message_handler([](const ylem::Scanner &, const std::string &, bool) {});
  scanner.set_input_name("fuzz.list");
  scanner.input_text(size ? std::string(reinterpret_cast<const char *>(data) + 1, size - 1) : "");
  write_prologue();
  parse_input(scanner);
  write_epilogue();
  return 0;
}
