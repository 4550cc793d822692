// Every program's standard output: a run whose output did not reach its reader ends
// with status 1 and says so; a reader that went away is no error of the program's.
#include "testutil.h"

#include <gtest/gtest.h>

#include <string>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using ylem::test::program;
using ylem::test::run;
using ylem::test::RunResult;

namespace {

// A command of each program that prints to standard output and succeeds.
struct Printing {
  const char *name;
  const char *args;
};
const Printing kPrinting[] = {
    {"ybundle", "help"},     {"ybundlec", "--help"},
    {"ybus", "help"},        {"ycallgen", "--header /dev/null"},
    {"ycheck", "--help"},    {"ylaunch", "help"},
    {"yprefc", "--help"},    {"yprefs", "help"},
    {"ytypedump", "froots"},
};

RunResult shell(const std::string &script, const char *name) {
  return run({"/bin/sh", "-c", script, program(name)});
}

TEST(OutputErrors, EveryProgramPrintsAndSucceedsWithAReader) {
  for (const Printing &p : kPrinting) {
    RunResult r = shell(std::string("exec \"$0\" ") + p.args, p.name);
    EXPECT_EQ(r.status, 0) << p.name << ": " << r.err;
    EXPECT_FALSE(r.out.empty()) << p.name;
  }
}

TEST(OutputErrors, AnOutputThatCannotBeWrittenFailsTheRun) {
  struct {
    const char *redirect;
    const char *reason;
  } targets[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const Printing &p : kPrinting)
    for (const auto &t : targets) {
      RunResult r = shell(std::string("exec \"$0\" ") + p.args + " " + t.redirect, p.name);
      EXPECT_EQ(r.signal, 0) << p.name << t.redirect;
      EXPECT_EQ(r.status, 1) << p.name << t.redirect;
      EXPECT_NE(r.err.find(std::string("failed to write the output: ") + t.reason),
                std::string::npos)
          << p.name << t.redirect << ": " << r.err;
    }
}

TEST(OutputErrors, AReaderThatWentAwayIsNoError) {
  // The pipe's reading end is closed before the program starts, and SIGPIPE is ignored,
  // so every write fails with EPIPE instead of ending the program.
  for (const Printing &p : kPrinting) {
    ylem::test::TempDir dir;
    std::string err_file = dir.path() + "/err";
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGPIPE, SIG_IGN);
      dup2(fds[1], STDOUT_FILENO);
      int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, STDERR_FILENO);
      std::string path = program(p.name);
      execl("/bin/sh", "sh", "-c", (std::string("exec \"$0\" ") + p.args).c_str(), path.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::string err = ylem::test::read_file(err_file);
    EXPECT_TRUE(WIFEXITED(status)) << p.name;
    EXPECT_EQ(WEXITSTATUS(status), 0) << p.name << ": " << err;
    EXPECT_EQ(err, "") << p.name;
  }
}

} // namespace
