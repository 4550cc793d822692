// Seeded generators of random types and values, for the property tests and fuzzers.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant.h"

namespace ylem::testgen {

// Every draw comes from the one engine, so a seed fixes the results only for a given sequence of
// calls. Adding or removing a draw changes everything generated after it.
class Generator {
public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  // Zero is accepted and gives 0, which avoids a division by zero.
  size_t below(size_t n) { return n ? size_t(rng_() % n) : 0; }
  bool chance(int percent) { return int(below(100)) < percent; }

  // The depth bounds the recursion: at 0 only a basic type is returned. Draws 4 and 5 both make a
  // tuple, of zero to three members.
  std::string type(int depth = 4) {
    // The 13 passed to below() has to match the number of letters here.
    static const char basics[] = "bynqiuxthdsog";
    if (depth <= 0 || chance(45))
      return std::string(1, basics[below(13)]);
    switch (below(6)) {
    case 0:
      return "v";
    case 1:
      return "a" + type(depth - 1);
    case 2:
      return "m" + type(depth - 1);
    case 3:
      return std::string("{") + basics[below(13)] + type(depth - 1) + "}";
    default: {
      std::string t = "(";
      for (size_t i = below(4); i > 0; i--)
        t += type(depth - 1);
      return t + ")";
    }
    }
  }

  // Gives up to seven characters, mixing in quotes, escapes and code points outside ASCII. Zero is
  // not among them, since a string with a zero inside reads back as empty.
  std::string text() {
    static const uint32_t specials[] = {'\'', '"',  '\\',   '\n',   '\t',    0x7,      0x1b,
                                        0x7f, 0xe9, 0x2028, 0xfeff, 0x1f600, 0x10ffff, ' '};
    std::string s;
    for (size_t i = below(8); i > 0; i--) {
      if (chance(30))
        utf8_append(s, specials[below(sizeof specials / sizeof specials[0])]);
      else
        s += char('a' + below(26));
    }
    return s;
  }

  // Each element is one letter repeated up to three times, as in /bb/q; no elements gives the root
  // path.
  std::string object_path() {
    std::string p;
    for (size_t i = below(4); i > 0; i--)
      p += "/" + std::string(1 + below(3), char('a' + below(26)));
    return p.empty() ? "/" : p;
  }

  std::string signature() {
    std::string s;
    for (size_t i = below(3); i > 0; i--) {
      std::string t = type(2);
      // Types containing a maybe are dropped, so the result can be shorter than drawn, or empty.
      if (t.find('m') == std::string::npos)
        s += t;
    }
    return s;
  }

  double number() {
    switch (below(8)) {
    case 0:
      return 0.0;
    case 1:
      return -0.0;
    case 2:
      return std::numeric_limits<double>::infinity();
    case 3:
      return -std::numeric_limits<double>::infinity();
    case 4:
      return std::numeric_limits<double>::quiet_NaN();
    case 5:
      return double(int64_t(rng_() % 2000) - 1000);
    default: {
      uint64_t bits = rng_();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // Random bits that form a NaN are replaced, which leaves the quiet NaN above as the only one
      // produced.
      return std::isnan(d) ? 0.5 : d;
    }
    }
  }

  // t must be one complete definite type. Depth does not cut t short: maybes, tuples and entries
  // follow it even below zero. At zero, arrays stay empty and variants hold a basic type, which
  // ends the recursion.
  Variant value(std::string_view t, int depth = 3) {
    switch (t[0]) {
    case 'b':
      return Variant::boolean(chance(50));
    case 'y':
      return Variant::byte(uint8_t(rng_()));
    case 'n':
      return Variant::int16(int16_t(rng_()));
    case 'q':
      return Variant::uint16(uint16_t(rng_()));
    case 'i':
      return Variant::int32(int32_t(rng_()));
    case 'u':
      return Variant::uint32(uint32_t(rng_()));
    case 'x':
      return Variant::int64(int64_t(rng_()));
    case 't':
      return Variant::uint64(rng_());
    case 'h':
      return Variant::handle(int32_t(rng_()));
    case 'd':
      return Variant::double_(number());
    case 's':
      return Variant::string(text());
    case 'o':
      return Variant::object_path(object_path());
    case 'g':
      return Variant::signature(signature());
    case 'v': {
      std::string inner = type(depth > 0 ? 2 : 0);
      return Variant::variant(value(inner, depth - 1));
    }
    case 'm': {
      auto e = VariantType::checked(t.substr(1));
      if (chance(30))
        return Variant::maybe(e, std::nullopt);
      return Variant::maybe(e, value(t.substr(1), depth - 1));
    }
    case 'a': {
      auto e = VariantType::checked(t.substr(1));
      // Random arrays have at most three bytes and would seldom look like text, so some are made
      // from text on purpose.
      if (t == "ay" && chance(30))
        return Variant::bytestring(text());
      std::vector<Variant> items;
      for (size_t i = depth > 0 ? below(4) : 0; i > 0; i--)
        items.push_back(value(t.substr(1), depth - 1));
      return Variant::array(e, items);
    }
    case '{': {
      auto items = VariantType::checked(t).items();
      return Variant::dict_entry(value(items[0].string(), depth - 1),
                                 value(items[1].string(), depth - 1));
    }
    default: {
      std::vector<Variant> items;
      for (auto &m : VariantType::checked(t).items())
        items.push_back(value(m.string(), depth - 1));
      return Variant::tuple(items);
    }
    }
  }

  std::string bytes(size_t max) {
    std::string b;
    for (size_t i = below(max + 1); i > 0; i--)
      b += chance(40) ? '\0' : chance(50) ? char(below(8)) : char(rng_());
    return b;
  }

  // Draws made through this reference advance the same sequence.
  std::mt19937_64 &rng() { return rng_; }

private:
  std::mt19937_64 rng_;
};

// Writes V again from its parts, through the constructors.
inline Variant rebuild(const Variant &v) {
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

} // namespace ylem::testgen
