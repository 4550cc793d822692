// Names that ybundlec derives from the description's file name: the default
// target and the C identifier.
#pragma once

#include <string>
#include <string_view>

namespace ybundlec {

// The output file beside SRCFILE: NAME.c with GENERATE_SOURCE, else NAME.ybundle.
std::string default_target(std::string_view srcfile, bool generate_source);

// The C identifier made from SRCFILE's last component up to its first '.'.
std::string derive_c_name(std::string_view srcfile);

// C_NAME without its leading '_' characters.
std::string strip_leading_underscores(std::string_view c_name);

} // namespace ybundlec
