// Values through D-Bus message bodies: the type check and the round trip.
#include <gtest/gtest.h>

#include <cstring>

#include "yiobus/internal/bus/dbus_handles.h"
#include "yiobus/internal/bus/message.h"

using namespace ylem;
using namespace ylem::bus;

namespace {
// Checks that values written into a message body by message_append_body come back the same through
// message_read_body, and that what D-Bus cannot carry is refused in both directions. The message
// tests start from a fresh signal with no arguments, so its signature afterwards shows exactly
// what was appended. Most values are parsed from text. The test of descriptor arrays builds its
// bodies with libdbus iterators instead, because message_append_body refuses such types.
MessagePtr new_signal() {
  return MessagePtr(dbus_message_new_signal("/p", "a.b", "S"));
}
} // namespace

TEST(BusMessage, TypeCheck) {
  struct Case {
    const char *type;
    bool ok;
  };
  const Case cases[] = {
      {"()", true},       {"(s)", true},        {"(a{sv}aay(ib))", true}, {"(mi)", false},
      {"(h)", false},     {"(a{s(h)})", false}, {"(())", false},          {"({sv})", false},
      {"(a(ms))", false}, {"(av)", true},
  };
  for (const auto &c : cases)
    EXPECT_EQ(bool(check_dbus_type(c.type, true)), c.ok) << c.type;
  // The D-Bus limit is 32 nested arrays, so 33 'a' codes go over it by one.
  std::string deep = "(" + std::string(33, 'a') + "i)";
  EXPECT_FALSE(check_dbus_type(deep, true));
}

TEST(BusMessage, RoundTripKeepsEveryType) {
  const char *text =
      "(true, byte 0x05, int16 -3, uint16 7, -9, uint32 10, int64 -11, uint64 12, 1.5, "
      "'text', objectpath '/a/b', signature 'a{sv}', <[1, 2]>, @as [], "
      "{'k': <'v'>, 'n': <uint32 4>}, [(1, 'x')], b'bytes')";
  auto value = Variant::parse(text);
  ASSERT_TRUE(value) << value.error().message;
  MessagePtr m = new_signal();
  ASSERT_TRUE(message_append_body(m.get(), *value));
  // A message signature lists the arguments without the parentheses of the tuple that holds them,
  // so the first and last characters are cut: "(bi)" has size 4 and gives the 2 characters "bi".
  EXPECT_EQ(std::string(dbus_message_get_signature(m.get())),
            std::string(value->type_string().substr(1, value->type_string().size() - 2)));
  auto back = message_read_body(m.get());
  ASSERT_TRUE(back) << back.error().message;
  // The annotated text shows types as well as values, so an empty array or a number in a variant
  // that came back with another type would differ here.
  EXPECT_EQ(back->print(true), value->print(true));

  // Variants may nest as deep as a message allows, with containers below the deepest.
  std::string deepest = "(" + std::string(64, '<') + "[[1]]" + std::string(64, '>') + ",)";
  auto nested = Variant::parse(deepest);
  ASSERT_TRUE(nested);
  m = new_signal();
  ASSERT_TRUE(message_append_body(m.get(), *nested));
  auto nested_back = message_read_body(m.get());
  ASSERT_TRUE(nested_back) << nested_back.error().message;
  EXPECT_EQ(nested_back->print(true), nested->print(true));
}

TEST(BusMessage, RefusedValuesLeaveTheMessageUntouched) {
  // Variants hide their contents from the type check; those are refused too.
  std::string deep_variants = "([" + std::string(64, '<') + "1" + std::string(64, '>') + "],)";
  // In the last text an array surrounds 64 variants. The round trip test accepts 64 variants
  // placed directly in the tuple, so the array outside them is what goes over the limit.
  for (std::string text :
       {std::string("(@mi 5,)"), std::string("(1, handle 3)"), std::string("([@mb nothing],)"),
        std::string("(<@mi 5>,)"), std::string("({'k': <handle 1>},)"), std::string("([<()>],)"),
        std::string("(<<(@ms 'x', 1)>>,)"), deep_variants}) {
    auto value = Variant::parse(text);
    // The text has to parse, so that the refusal below comes from message_append_body and not from
    // the parser.
    ASSERT_TRUE(value) << text << ": " << value.error().message;
    MessagePtr m = new_signal();
    auto st = message_append_body(m.get(), *value);
    EXPECT_FALSE(st) << text;
    // In "(1, handle 3)" the first member could be carried; appending it before the second was
    // checked would leave "i" here.
    EXPECT_STREQ(dbus_message_get_signature(m.get()), "");
  }
  MessagePtr m = new_signal();
  EXPECT_FALSE(message_append_body(m.get(), Variant::int32(1))); // not a tuple
  // The refused append added no arguments, so the body reads as the empty tuple and not as an
  // error.
  auto empty = message_read_body(m.get());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->type_string(), "()");
}

TEST(BusMessage, EmptyDescriptorArraysAreRefusedOnReading) {
  // An empty array of descriptors carries none, but a value of its type could not be
  // sent on, so it is refused like a descriptor itself, bare or inside a variant.
  struct Case {
    const char *array_type;
    bool boxed;
  };
  const Case cases[] = {
      {"ah", false}, {"a(sh)", false}, {"a{sh}", false}, {"aah", true}, {"ah", true}};
  for (const Case &c : cases) {
    MessagePtr m = new_signal();
    DBusMessageIter top, box, array;
    dbus_message_iter_init_append(m.get(), &top);
    // The iterator the array is opened on: the message itself, or the variant when boxed.
    DBusMessageIter *outer = &top;
    if (c.boxed) {
      ASSERT_TRUE(dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, c.array_type, &box));
      outer = &box;
    }
    // libdbus wants the element signature for an array but the whole content signature for a
    // variant, hence the + 1 here only: "a{sh}" becomes "{sh}".
    ASSERT_TRUE(dbus_message_iter_open_container(outer, DBUS_TYPE_ARRAY, c.array_type + 1, &array));
    ASSERT_TRUE(dbus_message_iter_close_container(outer, &array));
    // Containers close from the inside out, so the variant is closed after the array in it.
    if (c.boxed) {
      ASSERT_TRUE(dbus_message_iter_close_container(&top, &box));
    }
    EXPECT_FALSE(message_read_body(m.get())) << c.array_type << (c.boxed ? " in a variant" : "");
  }
  // Arrays of other types stay readable when empty.
  MessagePtr m = new_signal();
  DBusMessageIter top, array;
  dbus_message_iter_init_append(m.get(), &top);
  ASSERT_TRUE(dbus_message_iter_open_container(&top, DBUS_TYPE_ARRAY, "{sv}", &array));
  ASSERT_TRUE(dbus_message_iter_close_container(&top, &array));
  auto body = message_read_body(m.get());
  ASSERT_TRUE(body) << body.error().message;
  EXPECT_EQ(body->print(true), "(@a{sv} {},)");
}

TEST(BusMessage, FixedSizeArraysRoundTripInOnePiece) {
  const char *texts[] = {
      "([true, false, true],)",
      "([byte 0, 1, 255],)",
      "([int16 -32768, 0, 32767],)",
      "([uint16 0, 65535],)",
      "([-2147483648, 0, 2147483647],)",
      "([uint32 0, 4294967295],)",
      "([int64 -9223372036854775808, 9223372036854775807],)",
      "([uint64 0, 18446744073709551615],)",
      "([-1.5, 0.0, 1e300],)",
      "(@ai [], @ab [], @ad [])",
      // Inside other containers, after members that leave them unaligned in a message.
      "(byte 1, [[1, 2], [3]], {'k': [uint64 5]}, <[2.5]>, [(byte 7, [true])])",
  };
  for (const char *text : texts) {
    auto value = Variant::parse(text);
    ASSERT_TRUE(value) << text << ": " << value.error().message;
    MessagePtr m = new_signal();
    ASSERT_TRUE(message_append_body(m.get(), *value)) << text;
    auto back = message_read_body(m.get());
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_EQ(back->print(true), value->print(true));
    EXPECT_TRUE(back->is_normal_form()) << text;
  }

  // Elements at an unaligned address, and booleans held as other non-zero bytes.
  alignas(8) char bytes[17] = {};
  const int32_t numbers[4] = {1, -2, 3, 0x7fffffff};
  std::memcpy(bytes + 1, numbers, sizeof numbers);
  Variant unaligned = Variant::from_bytes(VariantType::checked("ai"),
                                          std::string_view(bytes + 1, sizeof numbers), nullptr);
  Variant loose_booleans =
      Variant::from_bytes_copy(VariantType::checked("ab"), std::string_view("\x02\x00\x80", 3));
  MessagePtr m = new_signal();
  ASSERT_TRUE(message_append_body(m.get(), Variant::tuple({unaligned, loose_booleans})));
  auto back = message_read_body(m.get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->print(false), "([1, -2, 3, 2147483647], [true, false, true])");
}

TEST(BusMessage, ByteArrayAsLongAsAnArrayMayBe) {
  std::vector<uint8_t> bytes(DBUS_MAXIMUM_ARRAY_LENGTH);
  for (size_t i = 0; i < bytes.size(); i++)
    bytes[i] = uint8_t(i * 7 + (i >> 20));
  Variant value = Variant::tuple({Variant::byte_array(bytes)});
  MessagePtr m = new_signal();
  ASSERT_TRUE(message_append_body(m.get(), value));
  auto back = message_read_body(m.get());
  ASSERT_TRUE(back) << back.error().message;
  std::string_view read = back->child(0).get_fixed_array();
  ASSERT_EQ(read.size(), bytes.size());
  EXPECT_EQ(std::memcmp(read.data(), bytes.data(), bytes.size()), 0);
}

namespace {
// A message written by hand in big-endian order, as a peer of that order sends it.
struct BigEndianWriter {
  std::string out;
  void align(size_t n) {
    while (out.size() % n)
      out += '\0';
  }
  void u8(uint8_t v) { out += char(v); }
  void be(uint64_t v, size_t size) {
    align(size);
    for (size_t i = size; i-- > 0;)
      out += char(v >> (8 * i));
  }
  void text(const std::string &s) { // a string or object path
    be(s.size(), 4);
    out += s;
    out += '\0';
  }
  void sig(const std::string &s) {
    u8(uint8_t(s.size()));
    out += s;
    out += '\0';
  }
  void field(uint8_t code, const char *type, const std::string &value) {
    align(8);
    u8(code);
    sig(type);
    if (type[0] == 'g')
      sig(value);
    else
      text(value);
  }
};
} // namespace

TEST(BusMessage, FixedSizeArraysFromABigEndianPeer) {
  BigEndianWriter body;
  body.be(12, 4); // ai
  for (uint32_t v : {1u, uint32_t(-2), 0x01020304u})
    body.be(v, 4);
  body.be(16, 4); // at, its elements aligned to 8
  body.align(8);
  for (uint64_t v : {uint64_t(1), uint64_t(0x0102030405060708)})
    body.be(v, 8);
  body.be(8, 4); // ab
  body.be(1, 4);
  body.be(0, 4);
  body.be(4, 4); // aq
  body.be(0x0102, 2);
  body.be(0xfffe, 2);

  BigEndianWriter fields;
  fields.field(1, "o", "/p");
  fields.field(2, "s", "a.b");
  fields.field(3, "s", "S");
  fields.field(8, "g", "aiatabaq");
  BigEndianWriter m;
  for (uint8_t b : {uint8_t('B'), uint8_t(DBUS_MESSAGE_TYPE_SIGNAL), uint8_t(0), uint8_t(1)})
    m.u8(b);
  m.be(body.out.size(), 4);
  m.be(7, 4); // serial
  m.be(fields.out.size(), 4);
  m.align(8);
  m.out += fields.out;
  m.align(8);
  m.out += body.out;

  ScopedDBusError err;
  MessagePtr message(dbus_message_demarshal(m.out.data(), int(m.out.size()), err.get()));
  ASSERT_TRUE(message) << err.message_or("");
  auto read = message_read_body(message.get());
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->print(true), "([1, -2, 16909060], [uint64 1, 72623859790382856], [true, false], "
                               "[uint16 258, 65534])");
}
