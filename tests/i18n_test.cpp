// Message catalogues: a catalogue compiled for a test language changes the messages
// the programs translate and leaves alone those they print untranslated.
//
// The programs bind "ylem20" to the locale directory fixed at build time. So that the
// test needs neither that directory nor a rebuild, a small preloaded library points
// that one binding (and only when it names the configured directory) at a temporary
// directory laid out like an installed one.
#include "testutil.h"
#include "ylem/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace ylem::test;

namespace {

const char *const kRedirect = R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

char *bindtextdomain (const char *domain, const char *dir)
{
  char *(*real) (const char *, const char *) =
      (char *(*) (const char *, const char *)) dlsym (RTLD_NEXT, "bindtextdomain");
  const char *from = getenv ("I18N_TEST_LOCALEDIR_FROM");
  const char *to = getenv ("I18N_TEST_LOCALEDIR_TO");
  if (domain && dir && from && to && strcmp (domain, "ylem20") == 0 && strcmp (dir, from) == 0)
    dir = to;
  return real (domain, dir);
}
)";

// Every translation is the message marked with "[xx] ", so that it shows in the output.
const char *const kMessages[] = {
    // translated by the programs
    "Print help",
    "Error connecting: %s\\n",
    "No connection endpoint specified",
    "Extract a resource file to stdout",
    "You should give exactly one file name\\n",
    "Empty schema name given\\n",
    "  --header                   Generate C headers\\n",
    "       tree     print type tree\\n",
    // printed as they are, although the catalogue offers a translation
    "list-apps",
    "Unknown command '%s'\\n",
    "Don't know how to handle %s\\n",
    "ybundle is built without elf support\\n",
    "XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\\n",
};

class Catalogue : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    make_dirs(*dir / "locale/xx/LC_MESSAGES");
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    for (const char *m : kMessages)
      po += std::string("\nmsgid \"") + m + "\"\nmsgstr \"[xx] " + m + "\"\n";
    write_file(*dir / "xx.po", po);
    RunResult fmt =
        run({"msgfmt", "--check", "-o", *dir / "locale/xx/LC_MESSAGES/ylem20.mo", *dir / "xx.po"});
    ASSERT_EQ(fmt.status, 0) << fmt.err;

    write_file(*dir / "redirect.c", kRedirect);
    RunResult cc = run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-Wall", "-Werror", "-o",
                        *dir / "redirect.so", *dir / "redirect.c", "-ldl"});
    ASSERT_EQ(cc.status, 0) << cc.err;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // Runs a program in the test language (or, with LANGUAGE unset, untranslated).
  static RunResult in_language(std::vector<std::string> argv,
                               std::optional<std::string> language = "xx") {
    argv[0] = program(argv[0]);
    RunOptions options;
    options.env["LD_PRELOAD"] = *dir / "redirect.so";
    options.env["I18N_TEST_LOCALEDIR_FROM"] = YLEM_LOCALEDIR;
    options.env["I18N_TEST_LOCALEDIR_TO"] = *dir / "locale";
    // The test language is honoured with any locale but "C"; C.UTF-8 always exists.
    options.env["LC_ALL"] = "C.UTF-8";
    options.env["LANGUAGE"] = language;
    options.env["LANG"] = std::nullopt;
    options.env["PATH"] = *dir / "no-programs-here";
    options.env["XMLLINT"] = std::nullopt;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = std::nullopt;
    options.env["XDG_DATA_DIRS"] = *dir / "none";
    options.env["XDG_DATA_HOME"] = *dir / "none";
    // A sanitized program would refuse a library loaded ahead of its runtime.
    const char *asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    options.cwd = dir->path();
    return run(argv, options);
  }

  static TempDir *dir;
};
TempDir *Catalogue::dir = nullptr;

} // namespace

TEST_F(Catalogue, TranslatesWhatProgramsTranslateOnly) {
  struct Case {
    std::vector<std::string> argv;
    std::vector<std::string> translated; // must appear as the catalogue has them
    std::vector<std::string> kept;       // must appear as the program wrote them
  };
  const Case cases[] = {
      // The command names are printed as they are; a summary without a translation stays.
      {{"ylaunch", "help"},
       {"  help           [xx] Print help\n"},
       {"  list-apps      List applications\n"}},
      {{"ybus", "call"}, {"[xx] Error connecting: [xx] No connection endpoint specified\n"}, {}},
      {{"ybus", "nonsense"}, {}, {"Unknown command 'nonsense'\n"}},
      {{"ybundle", "help", "extract"}, {"\n[xx] Extract a resource file to stdout\n"}, {}},
      {{"ybundle", "list", "nosuch.ybundle"},
       {},
       {"Don't know how to handle nosuch.ybundle\n", "ybundle is built without elf support\n"}},
      {{"ybundlec"}, {"[xx] You should give exactly one file name\n"}, {}},
      {{"ybundlec", "nosuch.ybundle.xml"},
       {},
       {"XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\n"}},
      // A message the catalogue lacks stays as it is.
      {{"yprefs", "get", "", "key"}, {"[xx] Empty schema name given\n"}, {}},
      {{"yprefs", "get", "no.such.schema", "key"}, {}, {"No such schema 'no.such.schema'\n"}},
      {{"ycallgen", "--help"}, {"[xx]   --header                   Generate C headers\n"}, {}},
      {{"ytypedump", "-h"}, {"[xx]        tree     print type tree\n"}, {}},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const auto &a : c.argv)
      line += a + " ";
    SCOPED_TRACE(line);
    RunResult r = in_language(c.argv);
    ASSERT_NE(r.status, -1) << "killed by signal " << r.signal << "\n" << r.err;
    std::string output = r.out + r.err;
    for (const std::string &t : c.translated)
      EXPECT_NE(output.find(t), std::string::npos) << "not translated:\n" << output;
    for (const std::string &k : c.kept) {
      EXPECT_NE(output.find(k), std::string::npos) << output;
      EXPECT_EQ(output.find("[xx] " + k), std::string::npos) << "translated:\n" << output;
    }
  }
}

TEST_F(Catalogue, WithoutTheLanguageNothingIsTranslated) {
  for (auto argv : std::vector<std::vector<std::string>>{{"ylaunch", "help"}, {"ybus", "call"}}) {
    RunResult r = in_language(argv, std::nullopt);
    EXPECT_EQ((r.out + r.err).find("[xx]"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.size() + r.err.size(), 0u);
  }
}
