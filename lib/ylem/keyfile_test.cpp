// Tests of the key-file parser: structure, values, errors and writing back.
#include "ylem/internal/keyfile.h"

#include "testutil.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ylem;
using Strings = std::vector<std::string>;

namespace {

// Most tests below share this text, so a change here shifts the key order, raw values, locale
// matches and write-back they expect. It ends exactly one line with "\r\n", and the write-back
// test replaces only the first such pair. Backslashes are doubled for C++: "\\s" here is the two
// characters \s in the key file.
const char *const desktop_entry = "# leading comment\n"
                                  "\n"
                                  "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name = Text Editor \n"
                                  "Name[de]=Texteditor\n"
                                  "Name[de_CH]=Texteditor CH\n"
                                  "Name[sr@latin]=Uredjivac\n"
                                  "Comment=Edit\\stext\\nfiles\\t\\\\ok\n"
                                  "Exec=editor %U\n"
                                  "MimeType=text/plain;text/x-c\\;weird;\n"
                                  "DBusActivatable=true\n"
                                  "  # indented comment\n"
                                  "Actions=new-window;\r\n"
                                  "\n"
                                  "[Desktop Action new-window]\n"
                                  "Name=New Window\n"
                                  "Count=-42\n";

// Uses EXPECT because ASSERT can't be used in a function that returns a value. A failed load is
// reported, and the calling test carries on with the key file it gets. The error is only read when
// the check fails.
KeyFile loaded(const char *text) {
  KeyFile kf;
  Status st = kf.load_from_data(text);
  EXPECT_TRUE(st.ok()) << st.error().message;
  return kf;
}

} // namespace

TEST(KeyFileLoad, GroupsAndKeysInFileOrder) {
  KeyFile kf = loaded(desktop_entry);
  EXPECT_EQ(kf.groups(), (Strings{"Desktop Entry", "Desktop Action new-window"}));
  EXPECT_EQ(kf.start_group(), "Desktop Entry");
  auto keys = kf.keys("Desktop Entry");
  ASSERT_TRUE(keys.ok());
  // Each localised key is listed under its full name, next to the plain "Name" it belongs to.
  EXPECT_EQ(*keys, (Strings{"Type", "Name", "Name[de]", "Name[de_CH]", "Name[sr@latin]", "Comment",
                            "Exec", "MimeType", "DBusActivatable", "Actions"}));
  EXPECT_TRUE(kf.has_group("Desktop Action new-window"));
  // Group names are compared with case.
  EXPECT_FALSE(kf.has_group("desktop entry"));
  EXPECT_TRUE(kf.has_key("Desktop Entry", "Name[de]"));
  EXPECT_FALSE(kf.has_key("Desktop Entry", "Icon"));
  auto missing = kf.keys("Nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().matches(error_domain::key_file, KeyFileError::group_not_found));
}

TEST(KeyFileValues, RawTextEscapesBooleansIntegersAndLists) {
  KeyFile kf = loaded(desktop_entry);
  // The blank before '=' and the one after it are dropped, but the blank that ends the line
  // belongs to the value.
  EXPECT_EQ(kf.get_value("Desktop Entry", "Name").value_or(""), "Text Editor ");
  EXPECT_EQ(kf.get_value("Desktop Entry", "Exec").value_or(""), "editor %U");
  // The same key read both ways: get_value returns the backslash sequences as they stand in the
  // file, and get_string turns them into a blank, a newline, a tab and one backslash.
  EXPECT_EQ(kf.get_value("Desktop Entry", "Comment").value_or(""), "Edit\\stext\\nfiles\\t\\\\ok");
  EXPECT_EQ(kf.get_string("Desktop Entry", "Comment").value_or(""), "Edit text\nfiles\t\\ok");
  // This line ends in "\r\n", and the carriage return must not become part of the value.
  EXPECT_EQ(kf.get_value("Desktop Entry", "Actions").value_or(""), "new-window;");
  // The value_or fallback differs from the expected value here and in the other checks, so a
  // failed lookup can't pass as a match.
  EXPECT_EQ(kf.get_boolean("Desktop Entry", "DBusActivatable").value_or(false), true);
  EXPECT_EQ(kf.get_integer("Desktop Action new-window", "Count").value_or(0), -42);
  // "\;" keeps the second item whole, and the final ';' closes it without starting an empty third
  // one.
  EXPECT_EQ(kf.get_string_list("Desktop Entry", "MimeType").value_or(Strings{}),
            (Strings{"text/plain", "text/x-c;weird"}));
  EXPECT_EQ(kf.get_string_list("Desktop Entry", "Actions").value_or(Strings{}),
            Strings{"new-window"});

  auto not_bool = kf.get_boolean("Desktop Entry", "Type");
  ASSERT_FALSE(not_bool.ok());
  EXPECT_TRUE(not_bool.error().matches(error_domain::key_file, KeyFileError::invalid_value));
  EXPECT_FALSE(kf.get_integer("Desktop Entry", "Exec").ok());
  auto no_key = kf.get_value("Desktop Entry", "Icon");
  ASSERT_FALSE(no_key.ok());
  EXPECT_TRUE(no_key.error().matches(error_domain::key_file, KeyFileError::key_not_found));
  // "Name" exists in other groups, but the missing group is what gets reported.
  EXPECT_TRUE(kf.get_string("None", "Name")
                  .error()
                  .matches(error_domain::key_file, KeyFileError::group_not_found));
}

TEST(KeyFileValues, ListAndEscapeEdgeCases) {
  // Every line must load, even those whose values can't be decoded. The backslash ending "lone"
  // has nothing after it to escape, and it doesn't join the next line, since "badutf" is still
  // found as a key.
  KeyFile kf = loaded("[G]\n"
                      "empty=\n"
                      "gaps=a;;b\n"
                      "noend=x;y\n"
                      "bad=\\q\n"
                      "lone=abc\\\n"
                      "badutf=\xff\n"
                      "one=1\n"
                      "big=99999999999\n");
  // An empty value is a list of no items, not a list of one empty item, so the fallback here has
  // to be non-empty.
  EXPECT_EQ(kf.get_string_list("G", "empty").value_or(Strings{"?"}), Strings{});
  // Between two separators an empty item is kept, unlike after a trailing ';'.
  EXPECT_EQ(kf.get_string_list("G", "gaps").value_or(Strings{}), (Strings{"a", "", "b"}));
  EXPECT_EQ(kf.get_string_list("G", "noend").value_or(Strings{}), (Strings{"x", "y"}));
  for (const char *key : {"bad", "lone", "badutf"}) {
    auto r = kf.get_string("G", key);
    ASSERT_FALSE(r.ok()) << key;
    EXPECT_TRUE(r.error().matches(error_domain::key_file, KeyFileError::invalid_value)) << key;
  }
  // The byte that makes get_string fail comes back untouched from get_value, which does not
  // decode.
  EXPECT_EQ(kf.get_value("G", "badutf").value_or(""), "\xff");
  EXPECT_EQ(kf.get_boolean("G", "one").value_or(false), true);
  // 99999999999 is a well-formed decimal number but lies beyond a 32-bit int, so it is refused
  // rather than cut down.
  EXPECT_FALSE(kf.get_integer("G", "big").ok());
}

// "de_CH.UTF-8" loses its encoding and finds Name[de_CH]. "de_AT.UTF-8" has no entry of its own
// and falls back to Name[de]. "sr_RS@latin" drops the country but keeps the modifier to reach
// Name[sr@latin]. "fr_FR" and "C" match nothing and get the plain Name with its trailing blank.
TEST(KeyFileValues, LocaleStringsPickTheBestMatch) {
  KeyFile kf = loaded(desktop_entry);
  struct Case {
    const char *locale, *name;
  } cases[] = {
      {"de_CH.UTF-8", "Texteditor CH"}, {"de_AT.UTF-8", "Texteditor"}, {"de", "Texteditor"},
      {"sr_RS@latin", "Uredjivac"},     {"fr_FR", "Text Editor "},     {"C", "Text Editor "},
  };
  for (const Case &c : cases)
    EXPECT_EQ(kf.get_locale_string("Desktop Entry", "Name", c.locale).value_or("?"), c.name)
        << c.locale;
}

TEST(KeyFileLoad, RepeatedGroupsMergeAndRepeatedKeysKeepTheLastValue) {
  KeyFile kf = loaded("[A]\nx=1\n[B]\ny=2\n[A]\nz=3\nx=4\n");
  EXPECT_EQ(kf.groups(), (Strings{"A", "B"}));
  // x=4 from the second [A] replaces the value in place, so x stays ahead of z although it was
  // given again after it.
  EXPECT_EQ(kf.keys("A").value_or(Strings{}), (Strings{"x", "z"}));
  EXPECT_EQ(kf.get_value("A", "x").value_or(""), "4");
}

TEST(KeyFileLoad, ErrorsNameTheLineAndLeaveTheKeyFileEmpty) {
  struct Case {
    const char *text;
    int line;
  } cases[] = {
      {"key=value\n", 1},      {"[G]\nok=1\nthis line has no equals sign\n", 3},
      {"[G]\n=value\n", 2},    {"[Unclosed\n", 1},
      {"# c\n[]\n", 2},        {"[G]\n[Bad]Name]\n", 2},
      {"[G]\nName[de=x\n", 2}, {"[G]\nk\x01y=x\n", 2},
      {"[G\xff]\n", 1},
  };
  for (const Case &c : cases) {
    // Starts from a loaded file, so that the check for no groups at the end proves the old
    // contents were dropped.
    KeyFile kf = loaded("[Old]\nk=v\n");
    Status st = kf.load_from_data(c.text);
    ASSERT_FALSE(st.ok()) << c.text;
    EXPECT_TRUE(st.error().matches(error_domain::key_file, KeyFileError::parse)) << c.text;
    EXPECT_NE(st.error().message.find("line " + std::to_string(c.line) + ":"), std::string::npos)
        << st.error().message;
    // The last case has a byte that is not UTF-8 in its group name, and the message must still be
    // valid text.
    EXPECT_TRUE(ylem::utf8_validate(st.error().message)) << c.text;
    EXPECT_TRUE(kf.groups().empty());
  }
}

TEST(KeyFileWrite, LoadedFileWritesBackUnchanged) {
  KeyFile kf = loaded(desktop_entry);
  std::string expected = desktop_entry;
  // Line ends are normalised to "\n".
  expected.replace(expected.find("\r\n"), 2, "\n");
  // Covers the comment before the first group, the blank lines, the indented comment and the
  // blanks around '=' in "Name = ".
  EXPECT_EQ(kf.to_data(), expected);
}

TEST(KeyFileWrite, ChangesKeepOrderAndValuesRoundTrip) {
  KeyFile kf = loaded("[A]\n# about x\nx=1\n\n[B]\ny=2\n");
  kf.set_value("A", "x", "10");
  // The new key goes right after x=10, ahead of the blank line that separates [A] from [B].
  kf.set_value("A", "new", "n");
  kf.set_string("B", "text", " lead\tand\nnew\\line; ");
  // Each item is closed by ';', so the empty second one shows up as ";;". The backslash ending the
  // third is doubled, or it would turn the closing ';' into a literal one.
  kf.set_string_list("B", "list", {"a;b", "", "c\\"});
  // Group C doesn't exist yet: it is added at the end, after a blank line.
  kf.set_boolean("C", "flag", false);
  kf.set_integer("C", "n", -7);
  EXPECT_EQ(kf.to_data(), "[A]\n# about x\nx=10\nnew=n\n\n[B]\ny=2\n"
                          "text=\\slead\tand\\nnew\\\\line; \n"
                          "list=a\\;b;;c\\\\;\n"
                          "\n[C]\nflag=false\nn=-7\n");
  KeyFile again;
  ASSERT_TRUE(again.load_from_data(kf.to_data()).ok());
  EXPECT_EQ(again.get_string("B", "text").value_or(""), " lead\tand\nnew\\line; ");
  EXPECT_EQ(again.get_string_list("B", "list").value_or(Strings{}), (Strings{"a;b", "", "c\\"}));
  EXPECT_EQ(again.get_boolean("C", "flag").value_or(true), false);

  ASSERT_TRUE(kf.remove_key("A", "new").ok());
  ASSERT_TRUE(kf.remove_group("B").ok());
  // Removing something already gone is an error, not a silent success.
  EXPECT_FALSE(kf.remove_key("A", "new").ok());
  EXPECT_FALSE(kf.remove_group("B").ok());
  EXPECT_EQ(kf.groups(), (Strings{"A", "C"}));
}

TEST(KeyFileWrite, EveryControlCharacterRoundTripsWhereverItStands) {
  std::vector<char> specials = {' ', '\\', ';', '\x7f'};
  for (int c = 0; c < 0x20; c++)
    specials.push_back(char(c));
  for (char c : specials) {
    const std::string one(1, c);
    for (const std::string &value :
         {one, one + one, one + "x", "x" + one, "x" + one + "y", one + "x" + one}) {
      SCOPED_TRACE(testing::Message() << "character " << int(c) << " in \"" << value << "\"");
      KeyFile kf;
      kf.set_string("G", "k", value);
      kf.set_string_list("G", "l", {value, value});
      const std::string data = kf.to_data();
      // One line a key: nothing the value holds starts another.
      EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), 3) << data;
      EXPECT_EQ(data.find('\r'), std::string::npos) << data;
      KeyFile again;
      Status loaded = again.load_from_data(data);
      ASSERT_TRUE(loaded.ok()) << loaded.error().message;
      EXPECT_EQ(again.get_string("G", "k").value_or("?"), value) << data;
      EXPECT_EQ(again.get_string_list("G", "l").value_or(Strings{}), (Strings{value, value}))
          << data;
      EXPECT_EQ(KeyFile::unescape_value(KeyFile::escape_value(value)).value_or("?"), value);
    }
  }
}

TEST(KeyFileWrite, RefusesNamesAndValuesThatWouldAddLines) {
  KeyFile kf = loaded("[A]\nx=1\n");
  // Takes the critical messages of the six refused calls below, one line for each.
  ylem::LogCapture log;
  kf.set_value("A", "x", "2\n[Injected]\nk=v");
  kf.set_value("A", "bad\nkey", "v");
  kf.set_value("B]\n[C", "k", "v");
  // Written out, this would be "k=v=v", which reads as key "k" with another value.
  kf.set_value("A", "k=v", "v");
  kf.set_value("A", "#k", "v");
  kf.set_value("A", " k", "v");
  EXPECT_EQ(log.lines().size(), 6u) << log.text();
  EXPECT_EQ(kf.to_data(), "[A]\nx=1\n");
  // The same kind of text is accepted here, because set_string escapes both line breaks and the
  // value stays on one line.
  kf.set_string("A", "x", "2\n[Injected]\r");
  EXPECT_EQ(kf.to_data(), "[A]\nx=2\\n[Injected]\\r\n");
}

TEST(KeyFileFiles, LoadsAndSavesFiles) {
  ylem::test::TempDir dir;
  ylem::test::write_file(dir / "app.desktop", desktop_entry);
  KeyFile kf;
  ASSERT_TRUE(kf.load_from_file(dir / "app.desktop").ok());
  kf.set_value("Desktop Entry", "Icon", "editor");
  ASSERT_TRUE(kf.save_to_file(dir / "copy.desktop").ok());
  KeyFile copy;
  ASSERT_TRUE(copy.load_from_file(dir / "copy.desktop").ok());
  EXPECT_EQ(copy.get_value("Desktop Entry", "Icon").value_or(""), "editor");

  Status missing = kf.load_from_file(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().matches(error_domain::file, ENOENT));
  ylem::test::write_file(dir / "bad.desktop", "[G]\nnonsense\n");
  Status bad = kf.load_from_file(dir / "bad.desktop");
  ASSERT_FALSE(bad.ok());
  // With a start position of 0, rfind only tries the beginning of the message, so this checks that
  // the path is its prefix.
  EXPECT_EQ(bad.error().message.rfind(dir / "bad.desktop", 0), 0u);
}
