// Tests of process spawning with real child processes and pipes.
#include "ylem/internal/spawn.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testutil.h"

namespace ylem {
namespace {

// Runs real shells and small programs through the spawn functions and checks the collected text,
// wait statuses, error messages and descriptor flags that come back. Many cases go through a
// helper that hands a script to /bin/sh with both outputs piped and stdin inherited unless told
// otherwise; the rest choose their own streams or start the child asynchronously. One test expects
// the process to have no children left at all, so a test that starts a child must also see it
// reaped.
SpawnOptions piped() {
  SpawnOptions o;
  o.stdout_mode = SpawnStdio::pipe;
  o.stderr_mode = SpawnStdio::pipe;
  return o;
}

// INPUT reaches the script only if the options pipe stdin; with the default ones it is dropped. A
// failing script still gives an ok result, with its code in wait_status.
Result<SpawnOutput> sh(const std::string &script, SpawnOptions options = piped(),
                       std::string_view input = {}) {
  return spawn_sync({"/bin/sh", "-c", script}, options, input);
}

TEST(Spawn, CollectsOutputsAndReportsExitStatus) {
  auto r = sh("echo out; echo err >&2; exit 3");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out, "out\n");
  EXPECT_EQ(r->err, "err\n");
  Status st = spawn_check_wait_status(r->wait_status);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().matches(error_domain::process, ProcessError::exited));
  EXPECT_EQ(st.error().message, "Child process exited with code 3");

  // $$ is the shell's own pid, so the shell itself dies of the signal instead of exiting with a
  // code.
  auto killed = sh("kill -9 $$");
  ASSERT_TRUE(killed.ok());
  st = spawn_check_wait_status(killed->wait_status);
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().matches(error_domain::process, ProcessError::signaled));
  EXPECT_EQ(st.error().message, "Child process killed by signal 9");

  auto fine = sh("exit 0");
  ASSERT_TRUE(fine.ok());
  EXPECT_TRUE(spawn_check_wait_status(fine->wait_status).ok());
}

TEST(Spawn, LargeInputAndOutputDoNotDeadlock) {
  // 3 MiB is far more than a pipe normally holds, so writing all the input before reading any
  // output would block both sides for good.
  std::string input(3 << 20, 'x');
  for (size_t i = 0; i < input.size(); i += 61)
    input[i] = '\n';
  SpawnOptions o = piped();
  o.stdin_mode = SpawnStdio::pipe;
  // Echoes everything to both outputs, so all three pipes are full at once.
  auto r = sh("tee /dev/stderr", o, input);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->out, input);
  EXPECT_EQ(r->err, input);
  EXPECT_TRUE(spawn_check_wait_status(r->wait_status).ok());

  // A child that never reads its input neither blocks nor kills the parent.
  auto ignoring = sh("exec 0<&-; echo done", o, input);
  // The write to the closed pipe fails with EPIPE; spawn_sync then closes its end and discards the
  // blocked SIGPIPE, and still collects the output.
  ASSERT_TRUE(ignoring.ok());
  EXPECT_EQ(ignoring->out, "done\n");
}

TEST(Spawn, FailureToStartIsReportedNotAsExit) {
  test::TempDir dir;
  test::write_file(dir / "not-executable", "#!/bin/sh\necho hi\n");
  chmod((dir / "not-executable").c_str(), 0644);
  // The first three fail at exec in the child, whose errno comes back over the report pipe; the
  // empty vector is refused before a child exists.
  struct {
    std::vector<std::string> argv;
    SpawnOptions options;
    const char *message;
  } cases[] = {
      {{dir / "missing"}, {}, "No such file or directory"},
      {{dir / "not-executable"}, {}, "Permission denied"},
      {{"sh", "-c", "true"}, {}, "No such file or directory"}, // no PATH search by default
      {{}, {}, "no program given"},
  };
  for (auto &c : cases) {
    auto r = spawn_async_with_pipes(c.argv, c.options);
    ASSERT_FALSE(r.ok()) << c.message;
    EXPECT_TRUE(r.error().matches(error_domain::process, ProcessError::failed_to_start));
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << r.error().message;
  }

  SpawnOptions bad_dir;
  // The child changes directory before exec, so this step is the one reported although the program
  // itself is fine.
  bad_dir.working_directory = dir / "no-such-dir";
  auto r = spawn_async_with_pipes({"/bin/true"}, bad_dir);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message.find("Failed to change to directory"), std::string::npos);
  // Every failed start reaped its child.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(Spawn, PathSearchWorkingDirectoryAndEnvironment) {
  test::TempDir dir;
  SpawnOptions o = piped();
  o.search_path = true;
  o.working_directory = dir.path();
  // This list replaces the whole environment, hence no HOME in the script. The lookup of "sh" uses
  // the PATH of the test process, not the one given here.
  o.envp = std::vector<std::string>{"YLEM_SPAWN_TEST=hello", "PATH=/usr/bin:/bin"};
  auto r = spawn_sync({"sh", "-c", "pwd; echo $YLEM_SPAWN_TEST; echo ${HOME:-nohome}"}, o);
  ASSERT_TRUE(r.ok()) << r.error().message;
  // The temporary directory may be reached through a symbolic link, while the shell, started
  // without PWD, prints the resolved path.
  char real[PATH_MAX];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r->out, std::string(real) + "\nhello\nnohome\n");
}

TEST(Spawn, StreamModes) {
  SpawnOptions o;
  // cat meets end of file at once on /dev/null, so nothing comes before the line from stderr.
  o.stdin_mode = SpawnStdio::null;
  o.stdout_mode = SpawnStdio::pipe;
  o.stderr_to_stdout = true;
  auto r = sh("cat; echo to-err >&2", o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "to-err\n");

  // The options are reused, so the merging of stderr must be switched off again for it to get a
  // pipe of its own.
  o.stdout_mode = SpawnStdio::null;
  o.stderr_to_stdout = false;
  o.stderr_mode = SpawnStdio::pipe;
  r = sh("echo gone; echo kept >&2", o);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "");
  EXPECT_EQ(r->err, "kept\n");
}

TEST(Spawn, OtherDescriptorsAreClosedUnlessTheSetupKeepsThem) {
  int leaky[2];
  ASSERT_EQ(pipe(leaky), 0); // deliberately without close-on-exec
  std::string script = "if [ -e /proc/$$/fd/" + std::to_string(leaky[1]) +
                       " ]; then echo open; else echo closed; fi";
  auto r = sh(script);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "closed\n");

  SpawnOptions keep = piped();
  int fd = leaky[1];
  // The setup runs after the descriptors were marked close-on-exec, so clearing the flag here
  // lasts through exec. It changes only the child's descriptor table.
  keep.child_setup = [fd] { fcntl(fd, F_SETFD, 0); };
  r = sh(script, keep);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "open\n");
  close(leaky[0]);
  close(leaky[1]);
}

TEST(Spawn, AsyncChildWithPipesIsReapedByTheCaller) {
  SpawnOptions o;
  o.stdin_mode = SpawnStdio::pipe;
  o.stdout_mode = SpawnStdio::pipe;
  auto c = spawn_async_with_pipes({"/bin/cat"}, o);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_GT(c->pid, 0);
  EXPECT_EQ(c->stderr_fd, -1);
  // Close-on-exec keeps a child started later from inheriting this end.
  EXPECT_TRUE(fcntl(c->stdout_fd, F_GETFD) & FD_CLOEXEC);
  ASSERT_EQ(write(c->stdin_fd, "ping", 4), 4);
  // This is the last write end, so closing it gives cat its end of file; otherwise the waitpid
  // below would never return.
  close(c->stdin_fd);
  char buf[16];
  ssize_t n = read(c->stdout_fd, buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "ping");
  close(c->stdout_fd);
  int status;
  ASSERT_EQ(waitpid(c->pid, &status, 0), c->pid);
  EXPECT_TRUE(spawn_check_wait_status(status).ok());
}

TEST(Spawn, PipeCloexec) {
  int fds[2];
  ASSERT_TRUE(pipe_cloexec(fds).ok());
  for (int fd : fds) {
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    close(fd);
  }
  ASSERT_TRUE(pipe_cloexec(fds, O_NONBLOCK).ok());
  char c;
  // The write end is still open, so an empty pipe gives EAGAIN rather than end of file; a blocking
  // pipe would hang here.
  EXPECT_EQ(read(fds[0], &c, 1), -1);
  EXPECT_EQ(errno, EAGAIN);
  close(fds[0]);
  close(fds[1]);
}

} // namespace
} // namespace ylem
