// Builders, iterators and dictionary look-up of the C facade.
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ylem/internal/log.h"
#include "ylem/yvariant.h"

#include "variant_c_testutil.h"

namespace {

using ylem::test::parse;
using ylem::test::text_of;

TEST(VariantCBuilder, BuildsNestedContainersChildByChild) {
  YVariantBuilder *b = y_variant_builder_new("a{sv}");
  y_variant_builder_add(b, "{sv}", "a", y_variant_new_int32(1));
  y_variant_builder_open(b, "{sv}");
  y_variant_builder_add(b, "s", "b");
  y_variant_builder_open(b, "v");
  y_variant_builder_add(b, "as", nullptr);
  y_variant_builder_close(b);
  y_variant_builder_close(b);
  YVariant *v = y_variant_builder_end(b);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(y_variant_is_floating(v));
  EXPECT_EQ(text_of(v), "{'a': <1>, 'b': <@as []>}");
  y_variant_builder_unref(b);

  // Patterns take their type from the children.
  struct Case {
    const char *type;
    int n_children;
    const char *expected;
  } cases[] = {
      {"a*", 2, "[uint32 7, 7]"},
      {"r", 2, "(uint32 7, uint32 7)"},
      {"r", 0, "()"},
      {"(uu)", 2, "(uint32 7, uint32 7)"},
      {"m*", 1, "@mu 7"},
      {"mu", 0, "@mu nothing"},
      {"v", 1, "<uint32 7>"},
  };
  for (const Case &c : cases) {
    YVariantBuilder *p = y_variant_builder_new(c.type);
    for (int i = 0; i < c.n_children; i++)
      y_variant_builder_add(p, "u", 7u);
    EXPECT_EQ(text_of(y_variant_builder_end(p)), c.expected) << c.type;
    y_variant_builder_unref(p);
  }
}

TEST(VariantCBuilder, MisuseIsCriticalAndMakesNoValue) {
  ylem::LogCapture log;
  EXPECT_EQ(y_variant_builder_new("i"), nullptr);
  EXPECT_EQ(y_variant_builder_new("a{"), nullptr);

  YVariantBuilder *b = y_variant_builder_new("ai");
  y_variant_builder_add(b, "s", "not a number"); // refused, not added
  y_variant_builder_add(b, "i", 1);
  y_variant_builder_open(b, "ai");
  EXPECT_EQ(y_variant_builder_end(b), nullptr); // still open
  y_variant_builder_close(b);                   // an array does not fit an ai: dropped
  y_variant_builder_close(b);                   // nothing open
  EXPECT_EQ(text_of(y_variant_builder_end(b)), "[1]");
  EXPECT_EQ(y_variant_builder_end(b), nullptr);
  y_variant_builder_add(b, "i", 2);
  y_variant_builder_unref(b);

  YVariantBuilder *tuple = y_variant_builder_new("(ii)");
  y_variant_builder_add(tuple, "i", 1);
  EXPECT_EQ(y_variant_builder_end(tuple), nullptr);
  y_variant_builder_unref(tuple);
  YVariantBuilder *empty = y_variant_builder_new("a*");
  EXPECT_EQ(y_variant_builder_end(empty), nullptr);
  y_variant_builder_unref(empty);

  std::string all = log.text();
  for (const char *m : {"'i' is not a container type", "'a{' is not a container type",
                        "child of type 's' does not fit 'i'", "containers opened and not closed: 1",
                        "no container is open", "the builder has already ended",
                        "is missing members", "needs a definite element type"})
    EXPECT_NE(all.find(m), std::string::npos) << m << "\n" << all;
}

TEST(VariantCIter, WalksChildrenAndKeepsTheContainerAlive) {
  // The iterator holds the only reference: lent strings stay valid while it lives.
  YVariantIter *it = y_variant_iter_new(
      y_variant_parse(nullptr, "[('one', 1), ('two', 2)]", nullptr, nullptr, nullptr));
  ASSERT_NE(it, nullptr);
  EXPECT_EQ(y_variant_iter_n_children(it), 2u);
  const char *names[2] = {};
  yint32 numbers[2] = {};
  size_t n = 0;
  while (n < 2 && y_variant_iter_next(it, "(&si)", &names[n], &numbers[n]))
    n++;
  EXPECT_EQ(n, 2u);
  EXPECT_FALSE(y_variant_iter_next(it, "(&si)", nullptr, nullptr));
  EXPECT_EQ(y_variant_iter_next_value(it), nullptr);
  EXPECT_STREQ(names[0], "one");
  EXPECT_STREQ(names[1], "two");
  EXPECT_EQ(numbers[1], 2);
  y_variant_iter_free(it);

  for (const char *text : {"(1, 'a', true)", "[byte 0x01, 0x02]", "<'x'>", "@mi 3", "@mi nothing",
                           "{'k': 1}", "@as []"}) {
    YVariant *c = parse(text);
    YVariantIter *walk = y_variant_iter_new(c);
    size_t count = 0;
    while (YVariant *child = y_variant_iter_next_value(walk)) {
      YVariant *direct = y_variant_get_child_value(c, count++);
      EXPECT_TRUE(y_variant_equal(child, direct)) << text;
      EXPECT_FALSE(y_variant_is_floating(child));
      y_variant_unref(direct);
      y_variant_unref(child);
    }
    EXPECT_EQ(count, y_variant_n_children(c)) << text;
    EXPECT_EQ(y_variant_iter_n_children(walk), count);
    y_variant_iter_free(walk);
    y_variant_unref(c);
  }
}

TEST(VariantCIter, AChildThatDoesNotFitIsNotTaken) {
  ylem::LogCapture log;
  YVariant *c = parse("(1, 'a')");
  YVariantIter *it = y_variant_iter_new(c);
  const char *s = "unset";
  EXPECT_FALSE(y_variant_iter_next(it, "&s", &s));
  EXPECT_STREQ(s, "unset");
  yint32 i = 0;
  EXPECT_TRUE(y_variant_iter_next(it, "i", &i)); // still the first child
  EXPECT_EQ(i, 1);
  EXPECT_TRUE(y_variant_iter_next(it, "&s", &s));
  EXPECT_STREQ(s, "a");
  y_variant_iter_free(it);
  y_variant_unref(c);
  YVariant *number = y_variant_new_int32(1);
  EXPECT_EQ(y_variant_iter_new(number), nullptr); // sinks and releases NUMBER
  EXPECT_NE(log.text().find("the format '&s' does not fit a value of type 'i'"), std::string::npos)
      << log.text();
  EXPECT_NE(log.text().find("a value of type 'i' has no children"), std::string::npos);
}

TEST(VariantCLookup, FindsKeysAndUnboxesVariants) {
  YVariant *d = parse("{'a': <1>, 'b': <'x'>, 'c': <@ms nothing>}");
  yint32 a = 0;
  const char *b = nullptr;
  EXPECT_TRUE(y_variant_lookup(d, "a", "i", &a));
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(y_variant_lookup(d, "b", "&s", &b));
  EXPECT_STREQ(b, "x");
  char *missing = const_cast<char *>("unset");
  EXPECT_TRUE(y_variant_lookup(d, "c", "ms", &missing));
  EXPECT_EQ(missing, nullptr);
  yint32 untouched = 5;
  EXPECT_FALSE(y_variant_lookup(d, "b", "i", &untouched)); // another type: not an error
  EXPECT_FALSE(y_variant_lookup(d, "zz", "i", &untouched));
  EXPECT_FALSE(y_variant_lookup(d, "", "i", &untouched));
  EXPECT_EQ(untouched, 5);
  YVariant *boxed = nullptr, *content = nullptr;
  EXPECT_TRUE(y_variant_lookup(d, "a", "@v", &boxed));
  EXPECT_EQ(text_of(boxed), "<1>");
  EXPECT_TRUE(y_variant_lookup(d, "a", "v", &content));
  EXPECT_EQ(text_of(content), "1");

  EXPECT_EQ(text_of(y_variant_lookup_value(d, "b", nullptr)), "'x'");
  EXPECT_EQ(text_of(y_variant_lookup_value(d, "b", "v")), "<'x'>");
  EXPECT_EQ(text_of(y_variant_lookup_value(d, "b", "i")), "NULL");
  EXPECT_EQ(text_of(y_variant_lookup_value(d, "b", "?")), "'x'");
  y_variant_unref(d);

  YVariant *paths = parse("{objectpath '/a': [1, 2], '/b': @ai []}");
  YVariantIter *items = nullptr;
  EXPECT_TRUE(y_variant_lookup(paths, "/a", "ai", &items));
  ASSERT_NE(items, nullptr);
  EXPECT_EQ(y_variant_iter_n_children(items), 2u);
  y_variant_iter_free(items);
  y_variant_unref(paths);

  ylem::LogCapture log;
  YVariant *list = parse("[1]");
  EXPECT_FALSE(y_variant_lookup(list, "a", "i", &a));
  EXPECT_EQ(y_variant_lookup_value(list, "a", nullptr), nullptr);
  y_variant_unref(list);
  YVariant *ints = parse("{1: 2}");
  EXPECT_EQ(y_variant_lookup_value(ints, "1", nullptr), nullptr);
  y_variant_unref(ints);
  EXPECT_NE(log.text().find("is_dictionary"), std::string::npos) << log.text();
}

} // namespace
