// The C header and C source that ybundlec writes to embed a bundle in a program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ybundlec {

struct CNames {
  std::string c_name;                // prefix of every generated identifier
  std::string c_name_no_underscores; // c_name without leading '_', for the ELF section
  std::string linkage;               // "extern" or "Y_GNUC_INTERNAL"
  bool manual_register = false;
};

// The header declaring the generated functions.
std::string c_header_text(const CNames &names);

// The source holding BUNDLE as a byte array and the functions that hand it to
// the resource facility, given to EMIT piece by piece (the text of a large
// bundle is six times its size, so it is never held whole).
void write_c_source(const CNames &names, std::string_view bundle,
                    const std::function<void(std::string_view)> &emit);

} // namespace ybundlec
