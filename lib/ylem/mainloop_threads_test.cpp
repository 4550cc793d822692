// Child watches of a main loop that one thread runs while others start children and
// add the watches, with real child processes; both with process descriptors and with
// children looked for after SIGCHLD.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ylem/internal/mainloop.h"
#include "ylem/internal/spawn.h"

namespace ylem {
namespace {

class ChildWatchThreads : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override { set_child_watch_pidfds_for_testing(GetParam()); }
  void TearDown() override { set_child_watch_pidfds_for_testing(true); }
};

// The loop thread blocks in poll() with nothing else to do; the exit of a child whose
// watch another thread added must wake it.
TEST_P(ChildWatchThreads, ExitIsSeenByTheThreadBlockedInIteration) {
  MainContext ctx;
  MainLoop loop(&ctx);
  loop.mark_running();
  std::thread::id loop_thread;
  std::thread::id callback_thread;
  int status = -1;
  bool late = false; // fail rather than wait for ever
  ctx.add_timeout(10000, [&] { return late = true, loop.quit(), false; });
  std::thread runner([&] {
    loop_thread = std::this_thread::get_id();
    loop.run();
  });
  usleep(50 * 1000); // the runner is blocked by now
  auto child = spawn_async_with_pipes({"/bin/sh", "-c", "sleep 0.1; exit 7"});
  if (!child) {
    loop.quit();
    runner.join();
    FAIL() << child.error().message;
  }
  ctx.add_child_watch(child->pid, [&](pid_t, int st) {
    callback_thread = std::this_thread::get_id();
    status = st;
    loop.quit();
  });
  runner.join();
  ASSERT_FALSE(late);
  EXPECT_EQ(callback_thread, loop_thread);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Several threads start children that exit at different times, close together, while
// the loop runs: each is reported once, with its own status.
TEST_P(ChildWatchThreads, ManyChildrenFromSeveralThreadsAreEachReportedOnce) {
  constexpr int kThreads = 4, kChildrenEach = 8;
  MainContext ctx;
  MainLoop loop(&ctx);
  loop.mark_running();
  std::mutex lock;
  std::map<pid_t, int> expected, reported, reports;
  std::atomic<int> done = 0;
  bool late = false;
  ctx.add_timeout(20000, [&] { return late = true, loop.quit(), false; });
  std::thread runner([&] { loop.run(); });
  std::vector<std::thread> starters;
  for (int t = 0; t < kThreads; t++) {
    starters.emplace_back([&, t] {
      for (int i = 0; i < kChildrenEach; i++) {
        int code = t * kChildrenEach + i;
        std::string script = (i % 3 ? "sleep 0.0" + std::to_string(i % 3) + "; " : "") + "exit " +
                             std::to_string(code);
        auto child = spawn_async_with_pipes({"/bin/sh", "-c", script});
        if (!child) {
          ADD_FAILURE() << child.error().message;
          if (++done == kThreads * kChildrenEach)
            loop.quit();
          continue;
        }
        {
          std::lock_guard guard(lock);
          expected[child->pid] = code;
        }
        ctx.add_child_watch(child->pid, [&](pid_t pid, int st) {
          {
            std::lock_guard guard(lock);
            reported[pid] = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            reports[pid]++;
          }
          if (++done == kThreads * kChildrenEach)
            loop.quit();
        });
      }
    });
  }
  for (auto &t : starters)
    t.join();
  runner.join();
  EXPECT_FALSE(late);
  std::lock_guard guard(lock);
  EXPECT_EQ(reported, expected);
  for (auto &[pid, n] : reports)
    EXPECT_EQ(n, 1) << pid;
}

INSTANTIATE_TEST_SUITE_P(MainLoop, ChildWatchThreads, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "pidfd" : "sigchld"; });

} // namespace
} // namespace ylem
