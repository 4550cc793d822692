/* An application built on the installed platform: a resource embedded at build time
 * and a generated marshaller. The build that uses it names the generated headers
 * app.h and marshal.h. */
#include "app.h"
#include "marshal.h"
#include <stdio.h>
#include <yio/yio.h>
#include <ylem-object.h>

static int sum;
static void add(void *instance, int a, int b, void *data) {
  (void)instance;
  (void)data;
  sum = a + b;
}

int main(void) {
  YError *error = NULL;
  YResourceData *data = y_resources_lookup_data("/org/example/app/greeting.txt", &error);
  if (data == NULL) {
    printf("lookup failed: %s\n", error->message);
    return 1;
  }
  ysize size = 0;
  const char *bytes = y_resource_data_get_data(data, &size);
  printf("%.*s", (int)size, bytes);
  y_resource_data_unref(data);

  y_type_init();
  YClosure *closure = y_cclosure_new((YCallback)add, NULL, NULL);
  y_closure_set_marshal(closure, app_marshal_VOID__INT_INT);
  YValue params[3] = {Y_VALUE_INIT, Y_VALUE_INIT, Y_VALUE_INIT};
  y_value_init(&params[0], Y_TYPE_POINTER);
  y_value_init(&params[1], Y_TYPE_INT);
  y_value_set_int(&params[1], 40);
  y_value_init(&params[2], Y_TYPE_INT);
  y_value_set_int(&params[2], 2);
  y_closure_invoke(closure, NULL, 3, params, NULL);
  y_closure_unref(closure);
  printf("sum %d\n", sum);
  return 0;
}
