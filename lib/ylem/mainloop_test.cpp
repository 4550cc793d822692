// Tests of the main loop with real pipes and child processes.
#include "ylem/internal/mainloop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ylem/internal/spawn.h"
#include "ylem/internal/timer.h"

namespace ylem {
namespace {

// Owns both ends of a pipe for one test. A value of -1 marks an end that is already closed, and
// the destructor skips it.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_TRUE(pipe_cloexec(fds).ok()); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0)
        close(fd);
  }
  // Closing the write end lets the reader see end of file once no other copy of it is open. The -1
  // keeps the destructor from closing the same number again, when it may already stand for another
  // descriptor.
  void close_write() {
    close(fds[1]);
    fds[1] = -1;
  }
};

// Smaller numbers are more urgent: the watch has -1, two idles have 0 and one has 1. Each
// iteration must run the whole of the most urgent ready group and nothing below it.
TEST(MainLoop, OnlyTheMostUrgentReadySourcesRunInAnIteration) {
  MainContext ctx;
  std::string order;
  Pipe p;
  ASSERT_EQ(write(p.fds[1], "x", 1), 1);
  // The comma operator appends first and then returns the flag. True keeps this idle source, so it
  // can run again in later iterations, while the two below return false and go after one run.
  ctx.add_idle([&] { return order += "idle1 ", true; }, 1);
  ctx.add_idle([&] { return order += "idleA ", false; }, 0);
  ctx.add_idle([&] { return order += "idleB ", false; }, 0);
  ctx.add_fd_watch(
      p.fds[0], IOCondition::in,
      [&](int fd, IOCondition c) {
        EXPECT_TRUE(any(c & IOCondition::in));
        char b;
        EXPECT_EQ(read(fd, &b, 1), 1);
        order += "fd ";
        return false;
      },
      -1);
  EXPECT_TRUE(ctx.pending());
  EXPECT_EQ(order, ""); // pending() dispatches nothing

  std::vector<std::string> steps;
  // Iteration 1 runs the watch at -1 and iteration 2 both idles at 0, in the order they were
  // added. Iterations 3 and 4 both run idle1, the one source that stays.
  for (int i = 0; i < 4; i++) {
    order.clear();
    ctx.iteration(false);
    steps.push_back(order);
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"fd ", "idleA idleB ", "idle1 ", "idle1 "}));
}

// Changes made to the source list from inside a callback must take effect without upsetting the
// dispatch that is under way.
TEST(MainLoop, RemoveSourceAndCallbacksThatAddOrRemove) {
  MainContext ctx;
  EXPECT_FALSE(ctx.pending());
  EXPECT_FALSE(ctx.iteration(false));
  int runs_a = 0, runs_b = 0, runs_c = 0;
  // The first callback captures b by reference. It runs only in iteration(), after b has been
  // given its real id below.
  SourceId b = 0;
  ctx.add_idle(
      [&] {
        runs_a++;
        ctx.remove_source(b); // b is ready in the same iteration but must not run
        ctx.add_idle([&] { return runs_c++, false; }, 0);
        return false;
      },
      0);
  b = ctx.add_idle([&] { return runs_b++, true; }, 0);
  EXPECT_TRUE(ctx.iteration(false));
  EXPECT_EQ(runs_a, 1);
  EXPECT_EQ(runs_b, 0);
  EXPECT_FALSE(ctx.remove_source(b));
  // The first callback returned false and b was removed, so only the source added during the first
  // dispatch is left to make this return true. It therefore ran in this iteration and not in the
  // one that added it.
  EXPECT_TRUE(ctx.iteration(false));
  EXPECT_EQ(runs_c, 1);
  EXPECT_FALSE(ctx.pending());

  SourceId self = 0;
  int runs_self = 0;
  // Returning true would normally keep the source, but the removal made inside the callback wins:
  // the second iteration leaves runs_self at 1.
  self = ctx.add_idle([&] {
    runs_self++;
    EXPECT_TRUE(ctx.remove_source(self)); // removing itself while running is safe
    return true;
  });
  ctx.iteration(false);
  ctx.iteration(false);
  EXPECT_EQ(runs_self, 1);
}

TEST(MainLoop, FdWatchSeesDataThenHangUp) {
  MainContext ctx;
  Pipe p;
  std::string got;
  bool hup = false;
  ctx.add_fd_watch(p.fds[0], IOCondition::in | IOCondition::hup, [&](int fd, IOCondition c) {
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
      got.append(buf, n);
    // Hang-up can be reported together with unread data, since the write end is closed while
    // "hello" is still in the pipe. Only a read of 0 bytes proves that the pipe is drained, so the
    // watch stays until then.
    if (any(c & IOCondition::hup) && n == 0) {
      hup = true;
      return false;
    }
    return true;
  });
  // Nothing has been written and the write end is still open, so the watch is not ready and a
  // non-blocking iteration has nothing to run.
  EXPECT_FALSE(ctx.iteration(false));
  ASSERT_EQ(write(p.fds[1], "hello", 5), 5);
  p.close_write();
  // Blocking is fine here: with the write end closed the descriptor stays ready until the callback
  // has seen the end and set hup.
  while (!hup)
    ctx.iteration(true);
  EXPECT_EQ(got, "hello");
  EXPECT_FALSE(ctx.pending());

  // A writable watch is ready at once on an empty pipe.
  Pipe q;
  bool writable = false;
  ctx.add_fd_watch(q.fds[1], IOCondition::out, [&](int, IOCondition c) {
    writable = any(c & IOCondition::out);
    return false;
  });
  EXPECT_TRUE(ctx.iteration(true));
  EXPECT_TRUE(writable);
}

// The watch on the pipe has priority -1 and the child watch 1, so even with both ready the exit
// must be reported after the last of the output.
TEST(MainLoop, ChildWatchReportsWaitStatusAfterPipeDataOfHigherPriority) {
  MainContext ctx;
  Pipe report;
  SpawnOptions o;
  int wfd = report.fds[1];
  o.stdout_mode = SpawnStdio::inherit;
  // The copy made by dup2 does not carry a close-on-exec flag, so it stays open in the shell and
  // its output goes into the report pipe.
  o.child_setup = [wfd] { dup2(wfd, 1); };
  auto child = spawn_async_with_pipes({"/bin/sh", "-c", "echo one; echo two; exit 5"}, o);
  ASSERT_TRUE(child.ok()) << child.error().message;
  // The parent's own write end has to go, or the read below would never return 0 and io_pending
  // would stay true.
  report.close_write();

  std::vector<std::string> events;
  bool io_pending = true, running = true;
  ctx.add_fd_watch(
      report.fds[0], IOCondition::in | IOCondition::err | IOCondition::hup,
      [&](int fd, IOCondition) {
        char buf[256];
        // Data keeps the watch alive. A return of 0, once the child's write end is closed too,
        // records "eof" and removes the watch.
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
          events.push_back("data");
          return true;
        }
        events.push_back("eof");
        io_pending = false;
        return false;
      },
      -1);
  int status = -1;
  ctx.add_child_watch(
      child->pid,
      [&](pid_t pid, int st) {
        EXPECT_EQ(pid, child->pid);
        status = st;
        events.push_back("exit");
        running = false;
      },
      1);
  // Give the child time to exit first, so both sources are ready together.
  usleep(100 * 1000);
  while (running || io_pending)
    ctx.iteration(true);
  // Both lines of output may arrive in one read or in two, so the number of "data" events is not
  // fixed. At least one of them, "eof" and "exit" make three, and only the last two are compared.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[events.size() - 2], "eof");
  EXPECT_EQ(events.back(), "exit");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 5);
  EXPECT_EQ(waitpid(child->pid, nullptr, WNOHANG), -1); // already reaped
}

TEST(MainLoop, BlockingIterationWakesForAChildExit) {
  MainContext ctx;
  auto child = spawn_async_with_pipes({"/bin/sh", "-c", "sleep 0.2; exit 2"});
  ASSERT_TRUE(child.ok());
  int status = -1;
  ctx.add_child_watch(child->pid, [&](pid_t, int st) { status = st; });
  // -1 stands for "not reported yet". The status of a child that exits with 2 is a different
  // value, so the loop ends with the report.
  while (status == -1)
    ctx.iteration(true);
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// The count includes the descriptor that the directory iterator itself holds open. That adds the
// same one to each call, so differences between two calls are exact.
int open_descriptors() {
  int n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    n++;
  }
  return n;
}

// Child watches either wait on a process descriptor or, where there are none, look
// for their children after each SIGCHLD: every case runs both ways.
class ChildWatch : public ::testing::TestWithParam<bool> {
protected:
  // The setting is global to the process, so it is chosen before each case and put back to true
  // afterwards for the tests that follow.
  void SetUp() override { set_child_watch_pidfds_for_testing(GetParam()); }
  void TearDown() override { set_child_watch_pidfds_for_testing(true); }
};

// Five watches cover a quick exit, a child that is already dead when the watch is added, a slow
// exit, a death by signal and a process that is not a child.
TEST_P(ChildWatch, EachChildIsReportedOnceWithItsStatus) {
  struct Case {
    const char *script; // run by /bin/sh -c; empty: watch a process that is no child
    bool exited;        // else killed by a signal
    int code;           // exit status or signal
  };
  const Case cases[] = {
      {"exit 0", true, 0},
      {"exit 3", true, 3},
      {"sleep 0.1; exit 4", true, 4},
      {"sleep 0.2; kill -TERM $$", false, SIGTERM},
      {"", true, 255},
  };
  MainContext ctx;
  std::vector<pid_t> pids;
  std::vector<int> statuses(std::size(cases), -1), reports(std::size(cases), 0);
  for (size_t i = 0; i < std::size(cases); i++) {
    pid_t pid = getpid(); // never a child of itself
    // An empty script leaves pid as the test's own process. Its watch must still report once, as
    // an exit with status 255.
    if (*cases[i].script) {
      auto child = spawn_async_with_pipes({"/bin/sh", "-c", cases[i].script});
      ASSERT_TRUE(child.ok()) << child.error().message;
      pid = child->pid;
    }
    if (i == 1)
      usleep(50 * 1000); // exited, not reaped, before the watch is added
    pids.push_back(pid);
    // The loop variable i is captured by value, as it changes before the callback runs. The
    // vectors are captured by reference and indexed, so later growth of pids does no harm.
    ctx.add_child_watch(pid, [&, i](pid_t got, int status) {
      EXPECT_EQ(got, pids[i]);
      statuses[i] = status;
      reports[i]++;
    });
  }
  // A watch removed before its child exits reports nothing and leaves the child.
  auto removed = spawn_async_with_pipes({"/bin/sh", "-c", "exit 6"});
  ASSERT_TRUE(removed.ok());
  bool removed_ran = false;
  ctx.remove_source(ctx.add_child_watch(removed->pid, [&](pid_t, int) { removed_ran = true; }));

  bool late = false; // fail rather than wait for ever
  ctx.add_timeout(10000, [&] { return late = true, false; });
  // -1 is the starting value of each status, so the loop runs until the last one has been replaced
  // or the timeout has fired.
  while (!late && std::find(statuses.begin(), statuses.end(), -1) != statuses.end())
    ctx.iteration(true);
  ASSERT_FALSE(late);
  // A few more iterations give a second report of the same child the chance to show up in reports.
  for (int i = 0; i < 3; i++)
    ctx.iteration(false);
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].script);
    EXPECT_EQ(reports[i], 1);
    if (cases[i].exited) {
      ASSERT_TRUE(WIFEXITED(statuses[i]));
      EXPECT_EQ(WEXITSTATUS(statuses[i]), cases[i].code);
    } else {
      ASSERT_TRUE(WIFSIGNALED(statuses[i]));
      EXPECT_EQ(WTERMSIG(statuses[i]), cases[i].code);
    }
  }
  EXPECT_FALSE(removed_ran);
  int status = -1;
  // The child of the removed watch must still be there to be waited for. Had the loop reaped it,
  // waitpid would return -1 instead of its pid.
  EXPECT_EQ(waitpid(removed->pid, &status, 0), removed->pid);
  EXPECT_EQ(WEXITSTATUS(status), 6);
  // The 10 second timeout is still registered, but a timeout that is not yet due does not make the
  // context pending.
  EXPECT_FALSE(ctx.pending());
}

TEST_P(ChildWatch, HoldsNoDescriptorOnceDone) {
  MainContext ctx;
  // Counted after the context exists, so that descriptors of its own are in both numbers and only
  // the child watch makes a difference.
  int before = open_descriptors();
  auto child = spawn_async_with_pipes({"/bin/sh", "-c", "sleep 0.1"});
  ASSERT_TRUE(child.ok());
  bool done = false;
  ctx.add_child_watch(child->pid, [&](pid_t, int) { done = true; });
  // The process descriptor, or nothing when children are looked for after SIGCHLD.
  EXPECT_EQ(open_descriptors(), before + (GetParam() ? 1 : 0));
  if (!GetParam()) {
    struct sigaction current = {};
    // With a null new action, sigaction only reads the handler that is installed now.
    sigaction(SIGCHLD, nullptr, &current);
    EXPECT_TRUE(current.sa_flags & SA_SIGINFO); // the loop's handler counts arrivals
  }
  bool late = false;
  ctx.add_timeout(10000, [&] { return late = true, false; });
  while (!done && !late)
    ctx.iteration(true);
  ASSERT_FALSE(late);
  EXPECT_EQ(open_descriptors(), before);
}

// Process descriptors first, before anything installed the SIGCHLD handler.
INSTANTIATE_TEST_SUITE_P(MainLoop, ChildWatch, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "pidfd" : "sigchld"; });

TEST(MainLoop, TimeoutsRepeatUntilTheyReturnFalseAndNeverFireEarly) {
  MainContext ctx;
  Timer timer;
  int fired = 0;
  std::vector<double> at;
  ctx.add_timeout(30, [&] {
    at.push_back(timer.elapsed());
    // Returns true, true and then false, so the source fires three times and is gone.
    return ++fired < 3;
  });
  while (fired < 3)
    ctx.iteration(true);
  ASSERT_EQ(at.size(), 3u);
  // The limits are 0.029, 0.059 and 0.089 seconds, each with one millisecond of tolerance. Only
  // firing early fails the test; firing late does not.
  for (int i = 0; i < 3; i++)
    EXPECT_GE(at[i], 0.030 * (i + 1) - 0.001) << i;
  EXPECT_FALSE(ctx.pending());
}

TEST(MainLoop, QuitFromAnotherThreadEndsRun) {
  MainContext ctx;
  MainLoop loop(&ctx);
  std::thread t([&] {
    usleep(50 * 1000);
    loop.quit();
  });
  loop.run(); // no sources at all: only the wakeup ends the wait
  t.join();
  EXPECT_FALSE(loop.is_running());

  // A second loop can run on the same context after the first has quit. This time the quit comes
  // from a callback on the loop's own thread.
  MainLoop again(&ctx);
  ctx.add_timeout(10, [&] { return again.quit(), false; });
  again.run();
  EXPECT_FALSE(again.is_running());
  // A loop built without a context uses the default one. Both sides are addresses, so this checks
  // for the same object.
  EXPECT_EQ(&MainLoop().context(), &MainContext::default_context());
}

// stop() freezes the elapsed time, resume() goes on from the frozen value and start() begins again
// at zero.
TEST(Timer, MeasuresMonotonicTime) {
  std::int64_t t0 = monotonic_time_us();
  Timer t;
  usleep(20 * 1000);
  t.stop();
  double e = t.elapsed();
  EXPECT_GE(e, 0.019);
  usleep(10 * 1000);
  EXPECT_EQ(t.elapsed(), e); // stopped
  t.resume();
  usleep(10 * 1000);
  EXPECT_GE(t.elapsed(), e + 0.009);
  t.start();
  EXPECT_LT(t.elapsed(), e);
  // The three sleeps add up to 20 + 10 + 10 = 40 ms, and this clock also counts the time during
  // which the timer was stopped.
  EXPECT_GE(monotonic_time_us() - t0, 40000);
}

} // namespace
} // namespace ylem
