// The bus's C interface from several threads at once: calls with and without waiting,
// signals, subscriptions, exports and name watches made while the main loop serves, and
// method calls answered from another thread, objects exported by table coming and
// going. Meant to run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dbus_daemon.h"
#include "testutil.h"
#include "yiobus/ybus.h"

using namespace ylem::test;

namespace {

const char *const kXml = "<node><interface name='t.Calc'>"
                         "<method name='Add'><arg direction='in' type='i'/>"
                         "<arg direction='in' type='i'/><arg direction='out' type='i'/></method>"
                         "<method name='Deferred'><arg direction='in' type='i'/>"
                         "<arg direction='out' type='i'/></method>"
                         "<signal name='Tick'><arg type='i'/></signal>"
                         "<property name='Value' type='i' access='readwrite'/>"
                         "</interface></node>";

// Invocations of Deferred, answered by a thread of their own.
struct Answerer {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::pair<YBusMethodInvocation *, int>> queue;
  bool stop = false;
  // Declared last on purpose: members are initialised in order, and the thread uses the mutex, the
  // condition and the queue as soon as it starts.
  std::thread thread{[this] { run(); }};

  void run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      // An empty queue after the wait means that stop was set. Testing the queue and not stop
      // makes the thread answer what is still waiting before it ends.
      if (queue.empty())
        return;
      auto [invocation, n] = queue.front();
      queue.pop_front();
      // The answer is sent without the lock, so the handler can queue further invocations
      // meanwhile. Both values were taken out of the queue before.
      lock.unlock();
      YVariant *twice = y_variant_new_int32(2 * n);
      y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&twice, 1));
      lock.lock();
    }
  }
  ~Answerer() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex, so the thread cannot miss it between testing its condition and going
      // to sleep.
      stop = true;
    }
    wake.notify_one();
    thread.join();
  }
};

struct Service {
  Answerer answerer;
  // Atomic because the property handlers run in the loop's thread while the object is shared by
  // several exports and tested from many threads.
  std::atomic<int> value{0};
};

// Returns a plain int and drops the child reference, which lets callers use it inside an
// expression. The tuple itself stays with the caller.
int child_int(YVariant *tuple, size_t i) {
  YVariant *v = y_variant_get_child_value(tuple, i);
  int n = y_variant_get_int32(v);
  y_variant_unref(v);
  return n;
}

void method_call(YBusConnection *, const char *, const char *, const char *, const char *method,
                 YVariant *params, YBusMethodInvocation *invocation, ypointer data) {
  auto *service = static_cast<Service *>(data);
  if (std::string(method) == "Add") {
    YVariant *sum = y_variant_new_int32(child_int(params, 0) + child_int(params, 1));
    y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&sum, 1));
    return;
  }
  {
    // Everything other than Add in the description is Deferred, so no name check is needed here.
    // The number is read now and queued beside the invocation, so the answering thread does not
    // need params.
    std::lock_guard lock(service->answerer.mutex);
    service->answerer.queue.emplace_back(invocation, child_int(params, 0));
  }
  service->answerer.wake.notify_one();
}

// The property name is ignored because Value is the only one in kXml; a second property would need
// a check here and in set_property.
YVariant *get_property(YBusConnection *, const char *, const char *, const char *, YError **,
                       ypointer data) {
  return y_variant_new_int32(static_cast<Service *>(data)->value.load());
}

yboolean set_property(YBusConnection *, const char *, const char *, const char *, YVariant *value,
                      YError **, ypointer data) {
  static_cast<Service *>(data)->value = y_variant_get_int32(value);
  return TRUE;
}

YVariant *pair(int a, int b) {
  YVariant *items[] = {y_variant_new_int32(a), y_variant_new_int32(b)};
  return y_variant_new_tuple(items, 2);
}

TEST(BusThreads, CallsSignalsAndExportsFromSeveralThreadsAtOnce) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *server =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(server, nullptr) << error->message;
  YBusConnection *client =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(client, nullptr) << error->message;
  // The server requests no well-known name; the clients reach it through the unique name the bus
  // gave it.
  const std::string dest = y_bus_connection_get_unique_name(server);

  Service service;
  const YBusInterfaceVTable vtable = {method_call, get_property, set_property, {}};
  yuint reg =
      y_bus_connection_register_object(server, "/t", kXml, &vtable, &service, nullptr, &error);
  ASSERT_NE(reg, 0u) << error->message;

  // Ticks the client emits, counted in the loop by a subscription of the server.
  std::atomic<int> ticks{0};
  // Sender and path are left open, so ticks from anybody count; the interface and member narrow it
  // down to Tick.
  YBusSignalFilter filter = {nullptr, "t.Calc", "Tick", nullptr, nullptr};
  yuint sub = y_bus_connection_signal_subscribe(
      server, &filter,
      [](YBusConnection *, const char *, const char *, const char *, const char *, YVariant *,
         ypointer data) { ++*static_cast<std::atomic<int> *>(data); },
      &ticks, nullptr);
  ASSERT_NE(sub, 0u);
  // The match rule is in place once a call to the bus has come back.
  YVariant *id = y_bus_connection_call_sync(server, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId", nullptr, "(s)",
                                            Y_BUS_CALL_FLAGS_NONE, 5000, &error);
  ASSERT_NE(id, nullptr) << error->message;
  y_variant_unref(id);

  constexpr int kThreads = 4, kRounds = 40;
  std::atomic<int> failures{0}, async_replies{0}, workers_left{kThreads};
  // One list for each worker, so they can write without a lock; the main thread reads them after
  // the joins.
  std::vector<std::string> problems[kThreads];
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++)
    workers.emplace_back([&, t] {
      auto fail = [&](std::string what) {
        problems[t].push_back(std::move(what));
        ++failures;
      };
      std::string own_path = "/t/worker" + std::to_string(t);
      for (int i = 0; i < kRounds; i++) {
        YError *e = nullptr;
        YVariant *r =
            y_bus_connection_call_sync(client, dest.c_str(), "/t", "t.Calc", "Add", pair(t, i),
                                       "(i)", Y_BUS_CALL_FLAGS_NONE, 10000, &e);
        // The sum tells the threads apart: worker 2 in round 5 must get 7, so a reply delivered to
        // the wrong caller is likely to show.
        if (!r || child_int(r, 0) != t + i)
          fail(r ? "wrong sum" : e->message);
        if (r)
          y_variant_unref(r);
        y_clear_error(&e);

        // The server's handler returns before this is answered, and the reply comes from the
        // Answerer thread: round 5 must give 2 * 5 = 10.
        YVariant *n = y_variant_new_int32(i);
        r = y_bus_connection_call_sync(client, dest.c_str(), "/t", "t.Calc", "Deferred",
                                       y_variant_new_tuple(&n, 1), "(i)", Y_BUS_CALL_FLAGS_NONE,
                                       10000, &e);
        if (!r || child_int(r, 0) != 2 * i)
          fail(r ? "wrong deferred answer" : e->message);
        if (r)
          y_variant_unref(r);
        y_clear_error(&e);

        // Not waited for here. The callback runs in the main thread's loop and counts successful
        // replies, which the loop below waits for.
        y_bus_connection_call(
            client, dest.c_str(), "/t", "t.Calc", "Add", pair(i, 1), "(i)", Y_BUS_CALL_FLAGS_NONE,
            10000,
            [](YBusConnection *, YVariant *reply, const YError *, ypointer data) {
              if (reply)
                ++*static_cast<std::atomic<int> *>(data);
            },
            &async_replies, nullptr);

        YVariant *tick = y_variant_new_int32(i);
        if (!y_bus_connection_emit_signal(client, nullptr, "/t", "t.Calc", "Tick",
                                          y_variant_new_tuple(&tick, 1), &e))
          fail(e->message);
        y_clear_error(&e);

        // Exports, subscriptions and watches come and go while the loop dispatches.
        yuint mine = y_bus_connection_register_object(server, own_path.c_str(), kXml, &vtable,
                                                      &service, nullptr, &e);
        if (!mine)
          fail(e->message);
        y_clear_error(&e);
        // Nothing here emits on t.Other, so this subscription is made just to be added and removed
        // under load.
        YBusSignalFilter f = {nullptr, "t.Other", nullptr, own_path.c_str(), nullptr};
        yuint s = y_bus_connection_signal_subscribe(
            client, &f,
            [](YBusConnection *, const char *, const char *, const char *, const char *, YVariant *,
               ypointer) {},
            nullptr, nullptr);
        yuint w = y_bus_connection_watch_name(client, dest.c_str(), Y_BUS_WATCH_NAME_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
        YVariant *value = y_variant_new_int32(i);
        YVariant *set_args[] = {y_variant_new_string("t.Calc"), y_variant_new_string("Value"),
                                y_variant_new_variant(value)};
        // Calls the object this worker has just exported, so the export must be in place as soon
        // as register_object returns. Each worker has its own path, which keeps the registrations
        // from clashing.
        r = y_bus_connection_call_sync(
            client, dest.c_str(), own_path.c_str(), "org.freedesktop.DBus.Properties", "Set",
            y_variant_new_tuple(set_args, 3), "()", Y_BUS_CALL_FLAGS_NONE, 10000, &e);
        if (!r)
          fail(e->message);
        else
          y_variant_unref(r);
        y_clear_error(&e);
        // The ids are given back in the same round, so the next one can export the same path
        // again.
        y_bus_connection_unwatch_name(client, w);
        y_bus_connection_signal_unsubscribe(client, s);
        if (!y_bus_connection_unregister_object(server, mine))
          fail("unregister");
      }
      // The last worker wakes the main thread, which may be blocked waiting for an event.
      if (--workers_left == 0)
        y_main_context_wakeup(nullptr);
    });

  // This thread serves both connections until the workers are done and every reply and
  // signal has come in.
  const int expected = kThreads * kRounds;
  // The timer does nothing but end a blocking iteration every 10 ms, so the loop below gets to
  // look at its deadline even when no messages arrive.
  yuint beat = y_timeout_add(
      nullptr, Y_PRIORITY_DEFAULT, 10, [](ypointer) -> yboolean { return Y_SOURCE_CONTINUE; },
      nullptr, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((workers_left > 0 || async_replies < expected || ticks < expected) &&
         std::chrono::steady_clock::now() < deadline)
    y_main_context_iteration(nullptr, TRUE);
  y_source_remove(nullptr, beat);
  // Joined before the problems are read and before the connections, the counters and the service
  // go away, since the workers use all of them.
  for (auto &w : workers)
    w.join();
  for (auto &p : problems)
    for (auto &what : p)
      ADD_FAILURE() << what;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(async_replies.load(), expected);
  EXPECT_EQ(ticks.load(), expected);

  y_bus_connection_signal_unsubscribe(server, sub);
  y_bus_connection_unregister_object(server, reg);
  y_bus_connection_unref(client);
  y_bus_connection_unref(server);
}

// Objects exported by table, from workers: each exports, is called, emits and is removed
// while the loop thread serves calls to it, some of them still running at the removal.
std::atomic<int> table_destroys{0};

void table_add(YBusObject *, YBusMethodInvocation *invocation, ypointer) {
  YVariant *params = y_bus_invocation_get_parameters(invocation);
  YVariant *sum = y_variant_new_int32(child_int(params, 0) + child_int(params, 1));
  std::this_thread::sleep_for(std::chrono::microseconds(200));
  y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&sum, 1));
}

YVariant *table_get(YBusObject *, const char *, const char *, YError **, ypointer data) {
  return y_variant_new_int32(static_cast<std::atomic<int> *>(data)->load());
}

const YBusMethodEntry table_methods[] = {{"Add", "ii", "i", table_add, 0, nullptr, nullptr}, {}};
const YBusPropertyEntry table_properties[] = {
    {"Value", "i", table_get, nullptr, Y_BUS_MEMBER_FLAGS_EMITS_CHANGED}, {}};
const YBusSignalEntry table_signals[] = {{"Tick", "i", 0, nullptr}, {}};
const YBusInterfaceTable table_iface = {"t.Table", table_methods, table_properties, table_signals,
                                        0};

TEST(BusThreads, TableObjectsComeAndGoWhileTheLoopServesThem) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *server =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(server, nullptr) << error->message;
  YBusConnection *client =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(client, nullptr) << error->message;
  const std::string dest = y_bus_connection_get_unique_name(server);
  table_destroys = 0;
  // A manager above the objects announces each export and removal, from the loop.
  ASSERT_TRUE(y_bus_connection_add_object_manager(server, "/tab", &error)) << error->message;
  std::atomic<int> announced{0};
  YBusSignalFilter managed = {nullptr, "org.freedesktop.DBus.ObjectManager", nullptr, "/tab",
                              nullptr};
  yuint sub = y_bus_connection_signal_subscribe(
      client, &managed,
      [](YBusConnection *, const char *, const char *, const char *, const char *, YVariant *,
         ypointer data) { ++*static_cast<std::atomic<int> *>(data); },
      &announced, nullptr);
  YVariant *id = y_bus_connection_call_sync(client, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId", nullptr, "(s)",
                                            Y_BUS_CALL_FLAGS_NONE, 5000, &error);
  ASSERT_NE(id, nullptr) << error->message;
  y_variant_unref(id);

  constexpr int kThreads = 4, kRounds = 30;
  std::atomic<int> failures{0}, async_replies{0}, workers_left{kThreads};
  std::atomic<int> values[kThreads] = {};
  std::vector<std::string> problems[kThreads];
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++)
    workers.emplace_back([&, t] {
      auto fail = [&](std::string what) {
        problems[t].push_back(std::move(what));
        ++failures;
      };
      std::string path = "/tab/worker" + std::to_string(t);
      const YBusInterfaceTable *tables[] = {&table_iface, nullptr};
      for (int i = 0; i < kRounds; i++) {
        YError *e = nullptr;
        values[t] = i;
        YBusObject *object = y_bus_connection_export_object(
            server, path.c_str(), tables, &values[t], [](ypointer) { ++table_destroys; }, &e);
        if (!object) {
          fail(e->message);
          y_clear_error(&e);
          continue;
        }
        YVariant *r =
            y_bus_connection_call_sync(client, dest.c_str(), path.c_str(), "t.Table", "Add",
                                       pair(t, i), "(i)", Y_BUS_CALL_FLAGS_NONE, 10000, &e);
        if (!r || child_int(r, 0) != t + i)
          fail(r ? "wrong sum" : e->message);
        if (r)
          y_variant_unref(r);
        y_clear_error(&e);
        if (!y_bus_object_emit_properties_changed(object, "t.Table", "Value", nullptr))
          fail("PropertiesChanged");
        YVariant *tick = y_variant_new_int32(i);
        if (!y_bus_object_emit_signal(object, "t.Table", "Tick", y_variant_new_tuple(&tick, 1), &e))
          fail(e->message);
        y_clear_error(&e);
        // Still on its way, or running, when the object goes: answered either way.
        y_bus_connection_call(
            client, dest.c_str(), path.c_str(), "t.Table", "Add", pair(i, 1), nullptr,
            Y_BUS_CALL_FLAGS_NONE, 10000,
            [](YBusConnection *, YVariant *, const YError *, ypointer data) {
              ++*static_cast<std::atomic<int> *>(data);
            },
            &async_replies, nullptr);
        y_bus_object_unexport(object);
      }
      if (--workers_left == 0)
        y_main_context_wakeup(nullptr);
    });

  const int expected = kThreads * kRounds;
  yuint beat = y_timeout_add(
      nullptr, Y_PRIORITY_DEFAULT, 10, [](ypointer) -> yboolean { return Y_SOURCE_CONTINUE; },
      nullptr, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while ((workers_left > 0 || async_replies < expected || table_destroys < expected ||
          announced < 2 * expected) &&
         std::chrono::steady_clock::now() < deadline)
    y_main_context_iteration(nullptr, TRUE);
  y_source_remove(nullptr, beat);
  for (auto &w : workers)
    w.join();
  for (auto &p : problems)
    for (auto &what : p)
      ADD_FAILURE() << what;
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(async_replies.load(), expected);
  EXPECT_EQ(table_destroys.load(), expected);
  EXPECT_EQ(announced.load(), 2 * expected);

  y_bus_connection_signal_unsubscribe(client, sub);
  y_bus_connection_unref(client);
  y_bus_connection_unref(server);
}

} // namespace

namespace {

// Each call's callback and destroy notify, counted from whichever thread runs them.
struct CallCounts {
  std::atomic<int> callbacks{0}, destroys{0}, twice{0}, destroyed_first{0};
};
struct TrackedCall {
  CallCounts *counts;
  std::atomic<bool> called{false};
};

void tracked_add(YBusConnection *c, const char *dest, int i, CallCounts *counts) {
  y_bus_connection_call(
      c, dest, "/t", "t.Calc", "Add", pair(i, 1), "(i)", Y_BUS_CALL_FLAGS_NONE, 10000,
      [](YBusConnection *, YVariant *, const YError *, ypointer data) {
        auto *call = static_cast<TrackedCall *>(data);
        ++call->counts->callbacks;
        if (call->called.exchange(true))
          ++call->counts->twice;
      },
      new TrackedCall{counts},
      [](ypointer data) {
        auto *call = static_cast<TrackedCall *>(data);
        ++call->counts->destroys;
        if (!call->called)
          ++call->counts->destroyed_first;
        delete call;
      });
}

} // namespace

TEST(BusThreads, CallsEndOnceWhileAnotherThreadClosesTheConnection) {
  DBusDaemon bus;
  YError *error = nullptr;
  YBusConnection *server =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(server, nullptr) << error->message;
  YBusConnection *client =
      y_bus_connection_new_for_address_sync(bus.address().c_str(), TRUE, &error);
  ASSERT_NE(client, nullptr) << error->message;
  const std::string dest = y_bus_connection_get_unique_name(server);
  Service service;
  const YBusInterfaceVTable vtable = {method_call, get_property, set_property, {}};
  yuint reg =
      y_bus_connection_register_object(server, "/t", kXml, &vtable, &service, nullptr, &error);
  ASSERT_NE(reg, 0u) << error->message;

  // Replies come in, the connection closes in one worker and calls go on in the others:
  // every call ends once, answered, disconnected or refused.
  constexpr int kThreads = 4, kCalls = 50;
  CallCounts counts;
  std::atomic<int> workers_left{kThreads};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; t++)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kCalls; i++) {
        tracked_add(client, dest.c_str(), i, &counts);
        if (t == 0 && i == kCalls / 2)
          y_bus_connection_close(client);
      }
      if (--workers_left == 0)
        y_main_context_wakeup(nullptr);
    });
  yuint beat = y_timeout_add(
      nullptr, Y_PRIORITY_DEFAULT, 10, [](ypointer) -> yboolean { return Y_SOURCE_CONTINUE; },
      nullptr, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((workers_left > 0 || counts.destroys < kThreads * kCalls) &&
         std::chrono::steady_clock::now() < deadline)
    y_main_context_iteration(nullptr, TRUE);
  y_source_remove(nullptr, beat);
  for (auto &w : workers)
    w.join();
  EXPECT_EQ(counts.callbacks.load(), kThreads * kCalls);
  EXPECT_EQ(counts.destroys.load(), kThreads * kCalls);
  EXPECT_EQ(counts.twice.load(), 0);
  EXPECT_EQ(counts.destroyed_first.load(), 0);

  y_bus_connection_unregister_object(server, reg);
  y_bus_connection_unref(client);
  y_bus_connection_unref(server);
}
