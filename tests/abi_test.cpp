// The interface of the installed shared libraries: what they export under the public
// version node is exactly what the installed headers declare with Y_API, and what they
// export besides is only the private node, bound by the platform's own libraries and
// programs.
#include "testutil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace ylem::test;

namespace {

const char *const kLibraries[] = {"libylem", "libyobject", "libyio", "libyiobus"};

// The names declared with Y_API (at the start of a line) in a header's text.
std::set<std::string> declared_names(std::string text) {
  text = std::regex_replace(text, std::regex(R"(/\*[\s\S]*?\*/)"), "");
  std::set<std::string> names;
  static const std::regex decl(R"((^|\n)Y_API([^;]*);)");
  static const std::regex function(R"(([A-Za-z_]\w*)\s*\()");
  static const std::regex variable(R"(([A-Za-z_]\w*)\s*(\[[^\]]*\])?\s*$)");
  for (std::sregex_iterator it(text.begin(), text.end(), decl), end; it != end; ++it) {
    std::string body = (*it)[2];
    std::smatch m;
    if (std::regex_search(body, m, function) || std::regex_search(body, m, variable))
      names.insert(m[1]);
  }
  return names;
}

// Symbol name -> version node of what LIBRARY defines and exports.
std::map<std::string, std::string> exported(const std::string &library) {
  RunResult r = run({"nm", "-D", "--defined-only", "--with-symbol-versions", library});
  EXPECT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string value, type, name;
    words >> value >> type >> name;
    if (type == "A") // the version nodes themselves
      continue;
    size_t at = name.find('@');
    out[name.substr(0, at)] = at == std::string::npos ? "" : name.substr(name.rfind('@') + 1);
  }
  return out;
}

std::set<std::string> undefined(const std::string &library) {
  RunResult r = run({"nm", "-D", "--undefined-only", library});
  EXPECT_EQ(r.status, 0) << r.err;
  std::set<std::string> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string type, name;
    words >> type >> name;
    out.insert(name.substr(0, name.find('@')));
  }
  return out;
}

} // namespace

TEST(Abi, ExportsWhatTheInstalledHeadersDeclareAndNothingElse) {
  TempDir prefix;
  RunResult installed = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix.path()});
  ASSERT_EQ(installed.status, 0) << installed.err;

  std::set<std::string> declared;
  size_t headers = 0;
  for (auto &entry : std::filesystem::recursive_directory_iterator(prefix / "include/ylem-2.0")) {
    if (entry.path().extension() != ".h")
      continue;
    ++headers;
    for (const std::string &name : declared_names(read_file(entry.path())))
      declared.insert(name);
  }
  ASSERT_GT(headers, 0u);
  ASSERT_TRUE(declared.count("y_variant_new_int32")) << "the declarations were not found";
  ASSERT_TRUE(declared.count("ylem_major_version"));

  std::set<std::string> in_public_node, used_by_platform;
  std::map<std::string, std::string> private_symbols; // name -> library
  for (const char *lib : kLibraries) {
    std::string file = prefix / (std::string("lib/") + lib + ".so");
    for (const auto &[name, version] : exported(file)) {
      if (version == "YLEM_2.0") {
        EXPECT_TRUE(declared.count(name)) << lib << " exports " << name << ", no header has it";
        in_public_node.insert(name);
      } else {
        EXPECT_EQ(version, "YLEM_PRIVATE_2.0") << lib << " exports " << name;
        private_symbols[name] = lib;
      }
    }
    for (const std::string &name : undefined(file))
      used_by_platform.insert(name);
  }
  for (auto &entry : std::filesystem::directory_iterator(prefix / "bin"))
    for (const std::string &name : undefined(entry.path()))
      used_by_platform.insert(name);
  for (const std::string &name : declared)
    EXPECT_TRUE(in_public_node.count(name)) << name << " is declared but not exported";
  // The private node carries C++ internals, each bound by another part of the platform.
  // Mangled names in namespace ylem: functions, members, and the typeinfo and vtables
  // of its classes.
  static const std::regex internal(R"(^_Z(N|NK|TIN|TSN|TVN)4ylem)");
  for (const auto &[name, lib] : private_symbols) {
    EXPECT_TRUE(std::regex_search(name, internal)) << lib << " exports " << name << " privately";
    EXPECT_TRUE(used_by_platform.count(name)) << lib << " exports " << name << ", unused";
  }
  // ... and is exactly the reviewed list in the tree.
  for (const char *lib : kLibraries) {
    std::string list_file = std::string(YLEM_TEST_SRCDIR) + "/lib/" + std::string(lib).substr(3) +
                            "/private_symbols.list";
    std::set<std::string> listed;
    if (file_exists(list_file)) {
      std::istringstream in(read_file(list_file));
      for (std::string line; std::getline(in, line);) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string name;
        if (words >> name)
          listed.insert(name);
      }
    }
    std::set<std::string> exported_privately;
    for (const auto &[name, owner] : private_symbols)
      if (owner == lib)
        exported_privately.insert(name);
    EXPECT_EQ(exported_privately, listed) << lib << " and " << list_file;
  }
}

TEST(Abi, HeaderDeclarationsAreFoundInEveryForm) {
  // Functions over several lines, with attributes, returning pointers; variables;
  // commented-out declarations and indented lines (macro bodies) are not declarations.
  const std::string header =
      "/* Y_API void commented(void); */\n"
      "Y_API YVariant *y_make(const char *a,\n    int b);\n"
      "Y_API void y_log_it(const char *f, ...) __attribute__((format(printf, 1, 2)));\n"
      "Y_API extern const unsigned int y_version;\n"
      "  Y_API void indented(void);\n"
      "void y_not_marked(void);\n";
  EXPECT_EQ(declared_names(header), (std::set<std::string>{"y_make", "y_log_it", "y_version"}));
}
