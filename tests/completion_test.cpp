// The bash completion scripts of the programs, sourced into a real bash
// with the completion variables set as bash sets them, against the built programs.
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// Checks what the programs' bash completion functions offer by running them in a real shell and
// comparing the printed candidates with tables of expected ones. Each test fills a temporary
// folder with input files, takes its environment from private_xdg and hands a table of rows to
// complete_lines, which turns them into one bash script that prints a line per row.
// expect_candidates or expect_candidate_sets then pairs output lines with rows by index, so both
// calls need the same table. A row without candidates is written as [], because printf prints its
// format once even when it has no arguments.
struct Case {
  std::string line; // the command line, with the cursor at its end
  std::string out;  // the candidates, each in brackets
};

// Sources SCRIPT and prints the candidates of FUNCTION for each line. The words are
// split as bash splits them: at blanks, and ':' as a word of its own.
RunResult complete_lines(const std::string &script, const std::string &function,
                         const std::vector<Case> &cases, RunOptions options) {
  // The harness: COMP_* as bash sets them for LINE with the cursor at its end.
  const char *harness = R"(
complete_at() {
  COMP_LINE=$1; COMP_POINT=${#1}; COMP_WORDS=()
  local -a raw; read -ra raw <<< "$1"; [[ $1 == *' ' ]] && raw+=('')
  local w
  for w in "${raw[@]}"; do
    [[ -z $w ]] && { COMP_WORDS+=(''); continue; }
    while [[ $w == *:* ]]; do
      [[ -n ${w%%:*} ]] && COMP_WORDS+=("${w%%:*}")
      COMP_WORDS+=(:); w=${w#*:}
    done
    [[ -n $w ]] && COMP_WORDS+=("$w")
  done
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMPREPLY=()
  "$COMPLETION_FUNCTION"
  printf '[%s]' "${COMPREPLY[@]}"; echo
}
)";
  // The script under test is sourced first, so its function exists by the time complete_at calls
  // it by the name held in COMPLETION_FUNCTION.
  std::string text =
      "source " + std::string(YLEM_TEST_SRCDIR) + "/data/completion/" + script + "\n" + harness;
  // All lines run in one shell, and complete_at resets the COMP_* variables and COMPREPLY for
  // each. The line goes between single quotes, so it must not contain one itself.
  for (const Case &c : cases)
    text += "complete_at '" + c.line + "'\n";
  // The built programs come first, so a completion script that calls its program by name gets the
  // one from the build and not an installed one. options is this function's own copy; the caller's
  // environment stays as it was.
  options.env["PATH"] = std::string(YLEM_TEST_BINDIR) + ":/usr/bin:/bin";
  options.env["COMPLETION_FUNCTION"] = function;
  // Candidates may come from program output, so translation is switched off, and LC_ALL=C gives a
  // fixed sort order.
  options.env["LANGUAGE"] = std::nullopt;
  options.env["LC_ALL"] = "C";
  return run({"/bin/bash", "--norc", "--noprofile", "-c", text}, options);
}

// The lines of the output, each without its newline.
std::vector<std::string> output_lines(const RunResult &r) {
  std::vector<std::string> lines;
  // Text after the last newline is dropped, while an empty line is kept as an empty string, so
  // that later lines keep their index.
  for (size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.out.substr(start, end - start));
  return lines;
}

// Compares line by line, so that a failure names the command line.
void expect_candidates(const RunResult &r, const std::vector<Case> &cases) {
  // The script's last command is the echo in complete_at, so a completion function that merely
  // returns an error does not show up here but in the compared lines. A failed ASSERT leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = output_lines(r);
  // The loop below indexes lines by row, so the counts must agree first. A completion script that
  // printed a stray line of its own would shift the pairing and is caught here.
  ASSERT_EQ(lines.size(), cases.size()) << r.out << r.err;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(lines[i], cases[i].out) << "line: " << cases[i].line;
}

// The same for candidates in file-system order: compared as sorted lists.
std::string sorted_candidates(const std::string &line) {
  std::vector<std::string> items;
  // Cuts after each closing bracket and keeps the bracket: "[res][app.txt]" becomes "[res]" and
  // "[app.txt]", which sort and join to "[app.txt][res]". Duplicates stay, so a candidate offered
  // twice does not match one expected once.
  for (size_t start = 0, end; (end = line.find(']', start)) != std::string::npos; start = end + 1)
    items.push_back(line.substr(start, end + 1 - start));
  std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string &item : items)
    out += item;
  return out;
}

// Sorts both sides, so a table may list its candidates in whatever order reads best; the rows
// themselves must still be in order.
void expect_candidate_sets(const RunResult &r, const std::vector<Case> &cases) {
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = output_lines(r);
  ASSERT_EQ(lines.size(), cases.size()) << r.out << r.err;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(sorted_candidates(lines[i]), sorted_candidates(cases[i].out))
        << "line: " << cases[i].line;
}

// Private XDG folders, so that nothing installed on the machine shows up.
RunOptions private_xdg(const TempDir &dir) {
  RunOptions options;
  make_dirs(dir / "home");
  make_dirs(dir / "config");
  // An empty folder stands in for the system data directories. Leaving XDG_DATA_DIRS unset would
  // not do, as the XDG standard then falls back to /usr/local/share and /usr/share.
  make_dirs(dir / "none");
  options.env["HOME"] = dir / "home";
  options.env["XDG_DATA_HOME"] = dir / "home";
  options.env["XDG_CONFIG_HOME"] = dir / "config";
  options.env["XDG_DATA_DIRS"] = dir / "none";
  // A value inherited from the tester's environment would add schemas; the one test that needs the
  // variable sets it afterwards.
  options.env["YPREFS_SCHEMA_DIR"] = std::nullopt;
  // Relative names in the command lines, such as "sch" or "docs/r", are completed against the test
  // folder.
  options.cwd = dir.path();
  return options;
}

} // namespace

TEST(Completion, YprefsCommandsSchemasAndKeys) {
  TempDir dir;
  make_dirs(dir / "schemas");
  write_file(dir / "schemas/demo.yschema.xml", R"(<schemalist>
  <schema id="demo.app" path="/demo/app/">
    <key name="volume" type="i"><default>3</default></key>
    <key name="title" type="s"><default>'x'</default></key>
  </schema>
  <schema id="demo.reloc">
    <key name="size" type="u"><default>1</default></key>
  </schema>
</schemalist>
)");
  // The schemas must be compiled before yprefs is asked about them below.
  RunResult compiled = run({program("yprefc"), dir / "schemas"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  RunOptions options = private_xdg(dir);
  // The order in which the program lists keys is not assumed: the expected candidates are built
  // from its own output.
  RunResult keys =
      run({program("yprefs"), "--schemadir", dir / "schemas", "list-keys", "demo.app"}, options);
  ASSERT_EQ(keys.status, 0) << keys.err;
  std::string key_candidates;
  for (size_t start = 0, end; (end = keys.out.find('\n', start)) != std::string::npos;
       start = end + 1)
    key_candidates += "[" + keys.out.substr(start, end - start) + "]";
  // Guards the derived expectation: both keys in either order make 15 characters, so an empty or
  // partial listing fails here instead of becoming the expected result.
  ASSERT_EQ(key_candidates.size(), std::string("[volume][title]").size());

  // Leaves out --schemadir, which is offered only while it has not been given; the first row
  // appends it.
  const std::string all = "[help][--version][list-schemas][list-relocatable-schemas][list-keys]"
                          "[list-children][list-recursively][range][get][set][reset]"
                          "[reset-recursively][writable][monitor]";
  // The path becomes part of a command line that is split at blanks and quoted with single quotes,
  // so the temporary folder's name must contain neither.
  const std::string sd = "yprefs --schemadir " + dir.path() + "/schemas ";
  // A relocatable schema is offered with a trailing colon because its path has still to be typed.
  // For "get demo.reloc:/some/where/ " the words are yprefs, --schemadir, the folder, get,
  // demo.reloc, ":", /some/where/ and an empty last one, which is the key to complete.
  const std::vector<Case> cases = {
      {"yprefs ", all + "[--schemadir]"},
      {"yprefs list-k", "[list-keys]"},
      {"yprefs help mon", "[monitor]"},
      {"yprefs help monitor ", "[]"},
      {"yprefs --schemadir sch", "[schemas]"},
      {sd, all},
      {sd + "reset-r", "[reset-recursively]"},
      {sd + "get ", "[demo.app][demo.reloc:]"},
      {sd + "list-keys demo.r", "[demo.reloc:]"},
      {sd + "get demo.app ", key_candidates},
      {sd + "set demo.app v", "[volume]"},
      {sd + "set demo.app volume ", "[]"},
      {sd + "list-keys demo.app ", "[]"},
      // SCHEMA:PATH is one argument although bash splits it at the colon.
      {sd + "get demo.reloc:/some/where/ ", "[size]"},
      {sd + "writable demo.reloc:/some/where/ s", "[size]"},
      {sd + "get nosuch.schema ", "[]"},
      // Without --schemadir only the default schema directories count.
      {"yprefs get demo.", "[]"},
  };
  expect_candidates(complete_lines("yprefs", "__yprefs", cases, options), cases);

  // The default directories are searched like the program searches them.
  options.env["YPREFS_SCHEMA_DIR"] = dir / "schemas";
  // The same kind of line that gave nothing above now finds the schema, with only the environment
  // variable changed.
  const std::vector<Case> defaults = {{"yprefs get demo.a", "[demo.app]"},
                                      {"yprefs monitor demo.app t", "[title]"}};
  expect_candidates(complete_lines("yprefs", "__yprefs", defaults, options), defaults);
}

TEST(Completion, YbundleCommandsFilesAndStoredPaths) {
  TempDir dir;
  make_dirs(dir / "src/icons");
  write_file(dir / "src/a.txt", "text\n");
  write_file(dir / "src/icons/b.png", "not really an image\n");
  // Stored paths are the prefix plus the file name, so icons/b.png is expected as
  // /org/app/icons/b.png.
  write_file(dir / "app.ybundle.xml", "<ybundles><ybundle prefix=\"/org/app\">"
                                      "<file>a.txt</file><file>icons/b.png</file>"
                                      "</ybundle></ybundles>\n");
  RunResult compiled = run({program("ybundlec"), "--sourcedir", dir / "src", "--target",
                            dir / "app.ybundle", dir / "app.ybundle.xml"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;

  const std::string bundle = dir / "app.ybundle";
  // The order of candidates counts here. extract needs a complete path and so gets files only, and
  // positions that take free text or nothing more expect [].
  const std::vector<Case> cases = {
      {"ybundle ", "[help][sections][list][details][extract][--section]"},
      {"ybundle ex", "[extract]"},
      {"ybundle help d", "[details]"},
      {"ybundle --section s ", "[help][sections][list][details][extract]"},
      {"ybundle --section ", "[]"},
      {"ybundle extract app.yb", "[app.ybundle.xml][app.ybundle]"},
      {"ybundle extract " + bundle + " ", "[/org/app/a.txt][/org/app/icons/b.png]"},
      {"ybundle extract " + bundle + " /org/app/i", "[/org/app/icons/b.png]"},
      // list and details take partial paths, so folders are offered as well.
      {"ybundle list " + bundle + " /org/app/i", "[/org/app/icons/b.png][/org/app/icons/]"},
      {"ybundle --section s details " + bundle + " /org/app/a", "[/org/app/a.txt]"},
      {"ybundle extract " + bundle + " /org/app/a.txt ", "[]"},
      {"ybundle sections " + bundle + " ", "[]"},
      {"ybundle extract nosuch.ybundle ", "[]"},
  };
  expect_candidates(complete_lines("ybundle", "__ybundle", cases, private_xdg(dir)), cases);
}

TEST(Completion, YlaunchCommandsApplicationsAndActions) {
  TempDir dir;
  RunOptions options = private_xdg(dir);
  // private_xdg makes home itself the XDG data folder, so desktop entries belong in
  // home/applications.
  make_dirs(dir / "home/applications");
  make_dirs(dir / "docs");
  write_file(dir / "docs/report.txt", "");
  write_file(dir / "home/applications/demo.viewer.desktop",
             "[Desktop Entry]\nType=Application\nName=Viewer\nDBusActivatable=true\n"
             "Actions=new-window;open-settings;\n");
  write_file(dir / "home/applications/demo.editor.desktop",
             "[Desktop Entry]\nType=Application\nName=Editor\nDBusActivatable=true\n");
  // Has no DBusActivatable line and must therefore be missing from the candidates of launch.
  write_file(dir / "home/applications/demo.plain.desktop",
             "[Desktop Entry]\nType=Application\nName=Plain\n");

  // The editor is expected before the viewer although its file is written later. The editor
  // declares no actions, so completing one for it gives nothing.
  const std::vector<Case> cases = {
      {"ylaunch ", "[help][version][list-apps][launch][action][list-actions]"},
      {"ylaunch l", "[list-apps][launch][list-actions]"},
      {"ylaunch help ac", "[action]"},
      {"ylaunch launch ", "[demo.editor][demo.viewer]"},
      {"ylaunch list-actions demo.v", "[demo.viewer]"},
      {"ylaunch action demo.viewer ", "[new-window][open-settings]"},
      {"ylaunch action demo.viewer o", "[open-settings]"},
      {"ylaunch action demo.editor ", "[]"},
      {"ylaunch action demo.viewer new-window ", "[]"},
      {"ylaunch launch demo.viewer docs/r", "[docs/report.txt]"},
      {"ylaunch list-apps ", "[]"},
  };
  expect_candidates(complete_lines("ylaunch", "__ylaunch", cases, options), cases);
}

// The build-time programs: options, and file arguments of the kind each takes.
TEST(Completion, BuildProgramsOptionsAndArgumentsOfTheirKind) {
  TempDir dir;
  RunOptions options = private_xdg(dir);
  make_dirs(dir / "res");
  make_dirs(dir / "schemas");
  write_file(dir / "app.ybundle.xml", "<ybundles/>\n");
  write_file(dir / "app.txt", "");
  write_file(dir / "marshal.list", "VOID:INT\n");
  write_file(dir / "runner", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "runner", std::filesystem::perms::owner_all);
  // Every directory in the test folder, in the order compgen lists them.
  const std::string dirs = "[config][home][none][res][schemas]";

  struct Program {
    const char *name;
    std::vector<Case> cases;
  };
  const Program programs[] = {
      {"ybundlec",
       {{"ybundlec --generate-s", "[--generate-source]"},
        {"ybundlec --s", "[--sourcedir]"},
        {"ybundlec a", "[app.ybundle.xml]"},
        {"ybundlec ", "[app.ybundle.xml]" + dirs},
        {"ybundlec --sourcedir r", "[res]"},
        {"ybundlec --sourcedir ", dirs},
        {"ybundlec --target app.", "[app.ybundle.xml][app.txt]"},
        {"ybundlec --c-name ", "[]"}}},
      {"yprefc",
       {{"yprefc --", "[--help][--targetdir][--strict][--dry-run][--allow-any-name]"},
        {"yprefc s", "[schemas]"},
        {"yprefc --strict ", dirs},
        {"yprefc --targetdir r", "[res]"},
        {"yprefc app", "[]"}}},
      {"ycheck",
       {{"ycheck --k", "[--keep-going]"},
        {"ycheck -m q", "[quick]"},
        {"ycheck -m ", "[perf][slow][thorough][quick][undefined][no-undefined]"},
        {"ycheck r", "[res][runner]"},
        {"ycheck -k ru", "[runner]"},
        {"ycheck app", "[]"},
        {"ycheck -o app.t", "[app.txt]"},
        {"ycheck --ju", "[--junit]"},
        {"ycheck --junit app.t", "[app.txt]"},
        {"ycheck --junit=app.t", "[app.txt]"},
        {"ycheck -p ", "[]"}}},
      {"ycallgen",
       {{"ycallgen --he", "[--help][--header]"},
        {"ycallgen --header m", "[marshal.list]"},
        {"ycallgen --body ", "[marshal.list]" + dirs},
        {"ycallgen --prefix ", "[]"},
        {"ycallgen app", "[]"}}},
      {"ytypedump",
       {{"ytypedump ", "[froots][tree]"},
        {"ytypedump t", "[tree]"},
        {"ytypedump tree -", "[-r][-n][-h][-b][-i][-s][-x][-y]"},
        {"ytypedump tree -r ", "[]"}}},
      {"ymodscan", {{"ymodscan ", dirs}, {"ymodscan r", "[res]"}, {"ymodscan app", "[]"}}},
  };
  for (const Program &p : programs) {
    SCOPED_TRACE(p.name);
    expect_candidate_sets(complete_lines(p.name, std::string("__") + p.name, p.cases, options),
                          p.cases);
  }
}
