// The German catalogue as users meet it: installed with the programs, found under the
// installed tree's locale directory and used in a German environment, one message of
// each program that translates; and it translates every message of the template.
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ylem::test;

namespace {

class German : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    RunResult r = run({"cmake", "--install", YLEM_TEST_BUILDDIR, "--prefix", *dir / "prefix"});
    ASSERT_EQ(r.status, 0) << r.err;
    make_dirs(*dir / "none");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }

  // Runs an installed program as a German-speaking user would. de_DE.UTF-8 need not be
  // generated on the machine: LANGUAGE is honoured with any locale but C.
  static RunResult in_german(std::vector<std::string> argv) {
    argv[0] = *dir / ("prefix/bin/" + argv[0]);
    RunOptions options;
    options.env["LANG"] = "de_DE.UTF-8";
    options.env["LC_ALL"] = "C.UTF-8";
    options.env["LANGUAGE"] = "de";
    options.env["LD_LIBRARY_PATH"] = std::nullopt;
    options.env["PATH"] = *dir / "none";
    options.env["XMLLINT"] = std::nullopt;
    options.env["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    options.env["DBUS_SYSTEM_BUS_ADDRESS"] = std::nullopt;
    options.env["XDG_DATA_DIRS"] = *dir / "none";
    options.env["XDG_DATA_HOME"] = *dir / "none";
    options.env["XDG_CONFIG_HOME"] = *dir / "none";
    options.env["YPREFS_BACKEND"] = "memory";
    options.cwd = dir->path();
    return run(argv, options);
  }

  static TempDir *dir;
};
TempDir *German::dir = nullptr;

} // namespace

TEST_F(German, EveryTranslatingProgramSpeaksIt) {
  struct Case {
    std::vector<std::string> argv;
    const char *german;
  } cases[] = {
      {{"yprefc"}, "Geben Sie genau einen Ordnernamen an\n"},
      {{"yprefs", "get", "", "key"}, "Leerer Schemaname angegeben\n"},
      {{"ybundlec"}, "Geben Sie genau einen Dateinamen an\n"},
      {{"ybundle", "help", "extract"}, "Eine Ressourcendatei in die Standardausgabe entpacken\n"},
      {{"ybus", "call"}, "Fehler beim Verbinden: Kein Verbindungsendpunkt angegeben\n"},
      {{"ylaunch", "help"}, "Hilfe ausgeben\n"},
      {{"ycallgen", "--help"}, "  --header                   C-Kopfdateien erzeugen\n"},
      {{"ytypedump", "-h"}, "       tree     Typbaum ausgeben\n"},
      {{"ymodscan"}, "Aufruf: ymodscan <Ordner1> [<Ordner2> …]\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.argv[0]);
    RunResult r = in_german(c.argv);
    ASSERT_NE(r.status, -1) << "killed by signal " << r.signal << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.german), std::string::npos) << r.out << r.err;
  }
}

// A library message that frames a system error reads in German as a whole line, frame
// and system message alike. (The warning about xmllint before it stays English, as the
// i18n test has it.)
TEST_F(German, LibraryMessagesFrameTheSystemErrorInGerman) {
  RunResult r = in_german({"ybundlec", "/nonexistent.xml"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(("\n" + r.err)
                .find("\nDatei „/nonexistent.xml“ konnte nicht geöffnet werden: "
                      "Datei oder Verzeichnis nicht gefunden\n"),
            std::string::npos)
      << r.err;
}

TEST_F(German, CatalogueTranslatesTheWholeTemplate) {
  std::string po = std::string(YLEM_TEST_SRCDIR) + "/po/";
  RunResult r = run({"msgcmp", po + "de.po", po + "ylem20.pot"});
  EXPECT_EQ(r.status, 0) << r.err;
  RunResult checked = run({"msgfmt", "--check", "-o", "/dev/null", po + "de.po"});
  EXPECT_EQ(checked.status, 0) << checked.err;
}
