// Serialised form: the layout of written values, reading untrusted bytes,
// normal form, byte swapping and values over borrowed bytes.
#include <gtest/gtest.h>

#include "ylem/internal/strings.h"
#include "ylem/internal/variant/variant.h"

namespace {

using ylem::Variant;
using ylem::VariantType;

// The loop variable is unsigned so that a byte such as 0xff prints as ff; as a signed char it
// would be widened to a negative int and print as ffffffff. An empty input gives an empty string,
// which the cases with no bytes rely on.
std::string hex(std::string_view b) {
  std::string o;
  for (unsigned char c : b)
    o += ylem::strprintf("%s%02x", o.empty() ? "" : " ", c);
  return o;
}

// Reverses hex(): each byte takes two digits and one separator, so the index moves by three. The
// loop condition amounts to i < h.size(), so "61 00", of length 5, is read at 0 and 3, and an
// empty text gives no bytes. Digits that are not hexadecimal make std::stoi throw.
std::string unhex(std::string_view h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size() + 1; i += 3)
    out += char(std::stoi(std::string(h.substr(i, 2)), nullptr, 16));
  return out;
}

// A parse failure is recorded but does not end the test: the caller gets a default Variant and
// goes on with the other cases.
Variant parse(std::string_view text) {
  auto r = Variant::parse(text);
  EXPECT_TRUE(r.ok()) << text << ": " << r.error().message;
  return r.ok() ? *r : Variant();
}

// Each case is checked through serialised_data() and through store(). In ['a', 'bc'] the strings
// end at 2 and 5, hence the closing 02 05. A tuple stores its offsets last member first and leaves
// out the final member, so ('a', 'b', 'c') ends in 04 02. In the dictionary, the key ends at 2 and
// the value is padded to 8; the entry is 13 bytes long with its own offset, which the array
// records as 0d.
TEST(VariantSerialise, WritesTheDocumentedLayout) {
  struct Case {
    const char *text;
    const char *bytes;
  } cases[] = {
      {"uint32 5", "05 00 00 00"},
      {"'b'", "62 00"},
      {"<'b'>", "62 00 00 73"},
      {"['a', 'bc']", "61 00 62 63 00 02 05"},
      {"('a', 7)", "61 00 00 00 07 00 00 00 02"},
      {"(uint32 3, uint32 0, [byte 0x61, 0x00])", "03 00 00 00 00 00 00 00 61 00"},
      {"@mi nothing", ""},
      {"@ms 'x'", "78 00 00"},
      {"@mi 7", "07 00 00 00"},
      {"()", "00"},
      {"(byte 1, 2)", "01 00 00 00 02 00 00 00"}, // padded to the tuple's alignment
      {"(int16 1, byte 2)", "01 00 02 00"},       // fixed tuple rounded up
      {"@ai []", ""},
      {"@as []", ""},
      {"true", "01"},
      {"{'k': <uint16 9>}", "6b 00 00 00 00 00 00 00 09 00 00 71 02 0d"},
      {"('a', 'b', 'c')", "61 00 62 00 63 00 04 02"}, // offsets in reverse order
      {"(@ay [], @ay [])", "00"},
      {"[@ms nothing, just 'x']", "78 00 00 00 03"},
  };
  for (auto &c : cases) {
    Variant v = parse(c.text);
    EXPECT_EQ(hex(v.serialised_data()), c.bytes) << c.text;
    EXPECT_TRUE(v.is_normal_form()) << c.text;
    // The buffer starts out full of 0x55 so that store() has to write the padding zeros itself; a
    // byte it skipped would show up as 55.
    std::string stored(v.serialised_size(), '\x55');
    v.store(stored.data());
    EXPECT_EQ(hex(stored), c.bytes) << c.text;
  }
}

// The width must be large enough to count the offsets too, not just the strings. 20 strings of 11
// bytes with their zeros take 220, and 20 offsets make 240, which fits one byte. 25 strings take
// 275 and need two. 600 strings of 101 bytes come to 61800 with two-byte offsets, still below
// 65536, while 70 of 1001 bytes pass it and need four.
TEST(VariantSerialise, OffsetWidthGrowsWithTheContainer) {
  struct Case {
    size_t item_len, n;
    size_t width;
  } cases[] = {{10, 20, 1}, {10, 25, 2}, {100, 600, 2}, {1000, 70, 4}};
  for (auto &c : cases) {
    std::vector<std::string> items(c.n, std::string(c.item_len, 'x'));
    Variant v = Variant::string_array(items);
    size_t content = c.n * (c.item_len + 1);
    EXPECT_EQ(v.serialised_size(), content + c.n * c.width) << c.item_len << "x" << c.n;
    Variant back = Variant::from_bytes_copy(VariantType::string_array, v.serialised_data());
    ASSERT_EQ(back.n_children(), c.n);
    // The last child lies furthest into the data, so it comes out wrong if writer and reader
    // disagree about the width.
    EXPECT_EQ(back.child(c.n - 1).get_string(), items.back());
    EXPECT_TRUE(back == v);
  }
}

// Bad bytes never make the read fail; only the part that does not fit turns into its default. In
// the seven-byte (si) case the final 00 says that the string ends at 0, so the string is empty and
// the int32 is read from the start as 0x61, which is 97.
TEST(VariantSerialise, UntrustedBytesReadAsDefaultsWhereTheyDoNotFit) {
  struct Case {
    const char *type;
    const char *bytes;
    const char *printed;
  } cases[] = {
      {"u", "05 00 00", "uint32 0"}, // wrong length
      {"b", "02", "true"},
      {"s", "61 62", "''"},                                  // no final zero
      {"s", "61 00 62 00", "''"},                            // zero inside
      {"s", "ff 00", "''"},                                  // invalid UTF-8
      {"o", "61 00", "objectpath '/'"},                      // invalid path
      {"g", "7a 00", "signature ''"},                        // invalid signature
      {"ai", "01 00 00 00 02", "@ai []"},                    // not a whole number of elements
      {"as", "61 00 62 00 09", "@as []"},                    // last offset outside
      {"as", "61 00 62 00 02 05", "['']"},                   // table start inside the strings
      {"as", "61 00 62 00 63 00 02 01 06", "['a', '', '']"}, // offsets out of order
      {"as", "61 00 62 02 03", "['a', '']"},                 // "b" misses its zero
      {"(si)", "61 00 00 00 07 00 00 00 0c", "('', 0)"},     // member offset out of range
      {"(si)", "61 00 00 00 07 00 00", "('', 97)"},          // the offsets decide
      {"(ii)", "01 00 00 00", "(0, 0)"},                     // fixed tuple of the wrong size
      {"v", "05 00 00 00", "<()>"},                          // no zero byte
      {"v", "05 00 00 00 00 7a", "<()>"},                    // invalid type
      {"v", "00 61 2a", "<()>"},                             // indefinite type
      {"mi", "01 00", "@mi nothing"},                        // wrong size for a Just
      {"ms", "61 00 ff", "@ms 'a'"},                         // non-zero Just marker
      {"a{sv}", "61 00 00 00 00 00 00 00 05 00 00 00 00 69 02 0f", "{'a': <5>}"},
      {"a{sv}", "61 00 00 00 00 00 00 00 05 00 00 69 02 0d", "{'a': <0>}"}, // int32 of 2 bytes
      {"()", "", "()"},
      {"()", "07 07", "()"},
  };
  for (auto &c : cases) {
    auto type = VariantType::checked(c.type);
    std::string bytes = unhex(c.bytes);
    Variant v = Variant::from_bytes_copy(type, bytes);
    EXPECT_EQ(v.print(true), c.printed) << c.type << " " << c.bytes;
    // Normalising must make the defaults permanent: the rewritten bytes print the same text, and
    // they still do when read again from scratch.
    Variant n = v.normal_form();
    EXPECT_TRUE(n.is_normal_form());
    EXPECT_EQ(n.print(true), c.printed);
    EXPECT_EQ(Variant::from_bytes_copy(type, n.serialised_data()).print(true), c.printed);
  }
}

TEST(VariantSerialise, NormalFormCheckFindsEveryStrayByte) {
  struct Case {
    const char *type;
    const char *bytes;
    bool normal;
  } cases[] = {
      {"(yi)", "01 00 00 00 02 00 00 00", true},
      {"(yi)", "01 09 00 00 02 00 00 00", false}, // padding not zero
      {"b", "01", true},
      {"b", "02", false},
      {"ab", "00 01 01", true},
      {"ab", "00 03", false},
      {"as", "61 00 62 00 02 04", true},
      {"as", "61 00 62 00 00 02 00 04 00", false}, // offsets wider than needed
      {"ms", "61 00 01", false},
      {"mi", "01 00", false},
      {"s", "61 00 00", false},
      {"v", "01 00 00 00 00 75", true},
      {"v", "01 00 00 00 00 7a", false},
      {"ay", "", true},
      {"ay", "01 02", true},
  };
  for (auto &c : cases) {
    Variant v = Variant::from_bytes_copy(VariantType::checked(c.type), unhex(c.bytes));
    EXPECT_EQ(v.is_normal_form(), c.normal) << c.type << " " << c.bytes;
    if (!c.normal) {
      // The buffer is sized by the normal form because the input length can differ: the two bytes
      // given for mi read as nothing, which is stored in no bytes.
      std::string stored(v.normal_form().serialised_size(), '\0');
      v.store(stored.data());
      EXPECT_EQ(stored, v.normal_form().serialised_data()) << c.type;
      // store() on a value that is not normal writes the normal form and does not pass the
      // original bytes through.
      EXPECT_NE(stored, unhex(c.bytes));
    }
  }
}

// Only the numbers change: the string, the variant's type string and the offsets 1a 0c 05 stay as
// they are. The int16 0x0102 becomes 0x0201, or 513, and the int64 1 becomes 2 to the power of 56.
// Swapping twice must give back the first value.
TEST(VariantSerialise, ByteSwapReversesNumbersButNotFraming) {
  Variant v = parse("(int16 0x102, 'ab', [uint32 0x1020304], <int64 1>, true)");
  Variant s = v.byteswap();
  EXPECT_EQ(hex(s.serialised_data()), hex(unhex("01 02 61 62 00 00 00 00 01 02 03 04 00 00 00 00 "
                                                "00 00 00 00 00 00 00 01 00 78 01 1a 0c 05")));
  EXPECT_EQ(s.print(true), "(int16 513, 'ab', [uint32 67305985], <int64 72057594037927936>, true)");
  EXPECT_TRUE(s.byteswap() == v);
}

TEST(VariantSerialise, OverlappingElementsDoNotMultiplyTheData) {
  // Offsets that jump back would let every other element cover the same bytes;
  // nested twice, the value read would grow with the square of the input.
  auto wrap = [](const std::string &inner, size_t n) {
    std::string out = inner;
    // The offsets alternate between the end of inner and 0. n has to be odd so that the last one
    // is inner.size(), since the reader takes the last offset as the start of the table.
    for (size_t i = 0; i < n; i++)
      out += char(i % 2 ? 0 : inner.size());
    return out;
  };
  std::string level1 =
      wrap(std::string(Variant::string_array({"abc", "de", "f"}).serialised_data()), 41);
  std::string level2 = wrap(level1, 41);
  // The sizes are 12 bytes of strings, then 53, then 94. They must stay within 255, or the
  // one-byte offsets written by wrap() would be read with a greater width.
  ASSERT_LE(level2.size(), 0xFFu);
  Variant v = Variant::from_bytes_copy(VariantType::checked("aaas"), level2);
  EXPECT_EQ(v.n_children(), 41u);
  EXPECT_LE(v.normal_form().serialised_size(), level2.size());
  EXPECT_LE(v.print(false).size(), 4 * level2.size());
  // If each element simply began where the previous offset pointed, 21 of the 41 would cover the
  // same 53 bytes. Just the first may.
  size_t nonempty = 0;
  for (const Variant &c : v)
    nonempty += c.n_children() > 0;
  EXPECT_EQ(nonempty, 1u);
  EXPECT_EQ(v.child(2).n_children(), 0u); // same answer by index as by walking
  EXPECT_EQ(v.child(0).child(0).print(false), "['abc', 'de', 'f']");
}

TEST(VariantSerialise, ReadsBorrowedBytesInPlace) {
  auto owner = std::make_shared<std::string>();
  Variant built = parse("{'a': <[uint32 1, 2, 3]>, 'b': <('x', 2.5)>}");
  *owner = std::string(built.serialised_data());
  std::weak_ptr<std::string> watch = owner;
  Variant v = Variant::from_bytes(VariantType::vardict, *owner, owner);
  // The address is noted while owner is still held, and the weak pointer watches the string
  // without keeping it alive.
  const char *base = owner->data();
  owner.reset();
  ASSERT_FALSE(watch.expired()); // the value keeps its bytes alive
  EXPECT_EQ(v.serialised_data().data(), base);
  Variant inner = *v.lookup_value("a");
  // The key 'a' takes two bytes and its variant is aligned to 8, so the array starts there. The
  // first entry ends at 24, and the value of 'b' follows at 32. Equal addresses prove that nothing
  // was copied.
  EXPECT_EQ(inner.get_fixed_array().data(), base + 8);
  EXPECT_EQ(v.lookup_value("b")->child(0).get_string().data(), base + 32);
  EXPECT_TRUE(v == built);
  // inner still points into the buffer as well, so both values have to go before the owner can be
  // released.
  v = Variant();
  inner = Variant();
  EXPECT_TRUE(watch.expired());
}

TEST(VariantSerialise, ByteArrayTakesOverItsBuffer) {
  std::vector<uint8_t> buf(100000, 7);
  // The address is taken before the move, since buf no longer owns the storage afterwards.
  const uint8_t *p = buf.data();
  Variant v = Variant::byte_array_take(std::move(buf));
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(v.serialised_data().data()), p);
  EXPECT_EQ(v.n_children(), 100000u);
  EXPECT_EQ(v.child(99999).get_byte(), 7);
}

TEST(VariantSerialise, VariantsNestedTooDeepReadAsUnit) {
  // 129 variants inside each other, the innermost holding a byte.
  Variant v = Variant::byte(1);
  for (int i = 0; i < 127; i++)
    v = Variant::variant(v);
  std::string bytes(v.serialised_data());
  Variant ok = Variant::from_bytes_copy(VariantType::variant, bytes);
  Variant x = ok;
  for (int i = 0; i < 127; i++)
    x = x.get_variant();
  EXPECT_EQ(x.type_string(), "y");

  // A zero byte and a 'v' at the end wrap the value in one more variant. The explicit length 2 is
  // needed because the literal starts with a zero. The loop gave 127 levels, and the two additions
  // make 129.
  std::string deeper = bytes + std::string("\0v", 2);
  Variant deep = Variant::from_bytes_copy(VariantType::variant, deeper + std::string("\0v", 2));
  Variant y = deep;
  int levels = 0;
  while (y.classify() == ylem::VariantClass::variant) {
    y = y.get_variant();
    levels++;
  }
  // The 128th unwrapping yields the unit tuple in place of the innermost variant, so the loop ends
  // there and the byte is never reached.
  EXPECT_EQ(levels, 128);
  EXPECT_EQ(y.type_string(), "()");
}

} // namespace
