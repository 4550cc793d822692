// ybundle run as a user would, over bundles compiled by ybundlec here.
#include <gtest/gtest.h>

#include "testutil.h"

using namespace ylem::test;

namespace {

// Checks the command line of ybundle by its exact output and exit status. The suite's set-up
// compiles one bundle with ybundlec, and the tests read that bundle through the ybundle() helper,
// which starts a new process for each call. The expected usage texts are held here because several
// tests compare against them. The bundle and its directory are shared state, so a test may add
// files beside the bundle but must leave the bundle itself alone.
const std::string kListUsage =
    "Usage:\n  ybundle [--section SECTION] list FILE [PATH]\n\n"
    "List resources\nIf SECTION is given, only list resources in this section\n"
    "If PATH is given, only list matching resources\n\n"
    "Arguments:\n  SECTION   An (optional) elf section name\n"
    "  FILE      An elf file (a binary or a shared library)\n"
    "            or a compiled resource file\n"
    "  PATH      An (optional) resource path (may be partial)\n\n";

// Expected unchanged on standard output when help is asked for; after a wrong command line it
// comes on standard error with one more newline, which the tests append.
const std::string kGeneralUsage =
    "Usage:\n  ybundle [--section SECTION] COMMAND [ARGS...]\n\nCommands:\n"
    "  help                      Show this information\n"
    "  sections                  List resource sections\n"
    "  list                      List resources\n"
    "  details                   List resources with details\n"
    "  extract                   Extract a resource\n\n"
    "Use 'ybundle help COMMAND' to get detailed help.\n\n";

class Ybundle : public ::testing::Test {
protected:
  // Runs once for the suite, since the bundle is only read afterwards. The names are chosen to
  // overlap: "ic" is both a file and the beginning of "icons/x.png" and "icx", which the path
  // selection test relies on. Only a.png is marked compressed.
  static void SetUpTestSuite() {
    dir = new TempDir;
    write_file(*dir / "a.png", "0123456789");
    write_file(*dir / "b.txt", "bbbbbbb");
    write_file(*dir / "icon", "icon data");
    write_file(*dir / "app.ybundle.xml",
               "<ybundles><ybundle><file compressed='true'>a.png</file><file>b.txt</file>"
               "</ybundle><ybundle prefix='/org/app'><file alias='icons/x.png'>icon</file>"
               "<file alias='ic'>b.txt</file><file alias='other/z'>icon</file>"
               "<file alias='icx'>icon</file></ybundle></ybundles>");
    RunOptions options;
    // The description and the files it names are given relative to the temporary directory, and
    // app.ybundle is expected to appear there too.
    options.cwd = dir->path();
    RunResult r = run({program("ybundlec"), "app.ybundle.xml"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    bundle = new std::string(*dir / "app.ybundle");
  }
  static void TearDownTestSuite() {
    delete bundle;
    delete dir;
  }
  static RunResult ybundle(std::vector<std::string> args) {
    args.insert(args.begin(), program("ybundle"));
    return run(args);
  }
  // Static pointers, because SetUpTestSuite() has no fixture object to store into and the
  // directory must be removed at tear-down, not at program exit.
  static TempDir *dir;
  static std::string *bundle;
};
TempDir *Ybundle::dir;
std::string *Ybundle::bundle;

// The expected order differs from the description, which names icons/x.png before ic and other/z
// before icx.
TEST_F(Ybundle, ListsDepthFirstInStoredOrder) {
  RunResult r = ybundle({"list", *bundle});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/a.png\n/b.txt\n/org/app/ic\n/org/app/icons/x.png\n/org/app/icx\n"
                   "/org/app/other/z\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(Ybundle, DetailsShowSizeAndCompression) {
  RunResult r = ybundle({"details", *bundle});
  EXPECT_EQ(r.status, 0);
  // 38 characters cover two full lines of 16 and the first 6 of the third, the size of
  // /org/app/ic, which is b.txt under an alias. The compressed a.png is still shown with its
  // original 10 bytes.
  EXPECT_EQ(r.out.substr(0, 38), "    10 c /a.png\n     7 u /b.txt\n     7");
}

// A file is listed when its path begins with PATH or PATH begins with the file's path. For
// "/org/app/icons/x.png/more", "/org/app/ic" qualifies as a leading string though it is no parent
// directory, while "/org/app/icx" does not. No match is still a success.
TEST_F(Ybundle, PathSelectsWhatLiesOnItsWay) {
  struct Case {
    std::string path, out;
  } cases[] = {
      // Files under the prefix, and a stored file whose path is a prefix of PATH.
      {"/org/app/ic", "/org/app/ic\n/org/app/icons/x.png\n/org/app/icx\n"},
      {"/org/app/icons/x.png/more", "/org/app/ic\n/org/app/icons/x.png\n"},
      {"/b", "/b.txt\n"},
      {"/nonexistent/", ""},
      {"", "/a.png\n/b.txt\n/org/app/ic\n/org/app/icons/x.png\n/org/app/icx\n/org/app/other/z\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    RunResult r = ybundle({"list", *bundle, c.path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
  }
  // The same selection applies to details.
  RunResult r = ybundle({"details", *bundle, "/a"});
  EXPECT_EQ(r.out, "    10 c /a.png\n");
}

TEST_F(Ybundle, ExtractWritesTheOriginalBytes) {
  RunResult r = ybundle({"extract", *bundle, "/a.png"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "0123456789");
  EXPECT_EQ(ybundle({"extract", *bundle, "/b.txt"}).out, "bbbbbbb");

  // A path without its leading slash, a directory and an absent file are all reported alike, on
  // standard error and with exit status 0.
  for (const char *path : {"a.png", "/org/app/", "/none"}) {
    r = ybundle({"extract", *bundle, path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("Can't find resource path ") + path + "\n");
  }
}

// The shell is needed for ">&-". The program and bundle paths go in as $0 and $1, so they need no
// quoting inside the script, and exec makes the status checked here that of ybundle itself.
TEST_F(Ybundle, ExtractReportsAShortWrite) {
  // Standard output closed for writing: nothing can be written.
  RunResult r =
      run({"/bin/sh", "-c", "exec \"$0\" extract \"$1\" /a.png >&-", program("ybundle"), *bundle});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Data truncated\n");
}

TEST_F(Ybundle, SectionIsAcceptedAndIgnored) {
  RunResult plain = ybundle({"list", *bundle});
  RunResult with = ybundle({"--section", "whatever", "list", *bundle});
  EXPECT_EQ(with.status, 0);
  EXPECT_EQ(with.out, plain.out);

  // With only two arguments no command is left after the section name, so "--section" is itself
  // taken as the command.
  RunResult r = ybundle({"--section", "list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unknown command --section\n\n" + kGeneralUsage + "\n");
}

TEST_F(Ybundle, SectionsAndUnreadableFiles) {
  RunResult r = ybundle({"sections", *bundle});
  EXPECT_EQ(r.status, 0);
  // Joining both streams checks in one comparison that neither received anything.
  EXPECT_EQ(r.out + r.err, "");

  const std::string junk = *dir / "junk";
  write_file(junk, "this is not a bundle at all, just some text");
  // A file with foreign contents and one that does not exist must give the same message, whatever
  // the command.
  for (const std::string &file : {junk, *dir / "missing"}) {
    for (const char *command : {"list", "details", "sections"}) {
      SCOPED_TRACE(command);
      r = ybundle({command, file});
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "Don't know how to handle " + file + "\nybundle is built without elf support\n");
    }
  }
}

TEST_F(Ybundle, HelpAndWrongCommandLines) {
  RunResult r = ybundle({"help", "list"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kListUsage);
  EXPECT_EQ(r.err, "");

  // A known command with too few arguments gets its own usage text; a missing or unknown command
  // gets the general one.
  r = ybundle({"list"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kListUsage + "\n");

  r = ybundle({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, kGeneralUsage + "\n");

  r = ybundle({"help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kGeneralUsage);

  r = ybundle({"frob", "x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unknown command frob\n\n" + kGeneralUsage + "\n");

  // Help for an unknown command is not what was asked for.
  r = ybundle({"help", "frob"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Unknown command frob\n\n" + kGeneralUsage + "\n");

  // The second entry shows that help ignores arguments after the command name.
  struct Usage {
    std::vector<std::string> args;
    std::string text;
  } usages[] = {
      {{"help", "help"},
       "Usage:\n  ybundle help [COMMAND]\n\nPrint help\n\nArguments:\n"
       "  COMMAND   The (optional) command to explain\n\n"},
      {{"help", "sections", "ignored"},
       "Usage:\n  ybundle sections FILE\n\nList sections containing resources in an elf FILE\n\n"
       "Arguments:\n  FILE      An elf file (a binary or a shared library)\n\n"},
      {{"help", "extract"},
       "Usage:\n  ybundle [--section SECTION] extract FILE PATH\n\n"
       "Extract a resource file to stdout\n\nArguments:\n"
       "  SECTION   An (optional) elf section name\n"
       "  FILE      An elf file (a binary or a shared library)\n"
       "            or a compiled resource file\n  PATH      A resource path\n\n"},
  };
  for (const Usage &u : usages) {
    r = ybundle(u.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, u.text);
  }

  // One argument too few for extract, and one too many for sections and details. Only the start of
  // the usage is compared, since each command prints its own text.
  for (const auto &args : {std::vector<std::string>{"extract", *bundle},
                           {"sections", *bundle, "x"},
                           {"details", *bundle, "/", "more"}}) {
    r = ybundle(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Usage:\n  ybundle ", 0), 0u) << r.err;
  }
}

} // namespace
