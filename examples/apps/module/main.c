/* module-host: loads the modules of the directory given on the command line that
 * implement "example-greeter" (through the cache ymodscan wrote there) and calls
 * each one's example_greet. */
#include <stdio.h>

#include <yio/ymodule.h>

typedef const char *(*GreetFunc)(void);

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: module-host DIRECTORY\n");
    return 2;
  }
  YError *error = NULL;
  YIOModule **modules = y_io_modules_load_directory(argv[1], "example-greeter", &error);
  if (modules == NULL) {
    fprintf(stderr, "module-host: %s\n", error->message);
    y_error_free(error);
    return 1;
  }
  int n = 0;
  for (YIOModule **m = modules; *m; m++, n++) {
    GreetFunc greet = (GreetFunc)y_io_module_lookup_symbol(*m, "example_greet");
    if (greet)
      printf("%s\n", greet());
  }
  printf("%d module(s)\n", n);
  y_io_modules_unload(modules);
  return 0;
}
