// Property tests over seeded random types and values: text and serialised
// round trips, byte swapping, and reading arbitrary bytes.
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ylem/internal/strings.h"

#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_internal.h"
#include "ylem/internal/variant/variant_testgen.h"

namespace {

using ylem::Variant;
using ylem::VariantType;
using ylem::testgen::rebuild;

constexpr int cases = 3000;

std::string hex(std::string_view b) {
  std::string o;
  for (unsigned char c : b)
    o += ylem::strprintf("%02x", c);
  return o;
}

// Every child a walk hands out (a view borrowing the parent's bytes) is the child that
// access by index gives, and a copy of it outlives the walk.
void expect_walk_matches_index(const Variant &v, std::vector<Variant> &kept) {
  size_t i = 0;
  for (const Variant &c : v) {
    ASSERT_LT(i, v.n_children()) << v.type_string();
    Variant by_index = v.child(i);
    EXPECT_EQ(c.type_string(), by_index.type_string());
    EXPECT_EQ(c.serialised_data(), by_index.serialised_data()) << v.type_string() << " " << i;
    EXPECT_EQ(c.is_normal_form(), by_index.is_normal_form());
    kept.push_back(c);
    expect_walk_matches_index(c, kept);
    i++;
  }
  EXPECT_EQ(i, v.n_children()) << v.type_string();
}

// Threads walking values of types none of them has met before intern the same types at
// once; every thread reads what a walk alone reads. (First in the file, while the table
// of interned types still has room.)
TEST(VariantProperty, WalksInThreadsAtOnceReadWhatAWalkAloneReads) {
  ylem::testgen::Generator gen(10);
  std::vector<Variant> values;
  for (int i = 0; i < 200; i++) {
    std::string t = "(" + gen.type(3) + gen.type(3) + "v)";
    Variant v = gen.value(t);
    values.push_back(Variant::from_bytes_copy(VariantType::checked(t), v.serialised_data()));
  }
  std::vector<std::string> printed[4];
  std::vector<std::thread> threads;
  for (auto &out : printed)
    threads.emplace_back([&values, &out] {
      for (const Variant &v : values) {
        std::vector<Variant> kept;
        expect_walk_matches_index(v, kept);
        out.push_back(v.print(true));
      }
    });
  for (auto &t : threads)
    t.join();
  for (size_t i = 0; i < values.size(); i++)
    for (auto &out : printed)
      EXPECT_EQ(out[i], values[i].print(true)) << values[i].type_string();
}

TEST(VariantProperty, WalkedChildrenAreTheChildrenByIndex) {
  ylem::testgen::Generator gen(5);
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    std::string bytes(gen.value(t).serialised_data());
    for (size_t k = gen.below(3); k > 0 && !bytes.empty(); k--)
      bytes[gen.below(bytes.size())] = char(gen.rng()());
    std::vector<Variant> kept, printed;
    {
      Variant v = Variant::from_bytes_copy(VariantType::checked(t), bytes);
      expect_walk_matches_index(v, kept);
      for (const Variant &c : kept)
        printed.push_back(Variant::from_bytes_copy(c.type(), c.serialised_data()));
    }
    // The copies hold the bytes after the value they came from is gone.
    for (size_t k = 0; k < kept.size(); k++)
      EXPECT_EQ(kept[k].print(true), printed[k].print(true)) << t;
  }
}

// TEXT (valid UTF-8) quoted a character at a time.
std::string reference_quote(std::string_view text) {
  char q = text.find('\'') == std::string_view::npos ? '\'' : '"';
  std::string out(1, q);
  static const char *const named[] = {"\\a", "\\b", "\\t", "\\n", "\\v", "\\f", "\\r"};
  size_t pos = 0;
  while (pos < text.size()) {
    uint32_t c = ylem::utf8_decode(text, &pos);
    if (c >= '\a' && c <= '\r')
      out += named[c - '\a'];
    else if (c == '\\')
      out += "\\\\";
    else if (c == uint32_t(q))
      out += std::string("\\") + q;
    else if (ylem::unichar_isprint(c))
      ylem::utf8_append(out, c);
    else
      out += ylem::strprintf(c <= 0xffff ? "\\u%04x" : "\\U%08x", c);
  }
  return out + q;
}

// The shortest text that reads back as D, with ".0" when it would read as an integer;
// a NaN other than the one "nan" reads as with its significand bits.
std::string reference_double(double d) {
  uint64_t bits = std::bit_cast<uint64_t>(d);
  uint64_t significand = bits & 0xfffffffffffff;
  if (std::isnan(d) && significand != 0x8000000000000)
    return ylem::strprintf("%snan(0x%llx)", bits >> 63 ? "-" : "",
                           static_cast<unsigned long long>(significand));
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEinfa") == std::string::npos)
    s += ".0";
  return s;
}

// A tuple of many members (past what a tuple layout holds, or a type too long to be
// interned), sometimes inside an array or an entry.
std::string wide_type(ylem::testgen::Generator &gen) {
  std::string t = "(";
  for (size_t i = gen.below(24); i > 0; i--)
    t += gen.type(2);
  t += ")";
  switch (gen.below(4)) {
  case 0:
    return "a" + t;
  case 1:
    return "{s" + t + "}";
  default:
    return t;
  }
}

// A copy of an iterator taken half way walks on by itself to the same children, and
// outlives the original.
void expect_copy_walks_on(const Variant &v) {
  size_t n = v.n_children(), half = n / 2;
  std::optional<Variant::Iterator> it(v.begin());
  for (size_t i = 0; i < half; i++)
    ++*it;
  Variant::Iterator copy = *it;
  std::vector<Variant> rest;
  for (; *it != v.end(); ++*it)
    rest.push_back(**it);
  it.reset();
  for (size_t i = half; i < n; i++, ++copy) {
    ASSERT_NE(copy, v.end());
    EXPECT_EQ(copy->type_string(), rest[i - half].type_string());
    EXPECT_EQ(copy->serialised_data(), rest[i - half].serialised_data());
  }
  EXPECT_EQ(copy, v.end());
  for (const Variant &c : v)
    expect_copy_walks_on(c);
}

TEST(VariantProperty, WalkedMembersOfWideTuplesAreTheChildrenByIndex) {
  ylem::testgen::Generator gen(8);
  for (int i = 0; i < cases / 3; i++) {
    std::string t = wide_type(gen);
    std::string bytes(gen.value(t).serialised_data());
    for (size_t k = gen.below(3); k > 0 && !bytes.empty(); k--)
      bytes[gen.below(bytes.size())] = char(gen.rng()());
    Variant v = Variant::from_bytes_copy(VariantType::checked(t), bytes);
    // Twice: the first walk may work the layout out, the second finds it.
    for (int round = 0; round < 2; round++) {
      std::vector<Variant> kept;
      expect_walk_matches_index(v, kept);
    }
    expect_copy_walks_on(v);
  }
}

// The entry a type is interned with says what working it out from its text says, and a
// type read from a variant's bytes is checked the same way on first and later sight.
TEST(VariantProperty, InternedTypesAgreeWithTheirText) {
  namespace vts = ylem::variant_type_string;
  ylem::testgen::Generator gen(9);
  const char codes[] = "bynqiuxthdsogvam(){}*?r";
  for (int i = 0; i < cases; i++) {
    std::string t = gen.chance(20) ? wide_type(gen) : gen.type();
    for (size_t k = gen.chance(30) ? gen.below(3) + 1 : 0; k > 0; k--)
      t[gen.below(t.size())] = codes[gen.below(sizeof codes - 1)];
    int nesting = vts::definite_nesting(t);
    std::string bytes = std::string(1, '\0') + t;
    for (int round = 0; round < 2; round++) {
      Variant inner = Variant::from_bytes_copy(VariantType::variant, bytes).get_variant();
      EXPECT_EQ(inner.type_string(), nesting >= 0 ? t : "()") << t;
    }
    const ylem::variant_detail::InternedType *e = ylem::variant_detail::find_type(t);
    if (nesting < 0) {
      EXPECT_EQ(e, nullptr) << t;
      continue;
    }
    if (!e)
      continue; // too long, or the table is full
    EXPECT_EQ(e->nesting, nesting) << t;
    if (t[0] != '(' && t[0] != '{') {
      EXPECT_FALSE(e->has_layout) << t;
      continue;
    }
    auto type = VariantType::checked(t);
    std::vector<VariantType> items = type.items();
    if (!e->has_layout) {
      EXPECT_GT(items.size(), ylem::variant_detail::TupleLayout::max_members) << t;
      continue;
    }
    const ylem::variant_detail::TupleLayout &l = e->layout;
    ASSERT_EQ(l.count, items.size()) << t;
    EXPECT_EQ(l.fixed_size, type.fixed_size()) << t;
    size_t frames = 0;
    for (size_t k = 0; k < items.size(); k++) {
      const auto &m = l.members[k];
      bool last = k + 1 == items.size();
      EXPECT_EQ(t.substr(m.type_pos, m.type_len), items[k].string()) << t << " " << k;
      EXPECT_EQ(m.align, items[k].alignment()) << t << " " << k;
      EXPECT_EQ(m.fixed, items[k].fixed_size()) << t << " " << k;
      EXPECT_EQ(m.last, last) << t << " " << k;
      EXPECT_EQ(m.scalar != 0, items[k].is_basic() && items[k].fixed_size() > 0) << t << " " << k;
      if (!items[k].fixed_size() && !last) {
        EXPECT_EQ(m.frame, frames++) << t << " " << k;
      }
    }
    EXPECT_EQ(l.nframes, frames) << t;
  }
}

// The text form written the plain way, through the value's accessors: the reference the
// printer (which reads the bytes in place) is checked against.
void reference_print(std::string &out, const Variant &v, bool annotated) {
  std::string_view t = v.type_string();
  auto keyword = [&](const char *k) {
    if (annotated) {
      out += k;
      out += ' ';
    }
  };
  auto quoted = [&](std::string_view text) { out += reference_quote(text); };
  switch (t[0]) {
  case 'b':
    out += v.get_boolean() ? "true" : "false";
    return;
  case 'y':
    keyword("byte");
    out += ylem::strprintf("0x%02x", v.get_byte());
    return;
  case 'n':
    keyword("int16");
    out += std::to_string(v.get_int16());
    return;
  case 'q':
    keyword("uint16");
    out += std::to_string(v.get_uint16());
    return;
  case 'i':
    out += std::to_string(v.get_int32());
    return;
  case 'u':
    keyword("uint32");
    out += std::to_string(v.get_uint32());
    return;
  case 'x':
    keyword("int64");
    out += std::to_string(v.get_int64());
    return;
  case 't':
    keyword("uint64");
    out += std::to_string(v.get_uint64());
    return;
  case 'h':
    keyword("handle");
    out += std::to_string(v.get_handle());
    return;
  case 'd':
    out += reference_double(v.get_double());
    return;
  case 's':
    quoted(v.get_string());
    return;
  case 'o':
    keyword("objectpath");
    quoted(v.get_string());
    return;
  case 'g':
    keyword("signature");
    quoted(v.get_string());
    return;
  case 'v':
    out += '<';
    reference_print(out, v.get_variant(), true);
    out += '>';
    return;
  case 'm': {
    if (annotated)
      out += "@" + std::string(t) + " ";
    auto c = v.get_maybe();
    std::string inner;
    if (c)
      reference_print(inner, *c, false);
    out += !c ? "nothing" : inner.ends_with("nothing") ? "just " + inner : inner;
    return;
  }
  case 'a': {
    std::string_view b = t == "ay" ? v.get_bytestring() : std::string_view();
    if (t == "ay" && b.size() + 1 == v.serialised_size() && ylem::utf8_validate(b)) {
      out += 'b';
      quoted(b);
      return;
    }
    bool dict = t[1] == '{';
    std::vector<Variant> items = v.children();
    if (items.empty()) {
      if (annotated)
        out += "@" + std::string(t) + " ";
      out += dict ? "{}" : "[]";
      return;
    }
    out += dict ? '{' : '[';
    for (size_t i = 0; i < items.size(); i++) {
      if (i)
        out += ", ";
      if (dict) {
        reference_print(out, items[i].child(0), annotated && i == 0);
        out += ": ";
        reference_print(out, items[i].child(1), annotated && i == 0);
      } else {
        reference_print(out, items[i], annotated && i == 0);
      }
    }
    out += dict ? '}' : ']';
    return;
  }
  default: {
    std::vector<Variant> items = v.children();
    out += t[0] == '{' ? '{' : '(';
    for (size_t i = 0; i < items.size(); i++) {
      if (i)
        out += ", ";
      reference_print(out, items[i], annotated);
    }
    if (t[0] == '(' && items.size() == 1)
      out += ',';
    out += t[0] == '{' ? '}' : ')';
  }
  }
}

TEST(VariantProperty, PrintingInPlaceWritesWhatTheAccessorsGive) {
  ylem::testgen::Generator gen(7);
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    std::string bytes(gen.value(t).serialised_data());
    for (size_t k = gen.chance(50) ? gen.below(3) + 1 : 0; k > 0 && !bytes.empty(); k--)
      bytes[gen.below(bytes.size())] = char(gen.rng()());
    Variant v = Variant::from_bytes_copy(VariantType::checked(t), bytes);
    for (bool annotated : {true, false}) {
      std::string expected;
      reference_print(expected, v, annotated);
      EXPECT_EQ(v.print(annotated), expected) << t << " " << hex(bytes);
      EXPECT_EQ(v.normal_form().print(annotated), expected) << t << " " << hex(bytes);
    }
  }
}

// Values beyond what the general generator makes: long arrays, numbers at the ends of
// their ranges and at every digit count, doubles with short exact forms, long texts
// with every escape at any place, and variants of many types side by side.
class WideValues {
public:
  explicit WideValues(ylem::testgen::Generator &gen) : gen_(gen) {}

  template <class T> T integer() {
    using L = std::numeric_limits<T>;
    if (gen_.chance(40))
      return T(gen_.rng()());
    switch (gen_.below(5)) {
    case 0:
      return L::min();
    case 1:
      return L::max();
    case 2:
      return T(L::min() + 1);
    default: {
      // 10^k or 10^k - 1, of either sign.
      T v = 1;
      for (size_t k = gen_.below(size_t(L::digits10) + 1); k > 0; k--)
        v = T(v * 10);
      if (gen_.chance(50))
        v = T(v - 1);
      return L::is_signed && gen_.chance(50) ? T(-v) : v;
    }
    }
  }

  double number() {
    switch (gen_.below(6)) {
    case 0:
      return double(int64_t(gen_.rng()()) >> gen_.below(64)) / (gen_.chance(50) ? 1 : 2);
    case 1: {
      double d = double(1 + gen_.below(999));
      for (size_t k = gen_.below(23); k > 0; k--)
        d *= 10;
      return gen_.chance(50) ? -d : d;
    }
    case 2:
      return std::ldexp(1.0, 52 + int(gen_.below(2))) + double(int(gen_.below(7)) - 3) / 2;
    case 3:
      return double(int(gen_.below(2001)) - 1000) / 4;
    default:
      return gen_.value("d").get_double();
    }
  }

  std::string text(size_t max) {
    static const char *const pieces[] = {
        "'",      "\"",     "\\",     "\a\b\f\n\r\t\v", "\x01",   "\x1f",       "\x7f",      "~ ",
        "\u00e9", "\u0085", "\u2028", "\U0001F600",     "\uFEFF", "\U0010FFFF", "0123456789"};
    std::string s;
    for (size_t n = gen_.below(max); s.size() < n;) {
      if (gen_.chance(20))
        s += pieces[gen_.below(std::size(pieces))];
      else
        s += std::string(gen_.below(20), char('a' + gen_.below(26)));
    }
    return s;
  }

  Variant value(std::string_view t, int depth) {
    switch (t[0]) {
    case 'y':
      return Variant::byte(integer<uint8_t>());
    case 'n':
      return Variant::int16(integer<int16_t>());
    case 'q':
      return Variant::uint16(integer<uint16_t>());
    case 'i':
      return Variant::int32(integer<int32_t>());
    case 'u':
      return Variant::uint32(integer<uint32_t>());
    case 'x':
      return Variant::int64(integer<int64_t>());
    case 't':
      return Variant::uint64(integer<uint64_t>());
    case 'h':
      return Variant::handle(integer<int32_t>());
    case 'd':
      return Variant::double_(number());
    case 's':
      return Variant::string(text(gen_.chance(20) ? 300 : 30));
    case 'v': {
      std::string inner = depth > 0 ? gen_.type(2) : "i";
      return Variant::variant(value(inner, depth - 1));
    }
    case 'm': {
      if (gen_.chance(30))
        return Variant::maybe(VariantType::checked(t.substr(1)), std::nullopt);
      return Variant::maybe(VariantType::checked(t.substr(1)), value(t.substr(1), depth - 1));
    }
    case 'a': {
      if (t == "ay" && gen_.chance(30))
        return Variant::bytestring(text(200));
      static const size_t lengths[] = {0, 1, 2, 9, 1023, 1024, 1025, 2500};
      size_t n = depth <= 0 ? gen_.below(3) : lengths[gen_.below(std::size(lengths))];
      if (t.size() > 2 || t[1] == 's' || t[1] == 'v' || t[1] == 'g')
        n = std::min(n, size_t(depth > 0 ? 40 : 3));
      std::vector<Variant> items;
      for (size_t i = 0; i < n; i++)
        items.push_back(value(t.substr(1), depth - 1));
      // All one value: the widest numbers make the text outgrow the room sized for it.
      if (gen_.chance(20) && n > 0)
        std::fill(items.begin(), items.end(), items[0]);
      return Variant::array(VariantType::checked(t.substr(1)), items);
    }
    case '{': {
      auto items = VariantType::checked(t).items();
      return Variant::dict_entry(value(items[0].string(), depth - 1),
                                 value(items[1].string(), depth - 1));
    }
    case '(': {
      std::vector<Variant> items;
      for (auto &m : VariantType::checked(t).items())
        items.push_back(value(m.string(), depth - 1));
      return Variant::tuple(items);
    }
    default:
      return gen_.value(t, depth);
    }
  }

private:
  ylem::testgen::Generator &gen_;
};

TEST(VariantProperty, PrintingLongAndExtremeValuesWritesWhatTheAccessorsGive) {
  ylem::testgen::Generator gen(8);
  WideValues wide(gen);
  static const char *const types[] = {
      "ab",       "ay",  "an",   "aq",  "ai",  "au",    "ax",     "at",         "ah",
      "ad",       "as",  "ao",   "ag",  "av",  "a{sv}", "a{ys}",  "a{iv}",      "a(us)",
      "(sidas)",  "aai", "amai", "mmi", "mas", "a(ii)", "(yyyy)", "(nqiuxthd)", "a{s(dd)}",
      "(ayasav)", "y",   "n",    "q",   "i",   "u",     "x",      "t",          "h",
      "d",        "s",   "v",    "()",  "a()", "(s)"};
  for (int i = 0; i < 600; i++) {
    std::string t = gen.chance(70) ? types[gen.below(std::size(types))] : gen.type();
    std::string bytes(wide.value(t, 3).serialised_data());
    for (size_t k = gen.chance(25) ? gen.below(3) + 1 : 0; k > 0 && !bytes.empty(); k--)
      bytes[gen.below(bytes.size())] = char(gen.rng()());
    Variant v = Variant::from_bytes_copy(VariantType::checked(t), bytes);
    for (bool annotated : {true, false}) {
      std::string expected;
      reference_print(expected, v, annotated);
      EXPECT_EQ(v.print(annotated), expected) << t << " " << hex(bytes);
      EXPECT_EQ(v.normal_form().print(annotated), expected) << t << " " << hex(bytes);
      // Appending keeps what the string held.
      std::string appended = "x";
      v.print_to(appended, annotated);
      EXPECT_EQ(appended, "x" + expected) << t;
    }
  }
}

// The printer keeps what it learnt of each variant's type up to a bound; past it, types are
// worked out for their one variant. Thousands of distinct types, nested, print the same.
TEST(VariantProperty, PrintingManyDistinctVariantTypesWritesWhatTheAccessorsGive) {
  ylem::testgen::Generator gen(10);
  WideValues wide(gen);
  std::vector<Variant> items;
  for (int i = 0; i < 3000; i++) {
    std::string t = "(";
    for (size_t k = 2 + gen.below(8); k > 0; k--)
      t += "ynqiuxtdsv"[gen.below(10)];
    t += ")";
    items.push_back(Variant::variant(wide.value(gen.chance(10) ? "v" : t, 2)));
  }
  Variant v = Variant::array(VariantType::variant, items);
  for (bool annotated : {true, false}) {
    std::string expected;
    reference_print(expected, v, annotated);
    EXPECT_EQ(v.print(annotated), expected);
    Variant untrusted = Variant::from_bytes_copy(v.type(), v.serialised_data());
    EXPECT_EQ(untrusted.print(annotated), expected);
  }
}

// Whole and half numbers take a shorter path than the rest; the text is the same.
TEST(VariantProperty, DoublesPrintTheShortestTextThatReadsBack) {
  std::vector<double> values = {
      0.0,  -0.0, 0.5,  -0.5, std::ldexp(1.0, 52), std::ldexp(1.0, 53), std::ldexp(1.0, 63),
      1e15, 1e16, 1e22, 1e23, 123456789012345.0};
  for (int k = -3000; k <= 3000; k++)
    values.insert(values.end(), {double(k), k + 0.5, k / 4.0, k * 1000.0, k * 1e9});
  for (int e = 0; e <= 22; e++)
    for (double m : {1.0, 2.0, 5.0, 9.0, 12.0, 15.0, 123.0, 999.0, 1001.0, 99999.0})
      values.insert(values.end(), {m * std::pow(10.0, e), -m * std::pow(10.0, e)});
  for (int j = -4; j <= 4; j++)
    for (int p : {51, 52, 53})
      values.insert(values.end(), {std::ldexp(1.0, p) + j * 0.5, -std::ldexp(1.0, p) - j * 0.5});
  ylem::testgen::Generator gen(9);
  for (int i = 0; i < 20000; i++) {
    values.push_back(gen.value("d").get_double());
    // Integers from 2^46 to 2^60, around where not every integer is a double.
    values.push_back(double(gen.rng()() >> (4 + gen.below(14))));
  }
  for (double d : values)
    EXPECT_EQ(Variant::double_(d).print(false), reference_double(d)) << d;
}

TEST(VariantProperty, PrintThenParseGivesAnEqualValue) {
  ylem::testgen::Generator gen(1);
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    Variant v = gen.value(t);
    std::string annotated = v.print(true);
    auto back = Variant::parse(annotated);
    ASSERT_TRUE(back.ok()) << t << " " << annotated << ": " << back.error().message;
    EXPECT_EQ(back->type_string(), t) << annotated;
    EXPECT_TRUE(*back == v) << t << " " << annotated << " -> " << back->print(true);

    std::string plain = v.print(false);
    auto type = VariantType::checked(t);
    auto typed = Variant::parse(plain, &type);
    ASSERT_TRUE(typed.ok()) << t << " " << plain << ": " << typed.error().message;
    EXPECT_TRUE(*typed == v) << t << " " << plain << " -> " << typed->print(true);
  }
}

// The parser writes bytes straight from the syntax tree; building a value per node and
// assembling them is the reference. Damaged texts check that errors agree too.
TEST(VariantProperty, ParsingWritesWhatAssemblingValuesGives) {
  ylem::testgen::Generator gen(6);
  const char noise[] = "[](){}<>,:'\" @mjust nothing0x1.5e-";
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    std::string text = gen.value(t).print(gen.chance(70));
    for (size_t k = gen.chance(40) ? gen.below(3) + 1 : 0; k > 0 && !text.empty(); k--)
      text[gen.below(text.size())] = noise[gen.below(sizeof noise - 1)];
    auto type = VariantType::checked(t);
    const VariantType *expected = gen.chance(50) ? &type : nullptr;
    auto direct = Variant::parse(text, expected);
    auto reference = ylem::VariantAccess::parse_through_values(text, expected);
    ASSERT_EQ(direct.ok(), reference.ok()) << t << " " << text;
    if (!direct.ok()) {
      EXPECT_EQ(direct.error().message, reference.error().message) << t << " " << text;
      continue;
    }
    EXPECT_EQ(direct->type_string(), reference->type_string()) << text;
    EXPECT_EQ(direct->serialised_data(), reference->serialised_data()) << t << " " << text;
    EXPECT_TRUE(direct->is_normal_form()) << text;
    EXPECT_EQ(ylem::VariantAccess::nesting(*direct), ylem::VariantAccess::nesting(*reference))
        << text;
  }
}

TEST(VariantProperty, SerialiseThenReadGivesAnEqualValue) {
  ylem::testgen::Generator gen(2);
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    Variant v = gen.value(t);
    std::string bytes(v.serialised_size(), '\0');
    v.store(bytes.data());
    Variant back = Variant::from_bytes_copy(VariantType::checked(t), bytes);
    EXPECT_TRUE(back.is_normal_form()) << t << " " << hex(bytes);
    EXPECT_TRUE(back == v) << t << " " << v.print(true) << " -> " << back.print(true);
    EXPECT_EQ(back.print(true), v.print(true));
    EXPECT_EQ(back.hash(), v.hash());
  }
}

TEST(VariantProperty, ByteSwappedFormReadsBackAfterSwapping) {
  ylem::testgen::Generator gen(3);
  for (int i = 0; i < cases; i++) {
    std::string t = gen.type();
    Variant v = gen.value(t);
    Variant swapped = v.byteswap();
    EXPECT_TRUE(swapped.byteswap() == v) << t << " " << v.print(true);
    EXPECT_EQ(swapped.serialised_size(), v.serialised_size());
    // As if read from a file written on a machine of the other byte order.
    Variant foreign = Variant::from_bytes_copy(VariantType::checked(t), swapped.serialised_data());
    EXPECT_TRUE(foreign.byteswap() == v) << t << " " << v.print(true);
  }
}

TEST(VariantProperty, ArbitraryBytesReadAsAValueWhoseNormalFormIsStable) {
  ylem::testgen::Generator gen(4);
  for (int i = 0; i < cases * 2; i++) {
    std::string t = gen.chance(15) ? "a{s" + gen.type(2) + "}" : gen.type();
    std::string bytes;
    if (gen.chance(50)) {
      // Near misses: a real serialised value with a few bytes changed or cut.
      bytes = std::string(gen.value(t).serialised_data());
      for (size_t k = gen.below(3); k > 0 && !bytes.empty(); k--)
        bytes[gen.below(bytes.size())] = char(gen.rng()());
      if (gen.chance(30) && !bytes.empty())
        bytes.resize(gen.below(bytes.size()));
    } else {
      bytes = gen.bytes(40);
    }
    auto type = VariantType::checked(t);
    Variant v = Variant::from_bytes_copy(type, bytes);
    Variant n = v.normal_form();
    EXPECT_TRUE(n.is_normal_form());
    // The normal-form check agrees with writing the value again.
    Variant written = rebuild(v);
    EXPECT_EQ(v.is_normal_form(), written.serialised_data() == bytes) << t << " " << hex(bytes);
    EXPECT_EQ(n.serialised_data(), written.serialised_data()) << t << " " << hex(bytes);
    Variant again = Variant::from_bytes_copy(type, n.serialised_data());
    EXPECT_TRUE(again == v) << t << " " << hex(bytes);
    EXPECT_TRUE(again.is_normal_form()) << t << " " << hex(bytes);
    EXPECT_EQ(again.print(true), v.print(true)) << t << " " << hex(bytes);
    std::string stored(n.serialised_size(), '\0');
    v.store(stored.data());
    EXPECT_EQ(stored, n.serialised_data());
    if (t.size() > 3 && t.compare(0, 3, "a{s") == 0) {
      // The in-place key look-up agrees with reading the entries one by one.
      for (const Variant &e : v) {
        std::string key(e.child(0).get_string());
        std::optional<Variant> first;
        for (const Variant &f : v)
          if (f.child(0).get_string() == key) {
            first = f.child(1);
            break;
          }
        auto found = v.lookup_value(key);
        ASSERT_TRUE(found.has_value()) << t << " " << hex(bytes);
        if (first->classify() == ylem::VariantClass::variant)
          first = first->get_variant();
        EXPECT_TRUE(*found == *first) << t << " " << hex(bytes);
      }
    }
    // Text cannot carry NaN payloads, so compare the texts.
    auto reparsed = Variant::parse(v.print(true));
    ASSERT_TRUE(reparsed.ok()) << t << " " << v.print(true) << reparsed.error().message;
    EXPECT_EQ(reparsed->print(true), v.print(true)) << t;
  }
}

// Values of the shapes the normal-form check has loops of its own for: arrays of strings,
// dictionaries, tuples whose members start at known places, variants inside variants
// (more types than the check keeps, short ones and long ones), with strings around one
// and two words long.
class ShapedValues {
public:
  explicit ShapedValues(uint64_t seed) : gen_(seed) {}
  ylem::testgen::Generator &gen() { return gen_; }

  std::string text() {
    static const uint32_t specials[] = {0xe9, 0x7ff, 0x800, 0xfffd, 0x10000, 0x10ffff, 0x1f600};
    static const size_t lengths[] = {0, 1, 6, 7, 8, 9, 15, 16, 17, 30};
    std::string s;
    for (size_t i = lengths[gen_.below(std::size(lengths))]; i > 0; i--) {
      if (gen_.chance(10))
        ylem::utf8_append(s, specials[gen_.below(std::size(specials))]);
      else
        s += char('a' + gen_.below(26));
    }
    return s;
  }

  Variant value(std::string_view t, int depth = 3) {
    switch (t[0]) {
    case 's':
      return Variant::string(text());
    case 'v': {
      static const char *const inner[] = {"i",     "s",          "as",      "(us)",
                                          "a{sv}", "v",          "(sidas)", "(yyyyyyyy)",
                                          "ay",    "(ssssiiii)", "ab",      "a{is}"};
      std::string it = gen_.chance(25) ? gen_.type(2) : inner[gen_.below(std::size(inner))];
      return Variant::variant(value(depth > 0 ? it : "i", depth - 1));
    }
    case 'a': {
      std::vector<Variant> items;
      for (size_t i = depth > 0 ? gen_.below(6) : 0; i > 0; i--)
        items.push_back(value(t.substr(1), depth - 1));
      return Variant::array(VariantType::checked(t.substr(1)), items);
    }
    case '{':
      return Variant::dict_entry(value(t.substr(1, 1), depth - 1),
                                 value(t.substr(2, t.size() - 3), depth - 1));
    case '(': {
      std::vector<Variant> items;
      for (auto &m : VariantType::checked(t).items())
        items.push_back(value(m.string(), depth - 1));
      return Variant::tuple(items);
    }
    default:
      return gen_.value(t, depth);
    }
  }

  // A few bytes changed (to zero, to a high byte, to anything, or by one), or cut, or one
  // put in.
  void damage(std::string &bytes) {
    if (bytes.empty())
      return;
    switch (gen_.below(4)) {
    case 0:
      for (size_t k = 1 + gen_.below(2); k > 0; k--) {
        char &c = bytes[gen_.below(bytes.size())];
        static const char to[] = {'\0', '\x80', '\xc3', '\xed', '\xff', '\x01'};
        c = gen_.chance(50) ? to[gen_.below(std::size(to))] : char(gen_.rng()());
      }
      break;
    case 1:
      bytes[gen_.below(bytes.size())] += gen_.chance(50) ? 1 : -1;
      break;
    case 2:
      bytes.resize(gen_.below(bytes.size()));
      break;
    default:
      bytes.insert(gen_.below(bytes.size() + 1), 1, gen_.chance(50) ? '\0' : char(gen_.rng()()));
    }
  }

private:
  ylem::testgen::Generator gen_;
};

TEST(VariantProperty, DamagedValuesOfTheCheckedShapesNormaliseAsWrittenAgain) {
  static const char *const types[] = {
      "as",     "aas",   "a{sv}",   "a{ss}", "a{sb}", "a{is}",     "a{yv}",      "a{s(ii)}",
      "a{sas}", "a(us)", "a(yyus)", "a(yt)", "a(by)", "(us)",      "(sidas)",    "{sv}",
      "av",     "v",     "a(sv)",   "(yvs)", "ao",    "a{sa{sv}}", "(ssssiiii)", "a(ssy)"};
  ShapedValues shaped(6);
  auto &gen = shaped.gen();
  int normal = 0, damaged = 0;
  for (int i = 0; i < cases * 2; i++) {
    std::string t = types[gen.below(std::size(types))];
    std::string bytes(shaped.value(t).serialised_data());
    bool intact = gen.chance(15);
    if (!intact)
      shaped.damage(bytes);
    // In a buffer of exactly their size, so that a sanitizer sees any read past them.
    auto buffer = std::shared_ptr<char[]>(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    Variant v = Variant::from_bytes(VariantType::checked(t),
                                    std::string_view(buffer.get(), bytes.size()), buffer);
    Variant written = rebuild(v);
    bool is_normal = v.is_normal_form();
    EXPECT_EQ(is_normal, written.serialised_data() == bytes) << t << " " << hex(bytes);
    EXPECT_TRUE(!intact || is_normal) << t << " " << hex(bytes);
    Variant n = v.normal_form();
    EXPECT_EQ(n.serialised_data(), written.serialised_data()) << t << " " << hex(bytes);
    EXPECT_TRUE(n.is_normal_form()) << t << " " << hex(bytes);
    std::string stored(n.serialised_size(), '\0');
    v.store(stored.data());
    EXPECT_EQ(stored, written.serialised_data()) << t << " " << hex(bytes);
    (is_normal ? normal : damaged)++;
  }
  // Both answers are common, so both sides of each check are exercised.
  EXPECT_GT(normal, cases / 4);
  EXPECT_GT(damaged, cases / 2);
}

// Values of the shapes the check has loops of its own for, each damaged at every byte in
// every way a fault could hide (a zero, a high bit, one more or one less), cut at every
// length and grown by a zero byte at every place: the check says normal exactly when the
// bytes are what writing the value again gives, and storing writes that.
TEST(VariantProperty, ShapesDamagedAtEveryByteAreCheckedExactly) {
  auto us = [](uint32_t n, const char *s) {
    return Variant::tuple({Variant::uint32(n), Variant::string(s)});
  };
  auto ints = [](int n) {
    std::vector<Variant> v;
    for (int i = 0; i < n; i++)
      v.push_back(Variant::int32(i * 1000003));
    return Variant::array(VariantType::int32, v);
  };
  Variant sidas = Variant::tuple({Variant::string("name-7"), Variant::int32(7),
                                  Variant::double_(3.5), Variant::string_array({"a", "bc", ""})});
  Variant wide =
      Variant::tuple({Variant::string("a"), Variant::string(""),
                      Variant::string("long enough text"), Variant::string("é"), Variant::int32(1),
                      Variant::int32(2), Variant::int32(3), Variant::int32(4)});
  // Keys whose text, terminator and padding fill less than a word, one word exactly, or
  // two words, the terminator last or not, and keys not all ASCII.
  static const char *const key_formats[] = {"key-%d",          "k-%05d", "key-%06d",
                                            "fifteen-ch-%04d", "clé-%d", "key-%d-é-long"};
  std::vector<Variant> entries;
  for (int i = 0; i < 24; i++) {
    Variant inner = i % 4 == 0   ? ints(3)
                    : i % 4 == 1 ? sidas
                    : i % 4 == 2 ? Variant::array(VariantType::checked("(us)"),
                                                  {us(1, "v0"), us(2, ""), us(3, "eight ch")})
                                 : wide;
    entries.push_back(Variant::dict_entry(
        Variant::string(ylem::strprintf(key_formats[i % std::size(key_formats)], i)),
        Variant::variant(inner)));
  }
  std::vector<std::string> many;
  for (int i = 0; i < 40; i++)
    many.push_back(ylem::strprintf("text %d", i));
  const Variant values[] = {
      Variant::array(VariantType::checked("(us)"), {us(1, "v0"), us(2, ""), us(3, "nine char")}),
      // Strings whose terminator ends a word, fill two, or are not ASCII, the padding after
      // each tested with it.
      Variant::array(
          VariantType::checked("(us)"),
          {us(4, "seven c"), us(5, "é"), us(6, "twelve chars"), us(7, "elevenchars"), us(8, "x")}),
      Variant::array(VariantType::checked("(ys)"),
                     {Variant::tuple({Variant::byte(1), Variant::string("ab")}),
                      Variant::tuple({Variant::byte(2), Variant::string("fifteen chars..")})}),
      us(5, "tail"),
      Variant::tuple({Variant::byte(1), Variant::string("after a byte")}),
      Variant::array(VariantType::checked("(ts)"),
                     {Variant::tuple({Variant::uint64(1), Variant::string("x")}),
                      Variant::tuple({Variant::uint64(2), Variant::string("yz")})}),
      Variant::tuple({Variant::byte(1), Variant::boolean(true), Variant::string("s")}),
      sidas,
      wide,
      Variant::tuple(
          {Variant::byte(9), Variant::variant(Variant::string("in")), Variant::string("out")}),
      Variant::array(VariantType::checked("{sv}"), entries), // offsets of two bytes
      Variant::array(VariantType::checked("{sv}"),
                     {entries[0], entries[1], entries[2], entries[3]}),
      Variant::string_array(many),
      // Members without a fixed size ending at every place modulo eight, the numbers and
      // padding after each, at the value's start and further in.
      Variant::tuple({Variant::string(""), Variant::int32(1), Variant::double_(2),
                      Variant::string_array({"x"})}),
      Variant::tuple({Variant::string("abc"), Variant::int32(1), Variant::double_(2),
                      Variant::string_array({})}),
      Variant::tuple({Variant::string("é"), Variant::int32(1), Variant::double_(2),
                      Variant::string_array({"y", "z"})}),
      Variant::tuple({Variant::string("twelve chars"), Variant::uint64(5), Variant::byte(3),
                      Variant::string("c")}),
      Variant::tuple({Variant::string("a"), Variant::string("bc")}),
      Variant::tuple(
          {Variant::string("ab"), Variant::int32(1), Variant::string("cd"), Variant::string("ef")}),
      Variant::array(VariantType::checked("(siys)"),
                     {Variant::tuple({Variant::string(""), Variant::int32(1), Variant::byte(2),
                                      Variant::string("a")}),
                      Variant::tuple({Variant::string("ninechars"), Variant::int32(3),
                                      Variant::byte(4), Variant::string("")})}),
      Variant::tuple(
          {Variant::string_array({"p"}), Variant::int16(3), Variant::variant(Variant::int32(4))}),
      Variant::array(VariantType::checked("(sidas)"),
                     {sidas, Variant::tuple({Variant::string("a"), Variant::int32(1),
                                             Variant::double_(2), Variant::string_array({})})}),
      ints(5),
      Variant::array(VariantType::checked("n"), {Variant::int16(1), Variant::int16(-2)}),
      Variant::array(VariantType::checked("t"), {Variant::uint64(1), Variant::uint64(2)}),
  };
  int checked = 0, normal = 0;
  auto check = [&](const Variant &original, const std::string &bytes) {
    auto buffer = std::shared_ptr<char[]>(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    Variant v = Variant::from_bytes(VariantType::checked(original.type_string()),
                                    std::string_view(buffer.get(), bytes.size()), buffer);
    Variant written = rebuild(v);
    bool is_normal = v.is_normal_form();
    EXPECT_EQ(is_normal, written.serialised_data() == bytes)
        << original.type_string() << " " << hex(bytes);
    std::string stored(written.serialised_size(), '\0');
    v.store(stored.data());
    EXPECT_EQ(stored, written.serialised_data()) << original.type_string() << " " << hex(bytes);
    checked++;
    normal += is_normal;
  };
  for (const Variant &value : values) {
    const std::string bytes(value.serialised_data());
    check(value, bytes);
    for (size_t i = 0; i < bytes.size(); i++) {
      const uint8_t b = uint8_t(bytes[i]);
      for (uint8_t to : {uint8_t(0), uint8_t(1), uint8_t(0x7f), uint8_t(0x80), uint8_t(0xff),
                         uint8_t(b + 1), uint8_t(b - 1)}) {
        if (to == b)
          continue;
        std::string damaged = bytes;
        damaged[i] = char(to);
        check(value, damaged);
      }
      check(value, bytes.substr(0, i));
      check(value, bytes.substr(0, i) + '\0' + bytes.substr(i));
    }
  }
  // Some damage leaves a normal form (a number's bytes, say), most does not.
  EXPECT_GT(normal, checked / 10);
  EXPECT_LT(normal, checked / 2);

  // Offsets of two bytes where the content and one-byte offsets fit in 255 bytes: what
  // the writer never makes, though the size alone asks for two.
  auto le16 = [](size_t v) { return std::string{char(v & 0xff), char(v >> 8)}; };
  std::string text, offsets;
  for (int i = 0; i < 30; i++) {
    text += std::string("abcdef") + '\0';
    offsets += le16(text.size());
  }
  std::string key(250, 'k'), value = "vv";
  key += '\0';
  std::string entry = key + value + '\0' + le16(key.size());
  ASSERT_EQ(entry.size(), 256u);
  // A variant whose type is empty after one of a type too long to be told by a word's
  // codes: both of the same content, which only the first reads as.
  std::string content(wide.serialised_data());
  std::string first = content + '\0' + std::string(wide.type_string());
  size_t first_end = first.size();
  first.resize((first_end + 7) & ~size_t(7), '\0');
  std::string variants = first + content + '\0';
  ASSERT_LT(variants.size() + 2, 256u);
  variants += {char(first_end), char(variants.size())};
  for (auto [type, bytes] : {std::pair<const char *, std::string>{"as", text + offsets},
                             std::pair<const char *, std::string>{"{ss}", entry},
                             std::pair<const char *, std::string>{"av", variants}}) {
    Variant v = Variant::from_bytes_copy(VariantType::checked(type), bytes);
    EXPECT_FALSE(v.is_normal_form()) << type;
    EXPECT_LT(v.normal_form().serialised_size(), bytes.size()) << type;
    check(v, bytes);
  }
}

// Storing copies the bytes while it checks them: values of tens of kilobytes, damaged
// anywhere, store exactly their normal form into a buffer of its size and nothing past it.
TEST(VariantProperty, DamagedLargeValuesStoreTheirNormalFormWithinItsSize) {
  static const char *const types[] = {"a{sv}",     "a(us)",       "aas",   "av", "a(sidas)",
                                      "a{sa{sv}}", "a(ssssiiii)", "a(yt)", "aay"};
  ShapedValues shaped(7);
  auto &gen = shaped.gen();
  int damaged = 0, shorter = 0;
  for (int i = 0; i < 120; i++) {
    std::string t = types[gen.below(std::size(types))];
    std::vector<Variant> items;
    for (size_t k = 2000 + gen.below(4000); k > 0; k--)
      items.push_back(shaped.value(t.substr(1)));
    Variant whole = Variant::array(VariantType::checked(t.substr(1)), items);
    Variant outer = gen.chance(50) ? whole : Variant::tuple({Variant::string("head"), whole});
    std::string bytes(outer.serialised_data());
    if (i % 6)
      shaped.damage(bytes);
    std::string ot(outer.type_string());
    auto buffer = std::shared_ptr<char[]>(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    Variant v = Variant::from_bytes(VariantType::checked(ot),
                                    std::string_view(buffer.get(), bytes.size()), buffer);
    Variant written = rebuild(v);
    size_t n = written.serialised_size();
    ASSERT_EQ(v.stored_size(), n) << ot;
    static constexpr size_t guard = 64;
    auto out = std::unique_ptr<char[]>(new char[n + guard]);
    std::memset(out.get(), 0x5a, n + guard);
    v.store(out.get());
    EXPECT_EQ(std::string_view(out.get(), n), written.serialised_data()) << ot << " case " << i;
    EXPECT_EQ(std::string_view(out.get() + n, guard), std::string(guard, '\x5a'))
        << ot << " case " << i;
    damaged += !v.is_normal_form();
    shorter += n < bytes.size();
  }
  EXPECT_GT(damaged, 60);
  EXPECT_GT(shorter, 20);
}

// The UTF-8 check of strings read from bytes: the word-at-a-time ASCII test and the full
// check against utf8_validate and a search for a zero byte, on texts of every short length
// mixing ASCII, zero bytes, stray high bytes and valid sequences, each in a buffer of
// exactly its size; get_string of a string over those bytes follows the same answer.
TEST(VariantProperty, StringTextCheckAgreesWithTheValidatorOnEveryShortLength) {
  static const char *const pieces[] = {"a",
                                       "Z",
                                       "~",
                                       " ",
                                       "\x01",
                                       "\x7f",
                                       "\xc3\xa9",
                                       "\xe2\x82\xac",
                                       "\xf0\x9f\x98\x80",
                                       "\xc3",
                                       "\x80",
                                       "\xff",
                                       "\xed\xa0\x80"};
  ylem::testgen::Generator gen(17);
  int ascii = 0, other_valid = 0, invalid = 0;
  for (int i = 0; i < cases * 4; i++) {
    std::string text;
    size_t len = gen.below(40);
    int mix = int(gen.below(3)); // 0: ASCII only, 1: rare other pieces, 2: many
    while (text.size() < len) {
      if (mix == 0 || gen.chance(mix == 1 ? 95 : 50))
        text += char(' ' + gen.below(95));
      else if (gen.chance(10))
        text += '\0';
      else
        text += pieces[gen.below(std::size(pieces))];
    }
    auto buffer = std::unique_ptr<uint8_t[]>(new uint8_t[text.size() + 1]);
    std::memcpy(buffer.get(), text.data(), text.size());
    bool expect = text.find('\0') == std::string::npos && ylem::utf8_validate(text);
    bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return c != 0 && uint8_t(c) < 0x80; });
    EXPECT_EQ(ylem::variant_detail::plain_ascii_text(buffer.get(), text.size()), plain)
        << hex(text);
    EXPECT_EQ(ylem::variant_detail::text_is_utf8(buffer.get(), text.size()), expect) << hex(text);
    buffer[text.size()] = 0;
    Variant v = Variant::from_bytes(
        VariantType::string_,
        std::string_view(reinterpret_cast<char *>(buffer.get()), text.size() + 1), nullptr);
    EXPECT_EQ(v.get_string(), expect ? text : "") << hex(text);
    (plain ? ascii : expect ? other_valid : invalid)++;
  }
  EXPECT_GT(ascii, cases / 2);
  EXPECT_GT(other_valid, cases / 4);
  EXPECT_GT(invalid, cases / 4);
}

// The content of a variant over arbitrary bytes: its type is the text after the last zero
// byte when that is a definite type (else the content is the unit value), its bytes those
// before that zero; contents of every length around a word, so that the zero falls in the
// last word, before it, or nowhere.
TEST(VariantProperty, VariantContentIsSplitAtTheLastZeroByte) {
  static const char *const types[] = {"i", "s",     "ai", "(sidas)", "a(us)", "as", "(ii)",
                                      "x", "a{sv}", "zz", "",        "a",     "(i", "v"};
  ylem::testgen::Generator gen(23);
  int split = 0, unit = 0;
  for (int i = 0; i < cases * 2; i++) {
    std::string bytes;
    for (size_t n = gen.below(20); n > 0; n--)
      bytes += gen.chance(20) ? '\0' : char(gen.rng()());
    if (gen.chance(90))
      bytes += '\0';
    bytes += types[gen.below(std::size(types))];
    auto buffer = std::shared_ptr<char[]>(new char[bytes.size()]);
    std::memcpy(buffer.get(), bytes.data(), bytes.size());
    Variant v = Variant::from_bytes(VariantType::variant,
                                    std::string_view(buffer.get(), bytes.size()), buffer);
    Variant c = v.get_variant();
    size_t z = bytes.rfind('\0');
    std::string t = z == std::string::npos ? "" : bytes.substr(z + 1);
    if (z != std::string::npos && VariantType::is_valid(t) &&
        VariantType::checked(t).is_definite()) {
      EXPECT_EQ(c.type_string(), t) << hex(bytes);
      EXPECT_EQ(c.serialised_data(), bytes.substr(0, z)) << hex(bytes);
      split++;
    } else {
      EXPECT_EQ(c.type_string(), "()") << hex(bytes);
      unit++;
    }
  }
  EXPECT_GT(split, cases / 2);
  EXPECT_GT(unit, cases / 4);
}

// Each code point of a text, as its bytes.
std::vector<std::string> code_points(std::string_view text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
    out.emplace_back(text.substr(i, n));
    i += n;
  }
  return out;
}

uint32_t code_point_value(std::string_view bytes) {
  unsigned char c = bytes[0];
  if (bytes.size() == 1)
    return c;
  uint32_t cp = c & (0x7f >> bytes.size());
  for (size_t i = 1; i < bytes.size(); i++)
    cp = cp << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3f);
  return cp;
}

std::string escaped(std::string_view cp) {
  if (cp == "\n")
    return "\\n";
  if (cp == "\t")
    return "\\t";
  if (cp == "'" || cp == "\\" || cp == "\"")
    return "\\" + std::string(cp);
  uint32_t v = code_point_value(cp);
  return v < 0x10000 ? ylem::strprintf("\\u%04x", v) : ylem::strprintf("\\U%08x", v);
}

// A string literal is read as its text whichever code points are written as escapes
// (none, each one alone, every other one, all); a bad escape, a stray byte, a NUL or a
// missing quote anywhere fails with the range of that escape or of the whole literal.
TEST(VariantProperty, StringLiteralsWithEscapesAnywhereReadAsTheirText) {
  std::string long_text;
  for (int i = 0; i < 40; i++)
    long_text += ylem::strprintf("word%d it's \\ \"q\" é 日 😀\t", i);
  const std::string sources[] = {
      "", "a", "plain text", "it's a \\ \"test\"\n", "é ü 日本 😀 \xef\xbf\xbd", long_text};
  auto type_s = VariantType::checked("s");
  for (const std::string &source : sources) {
    auto cps = code_points(source);
    size_t n = cps.size();
    // Escaped: 0 none, 1 all, 2 every other, 3 + i the code point i alone.
    for (size_t mode = 0; mode < n + 3; mode++) {
      std::vector<std::string> parts;
      for (size_t i = 0; i < n; i++) {
        bool escape = mode == 1 || (mode == 2 && i % 2 == 0) || mode == 3 + i || cps[i] == "'" ||
                      cps[i] == "\\";
        parts.push_back(escape ? escaped(cps[i]) : cps[i]);
      }
      std::string body;
      for (auto &p : parts)
        body += p;
      std::string text = "'" + body + "'";
      auto v = Variant::parse(text);
      ASSERT_TRUE(v.ok()) << text << ": " << v.error().message;
      EXPECT_EQ(v->type_string(), "s");
      EXPECT_EQ(v->get_string(), source) << text;
      auto typed = Variant::parse(text, &type_s);
      ASSERT_TRUE(typed.ok()) << text;
      EXPECT_EQ(typed->get_string(), source) << text;
      auto in_array = Variant::parse("[" + text + ", \"x\"]");
      ASSERT_TRUE(in_array.ok()) << text;
      EXPECT_EQ(in_array->child(0).get_string(), source) << text;
      if (mode > 3 && mode % (n > 100 ? 97 : 7) != 0)
        continue; // damage a share of the layouts, at every code point boundary
      size_t at = 1;
      for (size_t i = 0; i <= n; i++) {
        std::string before = text.substr(0, at), after = text.substr(at);
        std::string bad_escape = before + "\\q" + after;
        EXPECT_EQ(Variant::parse(bad_escape).error().message,
                  ylem::strprintf("%zu-%zu:invalid escape sequence", at, at + 2))
            << bad_escape;
        size_t whole = text.size() + 1;
        for (char stray : {'\xff', '\x80', '\0'}) {
          std::string damaged = before + stray + after;
          EXPECT_EQ(Variant::parse(damaged).error().message,
                    ylem::strprintf("0-%zu:invalid character in string constant", whole))
              << hex(damaged);
        }
        std::string cut = text.substr(0, at);
        if (cut.back() != '\\') {
          EXPECT_EQ(Variant::parse(cut).error().message,
                    ylem::strprintf("0-%zu:unterminated string constant", cut.size()))
              << cut;
        }
        if (i < n)
          at += parts[i].size();
      }
    }
  }
}

std::string decimal(__int128 v) {
  bool neg = v < 0;
  unsigned __int128 m = neg ? -static_cast<unsigned __int128>(v) : v;
  std::string d;
  do {
    d.insert(d.begin(), char('0' + int(m % 10)));
    m /= 10;
  } while (m);
  return neg ? "-" + d : d;
}

// Decimal integers around the limits of every integer type, annotated, bare (int32)
// and inside arrays, read as their value or fail with the number's range.
TEST(VariantProperty, IntegerLiteralsAtTheLimitsReadAsTheirValueOrFailWithTheirRange) {
  struct Limits {
    const char *keyword;
    char code;
    __int128 min, max;
  };
  const __int128 two64 = static_cast<__int128>(1) << 64;
  const Limits limits[] = {
      {"byte", 'y', 0, 255},           {"int16", 'n', INT16_MIN, INT16_MAX},
      {"uint16", 'q', 0, UINT16_MAX},  {"int32", 'i', INT32_MIN, INT32_MAX},
      {"uint32", 'u', 0, UINT32_MAX},  {"int64", 'x', INT64_MIN, INT64_MAX},
      {"uint64", 't', 0, two64 - 1},   {"handle", 'h', INT32_MIN, INT32_MAX},
      {"", 'i', INT32_MIN, INT32_MAX}, // bare: int32
  };
  std::vector<__int128> edges = {0, 1, -1, 9, 10, 99, 100, two64 - 1, two64, two64 * 10 - 1};
  __int128 p10 = 1;
  for (int i = 0; i < 21; i++, p10 *= 10)
    for (__int128 v : {p10 - 1, p10, -p10, -(p10 - 1)})
      edges.push_back(v);
  for (const Limits &l : limits) {
    std::vector<__int128> values = edges;
    for (__int128 v : {l.min, l.max})
      for (int d = -1; d <= 1; d++)
        values.push_back(v + d);
    for (__int128 v : values) {
      std::string number = decimal(v);
      std::string prefix = *l.keyword ? std::string(l.keyword) + " " : "";
      for (const char *frame : {"%s", "[%s]", "[%s, 0]", "(%s, 'x')", "<%s>", "[%s ]"}) {
        size_t open = std::strlen(frame) > 2 ? 1 : 0;
        std::string text = ylem::strprintf(frame, (prefix + number).c_str());
        size_t from = open + prefix.size(), to = from + number.size();
        unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : v;
        auto r = Variant::parse(text);
        if (mag >= static_cast<unsigned __int128>(two64)) {
          ASSERT_FALSE(r.ok()) << text;
          EXPECT_EQ(r.error().message,
                    ylem::strprintf("%zu-%zu:number too big for any type", from, to))
              << text;
        } else if (v < l.min || v > l.max) {
          ASSERT_FALSE(r.ok()) << text;
          EXPECT_EQ(r.error().message,
                    ylem::strprintf("%zu-%zu:number out of range for type '%c'", from, to, l.code))
              << text;
        } else {
          ASSERT_TRUE(r.ok()) << text << ": " << r.error().message;
          Variant n = open ? r->child(0) : *r;
          if (n.type_string() == "v")
            n = n.get_variant();
          ASSERT_EQ(n.type_string(), std::string(1, l.code)) << text;
          __int128 got = l.code == 't'   ? __int128(n.get_uint64())
                         : l.code == 'u' ? __int128(n.get_uint32())
                         : l.code == 'x' ? __int128(n.get_int64())
                         : l.code == 'y' ? __int128(n.get_byte())
                         : l.code == 'n' ? __int128(n.get_int16())
                         : l.code == 'q' ? __int128(n.get_uint16())
                         : l.code == 'h' ? __int128(n.get_handle())
                                         : __int128(n.get_int32());
          EXPECT_TRUE(got == v) << text;
        }
      }
      // As a double, every integer that fits a 64-bit magnitude reads as its nearest double.
      unsigned __int128 mag = v < 0 ? -static_cast<unsigned __int128>(v) : v;
      auto d = Variant::parse("double " + number);
      if (mag < static_cast<unsigned __int128>(two64)) {
        ASSERT_TRUE(d.ok()) << number;
        double want = double(uint64_t(mag));
        EXPECT_EQ(d->get_double(), v < 0 ? -want : want) << number;
      } else {
        EXPECT_EQ(d.error().message,
                  ylem::strprintf("7-%zu:number too big for any type", 7 + number.size()));
      }
    }
  }
  // Leading zeros make octal; digits run into letters, points or underscores make one token.
  const std::pair<const char *, const char *> cases[] = {
      {"uint64 01777777777777777777777", "uint64 18446744073709551615"},
      {"uint64 02000000000000000000000", "7-30:number too big for any type"},
      {"00000000000000000000001", "1"},
      {"[010, 08]", "6-8:invalid character in number"},
      {"[1, 12ab]", "4-8:invalid character in number"},
      {"[1, 12_]", "4-7:invalid character in number"},
      {"[1, 12.5.6]", "4-10:invalid character in number"},
      {"[1, 2e3]", "[1.0, 2000.0]"},
      {"[1,2,3]", "[1, 2, 3]"},
      {"{1:2}", "{1: 2}"},
      {"[-0, +0, +7]", "[0, 0, 7]"},
      {"[-, 1]", "1-2:invalid character in number"},
      {"[+]", "1-2:invalid character in number"},
  };
  for (auto &[text, want] : cases) {
    auto r = Variant::parse(text);
    EXPECT_EQ(r.ok() ? r->print(true) : r.error().message, want) << text;
  }
}

// Texts damaged in the ways a reader meets, and nesting at and past the limit, give the
// recorded value or error with its range.
TEST(VariantProperty, DamagedAndDeepTextsGiveTheRecordedValueOrError) {
  const std::pair<std::string, std::string> cases[] = {
      {"[1, 2, 3", "8:expected ','"},
      {"[1, 2 3]", "6-7:expected ','"},
      {"[1, 2,, 3]", "6-7:expected value"},
      {"[1, 'a']", "0-8:unable to find a common type"},
      {"[1, 2.5]", "[1.0, 2.5]"},
      {"{'a': 1, 'b'}", "12-13:expected ':'"},
      {"{'a': 1, 'b': 'c'}", "0-18:unable to find a common type"},
      {"{1, 2, 3}", "5-6:expected '}'"},
      {"{[1]: 2}", "0-8:dictionary keys must have basic types"},
      {"(1, 2", "5:expected ','"},
      {"(1 2)", "3-4:expected ','"},
      {"<1", "2:expected '>'"},
      {"<>", "1-2:expected value"},
      {"[<1>, <'a'>]", "[<1>, <'a'>]"},
      {"0x", "0-2:invalid character in number"},
      {"0x1g", "0-4:invalid character in number"},
      {"1.5e+", "0-5:invalid character in number"},
      {"'\\u12'", "1-5:invalid escape sequence"},
      {"'\\ud800'", "1-7:invalid escape sequence"},
      {"'\\U00110000'", "1-11:invalid escape sequence"},
      {"b'abc", "1-5:unterminated string constant"},
      {"[b'a', 'b']", "0-11:unable to find a common type"},
      {"just nothing", "0-12:unable to infer type"},
      {"[nothing, 1]", "[@mi nothing, 1]"},
      {"just", "4:expected value"},
      {"@i 'a'", "0-6:can not parse as value of type 'i'"},
      {"@ai [1, 'a']", "4-12:unable to find a common type"},
      {"@q -1", "3-5:number out of range for type 'q'"},
      {"@a{vs} {}", "0-6:invalid type string"},
      {"truex", "0-5:unknown keyword"},
      {"[1, 2] 3", "7-8:unexpected trailing characters"},
      {"  [1, \t2,\n 3]  \r\n", "[1, 2, 3]"},
      {"[(uint32 0, 'v0'), (-1, 'v1')]", "20-22:number out of range for type 'u'"},
      {"[int16 1, 100000]", "10-16:number out of range for type 'n'"},
      {"[1, int16 2, byte 3]", "0-20:unable to find a common type"},
      {std::string(128, '[') + "1" + std::string(128, ']'), ""},
      {std::string(129, '[') + "1" + std::string(129, ']'), "129-130:value nests too deeply"},
      {std::string(64, '<') + "1" + std::string(64, '>'), ""},
      {std::string(130, '<') + "1" + std::string(130, '>'), "129-130:value nests too deeply"},
      {std::string(127, '[') + "(1, 'a')" + std::string(127, ']'), ""},
  };
  for (auto &[text, want] : cases) {
    auto r = Variant::parse(text);
    // An empty expectation: the value prints back as it was written, apart from blanks.
    std::string expect = want.empty() ? text : want;
    EXPECT_EQ(r.ok() ? r->print(true) : r.error().message, expect) << text;
  }
}

} // namespace
