// The type registry: fundamental ids and names, derived types, the tree queries and
// registration from several threads.
#include "ylem-object.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises the registry through its C interface, using a helper that turns a type's child list
// into names and checks that the reported count agrees with the 0 terminator. The tests share one
// registry for the whole process and nothing is unregistered, so types added by one test stay
// visible to those after it. Checks on exact child lists therefore depend on which registrations
// have already run.
std::vector<std::string> child_names(YType type) {
  std::vector<std::string> names;
  yuint n = 0;
  YType *children = y_type_children(type, &n);
  for (yuint i = 0; children[i]; i++)
    names.push_back(y_type_name(children[i]));
  EXPECT_EQ(names.size(), n);
  y_free(children);
  return names;
}

TEST(TypeRegistry, FundamentalsAtMultiplesOfFour) {
  struct {
    YType type;
    const char *name;
    unsigned number;
  } rows[] = {
      {Y_TYPE_NONE, "void", 1},         {Y_TYPE_INTERFACE, "YInterface", 2},
      {Y_TYPE_CHAR, "ychar", 3},        {Y_TYPE_UCHAR, "yuchar", 4},
      {Y_TYPE_BOOLEAN, "yboolean", 5},  {Y_TYPE_INT, "yint", 6},
      {Y_TYPE_UINT, "yuint", 7},        {Y_TYPE_LONG, "ylong", 8},
      {Y_TYPE_ULONG, "yulong", 9},      {Y_TYPE_INT64, "yint64", 10},
      {Y_TYPE_UINT64, "yuint64", 11},   {Y_TYPE_ENUM, "YEnum", 12},
      {Y_TYPE_FLAGS, "YFlags", 13},     {Y_TYPE_FLOAT, "yfloat", 14},
      {Y_TYPE_DOUBLE, "ydouble", 15},   {Y_TYPE_STRING, "ychararray", 16},
      {Y_TYPE_POINTER, "ypointer", 17}, {Y_TYPE_BOXED, "YBoxed", 18},
      {Y_TYPE_PARAM, "YParam", 19},     {Y_TYPE_OBJECT, "YObject", 20},
      {Y_TYPE_VARIANT, "YVariant", 21},
  };
  for (const auto &r : rows) {
    EXPECT_EQ(r.type, YType(r.number * 4));
    EXPECT_STREQ(y_type_name(r.type), r.name);
    EXPECT_EQ(y_type_from_name(r.name), r.type);
    EXPECT_EQ(y_type_fundamental(r.type), r.type);
    EXPECT_EQ(y_type_parent(r.type), 0u);
  }
  EXPECT_EQ(Y_TYPE_OBJECT, 80u);
  // 88 is the first number after YVariant and 1020 lies far beyond it, both aligned but
  // unregistered. 6 and 81 are misaligned: dividing by four and dropping the remainder would land
  // them on "void" and YObject, so the low bits must be checked.
  for (YType unnamed : {YType(0), YType(22 * 4), YType(255 * 4), YType(6), YType(81)})
    EXPECT_EQ(y_type_name(unnamed), nullptr) << unnamed;
  EXPECT_EQ(y_type_from_name("NoSuchType"), 0u);
}

TEST(TypeRegistry, BuiltInDerivedTypes) {
  // Holds only while nothing else has been registered directly under YObject. The next test adds
  // RegBase there, so this one has to run before it.
  EXPECT_EQ(child_names(Y_TYPE_OBJECT), std::vector<std::string>{"YInitiallyUnowned"});
  EXPECT_EQ(child_names(Y_TYPE_BOXED),
            (std::vector<std::string>{"YValue", "YClosure", "YStrv", "YBytes"}));
  std::vector<std::string> params = child_names(Y_TYPE_PARAM);
  ASSERT_FALSE(params.empty());
  EXPECT_EQ(params.front(), "YParamChar");
  EXPECT_EQ(y_param_spec_type("int"), y_type_from_name("YParamInt"));
  EXPECT_EQ(y_param_spec_type("nonsense"), 0u);
  EXPECT_TRUE(child_names(Y_TYPE_INT).empty());
  EXPECT_TRUE(child_names(12345 * 4).empty()); // no type: an empty list

  YType unowned = Y_TYPE_INITIALLY_UNOWNED;
  EXPECT_EQ(y_type_parent(unowned), Y_TYPE_OBJECT);
  EXPECT_EQ(y_type_fundamental(Y_TYPE_VALUE), Y_TYPE_BOXED);
  // Fundamentals have depth 1, so a direct child has depth 2.
  EXPECT_EQ(y_type_depth(unowned), 2u);
  EXPECT_EQ(unowned & 3, 0u); // every id leaves the low bits free
}

TEST(TypeRegistry, DerivationAndIsA) {
  YType base = y_object_type_register(Y_TYPE_OBJECT, "RegBase", 0, nullptr);
  YType derived = y_object_type_register(base, "RegDerived", sizeof(YObject) + 8, nullptr);
  YType other = y_object_type_register(Y_TYPE_INITIALLY_UNOWNED, "RegOther", 0, nullptr);
  YType color = y_type_register_static_simple(Y_TYPE_ENUM, "RegColor");
  ASSERT_TRUE(base && derived && other && color);
  EXPECT_EQ(child_names(base), std::vector<std::string>{"RegDerived"});
  EXPECT_TRUE(y_type_is_a(derived, base));
  EXPECT_TRUE(y_type_is_a(derived, Y_TYPE_OBJECT));
  EXPECT_TRUE(y_type_is_a(derived, derived));
  // RegBase has depth 2 and RegDerived 3, so this is refused on depth alone, without walking up
  // the tree.
  EXPECT_FALSE(y_type_is_a(base, derived));
  // RegOther sits at depth 3 under YInitiallyUnowned. One step up reaches RegBase's depth but a
  // different node, so sharing YObject as a root is not enough.
  EXPECT_FALSE(y_type_is_a(other, base));
  EXPECT_TRUE(y_type_is_a(color, Y_TYPE_ENUM));
  EXPECT_FALSE(y_type_is_a(color, Y_TYPE_FLAGS));
  EXPECT_FALSE(y_type_is_a(0, 0));
  EXPECT_EQ(y_type_depth(derived), 3u);

  // A taken name or a wrong parent is refused with a critical message.
  {
    testing::internal::CaptureStderr();
    EXPECT_EQ(y_object_type_register(Y_TYPE_OBJECT, "RegBase", 0, nullptr), 0u);
    EXPECT_EQ(y_object_type_register(Y_TYPE_BOXED, "RegWrong", 0, nullptr), 0u);
    // The name is free here; the refusal comes from the parent, whose fundamental is YObject.
    EXPECT_EQ(y_type_register_static_simple(Y_TYPE_OBJECT, "RegPlain"), 0u);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("CRITICAL"), std::string::npos) << err;
  }
}

TEST(TypeRegistry, InitialisationIsIdempotentAndRegistrationThreadSafe) {
  std::vector<std::thread> threads;
  std::vector<YType> ids(8);
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t, &ids] {
      // The threads may all arrive before the registry exists, so they can race on the one-time
      // initialisation as well as on registration.
      y_type_init();
      // The name is a temporary that dies at the end of this statement, which works because the
      // node keeps its own copy. Each thread writes only its own element of a vector sized
      // beforehand, so ids needs no lock.
      ids[t] =
          y_type_register_static_simple(Y_TYPE_FLAGS, ("RegThread" + std::to_string(t)).c_str());
      // Lookups run without the lock while other threads may still be registering types under the
      // same parent.
      for (int i = 0; i < 1000; i++)
        ASSERT_TRUE(y_type_is_a(ids[t], Y_TYPE_FLAGS));
    });
  for (auto &th : threads)
    th.join();
  y_type_init();
  std::set<YType> distinct(ids.begin(), ids.end());
  // Eight distinct values show that no two threads were given the same id. One failed registration
  // would still count as a distinct 0, hence the separate check below.
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_EQ(distinct.count(0), 0u);
  // Shows that no append to the parent's child list was lost. The exact count relies on no other
  // test deriving from YFlags.
  EXPECT_EQ(child_names(Y_TYPE_FLAGS).size(), 8u);
}

} // namespace
