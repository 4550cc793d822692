/* A loadable module implementing the extension point "example-greeter": it
 * answers ymodscan's query, and offers example_greet once loaded. */
#define _POSIX_C_SOURCE 200809L /* strdup */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <yio/ymodule.h>

Y_MODULE_EXPORT char **y_io_module_query(void) {
  char **points = malloc(2 * sizeof *points);
  points[0] = strdup("example-greeter");
  points[1] = NULL;
  return points;
}

Y_MODULE_EXPORT void y_io_module_load(YIOModule *module) {
  (void)module;
  printf("greeter loaded\n");
}

Y_MODULE_EXPORT void y_io_module_unload(YIOModule *module) {
  (void)module;
  printf("greeter unloaded\n");
}

Y_MODULE_EXPORT const char *example_greet(void) {
  return "hello from a module";
}
