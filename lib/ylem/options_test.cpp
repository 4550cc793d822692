// Tests of the option parser: values, argument-vector editing, errors and help.
#include "ylem/internal/options.h"

#include "testutil.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace ylem;
using Strings = std::vector<std::string>;

namespace {

// The option values of one parse, with a context over them.
struct Opts {
  // The starting values let a test see whether parsing wrote to a field. quiet starts true because
  // its entry is reversed and --loud clears it.
  bool flag = false, verbose = false, quiet = true;
  // -1 is a value that no successful case in the tables stores, so finding it again means that the
  // option was not applied.
  int number = -1;
  // An optional tells an option that was not given from one with an empty value: --file= stores
  // "", while leaving the option out stores nothing.
  std::optional<std::string> text, file;
  // Repeatable options append here in the order in which they occur.
  Strings list, files;
  bool system = false;
  std::optional<std::string> address;

  // FILE is the text that the usage line shows after the options.
  OptionContext context{"FILE"};

  // The entries hold addresses of this object's own members. A copied or moved Opts would have a
  // context that still writes into the old object, so the tests build an Opts where they use it.
  Opts() {
    const OptionEntry entries[] = {
        {"flag", 'f', 0, OptionArg::none, &flag, "A flag", nullptr},
        {"verbose", 'v', 0, OptionArg::none, &verbose, "Talk more", nullptr},
        {"loud", 'l', OptionFlags::reverse, OptionArg::none, &quiet, "Not quiet", nullptr},
        {"number", 'n', 0, OptionArg::integer, &number, "A number", "N"},
        {"text", 't', 0, OptionArg::string, &text, "Some text", "TEXT"},
        {"file", 0, 0, OptionArg::filename, &file, "A file", "FILE"},
        {"item", 'i', 0, OptionArg::string_array, &list, "Repeatable", "ITEM"},
        {"schema-file", 0, OptionFlags::hidden, OptionArg::filename_array, &files, nullptr,
         nullptr},
    };
    context.add_main_entries(entries);
    OptionGroup group("connection",
                      "Connection Endpoint Options:", "Options specifying the connection endpoint");
    group.add_entries({
        {"system", 'y', 0, OptionArg::none, &system, "Connect to the system bus", nullptr},
        {"address", 'a', 0, OptionArg::string, &address, "Connect to given D-Bus address", nullptr},
    });
    context.add_group(std::move(group));
  }
};

} // namespace

// Each case parses its words with a fresh Opts, then compares what is left of the vector and runs
// its own check on the stored values. The program name is never treated as an option and stays
// first.
TEST(OptionParse, StoresValuesAndLeavesPositionalArguments) {
  struct Case {
    Strings args;
    // What must remain after parsing, program name included: options, their values and the first
    // "--" are gone, and the rest keeps its order.
    Strings rest;
    // A callback, because the cases look at different fields.
    std::function<void(const Opts &)> check;
  } cases[] = {
      {{"prog", "--flag", "pos"}, {"prog", "pos"}, [](const Opts &o) { EXPECT_TRUE(o.flag); }},
      {{"prog", "--text=a=b", "--number", "42"},
       {"prog"},
       [](const Opts &o) {
         // The first '=' ends the option name and later ones belong to the value, so --text=a=b
         // stores "a=b".
         EXPECT_EQ(o.text, "a=b");
         EXPECT_EQ(o.number, 42);
       }},
      {{"prog", "-t", "x", "-n-7", "-tlast"},
       {"prog"},
       [](const Opts &o) {
         // A repeated single-value option keeps its last value: "x" from -t x is replaced by
         // "last" from -tlast.
         EXPECT_EQ(o.text, "last");
         // The rest of a short option's word is its value, even when it begins with a minus sign,
         // so -n-7 stores -7.
         EXPECT_EQ(o.number, -7);
       }},
      {{"prog", "-fvl", "a"},
       {"prog", "a"},
       [](const Opts &o) {
         // One word can carry several short options. In -fvl, f and v set their flags and the
         // reversed l clears quiet.
         EXPECT_TRUE(o.flag && o.verbose);
         EXPECT_FALSE(o.quiet);
       }},
      {{"prog", "-fn", "3", "b"},
       {"prog", "b"},
       [](const Opts &o) {
         // In -fn 3 the f takes no value, so reading goes on to n. That is the last letter of the
         // word, so its value is the next word.
         EXPECT_TRUE(o.flag);
         EXPECT_EQ(o.number, 3);
       }},
      {{"prog", "-fn3"}, {"prog"}, [](const Opts &o) { EXPECT_EQ(o.number, 3); }},
      {{"prog", "-i", "one", "a", "--item=two", "--item", "three", "--schema-file", "s.xml"},
       {"prog", "a"},
       [](const Opts &o) {
         // The short form, the form with '=' and the form with a separate word all append to one
         // list, and the positional "a" between them does not break the order.
         EXPECT_EQ(o.list, (Strings{"one", "two", "three"}));
         // Hiding an option keeps it out of the help, yet it is parsed like the others.
         EXPECT_EQ(o.files, Strings{"s.xml"});
       }},
      {{"prog", "a", "--", "--flag", "--", "-n"},
       {"prog", "a", "--flag", "--", "-n"},
       [](const Opts &o) { EXPECT_FALSE(o.flag); }},
      {{"prog", "-", "--text", "--flag"},
       {"prog", "-"},
       [](const Opts &o) {
         EXPECT_EQ(o.text, "--flag"); // a value is taken as it is
         EXPECT_FALSE(o.flag);
       }},
      {{"prog", "--file=", "--system", "-a", "unix:path=/x"},
       {"prog"},
       [](const Opts &o) {
         // Nothing after the '=' is a value of length zero, not a missing argument.
         EXPECT_EQ(o.file, "");
         // Options of an added group are accepted in the same vector as the main ones and need no
         // marker to introduce the group.
         EXPECT_TRUE(o.system);
         EXPECT_EQ(o.address, "unix:path=/x");
       }},
      {{"/usr/bin/prog"}, {"/usr/bin/prog"}, [](const Opts &o) { EXPECT_EQ(o.number, -1); }},
  };
  for (Case &c : cases) {
    Opts o;
    // parse removes words from the vector, so it works on a copy and c.args stays complete for the
    // failure messages.
    Strings args = c.args;
    Status st = o.context.parse(args);
    // A failed parse ends the whole test here, since the remaining words and the values would mean
    // nothing.
    ASSERT_TRUE(st.ok()) << ::testing::PrintToString(c.args) << ": " << st.error().message;
    EXPECT_EQ(args, c.rest) << ::testing::PrintToString(c.args);
    c.check(o);
  }
}

// Several cases put a valid --flag before the faulty word. flag must still be false afterwards, so
// values may be stored only once the whole vector has proved good, not while the words are being
// read.
TEST(OptionParse, ErrorsNameTheOptionAndChangeNoValue) {
  struct Case {
    Strings args;
    // Two codes are told apart: a name that is not in the table, and a known option whose value is
    // missing, unwanted or unreadable.
    OptionError code;
    // Messages name the option as it was written, -t or --text, without the value: --foo=1 is
    // reported as --foo. Some literals are split after \x9c because a hexadecimal escape takes in
    // every hex digit that follows, so the 1 of 12abc would become part of it.
    std::string message;
  } cases[] = {
      {{"p", "--flag", "--foo"}, OptionError::unknown_option, "Unknown option --foo"},
      {{"p", "--foo=1"}, OptionError::unknown_option, "Unknown option --foo"},
      {{"p", "-fx"}, OptionError::unknown_option, "Unknown option -x"},
      {{"p", "--flag", "--text"}, OptionError::bad_value, "Missing argument for --text"},
      {{"p", "-t"}, OptionError::bad_value, "Missing argument for -t"},
      {{"p", "--flag", "--number=x"},
       OptionError::bad_value,
       "Cannot parse integer value \xe2\x80\x9cx\xe2\x80\x9d for --number"},
      {{"p", "-n", "12abc"},
       OptionError::bad_value,
       "Cannot parse integer value \xe2\x80\x9c"
       "12abc\xe2\x80\x9d for -n"},
      {{"p", "--number="},
       OptionError::bad_value,
       "Cannot parse integer value \xe2\x80\x9c\xe2\x80\x9d for --number"},
      {{"p", "--number", "99999999999"},
       OptionError::bad_value,
       "Integer value \xe2\x80\x9c"
       "99999999999\xe2\x80\x9d for --number out of range"},
      {{"p", "--flag=yes"}, OptionError::bad_value, "Option --flag does not take a value"},
  };
  for (Case &c : cases) {
    Opts o;
    Strings args = c.args;
    Status st = o.context.parse(args);
    // This must hold before st.error() is read below.
    ASSERT_FALSE(st.ok()) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(st.error().matches(error_domain::option, c.code)) << c.message;
    EXPECT_EQ(st.error().message, c.message);
    // These are the starting values of Opts, which a failed parse has to leave alone.
    EXPECT_FALSE(o.flag);
    EXPECT_FALSE(o.text.has_value());
    // Covers both unreadable numbers such as 12abc, where leading digits alone are not enough, and
    // 99999999999, which does not fit an int.
    EXPECT_EQ(o.number, -1);
  }
}

// Known options are still taken out of words that also hold unknown letters. -fxv applies f and v
// and leaves -x, and -zn 4 gives 4 to n and leaves -z. The parser can't tell whether --dest takes
// a value, so "name" stays as an ordinary word.
TEST(OptionParse, IgnoredUnknownOptionsStayInPlace) {
  Opts o;
  o.context.set_ignore_unknown_options(true);
  Strings args{"p", "--dest", "name", "-fxv", "--flag", "-zn", "4", "--other=1", "pos"};
  ASSERT_TRUE(o.context.parse(args).ok());
  EXPECT_EQ(args, (Strings{"p", "--dest", "name", "-x", "-z", "--other=1", "pos"}));
  EXPECT_TRUE(o.flag && o.verbose);
  EXPECT_EQ(o.number, 4);
}

TEST(OptionParse, EditsACArgumentVectorInPlace) {
  Opts o;
  o.context.set_ignore_unknown_options(true);
  // Writable arrays rather than string literals, because the parser shortens -qfv within these
  // bytes.
  char storage[][16] = {"prog", "-qfv", "in", "--text", "t", "--", "-n"};
  // Seven words and the null pointer that ends an argument vector.
  char *argv[8];
  for (int i = 0; i < 7; i++)
    argv[i] = storage[i];
  argv[7] = nullptr;
  int argc = 7;
  // A variable of its own shows whether parse changed the pointer itself as well as the elements.
  char **p = argv;
  ASSERT_TRUE(o.context.parse(argc, p).ok());
  // Of the seven words, --text, its value t and the "--" go, which leaves prog, -q, in and -n.
  ASSERT_EQ(argc, 4);
  EXPECT_EQ(p, argv);
  EXPECT_STREQ(argv[0], "prog");
  EXPECT_STREQ(argv[1], "-q");
  EXPECT_EQ(argv[1], storage[1]); // rewritten within its own storage
  EXPECT_STREQ(argv[2], "in");
  // After "--" this is a positional word, although n is a known option that would otherwise need a
  // value.
  EXPECT_STREQ(argv[3], "-n");
  // The terminating null moves down to argv[argc], so code that walks to the null sees the
  // shortened vector.
  EXPECT_EQ(argv[4], nullptr);
  EXPECT_TRUE(o.flag && o.verbose);
  EXPECT_EQ(o.text, "t");
}

// With help off, the three help names have no special meaning and fail like any other name that is
// not in the table. If they were still honoured, the test process itself would exit.
TEST(OptionParse, HelpOptionCanBeTurnedOff) {
  Opts o;
  o.context.set_help_enabled(false);
  for (const char *help : {"--help", "-h", "--help-all"}) {
    Strings args{"p", help};
    Status st = o.context.parse(args);
    ASSERT_FALSE(st.ok());
    // The option is named as typed, so -h is not reported as --help.
    EXPECT_EQ(st.error().message, std::string("Unknown option ") + help);
  }
}

// The help is compared as a whole, so order, blank lines and column widths all count. The summary
// comes before the option sections and the description after them, and the hidden schema-file
// appears nowhere.
TEST(OptionHelp, MainHelpLayout) {
  Opts o;
  o.context.set_summary("Compile all files.\nIn one go.");
  o.context.set_description("More at the end.");
  // Parsing supplies the program name for the usage line, so it has to come before get_help. Only
  // the part after the last slash is shown.
  Strings args{"/usr/bin/ytool"};
  ASSERT_TRUE(o.context.parse(args).ok());
  // With true, the connection group is represented just by its --help-connection line. That is
  // also the widest entry: 17 characters and two spaces put every text at the same column, so -n,
  // --number=N with 14 characters is followed by five spaces.
  EXPECT_EQ(o.context.get_help(true),
            "Usage:\n"
            "  ytool [OPTION\xe2\x80\xa6] FILE\n"
            "\n"
            "Compile all files.\n"
            "In one go.\n"
            "\n"
            "Help Options:\n"
            "  -h, --help         Show help options\n"
            "  --help-all         Show all help options\n"
            "  --help-connection  Options specifying the connection endpoint\n"
            "\n"
            "Application Options:\n"
            "  -f, --flag         A flag\n"
            "  -v, --verbose      Talk more\n"
            "  -l, --loud         Not quiet\n"
            "  -n, --number=N     A number\n"
            "  -t, --text=TEXT    Some text\n"
            "  --file=FILE        A file\n"
            "  -i, --item=ITEM    Repeatable\n"
            "\n"
            "More at the end.\n");
}

// Turning help off also removes the help section and the lines that point to it. The name "ybus
// call" has no slash and is shown whole, space included.
TEST(OptionHelp, AllGroupsWithoutHelpOptionsAndOneGroupAlone) {
  Opts o;
  o.context.set_help_enabled(false);
  Strings args{"ybus call"};
  ASSERT_TRUE(o.context.parse(args).ok());
  // With false, the added group is printed in full and comes before the application options. The
  // address entry has no placeholder text, so no '=' follows its name.
  EXPECT_EQ(o.context.get_help(false), "Usage:\n"
                                       "  ybus call [OPTION\xe2\x80\xa6] FILE\n"
                                       "\n"
                                       "Connection Endpoint Options:\n"
                                       "  -y, --system     Connect to the system bus\n"
                                       "  -a, --address    Connect to given D-Bus address\n"
                                       "\n"
                                       "Application Options:\n"
                                       "  -f, --flag       A flag\n"
                                       "  -v, --verbose    Talk more\n"
                                       "  -l, --loud       Not quiet\n"
                                       "  -n, --number=N   A number\n"
                                       "  -t, --text=TEXT  Some text\n"
                                       "  --file=FILE      A file\n"
                                       "  -i, --item=ITEM  Repeatable\n"
                                       "\n");
  // The column is measured over the entries shown. Alone, the widest is -a, --address with 13
  // characters, so -y, --system with 12 gets three spaces; in the full help above it got five.
  EXPECT_EQ(o.context.get_help(false, "connection"),
            "Usage:\n"
            "  ybus call [OPTION\xe2\x80\xa6] FILE\n"
            "\n"
            "Connection Endpoint Options:\n"
            "  -y, --system   Connect to the system bus\n"
            "  -a, --address  Connect to given D-Bus address\n"
            "\n");

  // A context without entries prints no option section, though the usage line still mentions
  // options. The description here ends in a newline of its own and another is added after it,
  // hence the blank line at the end.
  OptionContext bare("COMMAND");
  bare.set_help_enabled(false);
  bare.set_description("Commands:\n  help   Shows this information\n");
  Strings words{"ybus"};
  ASSERT_TRUE(bare.parse(words).ok());
  EXPECT_EQ(bare.get_help(true), "Usage:\n  ybus [OPTION\xe2\x80\xa6] COMMAND\n\n"
                                 "Commands:\n  help   Shows this information\n\n");
}

// Help options print and then exit, so they are tried in a separate process, where output and exit
// status can be looked at.
TEST(OptionHelp, HelpOptionsPrintOnStandardOutputAndExitZero) {
  const std::string prog = ylem::test::program("testprog:options");
  // A valid option before --help does not keep the help from being printed.
  auto main_help = ylem::test::run({prog, "--targetdir", "x", "--help"});
  EXPECT_EQ(main_help.status, 0);
  EXPECT_EQ(main_help.err, "");
  // rfind with position 0 can match at the start alone, so this checks how the output begins.
  EXPECT_EQ(main_help.out.rfind("Usage:\n  options [OPTION\xe2\x80\xa6] DIRECTORY\n\n"
                                "Compile things.\nSecond line.\n\nHelp Options:\n",
                                0),
            0u)
      << main_help.out;
  EXPECT_NE(main_help.out.find("  --targetdir=DIRECTORY  where to store the output\n"),
            std::string::npos);
  // Hidden options stay out of the help.
  EXPECT_EQ(main_help.out.find("schema-file"), std::string::npos);
  // Options of the connection group belong to --help-all and --help-connection, not to the main
  // help.
  EXPECT_EQ(main_help.out.find("--system"), std::string::npos);
  // The expected ending is 17 characters long, both newlines included.
  EXPECT_EQ(main_help.out.substr(main_help.out.size() - 17), "\nSee the manual.\n");

  auto short_help = ylem::test::run({prog, "-h"});
  EXPECT_EQ(short_help.status, 0);
  EXPECT_EQ(short_help.out, main_help.out);

  auto all = ylem::test::run({prog, "--help-all"});
  EXPECT_EQ(all.status, 0);
  EXPECT_NE(all.out.find("Connection Options:\n  -y, --system"), std::string::npos);
  auto group = ylem::test::run({prog, "--help-connection"});
  EXPECT_EQ(group.status, 0);
  // Help for one group leaves out the application's own section.
  EXPECT_EQ(group.out.find("Application Options:"), std::string::npos);
  EXPECT_NE(group.out.find("  -a, --address  Connect to given address\n"), std::string::npos);

  ylem::test::RunOptions no_help;
  // The program looks at whether the variable is set, not at its value.
  no_help.env["OPTIONS_TESTPROG_NO_HELP"] = "1";
  auto off = ylem::test::run({prog, "--help"}, no_help);
  // The program returns 1 for a parse error, with the message on standard error.
  EXPECT_EQ(off.status, 1);
  EXPECT_EQ(off.err, "Unknown option --help\n");

  // -yn joins y from the connection group with n from the main entries, and n takes the next word.
  // The "--" is dropped and makes -x a positional word.
  auto parsed = ylem::test::run({prog, "dir", "-yn", "2", "--schema-file=a", "--", "-x"});
  EXPECT_EQ(parsed.status, 0);
  // targetdir was not given and shows as "-". The brackets hold the arguments left after parsing,
  // beginning with the full program path.
  EXPECT_EQ(parsed.out, "targetdir=- strict=0 count=2 system=1\n[" + prog + "][dir][-x]\n");
}

// Runs the test program under a locale and a catalogue built on the spot, so the result does not
// depend on the languages installed on the machine.
TEST(OptionHelp, TextsAreTranslatedInTheirDomain) {
  ylem::test::TempDir dir;
  // A private German locale and a catalogue for the domain the test program uses.
  auto locale = ylem::test::run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir / "de_DE.UTF-8"});
  // Building a locale needs localedef and its source data, which a machine may lack, so this skips
  // the test instead of failing it.
  if (locale.status != 0)
    GTEST_SKIP() << "cannot build a locale: " << locale.err;
  // gettext looks for a compiled catalogue under language/LC_MESSAGES/domain.mo, and tries plain
  // "de" when there is nothing for de_DE.
  ylem::test::make_dirs(dir / "catalogue/de/LC_MESSAGES");
  // The entry with the empty msgid is the catalogue header, and its charset tells gettext how the
  // texts are encoded. The entries mix the parser's own texts, such as "Usage:", with those of the
  // test program.
  ylem::test::write_file(dir / "ylem20.po",
                         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "msgid \"Usage:\"\nmsgstr \"Aufruf:\"\n"
                         "msgid \"where to store the output\"\nmsgstr \"wohin die Ausgabe kommt\"\n"
                         "msgid \"DIRECTORY\"\nmsgstr \"VERZEICHNIS_\xc3\x84\"\n"
                         "msgid \"Compile things.\\nSecond line.\"\n"
                         "msgstr \"\xc3\x9c"
                         "bersetzt.\\nZweite Zeile.\"\n"
                         "msgid \"Options for the connection\"\nmsgstr \"Verbindungsoptionen\"\n"
                         "msgid \"Unknown option %s\"\nmsgstr \"Unbekannte Option %s\"\n");
  auto fmt = ylem::test::run(
      {"msgfmt", "-o", dir / "catalogue/de/LC_MESSAGES/ylem20.mo", dir / "ylem20.po"});
  ASSERT_EQ(fmt.status, 0) << fmt.err;

  ylem::test::RunOptions german;
  // LOCPATH makes the C library look for compiled locales in the temporary directory.
  german.env["LOCPATH"] = dir.path();
  german.env["LC_ALL"] = "de_DE.UTF-8";
  // LANGUAGE has priority over LC_ALL when gettext picks a catalogue, so a value from the
  // surrounding environment would change the result.
  german.env["LANGUAGE"] = std::nullopt;
  // The program calls setlocale and binds its text domain only if this variable is set; without it
  // the output stays English.
  german.env["OPTIONS_TESTPROG_LOCALEDIR"] = dir / "catalogue";
  const std::string prog = ylem::test::program("testprog:options");
  auto help = ylem::test::run({prog, "--help"}, german);
  EXPECT_EQ(help.status, 0);
  // The usage heading, the placeholder and the summary are translated, while the program name is
  // not. The literal is split before "bersetzt" because b and e are hexadecimal digits and would
  // extend the \x9c escape.
  EXPECT_EQ(help.out.rfind("Aufruf:\n  options [OPTION\xe2\x80\xa6] VERZEICHNIS_\xc3\x84\n\n"
                           "\xc3\x9c"
                           "bersetzt.\nZweite Zeile.\n\n",
                           0),
            0u)
      << help.out;
  // The text column counts characters, not bytes: 27 for the longest option.
  EXPECT_NE(help.out.find("  --help-connection          Verbindungsoptionen\n"), std::string::npos)
      << help.out;
  // Name and placeholder take 25 characters but 26 bytes, since the last letter is two bytes long.
  // Counting bytes would shift the other rows by one.
  EXPECT_NE(help.out.find("  --targetdir=VERZEICHNIS_\xc3\x84  wohin die Ausgabe kommt\n"),
            std::string::npos)
      << help.out;
  auto error = ylem::test::run({prog, "--bogus"}, german);
  // Error texts are translated as well, and the option name is put in place of %s after the
  // lookup.
  EXPECT_EQ(error.err, "Unbekannte Option --bogus\n");
}
