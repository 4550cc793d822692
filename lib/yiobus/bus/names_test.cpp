// Name checks against the D-Bus naming rules.
#include <gtest/gtest.h>

#include "yiobus/internal/bus/names.h"

using namespace ylem::bus;

// Puts each text of a table through several name checks, so that a row shows where the rules part:
// "org.example-x.App" is a bus name but no interface name. Length limits and signatures are tried
// separately, next to the table.
TEST(BusNames, Table) {
  struct Case {
    const char *text;
    bool name, unique, iface, member, path, action;
  };
  const Case cases[] = {
      {"org.example.App", true, false, true, false, false, true},
      {"org.example-x.App", true, false, false, false, false, true},
      {":1.42", true, true, false, false, false, false},
      {":1", false, false, false, false, false, false},
      {"org", false, false, false, true, false, true},
      {"org..x", false, false, false, false, false, true},
      {".org.x", false, false, false, false, false, true},
      {"org.1x", false, false, false, false, false, true},
      {"Method_2", false, false, false, true, false, false},
      {"2Method", false, false, false, false, false, true},
      {"/", false, false, false, false, true, false},
      {"/a/b_c/D9", false, false, false, false, true, false},
      {"/a/", false, false, false, false, false, false},
      {"//a", false, false, false, false, false, false},
      {"a/b", false, false, false, false, false, false},
      {"/a-b", false, false, false, false, false, true},
      {"", false, false, false, false, false, false},
      {"new-window", false, false, false, false, false, true},
  };
  for (const auto &c : cases) {
    // Adds the row's text to a failure message, since the expectations below name only the check
    // and the flag.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_name(c.text), c.name);
    EXPECT_EQ(is_unique_name(c.text), c.unique);
    EXPECT_EQ(is_interface_name(c.text), c.iface);
    EXPECT_EQ(is_member_name(c.text), c.member);
    EXPECT_EQ(is_object_path(c.text), c.path);
    // Action names allow only alphanumerics, '-' and '.'.
    if (std::string(c.text).find_first_of(":/_") == std::string::npos) {
      EXPECT_EQ(is_action_name(c.text), c.action);
    }
  }
  EXPECT_FALSE(is_action_name("has_underscore"));
  EXPECT_FALSE(is_action_name("a b"));
  // Position 3 becomes a dot, giving "aaa." and 251 more letters: two good elements in 255
  // characters. The next line has one letter more, so only the length can fail it.
  EXPECT_TRUE(is_name(std::string(255, 'a').replace(3, 1, ".")));
  EXPECT_FALSE(is_name(std::string(256, 'a').replace(3, 1, ".")));
}

TEST(BusNames, Signatures) {
  // The empty signature is valid and stands for no arguments.
  for (const char *ok : {"", "s", "a{sv}(ii)as", "aai"})
    EXPECT_TRUE(is_signature(ok)) << ok;
  using namespace std::string_view_literals;
  // The sv suffix keeps the NUL inside "s\0s" and its length of 3; as a plain C string it would
  // end after the first "s" and be accepted. The others lack an element type or a closing bracket,
  // put a dictionary entry outside an array, use a variant as key, use a code D-Bus does not have,
  // or are an empty struct.
  for (std::string_view bad : {"a"sv, "("sv, "{sv}"sv, "a{vs}"sv, "mi"sv, "()"sv, "s\0s"sv})
    EXPECT_FALSE(is_signature(bad)) << bad;
}
