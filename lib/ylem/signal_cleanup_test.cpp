// The stop-signal cleanup in a forked process: registered files removed, registered
// children ended and reaped, the process dead of the same signal; a held signal waits.
#include "ylem/internal/files.h"
#include "ylem/internal/signal_cleanup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace cleanup = ylem::signal_cleanup;

std::string temp_dir() {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/signal-cleanup-XXXXXX";
  return mkdtemp(tmpl.data()) ? tmpl : "";
}

bool exists(const std::string &path) {
  return access(path.c_str(), F_OK) == 0;
}

// Forks a process that registers two files (keeping a third unregistered) and a sleeping
// child, writes the child's pid to PIPE_FD and then runs BODY.
pid_t start(const std::string &dir, int pipe_fd, void (*body)()) {
  pid_t pid = fork();
  if (pid != 0)
    return pid;
  for (const char *name : {"/a", "/b", "/kept", "/unregistered"})
    close(open((dir + name).c_str(), O_WRONLY | O_CREAT, 0600));
  cleanup::add_file(dir + "/a");
  cleanup::add_file(dir + "/b");
  cleanup::add_file(dir + "/kept");
  cleanup::remove_file(dir + "/kept");
  pid_t child = fork();
  if (child == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  cleanup::add_child(child);
  if (write(pipe_fd, &child, sizeof child) != sizeof child)
    _exit(2);
  body();
  _exit(0);
}

void wait_for_signal() {
  for (;;)
    pause();
}

void raise_while_held() {
  {
    cleanup::Hold hold;
    raise(SIGTERM);
    // Still here: the signal waits for the end of the hold.
    if (!exists("/"))
      _exit(3);
  }
  _exit(4); // not reached
}

TEST(SignalCleanup, StopSignalRemovesFilesEndsChildrenAndEndsTheProcess) {
  struct Case {
    const char *what;
    int sig;
    void (*body)();
  } cases[] = {
      {"SIGTERM", SIGTERM, wait_for_signal},
      {"SIGINT", SIGINT, wait_for_signal},
      {"SIGHUP", SIGHUP, wait_for_signal},
      {"raised while held", SIGTERM, raise_while_held},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = start(dir, fds[1], c.body);
    ASSERT_GT(pid, 0);
    close(fds[1]);
    pid_t child = 0;
    ASSERT_EQ(read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
    close(fds[0]);
    if (c.body == wait_for_signal)
      kill(pid, c.sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << status;
    EXPECT_FALSE(exists(dir + "/a"));
    EXPECT_FALSE(exists(dir + "/b"));
    EXPECT_TRUE(exists(dir + "/kept"));
    EXPECT_TRUE(exists(dir + "/unregistered"));
    // Reaped by the process before it died: gone, not a zombie left to init.
    EXPECT_EQ(kill(child, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    for (const char *name : {"/kept", "/unregistered"})
      unlink((dir + name).c_str());
    rmdir(dir.c_str());
  }
}

// Entries of DIR other than "." and "..".
int entries(const std::string &dir) {
  int n = 0;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      n += std::string(e->d_name) != "." && std::string(e->d_name) != "..";
    closedir(d);
  }
  return n;
}

// A file replacement under way leaves its temporary file behind on a stop signal unless
// the program asked for replacement files to be tracked.
TEST(SignalCleanup, ReplacementFilesAreRemovedOnlyWhenTracked) {
  for (bool tracked : {true, false}) {
    SCOPED_TRACE(tracked ? "tracked" : "not tracked");
    std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (tracked)
        cleanup::track_replacement_files();
      else
        signal(SIGTERM, [](int) { _exit(7); }); // ends without any cleanup
      auto out = ylem::FileReplacement::begin(dir + "/out", 0644);
      if (!out)
        _exit(2);
      out->append("half");
      char ready = 1;
      if (write(fds[1], &ready, 1) != 1)
        _exit(3);
      wait_for_signal();
    }
    close(fds[1]);
    char ready = 0;
    ASSERT_EQ(read(fds[0], &ready, 1), 1);
    close(fds[0]);
    EXPECT_EQ(entries(dir), 1); // the temporary file, not yet renamed
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (tracked) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
      EXPECT_EQ(entries(dir), 0);
    } else {
      EXPECT_EQ(entries(dir), 1);
    }
    std::string cmd = "rm -rf '" + dir + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

} // namespace
