/* The ycheck benchmark's peer: starts each test program with posix_spawn, one after
 * the other, with the arguments `ycheck -q -k` passes and the report pipe on the
 * descriptor named by --YTestLogFD=, reads the pipe to its end and waits for the
 * program. Usage: ycheck_peer PROGRAM... */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static int run_one(const char *program) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) {
    perror("pipe2");
    return -1;
  }
  /* The write end stays open in the child under its own number. */
  fcntl(fds[1], F_SETFD, 0);
  char log_fd[32];
  snprintf(log_fd, sizeof log_fd, "--YTestLogFD=%d", fds[1]);
  char *argv[] = {(char *)program, "--quiet", "--keep-going", "-m=quick", "-m=no-undefined",
                  log_fd,          NULL};
  pid_t pid;
  int err = posix_spawn(&pid, program, NULL, NULL, argv, environ);
  close(fds[1]);
  if (err) {
    fprintf(stderr, "%s: %s\n", program, strerror(err));
    close(fds[0]);
    return -1;
  }
  static char buf[65536];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) != 0)
    if (n < 0 && errno != EINTR)
      break;
  close(fds[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR)
      return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int main(int argc, char **argv) {
  int failed = 0;
  for (int i = 1; i < argc; i++)
    if (run_one(argv[i]) != 0)
      failed = 1;
  return failed;
}
