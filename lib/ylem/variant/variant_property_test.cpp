// Property tests over seeded random types and values: text and serialised
// round trips, byte swapping, and reading arbitrary bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "ylem/strings.h"

#include "ylem/variant/variant.h"
#include "ylem/variant/variant_internal.h"
#include "ylem/variant/variant_testgen.h"

namespace {

using ylem::Variant;
using ylem::VariantType;

constexpr int cases = 3000;

std::string hex(std::string_view b) {
  std::string o;
  for (unsigned char c : b)
    o += ylem::strprintf("%02x", c);
  return o;
}

// Writes V again from its parts, through the constructors.
Variant rebuild(const Variant &v) {
  std::string_view t = v.type_string();
  switch (t[0]) {
  case 'b':
    return Variant::boolean(v.get_boolean());
  case 'y':
    return Variant::byte(v.get_byte());
  case 'n':
    return Variant::int16(v.get_int16());
  case 'q':
    return Variant::uint16(v.get_uint16());
  case 'i':
    return Variant::int32(v.get_int32());
  case 'u':
    return Variant::uint32(v.get_uint32());
  case 'x':
    return Variant::int64(v.get_int64());
  case 't':
    return Variant::uint64(v.get_uint64());
  case 'h':
    return Variant::handle(v.get_handle());
  case 'd':
    return Variant::double_(v.get_double());
  case 's':
    return Variant::string(v.get_string());
  case 'o':
    return Variant::object_path(v.get_string());
  case 'g':
    return Variant::signature(v.get_string());
  case 'v':
    return Variant::variant(rebuild(v.get_variant()));
  case 'm': {
    auto c = v.get_maybe();
    return Variant::maybe(VariantType::checked(t.substr(1)),
                          c ? std::optional<Variant>(rebuild(*c)) : std::nullopt);
  }
  case 'a': {
    std::vector<Variant> items;
    for (const Variant &c : v)
      items.push_back(rebuild(c));
    return Variant::array(VariantType::checked(t.substr(1)), items);
  }
  case '{':
    return Variant::dict_entry(rebuild(v.child(0)), rebuild(v.child(1)));
  default: {
    std::vector<Variant> items;
    for (const Variant &c : v)
      items.push_back(rebuild(c));
    return Variant::tuple(items);
  }
  }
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
  auto quoted = [&](std::string_view text) {
    // Quoting is checked by the text tests; here a value that prints alone stands for it.
    out += Variant::string(text).print(false);
  };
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
    out += Variant::double_(v.get_double()).print(false);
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

} // namespace
