// Property tests over seeded random types and values: text and serialised
// round trips, byte swapping, and reading arbitrary bytes.
#include <optional>
#include <thread>

#include <gtest/gtest.h>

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

} // namespace
