// The C interface from several threads at once: settings read and written by
// worker threads while another thread runs the default main loop and receives the
// change callbacks, callbacks delivered in the context of the thread that made the
// settings object, and loop sources added and removed from many threads.
// Meant to run under ThreadSanitizer too.
#include "yio/ysettings.h"
#include "ylem/ymainloop.h"

#include "yprefs_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using ylem::test::YprefsEnv;

namespace {

// Exercises the C settings and main loop interfaces under contention. A global test environment
// prepares the schemas before any test runs and is torn down after the last. Each test starts a
// thread that runs a loop, lets four workers do fifty rounds against it, joins them, waits a
// bounded time for the loop to catch up, then quits the loop and joins its thread before checking
// totals. Shared counters are atomic because the callbacks update them from the loop's thread.
YprefsEnv *env;

class ThreadsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    env = new YprefsEnv;
    env->compile_default();
    env->export_to_process();
  }
  void TearDown() override { delete env; }
};
// Initialising this variable registers the environment before the tests are run. GoogleTest takes
// ownership of the object, so it is not deleted here.
const auto *registered = ::testing::AddGlobalTestEnvironment(new ThreadsEnvironment);

constexpr int kWorkers = 4;
constexpr int kRounds = 50;

struct Seen {
  std::atomic<int> calls{0};
  // Workers write only 0 to 9, so -1 means that no change has been delivered yet.
  std::atomic<int> last_count{-1};
  std::atomic<bool> wrong_thread{false};
  std::thread::id loop_thread;
};

void on_count(YSettings *settings, const char *, ypointer data) {
  auto *seen = static_cast<Seen *>(data);
  if (std::this_thread::get_id() != seen->loop_thread)
    seen->wrong_thread = true;
  // Reads the setting afresh, so the value may be newer than the change that led to this call.
  seen->last_count = y_settings_get_int(settings, "count");
  seen->calls++;
}

TEST(Threads, SettingsFromWorkersWhileTheLoopDeliversChanges) {
  YMainLoop *loop = y_main_loop_new(nullptr, FALSE);
  Seen seen;
  YSettings *shared = y_settings_new("t.app", nullptr);
  ASSERT_NE(shared, nullptr);

  std::thread loop_thread([&] { y_main_loop_run(loop); });
  seen.loop_thread = loop_thread.get_id();
  yuint id = y_settings_connect_changed(shared, "count", on_count, &seen, nullptr);
  ASSERT_NE(id, 0u);

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; w++) {
    workers.emplace_back([w, shared] {
      YSettings *own = y_settings_new("t.app", nullptr);
      for (int i = 0; i < kRounds; i++) {
        EXPECT_TRUE(y_settings_set_int(i % 2 ? own : shared, "count", (w + i) % 10, nullptr));
        std::string name = "w" + std::to_string(w);
        EXPECT_TRUE(y_settings_set_string(own, "name", name.c_str(), nullptr));
        int count = y_settings_get_int(shared, "count");
        EXPECT_TRUE(count >= 0 && count < 10) << count;
        std::free(y_settings_get_string(shared, "name"));
        // Handlers come and go while changes are delivered.
        yuint extra = y_settings_connect_changed(
            own, nullptr, [](YSettings *, const char *, ypointer) {}, nullptr, nullptr);
        y_settings_disconnect(own, extra);
      }
      y_settings_unref(own);
    });
  }
  for (auto &t : workers)
    t.join();
  EXPECT_TRUE(y_settings_set_int(shared, "count", 7, nullptr));
  for (int i = 0; i < 500 && seen.last_count != 7; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  y_main_loop_quit(loop);
  loop_thread.join();

  EXPECT_EQ(seen.last_count, 7);
  EXPECT_GT(seen.calls, 0);
  EXPECT_FALSE(seen.wrong_thread);
  y_settings_disconnect(shared, id);
  EXPECT_TRUE(y_settings_reset(shared, "count", nullptr));
  EXPECT_TRUE(y_settings_reset(shared, "name", nullptr));
  y_settings_unref(shared);
  y_main_loop_unref(loop);
  while (y_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Delivery {
  std::atomic<int> last{-1};
  std::atomic<bool> wrong_thread{false};
  std::thread::id expected;
};

void on_value(YSettings *, const char *, YVariant *value, ypointer data) {
  auto *delivery = static_cast<Delivery *>(data);
  if (std::this_thread::get_id() != delivery->expected)
    delivery->wrong_thread = true;
  delivery->last = y_variant_get_int32(value);
}

TEST(Threads, CallbacksRunInTheContextOfTheThreadThatMadeTheSettings) {
  // A thread makes its settings object with its own context as thread-default and
  // iterates that context; nobody iterates the default context meanwhile.
  Delivery in_worker, in_default;
  YMainContext *ctx = y_main_context_new();
  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  std::mutex lock;
  std::condition_variable ready_cv;
  bool ready = false;
  std::thread worker([&] {
    in_worker.expected = std::this_thread::get_id();
    y_main_context_push_thread_default(ctx);
    YSettings *own = y_settings_new("t.app", nullptr);
    y_main_context_pop_thread_default(ctx);
    EXPECT_NE(own, nullptr); // the main thread still gets READY
    EXPECT_NE(y_settings_connect_value_changed(own, "count", on_value, &in_worker, nullptr), 0u);
    {
      std::lock_guard guard(lock);
      ready = true;
    }
    ready_cv.notify_one();
    y_main_loop_run(loop);
    y_settings_unref(own);
  });
  {
    std::unique_lock guard(lock);
    ready_cv.wait(guard, [&] { return ready; });
  }
  in_default.expected = std::this_thread::get_id();
  YSettings *here = y_settings_new("t.app", nullptr);
  ASSERT_NE(here, nullptr);
  ASSERT_NE(y_settings_connect_value_changed(here, "count", on_value, &in_default, nullptr), 0u);
  EXPECT_TRUE(y_settings_set_int(here, "count", 6, nullptr));
  for (int i = 0; i < 500 && in_worker.last != 6; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  y_main_loop_quit(loop);
  worker.join();
  EXPECT_EQ(in_worker.last, 6);
  EXPECT_FALSE(in_worker.wrong_thread);
  // The object made here delivers in the default context, once it is iterated.
  EXPECT_EQ(in_default.last, -1);
  for (int i = 0; i < 250 && in_default.last != 6; i++) {
    while (y_main_context_iteration(nullptr, FALSE)) {
    }
    if (in_default.last != 6)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(in_default.last, 6);
  EXPECT_FALSE(in_default.wrong_thread);
  EXPECT_TRUE(y_settings_reset(here, "count", nullptr));
  y_settings_unref(here);
  y_main_loop_unref(loop);
  y_main_context_unref(ctx);
  while (y_main_context_iteration(nullptr, FALSE)) {
  }
}

struct Tally {
  std::atomic<int> runs{0};
  std::atomic<int> freed{0};
};

TEST(Threads, SourcesAddedAndRemovedFromManyThreads) {
  YMainContext *ctx = y_main_context_new();
  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  std::thread runner([&] { y_main_loop_run(loop); });
  Tally tally;
  auto run_once = [](ypointer p) -> yboolean {
    static_cast<Tally *>(p)->runs++;
    return Y_SOURCE_REMOVE;
  };
  auto keep = [](ypointer p) -> yboolean {
    static_cast<Tally *>(p)->runs++;
    return Y_SOURCE_CONTINUE;
  };
  auto freed = [](ypointer p) { static_cast<Tally *>(p)->freed++; };

  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; w++) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRounds; i++) {
        y_idle_add(ctx, Y_PRIORITY_DEFAULT, run_once, &tally, freed);
        y_timeout_add(ctx, Y_PRIORITY_DEFAULT, 1, run_once, &tally, freed);
        // An interval of 0 lets this source fire repeatedly, and since keep never ends it, the
        // removal below must still find it and return true.
        yuint repeating = y_timeout_add(ctx, Y_PRIORITY_DEFAULT, 0, keep, &tally, freed);
        std::this_thread::yield();
        EXPECT_TRUE(y_source_remove(ctx, repeating));
      }
    });
  }
  for (auto &t : workers)
    t.join();
  // Three sources per round give 4 * 50 * 3 = 600, and each must be freed exactly once, whether it
  // ended by itself or was removed.
  const int total = kWorkers * kRounds * 3;
  for (int i = 0; i < 500 && tally.freed < total; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  y_main_loop_quit(loop);
  runner.join();
  EXPECT_EQ(tally.freed, total);
  // The one-shot sources account for 4 * 50 * 2 = 400 runs. Repeating ones add an unpredictable
  // number, so only a lower bound holds.
  EXPECT_GE(tally.runs, kWorkers * kRounds * 2);
  y_main_loop_unref(loop);
  y_main_context_unref(ctx);
}

} // namespace
