// The nesting limit: the parser, the constructors, the serialiser and the reader of
// bytes agree on it, so a value at the limit round-trips and a deeper one is refused.
#include <gtest/gtest.h>

#include <string>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant.h"
#include "ylem/yvariant.h"

namespace {

using ylem::Variant;
using ylem::VariantType;

std::string times(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; i++)
    out += s;
  return out;
}

// N variants around INNER, as text.
std::string boxed(std::string_view inner, int n) {
  return times("<", n) + std::string(inner) + times(">", n);
}

// Every way back to a value gives V again: its text (annotated and plain), its bytes.
void expect_round_trip(const Variant &v, const std::string &what) {
  std::string annotated = v.print(true);
  auto again = Variant::parse(annotated);
  ASSERT_TRUE(again.ok()) << what << ": " << again.error().message;
  EXPECT_EQ(*again, v) << what;
  VariantType t = v.type();
  auto plain = Variant::parse(v.print(false), &t);
  ASSERT_TRUE(plain.ok()) << what;
  EXPECT_EQ(*plain, v) << what;
  Variant n = v.normal_form();
  EXPECT_EQ(n.type_string(), v.type_string()) << what;
  Variant read = Variant::from_bytes_copy(t, n.serialised_data());
  EXPECT_EQ(read, v) << what;
  EXPECT_TRUE(read.is_normal_form()) << what;
  EXPECT_EQ(read.print(true), annotated) << what;
}

TEST(VariantNesting, TextAtTheLimitRoundTripsAndDeeperIsRefused) {
  struct Case {
    std::string text;
    const char *type; // expected type, or nullptr
    bool fits;
  } cases[] = {
      {boxed("()", 127), "v", true},
      {boxed("()", 128), "v", true}, // the unit adds no level
      {boxed("()", 129), "v", false},
      {boxed("1", 128), nullptr, true},
      {boxed("1", 129), nullptr, false},
      {times("[", 128) + "()" + times("]", 128), nullptr, true},
      {times("[", 127) + "[()]" + times("]", 127), nullptr, true},
      {times("[", 127) + "[(())]" + times("]", 127), nullptr, false},
      {"[<@" + times("a", 126) + "y []>]", nullptr, true},
      {"[<@" + times("a", 127) + "y []>]", nullptr, false},
      {"[<@" + times("m", 127) + "y nothing>]", nullptr, false},
      {"{1: <@" + times("a", 125) + "s []>}", nullptr, true},
      {"{1: <@" + times("a", 126) + "s []>}", nullptr, false},
      {boxed("@" + times("a", 20) + "y []", 108), nullptr, true},
      {boxed("@" + times("a", 20) + "y []", 120), nullptr, false},
      {"(" + boxed("[(1, <@a(ay) []>)]", 121) + ",)", nullptr, true},
      {"(" + boxed("[(1, <@a(ay) []>)]", 122) + ",)", nullptr, false},
  };
  for (auto &c : cases) {
    ylem::LogCapture log;
    std::optional<VariantType> t;
    if (c.type)
      t = VariantType::checked(c.type);
    auto r = Variant::parse(c.text, t ? &*t : nullptr);
    std::string what = c.text.substr(0, 40) + "... (" + std::to_string(c.text.size()) + ")";
    EXPECT_EQ(log.text(), "") << what;
    if (!c.fits) {
      ASSERT_FALSE(r.ok()) << what << " parsed as " << r->type_string();
      EXPECT_NE(r.error().message.find("value nests too deeply"), std::string::npos)
          << what << ": " << r.error().message;
      continue;
    }
    ASSERT_TRUE(r.ok()) << what << ": " << r.error().message;
    if (t) {
      EXPECT_EQ(r->type_string(), c.type) << what;
    }
    expect_round_trip(*r, what);
  }
}

// Serialised N variants around the unit: "()" is a zero byte, each variant adds a zero
// byte and its child's type.
std::string boxed_bytes(int n) {
  std::string bytes(1, '\0');
  std::string type = "()";
  for (int i = 0; i < n; i++) {
    bytes += '\0';
    bytes += type;
    type = "v";
  }
  return bytes;
}

TEST(VariantNesting, BytesTooDeepReadAsAValueThatRoundTrips) {
  for (int n : {127, 128, 129, 200}) {
    Variant v = Variant::from_bytes_copy(VariantType::checked("v"), boxed_bytes(n));
    int levels = 0;
    Variant x = v;
    while (x.classify() == ylem::VariantClass::variant) {
      x = x.get_variant();
      levels++;
    }
    EXPECT_EQ(levels, std::min(n, 128)) << n;
    EXPECT_EQ(x.type_string(), "()") << n;
    EXPECT_EQ(v.is_normal_form(), n <= 128) << n;
    expect_round_trip(v, std::to_string(n) + " variants");
  }
}

TEST(VariantNesting, ConstructorsRefuseWhatWouldNestTooDeep) {
  Variant v = Variant::parse(boxed("()", 128), &VariantType::variant).value();
  Variant a = Variant::parse("@" + times("a", 127) + "y []").value();
  ylem::LogCapture log;
  EXPECT_EQ(Variant::variant(v).type_string(), "()");
  EXPECT_NE(log.text().find("nests deeper than 128 levels"), std::string::npos) << log.text();
  log.clear();
  EXPECT_EQ(Variant::variant(a).type_string(), "v");
  EXPECT_EQ(Variant::tuple({Variant::variant(a)}).type_string(), "()");
  EXPECT_NE(log.text().find("nests deeper"), std::string::npos) << log.text();

  // The C constructors give NULL.
  log.clear();
  YVariant *c =
      y_variant_ref_sink(y_variant_parse("v", boxed("()", 128).c_str(), nullptr, nullptr, nullptr));
  ASSERT_NE(c, nullptr);
  // C is not floating: each call takes a reference of its own and lets it go.
  EXPECT_EQ(y_variant_new_variant(c), nullptr);
  YVariant *items[] = {c};
  EXPECT_EQ(y_variant_new_tuple(items, 1), nullptr);
  EXPECT_EQ(y_variant_new_array(nullptr, items, 1), nullptr);
  EXPECT_EQ(log.lines().size(), 3u) << log.text();
  y_variant_unref(c);
}

TEST(VariantNesting, CDataOfAValueAtTheLimitIsItsNormalForm) {
  for (int n : {128, 129}) {
    std::string bytes = boxed_bytes(n);
    YVariant *v = y_variant_ref_sink(y_variant_new_from_data("v", bytes.data(), bytes.size()));
    Variant expect = Variant::from_bytes_copy(VariantType::variant, bytes).normal_form();
    ylem::LogCapture log;
    size_t size = y_variant_get_size(v);
    const char *data = static_cast<const char *>(y_variant_get_data(v));
    EXPECT_EQ(log.text(), "") << n;
    EXPECT_STREQ(y_variant_get_type_string(v), "v");
    ASSERT_EQ(size, expect.serialised_size()) << n;
    EXPECT_EQ(std::string_view(data, size), expect.serialised_data()) << n;
    std::string stored(size, '\x55');
    y_variant_store(v, stored.data());
    EXPECT_EQ(stored, expect.serialised_data()) << n;
    y_variant_unref(v);
  }
}

} // namespace
