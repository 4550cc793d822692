/* Shared by the ycheck test programs: records the argument vector a program received
 * (one line per start, arguments separated by tabs) in $YCHECK_ARGV_LOG. */
#ifndef YCHECK_TESTPROG_H
#define YCHECK_TESTPROG_H

#include <stdio.h>
#include <stdlib.h>

static void ycheck_testprog_record_argv(int argc, char **argv) {
  const char *path = getenv("YCHECK_ARGV_LOG");
  if (!path)
    return;
  FILE *f = fopen(path, "a");
  if (!f)
    return;
  for (int i = 0; i < argc; i++)
    fprintf(f, "%s%s", i ? "\t" : "", argv[i]);
  fputc('\n', f);
  fclose(f);
}

#endif
