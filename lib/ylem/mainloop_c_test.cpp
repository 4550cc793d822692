// The C interface of the main loop and of errors, driven as a C application would.
#include "ylem/yerror.h"
#include "ylem/ymainloop.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ylem/internal/log.h"

namespace {

// Exercises the C functions with a real pipe, a forked child, signals, timeouts and a second
// thread. Counter is the state several loop tests share with their callbacks: count_run counts the
// calls and can quit a loop, count_destroy counts the releases, and the tests check both counts
// after iterating. Callback data lives on the test's stack, so a test that creates a context drops
// it before its locals go away. The last test covers setting, matching, copying and clearing
// errors.
struct Counter {
  int runs = 0;
  int destroyed = 0;
  int limit = 1; // runs before the callback asks for removal
  YMainLoop *quit = nullptr;
};

// The run that reaches the limit both quits the loop, if one is set, and asks for removal. With
// limit 3, runs 1 and 2 keep the source and run 3 removes it.
yboolean count_run(ypointer data) {
  auto *c = static_cast<Counter *>(data);
  c->runs++;
  if (c->runs >= c->limit && c->quit)
    y_main_loop_quit(c->quit);
  return c->runs < c->limit ? Y_SOURCE_CONTINUE : Y_SOURCE_REMOVE;
}

void count_destroy(ypointer data) {
  static_cast<Counter *>(data)->destroyed++;
}

TEST(MainLoopC, SourcesRunUntilRemovedAndTheirDataIsReleasedOnce) {
  YMainContext *ctx = y_main_context_new();
  Counter idle, removed, timeout;
  idle.limit = 3;
  removed.limit = 100;
  y_idle_add(ctx, Y_PRIORITY_DEFAULT_IDLE, count_run, &idle, count_destroy);
  yuint id = y_idle_add(ctx, Y_PRIORITY_DEFAULT_IDLE, count_run, &removed, count_destroy);
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(y_main_context_pending(ctx));
  // Both idle sources have the same priority, so this one iteration runs each of them once.
  y_main_context_iteration(ctx, FALSE);
  EXPECT_TRUE(y_source_remove(ctx, id));
  // The id is no longer attached, so a second removal reports false and must not release the data
  // again.
  EXPECT_FALSE(y_source_remove(ctx, id));
  EXPECT_EQ(removed.destroyed, 1);
  // Two more dispatches take idle from 1 run to its limit of 3. Nothing is ready after that, so
  // the next non-blocking call returns false and ends the loop.
  while (y_main_context_iteration(ctx, FALSE)) {
  }
  EXPECT_EQ(idle.runs, 3);
  EXPECT_EQ(idle.destroyed, 1);
  EXPECT_EQ(removed.runs, 1);

  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  timeout.quit = loop;
  // The first run, after about 5 ms, keeps the timeout; the second quits the loop and removes it.
  timeout.limit = 2;
  y_timeout_add(ctx, Y_PRIORITY_DEFAULT, 5, count_run, &timeout, count_destroy);
  Counter pending; // still attached when the context goes
  y_timeout_add_seconds(ctx, Y_PRIORITY_DEFAULT, 3600, count_run, &pending, count_destroy);
  y_main_loop_run(loop);
  EXPECT_EQ(timeout.runs, 2);
  EXPECT_EQ(timeout.destroyed, 1);
  y_main_loop_unref(loop);
  // The loop has already given back its reference, so this drops the last one. Destroying the
  // context releases the data of the hour-long timeout without running it.
  y_main_context_unref(ctx);
  EXPECT_EQ(pending.runs, 0);
  EXPECT_EQ(pending.destroyed, 1);
}

TEST(MainLoopC, DescriptorAndChildWatches) {
  YMainContext *ctx = y_main_context_new();
  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  struct Seen {
    YMainLoop *loop = nullptr;
    std::string data;
    // A negative value marks the child as not yet reported, which on_fd tests before it quits the
    // loop.
    int status = -1;
    bool fd_done = false;
  } seen;
  seen.loop = loop;
  // The first read takes the data and keeps the watch; at end of file read returns 0 and the watch
  // ends. Hang-up is expected in the condition although only Y_IO_IN was requested. End of file
  // and child exit can come in either order, so whichever callback finds the other done quits the
  // loop.
  auto on_fd = [](int fd, YIOCondition cond, ypointer p) -> yboolean {
    auto *s = static_cast<Seen *>(p);
    char buf[16];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      s->data.append(buf, n);
      return Y_SOURCE_CONTINUE;
    }
    EXPECT_TRUE(cond & Y_IO_HUP);
    s->fd_done = true;
    if (s->status >= 0)
      y_main_loop_quit(s->loop);
    return Y_SOURCE_REMOVE;
  };
  auto on_child = [](pid_t, int status, ypointer p) {
    auto *s = static_cast<Seen *>(p);
    s->status = status;
    if (s->fd_done)
      y_main_loop_quit(s->loop);
  };
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    ssize_t r = write(fds[1], "hello", 5);
    // _exit skips the exit handlers and stdio buffers inherited from the test process. Code 3
    // tells a complete write from a failed one.
    _exit(r == 5 ? 3 : 1);
  }
  // While the parent holds a write end too, the pipe never reaches end of file, fd_done stays
  // false and the loop would not quit.
  close(fds[1]);
  EXPECT_NE(y_fd_watch_add(ctx, Y_PRIORITY_DEFAULT, fds[0], Y_IO_IN, on_fd, &seen, nullptr), 0u);
  EXPECT_NE(y_child_watch_add(ctx, Y_PRIORITY_DEFAULT, pid, on_child, &seen, nullptr), 0u);
  y_main_loop_run(loop);
  close(fds[0]);
  EXPECT_EQ(seen.data, "hello");
  ASSERT_TRUE(WIFEXITED(seen.status));
  EXPECT_EQ(WEXITSTATUS(seen.status), 3);
  y_main_loop_unref(loop);
  y_main_context_unref(ctx);
}

TEST(MainLoopC, SignalsAreDeliveredInTheLoopAndTheirDispositionRestored) {
  struct sigaction before = {};
  sigaction(SIGHUP, nullptr, &before);
  // A watch puts back the disposition it found, so the SIG_DFL checks at the end hold only if the
  // test starts from the default.
  ASSERT_EQ(before.sa_handler, SIG_DFL);

  YMainContext *ctx = y_main_context_new();
  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  Counter hup, term;
  hup.quit = loop;
  yuint hup_id = y_unix_signal_add(ctx, Y_PRIORITY_DEFAULT, SIGHUP, count_run, &hup, nullptr);
  yuint term_id = y_unix_signal_add(ctx, Y_PRIORITY_DEFAULT, SIGTERM, count_run, &term, nullptr);
  ASSERT_NE(hup_id, 0u);
  EXPECT_FALSE(y_main_context_pending(ctx)); // nothing arrived yet
  // The signal comes before the loop runs, so its arrival has to be remembered until an iteration
  // can call count_run.
  kill(getpid(), SIGHUP);
  y_main_loop_run(loop);
  EXPECT_EQ(hup.runs, 1);
  EXPECT_EQ(term.runs, 0);
  // SIGTERM never arrived, so its watch is still attached and must be removed by hand before the
  // disposition can return to default.
  y_source_remove(ctx, term_id);
  struct sigaction after = {};
  sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL); // the watch removed itself
  sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  y_main_loop_unref(loop);
  y_main_context_unref(ctx);
}

TEST(MainLoopC, SourcesAddedFromAnotherThreadWakeTheLoopAndRunInItsThread) {
  YMainContext *ctx = y_main_context_new();
  YMainLoop *loop = y_main_loop_new(ctx, FALSE);
  std::atomic<std::thread::id> ran_in;
  // A plain variable is enough here: the runner writes it and this thread reads it only after
  // join(), which orders the two accesses.
  std::thread::id loop_thread;
  std::thread runner([&] {
    loop_thread = std::this_thread::get_id();
    y_main_loop_run(loop);
  });
  // Waiting for the loop to start means the source is added while the other thread iterates. The
  // context has no other source, so an iteration already blocked there depends on the add to wake
  // it.
  while (!y_main_loop_is_running(loop))
    std::this_thread::yield();
  struct Data {
    std::atomic<std::thread::id> *ran_in;
    YMainLoop *loop;
  } data{&ran_in, loop};
  y_idle_add(
      ctx, Y_PRIORITY_DEFAULT,
      [](ypointer p) -> yboolean {
        auto *d = static_cast<Data *>(p);
        d->ran_in->store(std::this_thread::get_id());
        y_main_loop_quit(d->loop);
        return Y_SOURCE_REMOVE;
      },
      &data, nullptr);
  runner.join();
  EXPECT_EQ(ran_in.load(), loop_thread);
  y_main_loop_unref(loop);
  y_main_context_unref(ctx);
}

TEST(MainLoopC, ABlockingIterationWaitsForASourceAddedBeforeIt) {
  // Adding a source wakes only an iteration that is already blocked: the next
  // blocking iteration in this thread waits for the timeout and runs it.
  YMainContext *ctx = y_main_context_new();
  Counter timeout;
  y_timeout_add(ctx, Y_PRIORITY_DEFAULT, 20, count_run, &timeout, nullptr);
  // TRUE means something was dispatched, so a wait cut short by a leftover wakeup would fail here
  // with runs still 0.
  EXPECT_TRUE(y_main_context_iteration(ctx, TRUE));
  EXPECT_EQ(timeout.runs, 1);
  y_main_context_unref(ctx);
}

TEST(MainLoopC, BadInputIsRefusedWithACriticalMessage) {
  ylem::LogCapture log;
  EXPECT_EQ(y_idle_add(nullptr, 0, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(y_fd_watch_add(nullptr, 0, -1, Y_IO_IN, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(y_unix_signal_add(nullptr, 0, SIGKILL, count_run, nullptr, nullptr), 0u);
  EXPECT_EQ(y_child_watch_add(nullptr, 0, 0, nullptr, nullptr, nullptr), 0u);
  y_main_loop_run(nullptr);
  // Each call logs one line even with two bad arguments, because the first failed check returns:
  // the descriptor watch stops at fd -1 and never reaches its null callback.
  EXPECT_EQ(log.lines().size(), 5u);
  EXPECT_NE(log.text().find("CRITICAL"), std::string::npos);
}

TEST(ErrorC, CopyMatchAndSetOnce) {
  YError *error = nullptr;
  y_set_error(&error, "test-domain", 7, "bad %s", "thing");
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->message, "bad thing");
  EXPECT_TRUE(y_error_matches(error, "test-domain", 7));
  EXPECT_FALSE(y_error_matches(error, "test-domain", 8));
  EXPECT_FALSE(y_error_matches(error, "other", 7));
  EXPECT_FALSE(y_error_matches(nullptr, "test-domain", 7));

  YError *copy = y_error_copy(error);
  EXPECT_TRUE(y_error_matches(copy, "test-domain", 7));
  // The copy has its own message text, so freeing one error leaves the other usable.
  EXPECT_NE(copy->message, error->message);
  EXPECT_EQ(copy->domain, error->domain); // domains are interned

  {
    ylem::LogCapture log; // a second error never replaces the first
    y_set_error_literal(&error, "test-domain", 9, "second");
    EXPECT_NE(log.text().find("second"), std::string::npos);
  }
  EXPECT_EQ(error->code, 7);
  // A null destination means the caller does not want the error, so the call has nowhere to store
  // it.
  y_set_error_literal(nullptr, "test-domain", 1, "ignored");
  y_clear_error(&error);
  // Clearing also resets the caller's pointer, which leaves the variable ready for another error.
  EXPECT_EQ(error, nullptr);
  y_error_free(copy);
  y_error_free(nullptr);
}

} // namespace
