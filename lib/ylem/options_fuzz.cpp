// Fuzz target: option parsing of an argument vector (words separated by NUL bytes).
#include "ylem/internal/options.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns the input bytes into an argument vector and parses it twice, once as a vector of strings
// and once as a C argc and argv, then aborts if the two results differ. The first byte decides
// whether unknown options are ignored, and the remaining bytes give the words after the program
// name. The two parses have separate Values and contexts, so neither sees what the other stored. A
// context keeps pointers into the Values it was made for, which must therefore outlive it.
struct Values {
  // off starts true because its entry is reversed: giving the option clears it, which a false
  // start would hide.
  bool flag = false, off = true, sys = false;
  int number = 0;
  std::optional<std::string> text, file, addr;
  std::vector<std::string> list, files;
  // The defaulted comparison takes in a newly added field by itself, so the check after the two
  // parses needs no edit.
  bool operator==(const Values &) const = default;
};

ylem::OptionContext make_context(Values &v, bool ignore_unknown) {
  using namespace ylem;
  OptionContext ctx("ARGS");
  ctx.set_help_enabled(false); // help would exit
  ctx.set_ignore_unknown_options(ignore_unknown);
  ctx.add_main_entries({
      {"flag", 'f', 0, OptionArg::none, &v.flag, "flag", nullptr},
      {"off", 'o', OptionFlags::reverse, OptionArg::none, &v.off, "off", nullptr},
      {"number", 'n', 0, OptionArg::integer, &v.number, "number", "N"},
      {"text", 't', 0, OptionArg::string, &v.text, "text", "T"},
      {"file", 0, 0, OptionArg::filename, &v.file, "file", "F"},
      {"item", 'i', 0, OptionArg::string_array, &v.list, "items", "I"},
      {"files", 0, OptionFlags::hidden, OptionArg::filename_array, &v.files, nullptr, nullptr},
  });
  OptionGroup g("conn", "Conn:", "conn options");
  g.add_entries({
      {"system", 'y', 0, OptionArg::none, &v.sys, "sys", nullptr},
      {"address", 'a', OptionFlags::in_main, OptionArg::string, &v.addr, "addr", nullptr},
  });
  ctx.add_group(std::move(g));
  return ctx;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Without a first byte there is no setting to read, and size - 1 would wrap around.
  if (size == 0)
    return 0;
  bool ignore_unknown = data[0] & 1;
  std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  std::vector<std::string> args{"prog"};
  size_t start = 0;
  // With <= a trailing NUL still yields a last empty word: "a" followed by NUL gives "a" and "".
  // An empty text gives one empty word.
  while (start <= text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string_view::npos)
      end = text.size();
    args.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }

  Values a, b;
  ylem::OptionContext ca = make_context(a, ignore_unknown);
  ylem::OptionContext cb = make_context(b, ignore_unknown);
  // parse edits the vector it is given, so args stays whole for building the C form below.
  std::vector<std::string> words = args;
  ylem::Status sa = ca.parse(words);

  // The C argument vector gives the same result, edited in place.
  std::vector<std::vector<char>> storage;
  for (const std::string &s : args)
    storage.emplace_back(s.c_str(), s.c_str() + s.size() + 1);
  std::vector<char *> argv;
  // The pointers are taken once storage has stopped growing.
  for (auto &s : storage)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  char **p = argv.data();
  ylem::Status sb = cb.parse(argc, p);
  // Values are compared after a failed parse too, so both forms must leave the same state behind.
  if (sa.ok() != sb.ok() || !(a == b))
    std::abort();
  if (sa.ok()) {
    // After success argc has shrunk to the number of words left, and the null pointer must have
    // moved down with it.
    if (static_cast<size_t>(argc) != words.size() || p[argc] != nullptr)
      std::abort();
    for (int i = 0; i < argc; i++)
      if (words[static_cast<size_t>(i)] != p[i])
        std::abort();
  } else if (sa.error().message != sb.error().message || sa.error().message.empty()) {
    std::abort();
  }
  (void)ca.get_help(false);
  (void)ca.get_help(true, "conn");
  return 0;
}
