// Values: construction, inspection, comparison, equality and hashing, builders,
// dictionary look-up, and the C facade's references.
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include <gtest/gtest.h>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_c.h"

namespace {

using ylem::Variant;
using ylem::VariantClass;
using ylem::VariantType;

// Exercises values from construction to the C interface, mostly by parsing text and comparing
// getters, type strings or printed output. The parse helper records a failure and returns the unit
// value, so a bad text does not stop the test. Where a call is meant to be refused, a LogCapture
// is created first and its lines are counted, which checks both the fallback result and that each
// refusal was reported once.
Variant parse(std::string_view text) {
  auto r = Variant::parse(text);
  // The message after the check is evaluated only on failure, so error() is not called on a good
  // result.
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message;
  return r.ok() ? *r : Variant();
}

TEST(VariantValue, BasicValuesKeepWhatTheyAreGiven) {
  EXPECT_EQ(Variant::int16(-300).get_int16(), -300);
  EXPECT_EQ(Variant::uint64(~0ull).get_uint64(), ~0ull);
  EXPECT_EQ(Variant::double_(2.5).get_double(), 2.5);
  EXPECT_EQ(Variant::handle(3).classify(), VariantClass::handle);
  EXPECT_TRUE(Variant::boolean(true).get_boolean());
  // 1000 characters do not fit in the small buffer inside a std::string, so moving it hands over
  // the heap block and the address can be compared.
  std::string big(1000, 'z');
  const char *p = big.data();
  Variant taken = Variant::take_string(std::move(big));
  EXPECT_EQ(taken.get_string().data(), p); // no copy
  EXPECT_EQ(taken.get_string().size(), 1000u);
  EXPECT_EQ(Variant::string("x").type_string(), "s");
  EXPECT_EQ(Variant().type_string(), "()");
  EXPECT_EQ(Variant::object_path("/org/x").get_string(), "/org/x");
}

TEST(VariantValue, InvalidTextIsRefusedWithACritical) {
  ylem::LogCapture capture;
  // The explicit length keeps the null character in the text. Built from the literal alone, the
  // view would stop after "a".
  EXPECT_EQ(Variant::string(std::string_view("a\0b", 3)).get_string(), "");
  EXPECT_EQ(Variant::string("\xff").get_string(), "");
  // The fallback is "/" and not the empty string, because an empty string is not an object path,
  // as the table below shows.
  EXPECT_EQ(Variant::object_path("a/b").get_string(), "/");
  EXPECT_EQ(Variant::signature("a").get_string(), "");
  // One line for each of the four refused calls above.
  EXPECT_EQ(capture.lines().size(), 4u);
  struct Case {
    const char *text;
    bool path;
  } paths[] = {{"/", true},    {"/a/b_c/D9", true}, {"", false},    {"//", false},
               {"/a/", false}, {"/a//b", false},    {"/a-b", false}};
  for (auto &c : paths)
    EXPECT_EQ(Variant::is_object_path(c.text), c.path) << c.text;
  EXPECT_TRUE(Variant::is_signature("a{sv}(ii)"));
  // "mi" is a valid type string, yet a maybe is not accepted in a signature.
  EXPECT_FALSE(Variant::is_signature("mi"));
  // Every code here is a valid type, so it is the length of 256 that is refused.
  EXPECT_FALSE(Variant::is_signature(std::string(256, 'i')));
}

TEST(VariantValue, ChildrenOneByOne) {
  // The five children cover a basic value, an array, a maybe, a variant and a dictionary, each
  // opened by its own getter below.
  Variant v = parse("(1, ['a', 'bc'], @mi 5, <uint16 2>, {'k': 1.5})");
  ASSERT_EQ(v.n_children(), 5u);
  EXPECT_EQ(v.child(0).get_int32(), 1);
  EXPECT_EQ(v.child(1).child(1).get_string(), "bc");
  EXPECT_EQ(v.child(1).get_strv(), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(v.child(2).get_maybe()->get_int32(), 5);
  EXPECT_EQ(v.child(3).get_variant().get_uint16(), 2);
  // The steps are the dictionary, its first entry, and that entry's value at index 1.
  EXPECT_EQ(v.child(4).child(0).child(1).get_double(), 1.5);
  std::vector<std::string> seen;
  for (Variant c : v)
    seen.emplace_back(c.type_string());
  EXPECT_EQ(seen, (std::vector<std::string>{"i", "as", "mi", "v", "a{sd}"}));
  EXPECT_EQ(v.children().size(), 5u);
  ylem::LogCapture capture;
  // The valid indexes are 0 to 4. Index 5 gives the unit value and the first of the two log lines.
  EXPECT_EQ(v.child(5).type_string(), "()");
  EXPECT_EQ(Variant::int32(1).get_uint32(), 0u); // wrong getter: critical, default
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(VariantValue, ComparesBasicValuesByValue) {
  // Some rows would come out reversed with the wrong signedness: 4000000000 is negative as a
  // signed 32-bit number, and 0xff is -1 as a signed byte.
  struct Case {
    const char *a, *b;
    int order;
  } cases[] = {
      {"-5", "3", -1},
      {"uint32 4000000000", "uint32 5", 1},
      {"int64 -1", "int64 -1", 0},
      {"byte 0xff", "byte 0x01", 1},
      {"-2.5", "1.0", -1},
      {"'abc'", "'abd'", -1},
      {"'b'", "'ab'", 1},
      {"'\u00e9'", "'z'", 1}, // byte-wise
      {"objectpath '/a'", "objectpath '/a'", 0},
      {"false", "true", -1},
  };
  for (auto &c : cases) {
    EXPECT_EQ(Variant::compare(parse(c.a), parse(c.b)), c.order) << c.a << " " << c.b;
    // Swapping the operands must give the exact opposite, so each row tests both directions.
    EXPECT_EQ(Variant::compare(parse(c.b), parse(c.a)), -c.order) << c.a << " " << c.b;
  }
}

TEST(VariantValue, EqualityAndHashFollowTypeAndValue) {
  EXPECT_TRUE(parse("[1, 2]") == parse("[1,2]"));
  // The annotation on the first element makes the whole array "au", so equal numbers are not
  // enough.
  EXPECT_FALSE(parse("[1, 2]") == parse("[uint32 1, 2]"));
  EXPECT_FALSE(parse("'a'") == parse("objectpath '/'"));
  EXPECT_FALSE(parse("@mi nothing") == parse("@ms nothing"));
  // A value read from non-normal bytes equals its normal form.
  Variant odd = Variant::from_bytes_copy(VariantType::checked("(yi)"),
                                         std::string("\x01\x07\x07\x07\x02\0\0\0", 8));
  // The byte 1 is at offset 0, the three 0x07 bytes are padding, and the integer 2 starts at
  // offset 4. Equality must ignore the padding.
  EXPECT_TRUE(odd == parse("(byte 1, 2)"));
  // Equal values need equal hashes, or the unordered_set below could hold both.
  EXPECT_EQ(odd.hash(), parse("(byte 1, 2)").hash());
  std::unordered_set<Variant> set{parse("1"), parse("uint32 1"), parse("'1'"), parse("1")};
  // "1" is inserted twice and counts once; the other two differ from it in type.
  EXPECT_EQ(set.size(), 3u);
}

TEST(VariantValue, BuildersMakeContainers) {
  {
    ylem::VariantBuilder b(VariantType::checked("a{sv}"));
    // Each entry is opened as a container of its own and closed before the next one starts.
    b.open(VariantType::checked("{sv}"));
    b.add(Variant::string("a"));
    b.add(Variant::variant(Variant::int32(1)));
    b.close();
    b.open(VariantType::checked("{sv}"));
    b.add(Variant::string("b"));
    b.add(Variant::variant(Variant::string_array({"x"})));
    b.close();
    EXPECT_EQ(b.end().print(true), "{'a': <1>, 'b': <['x']>}");
  }
  {
    // The builder starts from a pattern, and the finished type comes from the members added: 'u'
    // and "ay" give "(uay)".
    ylem::VariantBuilder b(VariantType::any_tuple);
    b.add(Variant::uint32(3));
    b.add(Variant::bytestring("a"));
    Variant v = b.end();
    EXPECT_EQ(v.type_string(), "(uay)");
  }
  {
    ylem::VariantBuilder b(VariantType::checked("a*"));
    b.add(Variant::int64(1));
    b.add(Variant::int64(2));
    // The element type is settled by the children. In the output, the annotation on the first
    // element serves for the whole array.
    EXPECT_EQ(b.end().print(true), "[int64 1, 2]");
  }
  {
    ylem::LogCapture capture;
    ylem::VariantBuilder b(VariantType::checked("(is)"));
    b.add(Variant::string("wrong")); // refused: 'i' comes first
    // A refused child does not use up its place, so the builder still expects the 'i' here.
    b.add(Variant::int32(1));
    b.add(Variant::string("s"));
    b.add(Variant::int32(9)); // refused: the tuple is complete
    EXPECT_EQ(b.end().print(false), "(1, 's')");
    EXPECT_EQ(capture.lines().size(), 2u);
  }
  // With no elements to take a type from, the array relies on the element type passed in.
  EXPECT_EQ(Variant::array(VariantType::int32, {}).type_string(), "ai");
  EXPECT_EQ(Variant::maybe(VariantType::string_, Variant::string("x")).print(true), "@ms 'x'");
}

TEST(VariantValue, LooksUpDictionaryValues) {
  Variant d = parse("{'a': <1>, 'b': <'x'>, 'c': <@as []>}");
  // The dictionary holds variants, and the look-up returns the value inside, so get_int32 works
  // directly.
  EXPECT_EQ(d.lookup_value("a")->get_int32(), 1);
  EXPECT_EQ(d.lookup_value("b", &VariantType::string_)->get_string(), "x");
  // A key that exists with another type gives the same empty result as a key that is missing.
  EXPECT_FALSE(d.lookup_value("b", &VariantType::int32));
  EXPECT_FALSE(d.lookup_value("z"));
  Variant plain = parse("{'k': uint32 7}");
  // Values that are not wrapped in a variant are returned as they are.
  EXPECT_EQ(plain.lookup_value("k")->get_uint32(), 7u);
}

TEST(VariantValue, NestingBeyondTheLimitIsRefused) {
  Variant v = Variant::byte(1);
  // The byte has no levels and each round adds one, which ends exactly at the limit of 128.
  for (int i = 0; i < 128; i++)
    v = Variant::variant(v);
  // The type string stays "v" at any depth, so the limit has to be checked on the value and not on
  // its type alone.
  EXPECT_EQ(v.type_string(), "v");
  ylem::LogCapture capture;
  Variant deeper = Variant::variant(v);
  EXPECT_EQ(deeper.type_string(), "()");
  // A tuple adds a level just as a variant does, so it is refused too.
  Variant in_tuple = Variant::tuple({v});
  EXPECT_EQ(in_tuple.type_string(), "()");
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(VariantValue, CFacadeCountsReferencesAndFloats) {
  YVariant *s = y_variant_new_string("hi");
  EXPECT_TRUE(y_variant_is_floating(s));
  YVariant *pair[2] = {y_variant_new_int32(7), s};
  YVariant *t = y_variant_new_tuple(pair, 2); // sinks both children
  EXPECT_STREQ(y_variant_get_type_string(t), "(is)");
  y_variant_ref_sink(t);
  EXPECT_FALSE(y_variant_is_floating(t));
  y_variant_ref(t);
  char *printed = y_variant_print(t, TRUE);
  EXPECT_STREQ(printed, "(7, 'hi')");
  std::free(printed);
  YVariant *child = y_variant_get_child_value(t, 1);
  size_t len = 0;
  EXPECT_STREQ(y_variant_get_string(child, &len), "hi");
  EXPECT_EQ(len, 2u);
  EXPECT_EQ(ylem::variant_from_c(child), Variant::string("hi"));
  y_variant_unref(child);
  EXPECT_EQ(y_variant_get_size(t), 7u);
  y_variant_unref(t);
  y_variant_unref(t);

  YError *err = nullptr;
  EXPECT_EQ(y_variant_parse("i", "'x'", nullptr, nullptr, &err), nullptr);
  char *context = y_variant_parse_error_print_context(err, "'x'");
  EXPECT_STREQ(context, "0-3:can not parse as value of type 'i'\n  'x'\n  ^^^\n");
  std::free(context);
  y_error_free(err);
  YVariant *parsed =
      y_variant_take_ref(y_variant_parse(nullptr, "[1, 2]", nullptr, nullptr, nullptr));
  EXPECT_EQ(y_variant_n_children(parsed), 2u);
  EXPECT_TRUE(y_variant_is_of_type(parsed, "a?"));
  y_variant_unref(parsed);
}

} // namespace
