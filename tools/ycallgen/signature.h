// Signature lists: the records of one parsed line, the two type tables, the
// line parser and the per-input loop.
#pragma once

#include "ylem/internal/scanner.h"

#include <string>
#include <vector>

namespace ycallgen {

struct InArgument {
  std::string keyword;
  const char *sig_name = nullptr;
  const char *ctype = nullptr;
  const char *promoted_ctype = nullptr;
  const char *getter = nullptr;
  const char *box = nullptr;
  const char *unbox = nullptr;
  bool box_ignores_static = false;
  bool box_takes_type = false;
};

struct OutArgument {
  std::string keyword;
  const char *sig_name = nullptr;
  const char *ctype = nullptr;
  const char *setter = nullptr;
};

struct Signature {
  std::string ploc;
  OutArgument rarg;
  std::vector<InArgument> args;
};

bool complete_in_arg(InArgument &iarg);
bool complete_out_arg(OutArgument &oarg);

// The scanner set up for signature lists.
ylem::ScannerConfig signature_scanner_config();

// scan::none when a whole line was read into SIG, else the token that was expected.
int parse_line(ylem::Scanner &scanner, Signature &sig);

// Checks the types and writes the code of a valid signature.
void process_signature(Signature &sig);

// Reads every signature of the scanner's current input.
void parse_input(ylem::Scanner &scanner);

} // namespace ycallgen
