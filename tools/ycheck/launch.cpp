// Running one test program: its argument vector, the report pipe and the child watch
// in the main loop, and the restart after a crash inside a test case.
#include "junit.h"
#include "report.h"
#include "state.h"

#include "ylem/internal/mainloop.h"
#include "ylem/internal/signal_cleanup.h"
#include "ylem/internal/spawn.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/timer.h"
#include "ylem/ylog.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace ycheck {
namespace {

// Priorities around the default: the log of a child is read before its exit is seen.
constexpr int report_watch_priority = ylem::PRIORITY_DEFAULT - 1;
constexpr int child_watch_priority = ylem::PRIORITY_DEFAULT + 1;

std::vector<std::string> test_argv(const Invocation &invocation, const char *binary,
                                   int log_write_fd, unsigned skip_tests) {
  std::vector<std::string> argv;
  argv.push_back(binary);
  for (const char *arg : invocation.subtest_args)
    argv.push_back(arg);
  argv.push_back("--quiet");
  if (!invocation.subtest_mode_fatal)
    argv.push_back("--keep-going");
  argv.push_back(invocation.subtest_mode_quick ? "-m=quick" : "-m=slow");
  if (invocation.subtest_mode_perf)
    argv.push_back("-m=perf");
  if (!invocation.subtest_mode_undefined)
    argv.push_back("-m=no-undefined");
  if (invocation.ycheck_list_tests)
    argv.push_back("-l");
  if (invocation.subtest_seedstr)
    argv.push_back(ylem::strprintf("--seed=%s", invocation.subtest_seedstr));
  argv.push_back(ylem::strprintf("--YTestLogFD=%u", static_cast<unsigned>(log_write_fd)));
  if (skip_tests)
    argv.push_back(ylem::strprintf("--YTestSkipCount=%u", skip_tests));
  for (const char *p : invocation.subtest_paths)
    argv.push_back(ylem::strprintf("-p=%s", p));
  for (const char *p : invocation.skipped_paths)
    argv.push_back(ylem::strprintf("-s=%s", p));
  return argv;
}

// In the child after fork, so fcntl only (async-signal-safe): the write end survives
// into the test program under the number given in --YTestLogFD=. FD_CLOEXEC is the only
// descriptor flag, so clearing them all needs no read of them first.
void unset_cloexec_fdp(const int *fdp) {
  int r;
  do {
    r = fcntl(*fdp, F_SETFD, 0);
  } while (r < 0 && errno == EINTR);
}

// Reads what the pipe holds and hands every complete message to the report. A read
// that does not fill the buffer has emptied the pipe, so it is the last one.
bool child_report_cb(Ycheck &yc, int fd, ylem::IOCondition condition,
                     ylem::testing::LogBuffer &lbuffer, ylem::testing::LogMsg &msg) {
  bool first_read_eof = false;
  bool first = true;
  static char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0)
      n = 0; // errors end the reading like end of file
    if (first && ylem::any(condition & ylem::IOCondition::in))
      first_read_eof = n == 0;
    first = false;
    if (n == 0)
      break;
    lbuffer.push(std::string_view(buf, static_cast<size_t>(n)));
    while (lbuffer.pop(msg))
      test_log_msg(yc, msg);
    if (static_cast<size_t>(n) < sizeof buf)
      break;
  }
  if (first_read_eof || ylem::any(condition & (ylem::IOCondition::err | ylem::IOCondition::hup |
                                               ylem::IOCondition::nval))) {
    yc.run.subtest_io_pending = false;
    return false;
  }
  return true;
}

void child_watch_cb(Run &run, pid_t pid, int status) {
  ylem::signal_cleanup::remove_child(pid);
  ylem::spawn_close_pid(pid);
  run.subtest_exitstatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.subtest_running = false;
}

bool launch_test_binary(Ycheck &yc, const char *binary, unsigned skip_tests) {
  int report_pipe[2] = {-1, -1};
  ylem::Status piped = ylem::pipe_cloexec(report_pipe);
  if (!piped) {
    if (yc.invocation.subtest_mode_fatal)
      y_error("Failed to open pipe for test binary: %s: %s", binary, piped.error().message.c_str());
    y_warning("Failed to open pipe for test binary: %s: %s", binary, piped.error().message.c_str());
    return false;
  }

  std::vector<std::string> argv = test_argv(yc.invocation, binary, report_pipe[1], skip_tests);
  ylem::SpawnOptions options;
  int *write_fdp = &report_pipe[1];
  options.child_setup = [write_fdp]() { unset_cloexec_fdp(write_fdp); };
  std::fflush(stdout); // the child writes to the same terminal
  // A stop signal to the runner ends the child too: it waits until the child is
  // registered (the child starts with no signal held).
  std::optional<ylem::signal_cleanup::Hold> hold(std::in_place);
  ylem::Result<ylem::SpawnedChild> child = ylem::spawn_async_with_pipes(argv, options);
  if (child)
    ylem::signal_cleanup::add_child(child->pid);
  hold.reset();
  close(report_pipe[1]);

  pid_t pid = child ? child->pid : 0;
  if (!yc.invocation.ycheck_quiet) {
    std::printf("(pid=%lu)\n", static_cast<unsigned long>(pid));
    std::fflush(stdout);
  }
  if (!child) {
    close(report_pipe[0]);
    if (yc.invocation.subtest_mode_fatal)
      y_error("Failed to execute test binary: %s: %s", argv[0].c_str(),
              child.error().message.c_str());
    y_warning("Failed to execute test binary: %s: %s", argv[0].c_str(),
              child.error().message.c_str());
    return false;
  }

  yc.run.subtest_running = true;
  yc.run.subtest_io_pending = true;
  ylem::testing::LogBuffer lbuffer;
  ylem::testing::LogMsg msg; // decoded into again and again
  ylem::MainContext &context = ylem::MainContext::default_context();
  ylem::SourceId report_watch = 0;
  if (report_pipe[0] >= 0) {
    // A new pipe's read end has no status flag but O_RDONLY, which F_SETFL keeps.
    fcntl(report_pipe[0], F_SETFL, O_NONBLOCK);
    report_watch = context.add_fd_watch(
        report_pipe[0], ylem::IOCondition::in | ylem::IOCondition::err | ylem::IOCondition::hup,
        [&yc, &lbuffer, &msg](int fd, ylem::IOCondition condition) {
          return child_report_cb(yc, fd, condition, lbuffer, msg);
        },
        report_watch_priority);
  }
  context.add_child_watch(
      child->pid, [&yc](pid_t pid, int status) { child_watch_cb(yc.run, pid, status); },
      child_watch_priority);

  while (yc.run.subtest_running)
    context.iteration(true);
  // A grandchild may keep the pipe open after the child exited: take what is there
  // now and do not wait for more.
  while (yc.run.subtest_io_pending && context.iteration(false)) {
  }
  if (yc.run.subtest_io_pending) {
    context.remove_source(report_watch);
    yc.run.subtest_io_pending = false;
  }
  close(report_pipe[0]);
  return true;
}

} // namespace

void launch_test(Ycheck &yc, const char *binary) {
  bool success = true;
  ylem::Timer timer;
  yc.run.testcase_count = 0;
  if (!yc.invocation.ycheck_quiet)
    std::printf("TEST: %s... ", binary);
  bool need_restart;
  double total = 0;
  yc.junit.suite_begin(binary);
  do {
    test_log_printfe(yc, "%s<testbinary path=\"%s\">\n", sindent(yc.run.log_indent).c_str(),
                     binary);
    yc.run.log_indent += 2;
    timer.start();
    yc.run.subtest_exitstatus = 0;
    success = launch_test_binary(yc, binary, yc.run.testcase_count) && success;
    success = success && yc.run.subtest_exitstatus == 0;
    need_restart = yc.run.testcase_open != 0;
    if (need_restart)
      testcase_close(yc, 0, -256, 0);
    timer.stop();
    total += timer.elapsed();
    test_log_printfe(yc, "%s<duration>%.6f</duration>\n", sindent(yc.run.log_indent).c_str(),
                     timer.elapsed());
    yc.run.log_indent -= 2;
    test_log_printfe(yc, "%s</testbinary>\n", sindent(yc.run.log_indent).c_str());
    yc.run.subtest_last_seed.reset();
  } while (need_restart);

  if (!success && yc.run.testcase_count == 0)
    yc.run.testcase_fail_count++;
  yc.junit.suite_end(total, success, yc.run.testcase_count);
  if (!yc.invocation.ycheck_quiet)
    std::printf("%s: %s\n", success ? "PASS" : "FAIL", binary);
  std::fflush(stdout);
  if (yc.invocation.subtest_mode_fatal && !success)
    terminate(yc);
}

} // namespace ycheck
