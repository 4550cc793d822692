/* resources: reads files embedded in the program by ybundlec's generated source
 * (app-resources.c), and lists a directory of the bundle. */
#include <stdio.h>

#include <yio/yio.h>

static int print_file(const char *path) {
  YError *error = NULL;
  YResourceData *data = y_resources_lookup_data(path, &error);
  if (data == NULL) {
    fprintf(stderr, "resources: %s\n", error->message);
    y_error_free(error);
    return 0;
  }
  ysize size = 0;
  const char *bytes = y_resource_data_get_data(data, &size);
  printf("%s: %.*s", path, (int)size, bytes);
  y_resource_data_unref(data);
  return 1;
}

int main(void) {
  if (!print_file("/org/example/app/greeting.txt") ||
      !print_file("/org/example/app/notes/today.txt"))
    return 1;

  char **names = y_resources_enumerate_children("/org/example/app/", NULL);
  for (char **name = names; name && *name; name++)
    printf("entry: %s\n", *name);
  y_strfreev(names);

  /* A path that is not there is an error, not a crash. */
  YError *error = NULL;
  if (y_resources_lookup_data("/org/example/app/missing.txt", &error) == NULL) {
    printf("missing: %s\n", y_error_matches(error, Y_RESOURCE_ERROR, Y_RESOURCE_ERROR_NOT_FOUND)
                                ? "not found"
                                : error->message);
    y_error_free(error);
  }
  return 0;
}
