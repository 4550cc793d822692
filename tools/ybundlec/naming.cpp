// Names that ybundlec derives from the description's file name.
#include "naming.h"

#include "ylem/internal/files.h"

namespace ybundlec {

namespace {

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

std::string default_target(std::string_view srcfile, bool generate_source) {
  std::string base = ylem::path_get_basename(srcfile);
  if (base.ends_with(".xml"))
    base.resize(base.size() - 4);
  std::string name;
  if (generate_source) {
    if (base.ends_with(".ybundle"))
      base.resize(base.size() - 8);
    name = base + ".c";
  } else {
    name = base.ends_with(".ybundle") ? base : base + ".ybundle";
  }
  return ylem::build_filename({ylem::path_get_dirname(srcfile), name});
}

std::string derive_c_name(std::string_view srcfile) {
  std::string base = ylem::path_get_basename(srcfile);
  base = base.substr(0, base.find('.'));
  std::string out;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const char c = base[i];
    // The allowed set follows the character's index in the name, not its place
    // in the result: a dropped first character does not make the next one first.
    const bool allowed = is_ascii_letter(c) || c == '_' || (i > 0 && c >= '0' && c <= '9');
    if (allowed)
      out += c;
    else if (c == '-')
      out += '_';
  }
  return out;
}

std::string strip_leading_underscores(std::string_view c_name) {
  const std::size_t n = c_name.find_first_not_of('_');
  return std::string(n == std::string_view::npos ? std::string_view{} : c_name.substr(n));
}

} // namespace ybundlec
