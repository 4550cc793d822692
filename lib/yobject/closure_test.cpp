// Closures and the standard marshallers: reference counting, finalize notifiers,
// invocation with values and through va_lists, the swap flag and return values.
#include "ylem-object.h"

#include "ylem/internal/log.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

namespace {

char instance[1], user_data[1];
void *seen_data1, *seen_data2;

void destroy_notify(ypointer data, YClosure *) {
  ++*static_cast<int *>(data);
}

TEST(Closure, CountsSinksAndNotifiesOnce) {
  int destroyed = 0, notified = 0;
  YClosure *c = y_cclosure_new(Y_CALLBACK(+[] {}), &destroyed, destroy_notify);
  y_closure_add_finalize_notifier(c, &notified, destroy_notify);
  EXPECT_TRUE(c->floating);
  y_closure_ref(c);  // an owner takes a reference,
  y_closure_sink(c); // then drops the floating one
  EXPECT_FALSE(c->floating);
  EXPECT_EQ(c->ref_count, 1u);
  y_closure_sink(c); // no longer floating: nothing
  EXPECT_EQ(c->ref_count, 1u);
  y_closure_ref(c);
  y_closure_unref(c);
  EXPECT_EQ(destroyed, 0);
  y_closure_unref(c);
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(notified, 1);
}

int calls;
void count_call(void *d1, void *d2) {
  seen_data1 = d1;
  seen_data2 = d2;
  calls++;
}

// Callbacks that drop (and take back) the last reference of the closure they run in.
struct SelfRelease {
  YClosure *closure = nullptr;
  int finalized = 0;
  bool finalized_during_call = false;
  bool take_back = false;
  int nest = 0; // invoke the closure again from inside, this many times
};
SelfRelease self;
void self_finalized(ypointer data, YClosure *) {
  static_cast<SelfRelease *>(data)->finalized++;
}
void release_self(void *, void *) {
  if (self.nest > 0) {
    self.nest--;
    YValue instance_value = Y_VALUE_INIT;
    y_value_set_pointer(y_value_init(&instance_value, Y_TYPE_POINTER), instance);
    y_closure_invoke(self.closure, nullptr, 1, &instance_value, nullptr);
    return;
  }
  y_closure_unref(self.closure);
  self.finalized_during_call = self.finalized > 0;
  // The closure must still be readable until the invocation returns.
  EXPECT_EQ(self.closure->data, user_data);
  if (self.take_back)
    y_closure_ref(self.closure);
}

TEST(Closure, LastReferenceDroppedByItsOwnCallback) {
  struct {
    bool take_back;
    int nest;
    int finalized_after;
  } cases[] = {{false, 0, 1}, {true, 0, 0}, {false, 2, 1}};
  for (const auto &c : cases) {
    self = {};
    self.take_back = c.take_back;
    self.nest = c.nest;
    self.closure = y_cclosure_new(Y_CALLBACK(release_self), user_data, nullptr);
    y_closure_add_finalize_notifier(self.closure, &self, self_finalized);
    y_closure_set_marshal(self.closure, y_cclosure_marshal_VOID__VOID);
    YValue instance_value = Y_VALUE_INIT;
    y_value_set_pointer(y_value_init(&instance_value, Y_TYPE_POINTER), instance);
    y_closure_invoke(self.closure, nullptr, 1, &instance_value, nullptr);
    EXPECT_FALSE(self.finalized_during_call);
    EXPECT_EQ(self.finalized, c.finalized_after) << c.take_back << c.nest;
    if (c.take_back) {
      EXPECT_EQ(self.closure->ref_count, 1u);
      y_closure_unref(self.closure);
      EXPECT_EQ(self.finalized, 1);
    }
  }
}

// A marshaller that throws leaves this thread's invocations as they were: a closure
// whose last reference went before the throw is finalized on the way out, and one
// released after it is finalized at once.
struct Thrown {};
bool drop_before_throw;
void throwing_marshal(YClosure *closure, YValue *, yuint, const YValue *, ypointer, ypointer) {
  if (drop_before_throw)
    y_closure_unref(closure);
  throw Thrown{};
}
void throwing_va_marshal(YClosure *closure, YValue *, ypointer, va_list, ypointer, int, YType *) {
  throwing_marshal(closure, nullptr, 0, nullptr, nullptr, nullptr);
}
bool invoke_throwing(YClosure *closure, bool va, ...) {
  va_list ap;
  va_start(ap, va);
  bool thrown = false;
  try {
    if (va)
      y_closure_invoke_va(closure, nullptr, instance, ap, 0, nullptr);
    else
      y_closure_invoke(closure, nullptr, 0, nullptr, nullptr);
  } catch (const Thrown &) {
    thrown = true;
  }
  va_end(ap);
  return thrown;
}

TEST(Closure, ThrowingMarshallerPopsItsInvocation) {
  for (bool va : {false, true})
    for (bool drop : {false, true}) {
      int finalized = 0;
      YClosure *c = y_cclosure_new(Y_CALLBACK(count_call), user_data, nullptr);
      y_closure_add_finalize_notifier(c, &finalized, destroy_notify);
      y_closure_set_marshal(c, throwing_marshal);
      y_closure_set_va_marshal(c, throwing_va_marshal);
      drop_before_throw = drop;
      EXPECT_TRUE(invoke_throwing(c, va)) << va << drop;
      EXPECT_EQ(finalized, drop ? 1 : 0) << va << drop;
      if (!drop) {
        y_closure_unref(c);
        EXPECT_EQ(finalized, 1) << va << drop;
      }
    }
}

struct Params {
  YValue v[4] = {Y_VALUE_INIT, Y_VALUE_INIT, Y_VALUE_INIT, Y_VALUE_INIT};
  yuint n = 0;
  Params() {
    y_value_init(&v[0], Y_TYPE_POINTER);
    y_value_set_pointer(&v[n++], instance);
  }
  YValue *add(YType t) { return y_value_init(&v[n++], t); }
  ~Params() {
    for (yuint i = 0; i < n; i++)
      y_value_unset(&v[i]);
  }
};

TEST(Closure, InvalidatedClosuresAreNotCalled) {
  calls = 0;
  YClosure *c = y_cclosure_new(Y_CALLBACK(count_call), user_data, nullptr);
  y_closure_set_marshal(c, y_cclosure_marshal_VOID__VOID);
  Params p;
  y_closure_invoke(c, nullptr, p.n, p.v, nullptr);
  EXPECT_EQ(calls, 1);
  y_closure_invalidate(c);
  y_closure_invoke(c, nullptr, p.n, p.v, nullptr);
  EXPECT_EQ(calls, 1);
  y_closure_unref(c);

  // Without a marshaller: a critical message, no call.
  ylem::LogCapture log;
  YClosure *bare = y_cclosure_new(Y_CALLBACK(count_call), user_data, nullptr);
  y_closure_invoke(bare, nullptr, p.n, p.v, nullptr);
  va_list none{};
  EXPECT_FALSE(y_closure_invoke_va(bare, nullptr, instance, none, 0, nullptr));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(log.lines().size(), 1u);
  y_closure_unref(bare);
}

yuint got_uint;
void *got_pointer;
void void_uint_pointer(void *d1, yuint u, void *p, void *d2) {
  seen_data1 = d1;
  seen_data2 = d2;
  got_uint = u;
  got_pointer = p;
}
yboolean bool_flags(void *d1, yuint flags, void *d2) {
  seen_data1 = d1;
  seen_data2 = d2;
  return (flags & 4) != 0;
}
char *string_object_pointer(void *d1, YObject *obj, void *p, void *d2) {
  seen_data1 = d1;
  seen_data2 = d2;
  return y_strdup((std::to_string(obj->ref_count) + ":" + static_cast<char *>(p)).c_str());
}
yboolean bool_boxed_boxed(void *d1, char **a, char **b, void *d2) {
  seen_data1 = d1;
  seen_data2 = d2;
  return y_strv_length(a) == y_strv_length(b);
}

void expect_data(bool swap) {
  EXPECT_EQ(seen_data1, swap ? static_cast<void *>(user_data) : instance);
  EXPECT_EQ(seen_data2, swap ? static_cast<void *>(instance) : user_data);
}

YClosure *make(YCallback cb, bool swap, YClosureMarshal m, YVaClosureMarshal vm) {
  YClosure *c =
      swap ? y_cclosure_new_swap(cb, user_data, nullptr) : y_cclosure_new(cb, user_data, nullptr);
  y_closure_set_marshal(c, m);
  y_closure_set_va_marshal(c, vm);
  return c;
}

void invoke_va(YClosure *c, YValue *ret, int n, YType *types, ...) {
  va_list ap;
  va_start(ap, types);
  EXPECT_TRUE(y_closure_invoke_va(c, ret, instance, ap, n, types));
  va_end(ap);
}

class StandardMarshallers : public ::testing::TestWithParam<bool> {};

TEST_P(StandardMarshallers, PassArgumentsAndReturnValues) {
  bool swap = GetParam();
  static YType object_type = y_object_type_register(Y_TYPE_OBJECT, "ClosureThing", 0, nullptr);

  YClosure *c = make(Y_CALLBACK(void_uint_pointer), swap, y_cclosure_marshal_VOID__UINT_POINTER,
                     y_cclosure_marshal_VOID__UINT_POINTERv);
  {
    Params p;
    y_value_set_uint(p.add(Y_TYPE_UINT), 99);
    y_value_set_pointer(p.add(Y_TYPE_POINTER), &got_uint);
    y_closure_invoke(c, nullptr, p.n, p.v, nullptr);
    EXPECT_EQ(got_uint, 99u);
    EXPECT_EQ(got_pointer, &got_uint);
    expect_data(swap);
  }
  YType uint_pointer[] = {Y_TYPE_UINT, Y_TYPE_POINTER};
  invoke_va(c, nullptr, 2, uint_pointer, 7u, &got_pointer);
  EXPECT_EQ(got_uint, 7u);
  EXPECT_EQ(got_pointer, &got_pointer);
  expect_data(swap);
  y_closure_unref(c);

  c = make(Y_CALLBACK(bool_flags), swap, y_cclosure_marshal_BOOL__FLAGS,
           y_cclosure_marshal_BOOL__FLAGSv);
  {
    Params p;
    y_value_set_flags(p.add(Y_TYPE_FLAGS), 5);
    YValue ret = Y_VALUE_INIT;
    y_value_init(&ret, Y_TYPE_BOOLEAN);
    y_closure_invoke(c, &ret, p.n, p.v, nullptr);
    EXPECT_TRUE(y_value_get_boolean(&ret));
    YType flags[] = {Y_TYPE_FLAGS};
    invoke_va(c, &ret, 1, flags, 2u);
    EXPECT_FALSE(y_value_get_boolean(&ret));
    expect_data(swap);
  }
  y_closure_unref(c);

  c = make(Y_CALLBACK(string_object_pointer), swap, y_cclosure_marshal_STRING__OBJECT_POINTER,
           y_cclosure_marshal_STRING__OBJECT_POINTERv);
  {
    void *obj = y_object_new(object_type);
    char tag[] = "tag";
    YValue ret = Y_VALUE_INIT;
    y_value_init(&ret, Y_TYPE_STRING);
    {
      Params p;
      y_value_set_object(p.add(Y_TYPE_OBJECT), obj);
      y_value_set_pointer(p.add(Y_TYPE_POINTER), tag);
      y_closure_invoke(c, &ret, p.n, p.v, nullptr);
      EXPECT_STREQ(y_value_get_string(&ret), "2:tag");
    }
    // The va_list form holds its own reference for the call, static scope or not.
    YType types[] = {object_type | Y_SIGNAL_TYPE_STATIC_SCOPE, Y_TYPE_POINTER};
    invoke_va(c, &ret, 2, types, obj, tag);
    EXPECT_STREQ(y_value_get_string(&ret), "2:tag");
    expect_data(swap);
    EXPECT_EQ(static_cast<YObject *>(obj)->ref_count, 1u);
    y_value_unset(&ret);
    y_object_unref(obj);
  }
  y_closure_unref(c);

  c = make(Y_CALLBACK(bool_boxed_boxed), swap, y_cclosure_marshal_BOOL__BOXED_BOXED,
           y_cclosure_marshal_BOOL__BOXED_BOXEDv);
  {
    const char *two[] = {"a", "b", nullptr}, *also_two[] = {"c", "d", nullptr};
    YValue ret = Y_VALUE_INIT;
    y_value_init(&ret, Y_TYPE_BOOLEAN);
    YType types[] = {Y_TYPE_STRV, Y_TYPE_STRV | Y_SIGNAL_TYPE_STATIC_SCOPE};
    invoke_va(c, &ret, 2, types, two, also_two); // copied, compared, freed
    EXPECT_TRUE(y_value_get_boolean(&ret));
    expect_data(swap);
  }
  y_closure_unref(c);
}

INSTANTIATE_TEST_SUITE_P(Closure, StandardMarshallers, ::testing::Bool());

} // namespace
