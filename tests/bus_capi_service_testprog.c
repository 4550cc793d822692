/* A service written on the bus's C interface alone, for tests that drive it with
 * outside clients. It owns org.example.Calc on the session bus, exports
 * /org/example/Calc and prints "ready" once the name is owned.
 *   Add(ii) -> i, Concat(as) -> s, Describe(v) -> s   answered at once
 *   Later(s) -> s                                       answered from a timeout
 *   Fail()                                              answered with an error
 *   FailInBadText()    answered with an error message that is not UTF-8 (refused)
 *   Notify()  emits Pinged(s) and PropertiesChanged for Label and Count
 *   Label (s, read-write), Count (u, read-only: the number of calls so far) */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <yiobus/ybus.h>

static const char *const xml =
    "<node>"
    "  <interface name='org.example.Calc'>"
    "    <method name='Add'><arg direction='in' type='i'/><arg direction='in' type='i'/>"
    "      <arg direction='out' type='i'/></method>"
    "    <method name='Concat'><arg direction='in' type='as'/>"
    "      <arg direction='out' type='s'/></method>"
    "    <method name='Describe'><arg direction='in' type='v'/>"
    "      <arg direction='out' type='s'/></method>"
    "    <method name='Later'><arg direction='in' type='s'/>"
    "      <arg direction='out' type='s'/></method>"
    "    <method name='Fail'/>"
    "    <method name='FailInBadText'/>"
    "    <method name='Notify'/>"
    "    <signal name='Pinged'><arg type='s'/></signal>"
    "    <property name='Label' type='s' access='readwrite'/>"
    "    <property name='Count' type='u' access='read'/>"
    "  </interface>"
    "</node>";

/* Always a heap string, because set_property frees the old one before it stores the new; main
   fills it with strdup for that reason. */
static char *label;
static unsigned count;
/* The Notify branch needs this id to emit PropertiesChanged, so main stores it before the loop
   starts to deliver calls. 0 means the registration failed. */
static unsigned registration;
static YMainLoop *loop;

/* One Later call that still waits for its answer. The Later branch fills it, and answer_later
   replies and then frees both the text and the struct. */
typedef struct {
  YBusMethodInvocation *invocation;
  char *text;
} Pending;

static yboolean answer_later(ypointer data) {
  Pending *p = data;
  /* sizeof counts the terminating NUL too: for the text "x" this is 1 + 7 = 8 bytes, which
     "later:x" fills exactly. */
  size_t n = strlen(p->text) + sizeof "later:";
  char *reply = malloc(n);
  snprintf(reply, n, "later:%s", p->text);
  YVariant *s = y_variant_new_take_string(reply);
  y_bus_method_invocation_return_value(p->invocation, y_variant_new_tuple(&s, 1));
  free(p->text);
  free(p);
  /* The source must run just once, because p is freed by now and a second run would read it again. */
  return Y_SOURCE_REMOVE;
}

static void method_call(YBusConnection *connection, const char *sender, const char *path,
                        const char *iface, const char *method, YVariant *params,
                        YBusMethodInvocation *invocation, ypointer user_data) {
  (void)sender;
  (void)user_data;
  count++;
  if (strcmp(method, "Add") == 0) {
    YVariant *a = y_variant_get_child_value(params, 0), *b = y_variant_get_child_value(params, 1);
    YVariant *sum = y_variant_new_int32(y_variant_get_int32(a) + y_variant_get_int32(b));
    y_variant_unref(a);
    y_variant_unref(b);
    y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&sum, 1));
  } else if (strcmp(method, "Concat") == 0) {
    YVariant *words = y_variant_get_child_value(params, 0);
    char out[256] = "";
    for (size_t i = 0; i < y_variant_n_children(words); i++) {
      YVariant *w = y_variant_get_child_value(words, i);
      if (i > 0)
        strncat(out, "-", sizeof out - strlen(out) - 1);
      strncat(out, y_variant_get_string(w, NULL), sizeof out - strlen(out) - 1);
      y_variant_unref(w);
    }
    y_variant_unref(words);
    YVariant *s = y_variant_new_string(out);
    y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&s, 1));
  } else if (strcmp(method, "Describe") == 0) {
    YVariant *boxed = y_variant_get_child_value(params, 0);
    YVariant *inner = y_variant_get_variant(boxed);
    char *text = y_variant_print(inner, FALSE);
    char out[256];
    snprintf(out, sizeof out, "%s %s", y_variant_get_type_string(inner), text);
    free(text);
    y_variant_unref(inner);
    y_variant_unref(boxed);
    YVariant *s = y_variant_new_string(out);
    y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&s, 1));
  } else if (strcmp(method, "Later") == 0) {
    Pending *p = malloc(sizeof *p);
    YVariant *text = y_variant_get_child_value(params, 0);
    p->invocation = invocation;
    p->text = strdup(y_variant_get_string(text, NULL));
    y_variant_unref(text);
    y_timeout_add(NULL, Y_PRIORITY_DEFAULT, 50, answer_later, p, NULL);
  } else if (strcmp(method, "Fail") == 0) {
    y_bus_method_invocation_return_error(invocation, "org.example.Error.Broken", "it broke");
  } else if (strcmp(method, "FailInBadText") == 0) {
    y_bus_method_invocation_return_error(invocation, "org.example.Error.Broken", "caf\xe9");
  } else if (strcmp(method, "Notify") == 0) {
    YVariant *s = y_variant_new_string("hello");
    YError *error = NULL;
    if (!y_bus_connection_emit_signal(connection, NULL, path, iface, "Pinged",
                                      y_variant_new_tuple(&s, 1), &error)) {
      fprintf(stderr, "emit: %s\n", error->message);
      y_error_free(error);
    }
    const char *const names[] = {"Label", "Count", NULL};
    if (!y_bus_connection_emit_properties_changed(connection, registration, iface, names, &error)) {
      fprintf(stderr, "emit: %s\n", error->message);
      y_error_free(error);
    }
    y_bus_method_invocation_return_value(invocation, NULL);
  }
}

static YVariant *get_property(YBusConnection *connection, const char *path, const char *iface,
                              const char *name, YError **error, ypointer user_data) {
  (void)connection;
  (void)path;
  (void)iface;
  (void)user_data;
  if (strcmp(name, "Label") == 0)
    return y_variant_new_string(label);
  if (strcmp(name, "Count") == 0)
    return y_variant_new_uint32(count);
  y_set_error(error, Y_BUS_ERROR, Y_BUS_ERROR_FAILED, "no property %s", name);
  return NULL;
}

static yboolean set_property(YBusConnection *connection, const char *path, const char *iface,
                             const char *name, YVariant *value, YError **error,
                             ypointer user_data) {
  (void)connection;
  (void)path;
  (void)iface;
  (void)user_data;
  if (strcmp(name, "Label") != 0) {
    y_set_error(error, Y_BUS_ERROR, Y_BUS_ERROR_FAILED, "no property %s", name);
    return FALSE;
  }
  const char *text = y_variant_get_string(value, NULL);
  if (strcmp(text, "refused") == 0) {
    y_set_error_literal(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS, "this label is refused");
    return FALSE;
  }
  free(label);
  label = strdup(text);
  return TRUE;
}

static void acquired(YBusConnection *connection, const char *name, ypointer user_data) {
  (void)connection;
  (void)user_data;
  printf("ready %s\n", name);
  /* On a pipe stdout is block-buffered: without the flush, a parent waiting for this line would
     not see it while the loop runs. */
  fflush(stdout);
}

static void lost(YBusConnection *connection, const char *name, ypointer user_data) {
  (void)connection;
  (void)user_data;
  fprintf(stderr, "lost %s\n", name);
  /* Ending the loop lets main clean up and return 0. A second instance takes this path, since main
     asks not to be queued for a name that is taken. */
  y_main_loop_quit(loop);
}

static yboolean quit(ypointer data) {
  y_main_loop_quit(data);
  return Y_SOURCE_REMOVE;
}

int main(void) {
  YError *error = NULL;
  label = strdup("initial");
  YBusConnection *connection = y_bus_get_sync(Y_BUS_TYPE_SESSION, &error);
  if (!connection) {
    fprintf(stderr, "connect: %s\n", error->message);
    return 1;
  }
  const YBusInterfaceVTable vtable = {method_call, get_property, set_property, {NULL}};
  /* The object is exported before the name is requested, so a client that sees the name finds the
     object behind it. */
  registration = y_bus_connection_register_object(connection, "/org/example/Calc", xml, &vtable,
                                                  NULL, NULL, &error);
  if (!registration) {
    fprintf(stderr, "register: %s\n", error->message);
    return 1;
  }
  /* The loop has to exist before the name is requested, since lost quits it, and before the
     SIGTERM source, which carries it as its data. */
  loop = y_main_loop_new(NULL, FALSE);
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGTERM, quit, loop, NULL);
  yuint owner =
      y_bus_connection_own_name(connection, "org.example.Calc", Y_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                acquired, lost, NULL, NULL);
  y_main_loop_run(loop);
  y_bus_connection_unown_name(connection, owner);
  y_bus_connection_unregister_object(connection, registration);
  y_bus_connection_unref(connection);
  y_main_loop_unref(loop);
  free(label);
  return 0;
}
