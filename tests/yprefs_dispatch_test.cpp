// yprefs command line: help texts, argument counts, --schemadir, the version, and
// the checks on SCHEMA[:PATH] and KEY with their order.
#include "yprefs_env.h"

#include <gtest/gtest.h>

using ylem::test::YprefsEnv;

namespace {

// Checks how yprefs reads its command line, comparing mostly whole outputs, so a changed space or
// line break in a help text fails a test. The expected help is put together from the constants and
// the usage helper below, and each test adds the lines its command needs. Tables of argument lists
// then cover wrong calls and faulty SCHEMA[:PATH] words. The remaining tests cover extra schema
// directories, output that cannot be written, and a start without any compiled schemas.
const std::string general_usage = "Usage:\n"
                                  "  yprefs --version\n"
                                  "  yprefs [--schemadir SCHEMADIR] COMMAND [ARGS...]\n"
                                  "\n"
                                  "Commands:\n"
                                  "  help                      Show this information\n"
                                  "  list-schemas              List installed schemas\n"
                                  "  list-relocatable-schemas  List relocatable schemas\n"
                                  "  list-keys                 List keys in a schema\n"
                                  "  list-children             List children of a schema\n"
                                  "  list-recursively          List keys and values, recursively\n"
                                  "  range                     Queries the range of a key\n"
                                  "  get                       Get the value of a key\n"
                                  "  set                       Set the value of a key\n"
                                  "  reset                     Reset the value of a key\n"
                                  "  reset-recursively         Reset all values in a given schema\n"
                                  "  writable                  Check if a key is writable\n"
                                  "  monitor                   Watch for changes\n"
                                  "\n"
                                  "Use 'yprefs help COMMAND' to get detailed help.\n\n";

// Argument names are padded to ten characters so that the descriptions line up; a new line has to
// keep that width.
const std::string schemadir_line = "  SCHEMADIR A directory to search for additional schemas\n";
// Only commands that take a SCHEMA add these two lines.
const std::string schema_lines =
    "  SCHEMA    The name of the schema\n  PATH      The path, for relocatable schemas\n";

// Builds a command's help up to and including the SCHEMADIR line. The caller appends the lines for
// further arguments and the newline that makes the closing blank line.
std::string usage(const std::string &command, const std::string &synopsis,
                  const std::string &description) {
  // The space after the command is there even when the synopsis is empty, so the usage line of
  // list-schemas ends in a space.
  return "Usage:\n  yprefs [--schemadir SCHEMADIR] " + command + " " + synopsis + "\n\n" +
         description + "\n\nArguments:\n" + schemadir_line;
}

class YprefsDispatch : public ::testing::Test {
protected:
  // Most cases name t.app or t.reloc, so the default schemas must be compiled before any command
  // runs.
  void SetUp() override { env.compile_default(); }
  YprefsEnv env;
};

TEST_F(YprefsDispatch, GeneralUsageOnStandardErrorOrOnRequest) {
  // A call without a command is an error: status 1, nothing on standard output, and the usage on
  // standard error with one more newline than the text itself has.
  auto none = env.run({});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, general_usage + "\n");

  // When asked for, the same text goes to standard output without the extra newline, and the
  // status is 0.
  auto help = env.run({"help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out, general_usage);
  EXPECT_EQ(help.err, "");
}

TEST_F(YprefsDispatch, CommandHelpTexts) {
  // The descriptions of monitor and list-recursively end in a newline of their own, which leaves
  // two blank lines before "Arguments:" instead of one. Help also explains --version, though the
  // command list does not name it.
  struct Case {
    std::string command, text;
  } cases[] = {
      {"get", usage("get", "SCHEMA[:PATH] KEY", "Get the value of KEY") + schema_lines +
                  "  KEY       The key within the schema\n\n"},
      {"--version", usage("--version", "", "Print version information and exit") + "\n"},
      {"help", usage("help", "[COMMAND]", "Print help") +
                   "  COMMAND   The (optional) command to explain\n\n"},
      {"monitor", usage("monitor", "SCHEMA[:PATH] [KEY]",
                        "Monitor KEY for changes.\nIf no KEY is specified, monitor all keys in "
                        "SCHEMA.\nUse ^C to stop monitoring.\n") +
                      schema_lines + "  KEY       The (optional) key within the schema\n\n"},
      {"set", usage("set", "SCHEMA[:PATH] KEY VALUE", "Set the value of KEY to VALUE") +
                  schema_lines + "  KEY       The key within the schema\n" +
                  "  VALUE     The value to set\n\n"},
      {"list-recursively",
       usage("list-recursively", "[SCHEMA[:PATH]]",
             "List keys and values, recursively\nIf no SCHEMA is given, list all keys\n") +
           schema_lines + "\n"},
      {"list-schemas",
       usage("list-schemas", "", "List the installed (non-relocatable) schemas") + "\n"},
  };
  for (auto &c : cases) {
    auto r = env.run({"help", c.command});
    EXPECT_EQ(r.status, 0) << c.command;
    EXPECT_EQ(r.out, c.text) << c.command;
  }
}

TEST_F(YprefsDispatch, WrongCommandLinesPrintHelpOnStandardError) {
  const std::string get_help = usage("get", "SCHEMA[:PATH] KEY", "Get the value of KEY") +
                               schema_lines + "  KEY       The key within the schema\n\n";
  const std::string unknown = "Unknown command %s\n\n" + general_usage + "\n";
  // The word comes back as typed, followed by a blank line and the general usage with the extra
  // newline of standard error.
  auto unknown_for = [&](const std::string &word) {
    return "Unknown command " + word + "\n\n" + general_usage + "\n";
  };
  // A known command with too few or too many arguments prints its own help, an unknown word the
  // general usage. For help with several words only the first is looked up, so "more words"
  // changes nothing.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"get", "t.app"}, get_help + "\n"},
      {{"get", "t.app", "count", "extra"}, get_help + "\n"},
      {{"--version", "x"}, usage("--version", "", "Print version information and exit") + "\n\n"},
      {{"frobnicate"}, unknown_for("frobnicate")},
      {{"help", "frobnicate", "more", "words"}, unknown_for("frobnicate")},
      // Without a command after the directory, "--schemadir" is the command word.
      {{"--schemadir", env.schemas()}, unknown_for("--schemadir")},
      {{"list-schemas", "t.app"},
       usage("list-schemas", "", "List the installed (non-relocatable) schemas") + "\n\n"},
  };
  for (auto &c : cases) {
    auto r = env.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // Standard output stays empty, so a script reading it never takes help text for a value.
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST_F(YprefsDispatch, VersionAndSchemadir) {
  auto version = env.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "2.0.0\n");
  // The option and its directory are taken off first, and the word after them is handled as the
  // command.
  EXPECT_EQ(env.run({"--schemadir", env.schemas(), "--version"}).out, "2.0.0\n");

  // Schemas only a --schemadir directory holds are found, with the defaults behind.
  ylem::test::TempDir extra;
  // This directory gets a cache with x.only alone, so t.app in the listing below must come from
  // the default directory.
  env.compile({{"x.yschema.xml", "<schemalist><schema id='x.only' path='/x/'><key name='k' "
                                 "type='b'><default>true</default></key></schema></schemalist>"}},
              extra.path());
  auto listed = env.run({"--schemadir", extra.path(), "list-schemas"});
  EXPECT_EQ(listed.status, 0) << listed.err;
  // The extra directory's schemas are listed first: in one sorted list x.only would come after
  // t.app.
  EXPECT_EQ(listed.out.find("x.only\n"), 0u) << listed.out;
  EXPECT_NE(listed.out.find("t.app\n"), std::string::npos);
  EXPECT_EQ(env.out({"--schemadir", extra.path(), "get", "x.only", "k"}), "true\n");

  // A directory named on the command line must hold a compiled cache, or the command fails before
  // it lists anything.
  auto bad = env.run({"--schemadir", env.dir / "missing", "list-schemas"});
  EXPECT_EQ(bad.status, 1);
  // The / binds tighter than +, so the path is joined first and then placed in the message. Only
  // the start of the message and the cache's file name are compared; the wording of the cause is
  // left open.
  EXPECT_EQ(bad.err.rfind("Could not load schemas from " + env.dir / "missing" + ": ", 0), 0u)
      << bad.err;
  EXPECT_NE(bad.err.find("yschemas.compiled"), std::string::npos) << bad.err;
}

TEST_F(YprefsDispatch, SchemaPathAndKeyChecksInOrder) {
  // The checks run from name to existence, then whether a path is allowed or needed, then the
  // path's form, and last the key. Rows with two faults pin this order: t.reloc with bogus reports
  // the missing path, and t.reloc:p, lacking both slashes, reports the leading one. A bare colon
  // counts as a path being given, so "t.app:" is refused although nothing follows it.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"get", "", "count"}, "Empty schema name given\n"},
      {{"get", "no.such", "count"}, "No such schema 'no.such'\n"},
      {{"get", "no.such:/p/", "count"}, "No such schema 'no.such'\n"},
      // The schema check comes before the key check.
      {{"get", "t.reloc", "bogus"}, "Schema 't.reloc' is relocatable (path must be specified)\n"},
      {{"get", "t.app:", "count"},
       "Schema 't.app' is not relocatable (path must not be specified)\n"},
      {{"get", "t.reloc:", "width"}, "Empty path given.\n"},
      {{"get", "t.reloc:p/", "width"}, "Path must begin with a slash (/)\n"},
      {{"get", "t.reloc:p", "width"}, "Path must begin with a slash (/)\n"},
      {{"get", "t.reloc:/p", "width"}, "Path must end with a slash (/)\n"},
      {{"get", "t.reloc:/p//q/", "width"}, "Path must not contain two adjacent slashes (//)\n"},
      {{"get", "t.app", "bogus"}, "No such key 'bogus'\n"},
      {{"list-keys", "t.reloc"}, "Schema 't.reloc' is relocatable (path must be specified)\n"},
  };
  for (auto &c : cases) {
    auto r = env.run(c.args);
    // The failure label is the second argument, so each row needs at least two.
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.out, "") << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
  }
}

TEST_F(YprefsDispatch, OnlyTheFirstColonSeparatesThePath) {
  // Cut at the last colon, this word would give the schema name "t.reloc:/a", which does not
  // exist.
  EXPECT_EQ(env.out({"set", "t.reloc:/a:b/", "width", "5"}), "");
  EXPECT_EQ(env.out({"get", "t.reloc:/a:b/", "width"}), "uint16 5\n");
  // The default 80 at /a/ shows that the value was not stored under a path cut short at the second
  // colon.
  EXPECT_EQ(env.out({"get", "t.reloc:/a/", "width"}), "uint16 80\n");
}

TEST_F(YprefsDispatch, OutputThatCannotBeWrittenFails) {
  // The first redirection closes standard output, and the second opens a device on which every
  // write fails as if the disk were full.
  for (const char *redirect : {">&-", ">/dev/full"})
    for (const char *command : {"help", "list-keys t.app", "get t.app count"}) {
      // The argument after the script becomes $0, so the program's path needs no quoting inside
      // it. Because of exec the shell is replaced, and the status is that of yprefs itself. The
      // command is left unquoted so that the shell splits it into words.
      auto r =
          ylem::test::run({"/bin/sh", "-c", std::string("exec \"$0\" ") + command + " " + redirect,
                           ylem::test::program("yprefs")},
                          env.options());
      EXPECT_EQ(r.status, 1) << command << redirect;
      // The cause after this prefix differs between a closed descriptor and a full device, so it
      // is not compared.
      EXPECT_NE(r.err.find("yprefs: failed to write the output: "), std::string::npos) << r.err;
    }
  // A command that prints nothing has nothing to lose.
  auto quiet = ylem::test::run(
      {"/bin/sh", "-c", "exec \"$0\" set t.app count 4 >/dev/full", ylem::test::program("yprefs")},
      env.options());
  // set succeeds without printing, so an unusable standard output alone must not turn its status
  // into a failure.
  EXPECT_EQ(quiet.status, 0) << quiet.err;
}

TEST(YprefsNoSchemas, StartsWithoutAnyCache) {
  YprefsEnv env; // the schema directory stays empty
  // A missing cache in the default place counts as having no schemas, unlike a missing --schemadir
  // directory, which is an error.
  EXPECT_EQ(env.out({"list-schemas"}), "");
  EXPECT_EQ(env.out({"list-recursively"}), "");
  // Looking up a schema still fails, with the message used for any unknown name.
  auto r = env.run({"get", "t.app", "count"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "No such schema 't.app'\n");
}

} // namespace
