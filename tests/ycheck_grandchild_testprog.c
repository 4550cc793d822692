/* A test program that leaves a grandchild holding its log pipe open: the grandchild
 * writes its process id to $YCHECK_GRANDCHILD_PID and sleeps. */
#include "ylem/ytest.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static void test_spawns(void) {
  pid_t pid = fork();
  y_assert_cmpint(pid, >=, 0);
  if (pid == 0) {
    /* fork keeps every descriptor, the log pipe included */
    const char *path = getenv("YCHECK_GRANDCHILD_PID");
    FILE *f = path ? fopen(path, "w") : NULL;
    if (f) {
      fprintf(f, "%ld\n", (long)getpid());
      fclose(f);
    }
    /* let the test's own output pipes close; only the log pipe stays */
    close(STDOUT_FILENO);
    close(STDERR_FILENO);
    sleep(60);
    _exit(0);
  }
}

int main(int argc, char **argv) {
  y_test_init(&argc, &argv, NULL);
  y_test_add_func("/grandchild/spawns", test_spawns);
  return y_test_run();
}
