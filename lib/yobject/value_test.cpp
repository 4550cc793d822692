// YValue with every fundamental kind, and the reference counting of objects,
// parameter descriptions and boxed values that values hold.
#include "ylem-object.h"

#include "ylem/internal/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Ties a YValue's initialisation and release to a scope, so leaving a block drops whatever it
// holds. The overloaded address operator yields the inner YValue, which lets a Value be passed
// straight to the C functions and explains the (&c)->data form used in these tests.
struct Value {
  YValue v = Y_VALUE_INIT;
  explicit Value(YType t) { y_value_init(&v, t); }
  ~Value() { y_value_unset(&v); }
  YValue *operator&() { return &v; }
};

// Uses values at the edges of their ranges, so that a slot of the wrong width or signedness shows
// up as a changed number.
TEST(Value, ScalarsRoundTripInTheirSlots) {
  Value b(Y_TYPE_BOOLEAN), c(Y_TYPE_CHAR), uc(Y_TYPE_UCHAR), i(Y_TYPE_INT), u(Y_TYPE_UINT),
      l(Y_TYPE_LONG), ul(Y_TYPE_ULONG), i64(Y_TYPE_INT64), u64(Y_TYPE_UINT64), e(Y_TYPE_ENUM),
      f(Y_TYPE_FLAGS), fl(Y_TYPE_FLOAT), d(Y_TYPE_DOUBLE), p(Y_TYPE_POINTER);
  y_value_set_boolean(&b, TRUE);
  y_value_set_schar(&c, -100);
  y_value_set_uchar(&uc, 200);
  y_value_set_int(&i, -5);
  y_value_set_uint(&u, 0xFFFFFFFFu);
  y_value_set_long(&l, -1234567890123L);
  y_value_set_ulong(&ul, 1234567890123UL);
  y_value_set_int64(&i64, INT64_MIN);
  y_value_set_uint64(&u64, UINT64_MAX);
  y_value_set_enum(&e, -7);
  // The top bit is set, so sign extension on the way into the wider v_ulong slot would alter the
  // value.
  y_value_set_flags(&f, 0x80000001u);
  y_value_set_float(&fl, 0.5f);
  y_value_set_double(&d, 1e300);
  y_value_set_pointer(&p, &b);
  EXPECT_EQ(y_value_get_boolean(&b), TRUE);
  EXPECT_EQ(y_value_get_schar(&c), -100);
  // char and schar share one kind and slot, so either getter reads what either setter stored.
  EXPECT_EQ(y_value_get_char(&c), ychar(-100));
  EXPECT_EQ(y_value_get_uchar(&uc), 200);
  EXPECT_EQ(y_value_get_int(&i), -5);
  EXPECT_EQ(y_value_get_uint(&u), 0xFFFFFFFFu);
  EXPECT_EQ(y_value_get_long(&l), -1234567890123L);
  EXPECT_EQ(y_value_get_ulong(&ul), 1234567890123UL);
  EXPECT_EQ(y_value_get_int64(&i64), INT64_MIN);
  EXPECT_EQ(y_value_get_uint64(&u64), UINT64_MAX);
  EXPECT_EQ(y_value_get_enum(&e), -7);
  EXPECT_EQ(y_value_get_flags(&f), 0x80000001u);
  EXPECT_EQ(y_value_get_float(&fl), 0.5f);
  EXPECT_EQ(y_value_get_double(&d), 1e300);
  EXPECT_EQ(y_value_get_pointer(&p), &b);
  // Generated marshallers read these slots directly.
  EXPECT_EQ((&c)->data[0].v_int, -100);
  EXPECT_EQ((&uc)->data[0].v_uint, 200u);
  EXPECT_EQ((&e)->data[0].v_long, -7);
  EXPECT_EQ((&f)->data[0].v_ulong, 0x80000001u);
  EXPECT_EQ((&fl)->data[0].v_float, 0.5f);
  // Called both ways: the plain form would use a function-like macro if the header has one, while
  // the parenthesised name reaches the exported function.
  EXPECT_EQ(y_value_peek_pointer(&p), &b);
  EXPECT_EQ((y_value_peek_pointer)(&p), &b);
}

TEST(Value, WrongKindIsRefusedWithoutEffect) {
  ylem::LogCapture log;
  Value i(Y_TYPE_INT);
  y_value_set_int(&i, 3);
  // Kinds must match exactly; an int value refuses even a uint, though 9 would fit.
  y_value_set_uint(&i, 9);
  y_value_set_string(&i, "x");
  EXPECT_EQ(y_value_get_int(&i), 3);
  EXPECT_EQ(y_value_get_double(&i), 0.0);
  // A bare YValue rather than the wrapper, because its initialisation is meant to fail and leave
  // it with nothing to unset.
  YValue unset = Y_VALUE_INIT;
  y_value_init(&unset, Y_TYPE_NONE); // not a value type
  EXPECT_EQ(unset.y_type, 0u);
  // One line for each refusal: set_uint, set_string, get_double and the init with Y_TYPE_NONE. The
  // successful calls log nothing.
  EXPECT_EQ(log.lines().size(), 4u) << log.text();
  EXPECT_NE(log.text().find("CRITICAL"), std::string::npos);
}

TEST(Value, StringsCopyBorrowAndTake) {
  // A local array, so comparing addresses tells a copy from a borrowed pointer, and freeing it by
  // mistake would be an invalid free.
  char text[] = "hello";
  Value s(Y_TYPE_STRING);
  y_value_set_string(&s, text);
  EXPECT_NE(y_value_get_string(&s), text);
  EXPECT_STREQ(y_value_get_string(&s), "hello");
  // Works only because the setter duplicates its argument before releasing the old string.
  y_value_set_string(&s, y_value_get_string(&s)); // its own contents
  EXPECT_STREQ(y_value_get_string(&s), "hello");

  y_value_set_static_string(&s, text);
  EXPECT_EQ(y_value_get_string(&s), text);
  {
    Value copy(Y_TYPE_STRING);
    // The source is borrowed, so the copy must be too; otherwise leaving this block would free the
    // local array.
    y_value_copy(&s, &copy);
    EXPECT_STREQ(y_value_get_string(&copy), "hello");
  }
  // Replaces a borrowed pointer with an owned one: the array must not be freed here, but the taken
  // string must be freed later.
  y_value_take_string(&s, y_strdup("taken"));
  EXPECT_STREQ(y_value_get_string(&s), "taken");
  {
    Value copy(Y_TYPE_STRING);
    y_value_copy(&s, &copy);
    // An owned string is duplicated, so each value can free its own.
    EXPECT_NE(y_value_get_string(&copy), y_value_get_string(&s));
  }
  char *dup = y_value_dup_string(&s);
  EXPECT_STREQ(dup, "taken");
  y_free(dup);
  y_value_set_string(&s, nullptr);
  EXPECT_EQ(y_value_get_string(&s), nullptr);
}

// Records the order of finalizer calls. It is shared by the whole file, so a test clears it before
// use.
std::vector<std::string> finalized;
void base_finalize(YObject *) {
  finalized.push_back("base");
}
void derived_finalize(YObject *) {
  finalized.push_back("derived");
}

TEST(Value, ObjectsAreCountedAndFinalizedMostDerivedFirst) {
  // Static, so that the type names are registered once per process even if the test is repeated.
  static YType base = y_object_type_register(Y_TYPE_INITIALLY_UNOWNED, "ValBase", 0, base_finalize);
  static YType derived = y_object_type_register(base, "ValDerived", 64, derived_finalize);
  finalized.clear();
  auto *obj = static_cast<YObject *>(y_object_new(derived));
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(y_object_is_floating(obj));
  EXPECT_EQ(y_object_ref_sink(obj), obj); // takes over the floating reference
  EXPECT_FALSE(y_object_is_floating(obj));
  EXPECT_EQ(obj->ref_count, 1u);
  y_object_ref_sink(obj); // not floating: a new reference
  EXPECT_EQ(obj->ref_count, 2u);
  y_object_unref(obj);

  {
    // The value is typed with the base class and still accepts the derived object.
    Value v(base);
    y_value_set_object(&v, obj);
    EXPECT_EQ(obj->ref_count, 2u);
    // Y_TYPE_OBJECT is an ancestor of the source's type, which is what makes the copy permissible.
    Value copy(Y_TYPE_OBJECT);
    y_value_copy(&v, &copy);
    EXPECT_EQ(obj->ref_count, 3u);
    void *dup = y_value_dup_object(&copy);
    EXPECT_EQ(obj->ref_count, 4u);
    y_object_unref(dup);
    // Taking null only releases: the count was 4, the unref above made it 3, and this leaves the
    // test's own reference and the one in v.
    y_value_take_object(&copy, nullptr);
    EXPECT_EQ(obj->ref_count, 2u);
  }
  EXPECT_EQ(obj->ref_count, 1u);
  EXPECT_TRUE(finalized.empty());
  y_object_unref(obj);
  EXPECT_EQ(finalized, (std::vector<std::string>{"derived", "base"}));

  // An object of another type is refused.
  ylem::LogCapture log;
  Value v(derived);
  void *plain = y_object_new(Y_TYPE_OBJECT);
  // Floating references start with types derived from Y_TYPE_INITIALLY_UNOWNED; a plain object is
  // created with an ordinary one.
  EXPECT_FALSE(y_object_is_floating(plain));
  y_value_set_object(&v, plain);
  EXPECT_EQ(y_value_get_object(&v), nullptr);
  // Only the refused set logs. The getter's kind check passes and it returns null because the
  // value is still empty.
  EXPECT_EQ(log.lines().size(), 1u);
  y_object_unref(plain);
}

TEST(Value, ParamSpecsAreCounted) {
  YParamSpec *pspec = y_param_spec_new(y_param_spec_type("int"), "width", Y_TYPE_INT, 0);
  ASSERT_NE(pspec, nullptr);
  EXPECT_STREQ(y_param_spec_get_name(pspec), "width");
  // Adopts the floating reference, so the count stays at 1 and the test owns it.
  y_param_spec_ref_sink(pspec);
  EXPECT_EQ(pspec->ref_count, 1u);
  {
    Value v(Y_TYPE_PARAM);
    y_value_set_param(&v, pspec);
    EXPECT_EQ(pspec->ref_count, 2u);
    YParamSpec *dup = y_value_dup_param(&v);
    EXPECT_EQ(pspec->ref_count, 3u);
    y_param_spec_unref(dup);
  }
  EXPECT_EQ(pspec->ref_count, 1u);
  Value owner(Y_TYPE_PARAM);
  // No unref follows in the test, because the reference now goes away with owner.
  y_value_take_param(&owner, pspec); // the value now holds the last reference
  EXPECT_EQ(y_value_get_param(&owner), pspec);
}

// Count the calls made through the boxed type's copy and free functions; the test zeroes them
// before it starts.
int copies, frees;
ypointer count_copy(ypointer p) {
  copies++;
  return y_strdup(static_cast<char *>(p));
}
void count_free(ypointer p) {
  frees++;
  y_free(p);
}

TEST(Value, BoxedCopyAndFreeByType) {
  static YType type = y_boxed_type_register_static("ValText", count_copy, count_free);
  copies = frees = 0;
  char text[] = "boxed";
  {
    Value v(type);
    y_value_set_boxed(&v, text);
    EXPECT_EQ(copies, 1);
    EXPECT_STREQ(static_cast<char *>(y_value_get_boxed(&v)), "boxed");
    Value copy(type);
    y_value_copy(&v, &copy);
    EXPECT_EQ(copies, 2);
    // Frees the copy's own duplicate, then borrows the array without calling the copy function.
    y_value_set_static_boxed(&copy, text);
    EXPECT_EQ(frees, 1);
    EXPECT_EQ(y_value_get_boxed(&copy), text);
    // Frees the duplicate made by the first set; taking adds no copy, so copies stays at 2.
    y_value_take_boxed(&v, y_strdup("own"));
    EXPECT_EQ(frees, 2);
  }
  EXPECT_EQ(frees, 3); // the taken one; the static one stays
  EXPECT_EQ(copies, 2);

  // The layer's own boxed types.
  const char *strv[] = {"a", "b", nullptr};
  Value sv(Y_TYPE_STRV);
  y_value_set_boxed(&sv, strv);
  auto **held = static_cast<char **>(y_value_get_boxed(&sv));
  // The array of strings was copied, so the value does not depend on the local one.
  EXPECT_NE(held, strv);
  EXPECT_EQ(y_strv_length(held), 2u);
  EXPECT_STREQ(held[1], "b");

  YBytes *bytes = y_bytes_new("xyz", 3);
  Value bv(Y_TYPE_BYTES);
  y_value_take_boxed(&bv, bytes);
  auto *again = static_cast<YBytes *>(y_value_dup_boxed(&bv));
  // For this type a boxed copy is another reference to the same bytes, so the duplicate needs its
  // own unref.
  EXPECT_EQ(again, bytes); // shared, counted
  ysize size = 0;
  EXPECT_EQ(std::memcmp(y_bytes_get_data(again, &size), "xyz", 3), 0);
  EXPECT_EQ(size, 3u);
  y_bytes_unref(again);

  Value inner(Y_TYPE_INT);
  y_value_set_int(&inner, 77);
  Value vv(Y_TYPE_VALUE);
  // A value can itself be boxed: the held one is a separate YValue with its own 77.
  y_value_set_boxed(&vv, &inner);
  auto *held_value = static_cast<YValue *>(y_value_get_boxed(&vv));
  EXPECT_NE(held_value, &inner);
  EXPECT_EQ(y_value_get_int(held_value), 77);
}

TEST(Value, VariantsSinkOrAdoptFloatingReferences) {
  YVariant *floating = y_variant_new_int32(5);
  {
    Value v(Y_TYPE_VARIANT);
    y_value_set_variant(&v, floating); // sinks: the value owns the only reference
    EXPECT_FALSE(y_variant_is_floating(floating));
    // An extra reference for the test, so that the variant outlives the values in this block and
    // can still be read afterwards.
    y_variant_ref(floating);
    Value copy(Y_TYPE_VARIANT);
    y_value_copy(&v, &copy);
    YVariant *dup = y_value_dup_variant(&copy);
    EXPECT_EQ(dup, floating);
    y_variant_unref(dup);
    Value taken(Y_TYPE_VARIANT);
    // The new variant is floating, and taking it must leave the value with a normal reference that
    // it drops at the end of the block.
    y_value_take_variant(&taken, y_variant_new_string("t"));
    EXPECT_FALSE(y_variant_is_floating(y_value_get_variant(&taken)));
    EXPECT_STREQ(y_variant_get_string(y_value_get_variant(&taken), nullptr), "t");
  }
  // Both values let go; the reference taken above is the last one.
  EXPECT_EQ(y_variant_get_int32(floating), 5);
  y_variant_unref(floating);
}

TEST(Value, ResetAndUnsetRelease) {
  Value s(Y_TYPE_STRING);
  y_value_set_string(&s, "x");
  // The string goes but the type stays, so the getter below passes its kind check and returns
  // null.
  y_value_reset(&s);
  EXPECT_EQ(y_value_get_string(&s), nullptr);
  EXPECT_EQ((&s)->y_type, Y_TYPE_STRING);
  YValue v = Y_VALUE_INIT;
  y_value_init(&v, Y_TYPE_STRING);
  y_value_set_string(&v, "leak?");
  y_value_unset(&v);
  EXPECT_EQ(v.y_type, 0u);
  // A different type this time, which y_value_init accepts only because unset returned y_type to
  // 0.
  y_value_init(&v, Y_TYPE_INT); // reusable after unset
  y_value_unset(&v);
}

} // namespace
