// The manual pages: one per program, well-formed roff with the usual sections,
// naming every option and command that the program's own help lists, and installed;
// and the page of the schema file formats, whose example compiles.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// Compares three things for the platform's programs: the roff source of the manual pages, the help
// text the programs print, and the pages an install puts under a prefix. The helpers turn a page
// into searchable text and a help text into a set of words, and the tests then look for each word
// in the page. Checking the roff itself needs groff and is skipped with a note when that is
// absent; the text searches run regardless.
const char *const kPrograms[] = {"yprefc",  "yprefs", "ybundlec", "ybundle",   "ybus",
                                 "ylaunch", "ycheck", "ycallgen", "ytypedump", "ymodscan"};

std::string page_path(const std::string &program) {
  return std::string(YLEM_TEST_SRCDIR) + "/man/" + program + ".1";
}

// The page source with roff's escaped hyphens made plain, for searching.
std::string page_text(const std::string &program) {
  // Roff sources write option hyphens as \-, so \-\-help becomes --help here and can be found with
  // a plain search.
  std::string text = read_file(page_path(program));
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The text of the examples (.nf ... .fi) of PAGE, roff escapes undone, in order.
std::vector<std::string> page_examples(const std::string &page) {
  std::string text = read_file(std::string(YLEM_TEST_SRCDIR) + "/man/" + page);
  for (auto [escape, plain] : {std::pair{R"(\\-)", "-"}, {R"(\\\(aq)", "'"}, {R"(\\&)", ""}})
    text = std::regex_replace(text, std::regex(escape), plain);
  std::vector<std::string> out;
  for (size_t at = 0; (at = text.find("\n.nf\n", at)) != std::string::npos;) {
    size_t end = text.find("\n.fi\n", at);
    if (end == std::string::npos)
      break;
    out.push_back(text.substr(at + 5, end - at - 4));
    at = end;
  }
  return out;
}

bool have_groff() {
  return run({"/bin/sh", "-c", "command -v groff"}).status == 0;
}

// Long options ("--name") in a help text.
std::set<std::string> long_options(const std::string &help) {
  std::set<std::string> out;
  // A lowercase letter must follow the two dashes, so a bare "--" is no option. The match ends at
  // the first other character: "--target=FILE" yields "--target". The set drops repeats.
  std::regex option(R"(--[a-z][a-z0-9-]*)");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it)
    out.insert(it->str());
  return out;
}

// The first word of each line of the "Commands:" block of a help text.
std::set<std::string> commands(const std::string &help) {
  std::set<std::string> out;
  std::istringstream in(help);
  // Collection starts after a line that is exactly "Commands:" and stops at the first blank line.
  // A help text without that heading gives an empty set.
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Commands:") {
      inside = true;
    } else if (inside) {
      std::istringstream words(line);
      std::string word;
      if (!(words >> word))
        break;
      out.insert(word);
    }
  }
  return out;
}

// The first argument is a bare program name, replaced by what program() returns for it. The locale
// is pinned because a translated help text might no longer contain the "Commands:" heading.
RunResult help_of(const std::vector<std::string> &args) {
  std::vector<std::string> argv = args;
  argv[0] = program(argv[0]);
  RunOptions options;
  options.env["LANGUAGE"] = std::nullopt;
  options.env["LC_ALL"] = "C";
  return run(argv, options);
}

} // namespace

TEST(ManPages, EveryProgramHasAWellFormedPage) {
  const bool groff = have_groff();
  for (const char *p : kPrograms) {
    SCOPED_TRACE(p);
    ASSERT_TRUE(file_exists(page_path(p)));
    std::string text = page_text(p);
    std::string upper;
    // The cast matters because toupper is undefined for negative char values. For ybus the header
    // line must begin ".TH YBUS 1 ".
    for (const char *c = p; *c; ++c)
      upper += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    EXPECT_NE(text.find(".TH " + upper + " 1 "), std::string::npos);
    EXPECT_NE(text.find(".SH NAME\n" + std::string(p) + " - "), std::string::npos);
    for (const char *section : {"SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"})
      EXPECT_NE(text.find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
    // SEE ALSO names the other pages of the system that exist.
    size_t see_also = text.find(".SH SEE ALSO\n");
    // Without the section there are no references to check; its absence has already been reported
    // by the loop above.
    std::string refs = see_also == std::string::npos ? "" : text.substr(see_also);
    // Only references of the form ".BR ybus (1)" are picked out, and the captured name must be in
    // the program list. Pages of other software are ignored.
    std::regex ref(R"(\.BR (y[a-z]+) \(1\))");
    for (auto it = std::sregex_iterator(refs.begin(), refs.end(), ref);
         it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(std::find(std::begin(kPrograms), std::end(kPrograms), (*it)[1].str()) !=
                  std::end(kPrograms))
          << p << " refers to " << (*it)[1];
    if (groff) {
      // With -z groff prints no formatted page and -ww turns on all its warnings, so anything on
      // the error stream is a complaint about the source.
      RunResult r = run({"groff", "-man", "-Tutf8", "-ww", "-z", page_path(p)});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "") << "groff warnings";
    }
  }
  if (!groff)
    GTEST_LOG_(INFO) << "groff is not installed; the roff itself was not checked";
}

TEST(ManPages, DocumentWhatTheHelpLists) {
  struct Case {
    std::string page;
    std::vector<std::string> help; // the program and the arguments that print its help
  };
  // ybus has several rows because its subcommands print help of their own, while all of it has to
  // be covered by the one page.
  const Case cases[] = {
      {"yprefc", {"yprefc", "--help"}},
      {"ybundlec", {"ybundlec", "--help"}},
      {"ycheck", {"ycheck", "--help"}},
      {"ycallgen", {"ycallgen", "--help"}},
      {"ybus", {"ybus", "help"}},
      {"ybus", {"ybus", "call", "--help"}},
      {"ybus", {"ybus", "emit", "--help"}},
      {"ybus", {"ybus", "introspect", "--help"}},
      {"ybus", {"ybus", "monitor", "--help"}},
      {"yprefs", {"yprefs", "help"}},
      {"ybundle", {"ybundle", "help"}},
      {"ylaunch", {"ylaunch", "help"}},
  };
  for (const Case &c : cases) {
    RunResult r = help_of(c.help);
    // Both streams are joined, so it does not matter which one a program uses for its help.
    std::string help = r.out + r.err;
    std::set<std::string> words = long_options(help);
    words.merge(commands(help));
    std::string joined;
    for (auto &a : c.help)
      joined += a + " ";
    // An empty set would let the loop below pass without checking anything.
    ASSERT_FALSE(words.empty()) << joined << "printed no options or commands:\n" << help;
    std::string text = page_text(c.page);
    for (const std::string &w : words)
      EXPECT_NE(text.find(w), std::string::npos)
          << c.page << ".1 lacks " << w << " (from " << joined << ")";
  }
}

// yschema(5): well-formed, and its example files compile under --strict into keys
// that hold what the page says.
TEST(ManPages, SchemaFormatPageAndItsExample) {
  const std::string page = std::string(YLEM_TEST_SRCDIR) + "/man/yschema.5";
  std::string text = read_file(page);
  EXPECT_NE(text.find(".TH YSCHEMA 5 "), std::string::npos);
  for (const char *section : {"NAME", "DESCRIPTION", "EXAMPLES", "SEE ALSO"})
    EXPECT_NE(text.find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
  // Every element and attribute the compiler reads is described.
  for (const char *word : {"<schemalist>",
                           "<schema>",
                           "<key>",
                           "<default>",
                           "<summary>",
                           "<description>",
                           "<range>",
                           "<choices>",
                           "<choice",
                           "<aliases>",
                           "<alias",
                           "<child>",
                           "<override>",
                           "<enum>",
                           "<flags>",
                           "<value>",
                           "gettext\\-domain=",
                           "id=",
                           "path=",
                           "extends=",
                           "list\\-of=",
                           "name=",
                           "type=",
                           "enum=",
                           "flags=",
                           "l10n=",
                           "context=",
                           "min=",
                           "max=",
                           "value=",
                           "target=",
                           "schema=",
                           "nick="})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  if (have_groff()) {
    RunResult r = run({"groff", "-man", "-Tutf8", "-ww", "-z", page});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << "groff warnings";
  }

  std::vector<std::string> examples = page_examples("yschema.5");
  ASSERT_EQ(examples.size(), 3u);
  TempDir dir;
  write_file(dir / "org.example.Player.enums.xml", examples[0]);
  write_file(dir / "org.example.Player.yschema.xml", examples[1]);
  RunOptions options;
  options.env["LC_ALL"] = "C";
  RunResult compiled = run({program("yprefc"), "--strict", dir.path()}, options);
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  EXPECT_EQ(compiled.err, "");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } reads[] = {
      {{"range", "org.example.Player", "volume"}, "range i 0 100\n"},
      {{"get", "org.example.Player", "mode"}, "'normal'\n"},
      {{"range", "org.example.Player", "mode"}, "enum\n'normal'\n'shuffle'\n'repeat'\n"},
      {{"get", "org.example.Player", "panels"}, "['playlist']\n"},
      {{"list-children", "org.example.Player"},
       "equalizer   org.example.Player.Equalizer:/org/example/player/equalizer/\n"},
      {{"get", "org.example.Player.Night", "bands"}, "[-3.0, 0.0, 3.0]\n"},
      {{"get", "org.example.Player", "title"}, "'Player'\n"},
  };
  for (const auto &c : reads) {
    std::vector<std::string> argv = {program("yprefs"), "--schemadir", dir.path()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunOptions memory = options;
    memory.env["YPREFS_BACKEND"] = "memory";
    RunResult r = run(argv, memory);
    EXPECT_EQ(r.status, 0) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
  }
}

TEST(ManPages, InstalledWithTheCompletionScripts) {
  TempDir prefix;
  RunResult r = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", prefix.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *p : kPrograms)
    EXPECT_EQ(read_file(prefix / (std::string("share/man/man1/") + p + ".1")),
              read_file(page_path(p)))
        << p;
  EXPECT_EQ(read_file(prefix / "share/man/man5/yschema.5"),
            read_file(std::string(YLEM_TEST_SRCDIR) + "/man/yschema.5"));
  for (const char *p : {"yprefs", "ybundle", "ylaunch", "ybus"})
    EXPECT_TRUE(file_exists(prefix / (std::string("share/bash-completion/completions/") + p))) << p;
}
