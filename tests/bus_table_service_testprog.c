/* A service that exports its objects by table, for tests that drive it with outside
 * clients. It owns org.example.Table on the session bus and prints "ready" once the
 * name is owned.
 *   /org/example             an object manager
 *   /org/example/Table       org.example.Counter and org.example.Extra
 *   /org/example/Table/Sub   org.example.Extra
 * org.example.Counter:
 *   Add(ii) -> i, Echo(s) -> s     answered at once
 *   Sum(ai) -> xs                  the sum and "N numbers"; none is an error
 *   Calls() -> u                   how many handler calls came before
 *   Refuse()                       an error of the registered domain "example-error"
 *   Notify()                       emits Pinged(s) and PropertiesChanged for Label, Count
 *   Unimplemented()                listed without a handler
 *   Spawn(), Drop()                export /org/example/Spawned (org.example.Extra), remove it
 *   Label (s, read-write, announced with its value; "refused" is refused as invalid,
 *          "denied" as access denied), Count (u, read-only, announced by name),
 *   Fixed (i, with a setter but read-only), Broken (s, its getter fails with the
 *   registered error), Legacy (b, deprecated) */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <yiobus/ybus.h>

#define EXAMPLE_ERROR "example-error"
enum { EXAMPLE_ERROR_BROKEN = 1 };

static char *label;
static unsigned calls;
static YMainLoop *loop;
static YBusObject *spawned;
static const YBusInterfaceTable extra;

static void reply(YBusMethodInvocation *invocation, YVariant *value) {
  y_bus_method_invocation_return_value(invocation, value ? y_variant_new_tuple(&value, 1) : NULL);
}

static void add(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)object;
  (void)user_data;
  calls++;
  yint32 a, b;
  y_bus_invocation_get(invocation, "(ii)", &a, &b);
  y_bus_invocation_return(invocation, "(i)", a + b);
}

static void sum(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)object;
  (void)user_data;
  calls++;
  YVariantIter *numbers;
  y_bus_invocation_get(invocation, "(ai)", &numbers);
  size_t n = y_variant_iter_n_children(numbers);
  yint64 total = 0;
  yint32 number;
  while (y_variant_iter_next(numbers, "i", &number))
    total += number;
  y_variant_iter_free(numbers);
  if (n == 0) {
    y_bus_invocation_return_error(invocation, "org.example.Error.Empty", "%d numbers", 0);
    return;
  }
  char text[64];
  snprintf(text, sizeof text, "%zu numbers", n);
  y_bus_invocation_return(invocation, "(xs)", total, text);
}

static void echo(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)user_data;
  calls++;
  const char *text;
  y_bus_invocation_get(invocation, "(&s)", &text);
  char out[512];
  snprintf(out, sizeof out, "%s %s.%s from %s: %s", y_bus_object_get_path(object),
           y_bus_invocation_get_interface_name(invocation),
           y_bus_invocation_get_method_name(invocation),
           y_bus_invocation_get_sender(invocation) ? "a peer on the bus" : "nobody", text);
  y_bus_invocation_return(invocation, "(s)", out);
}

static void count_calls(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)object;
  (void)user_data;
  reply(invocation, y_variant_new_uint32(calls));
}

static void refuse(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)object;
  (void)user_data;
  calls++;
  YError *error = y_error_new(EXAMPLE_ERROR, EXAMPLE_ERROR_BROKEN, "refused on purpose");
  y_bus_method_invocation_return_yerror(invocation, error);
  y_error_free(error);
}

static void notify(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)user_data;
  calls++;
  YVariant *s = y_variant_new_string("hello");
  YError *error = NULL;
  if (!y_bus_object_emit_signal(object, "org.example.Counter", "Pinged", y_variant_new_tuple(&s, 1),
                                &error)) {
    fprintf(stderr, "emit: %s\n", error->message);
    y_error_free(error);
  }
  if (!y_bus_object_emit_properties_changed(object, "org.example.Counter", "Label", "Count", NULL))
    fprintf(stderr, "emit: PropertiesChanged refused\n");
  reply(invocation, NULL);
}

static void spawn(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)user_data;
  const YBusInterfaceTable *const tables[] = {&extra, NULL};
  YError *error = NULL;
  if (!spawned)
    spawned = y_bus_connection_export_object(y_bus_object_get_connection(object),
                                             "/org/example/Spawned", tables, NULL, NULL, &error);
  if (!spawned) {
    y_bus_method_invocation_return_yerror(invocation, error);
    y_error_free(error);
    return;
  }
  reply(invocation, NULL);
}

static void drop(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  (void)object;
  (void)user_data;
  y_bus_object_unexport(spawned);
  spawned = NULL;
  reply(invocation, NULL);
}

static YVariant *get_property(YBusObject *object, const char *iface, const char *name,
                              YError **error, ypointer user_data) {
  (void)object;
  (void)iface;
  (void)user_data;
  if (strcmp(name, "Label") == 0)
    return y_variant_new_string(label);
  if (strcmp(name, "Count") == 0)
    return y_variant_new_uint32(calls);
  if (strcmp(name, "Fixed") == 0)
    return y_variant_new_int32(7);
  if (strcmp(name, "Legacy") == 0)
    return y_variant_new_boolean(TRUE);
  y_set_error(error, EXAMPLE_ERROR, EXAMPLE_ERROR_BROKEN, "%s cannot be read", name);
  return NULL;
}

static yboolean set_property(YBusObject *object, const char *iface, const char *name,
                             YVariant *value, YError **error, ypointer user_data) {
  (void)object;
  (void)iface;
  (void)user_data;
  if (strcmp(name, "Label") != 0) {
    fprintf(stderr, "the setter was called for %s\n", name);
    y_set_error(error, Y_BUS_ERROR, Y_BUS_ERROR_FAILED, "%s cannot be written", name);
    return FALSE;
  }
  const char *text = y_variant_get_string(value, NULL);
  if (strcmp(text, "refused") == 0) {
    y_set_error_literal(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS, "this label is refused");
    return FALSE;
  }
  if (strcmp(text, "denied") == 0) {
    y_set_error_literal(error, Y_BUS_ERROR, Y_BUS_ERROR_REMOTE,
                        "org.freedesktop.DBus.Error.AccessDenied: not for you");
    return FALSE;
  }
  free(label);
  label = strdup(text);
  return TRUE;
}

static const YBusMethodEntry counter_methods[] = {
    {"Add", "ii", "i", add, Y_BUS_MEMBER_FLAGS_NONE, "a b", "sum"},
    {"Echo", "s", "s", echo, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {"Sum", "ai", "xs", sum, Y_BUS_MEMBER_FLAGS_NONE, "numbers", "total description"},
    {"Calls", NULL, "u", count_calls, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {"Refuse", NULL, NULL, refuse, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {"Notify", NULL, NULL, notify, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {"Unimplemented", NULL, NULL, NULL, Y_BUS_MEMBER_FLAGS_DEPRECATED, NULL, NULL},
    {"Spawn", NULL, NULL, spawn, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {"Drop", NULL, NULL, drop, Y_BUS_MEMBER_FLAGS_NONE, NULL, NULL},
    {NULL, NULL, NULL, NULL, 0, NULL, NULL}};

static const YBusPropertyEntry counter_properties[] = {
    {"Label", "s", get_property, set_property, Y_BUS_MEMBER_FLAGS_EMITS_CHANGED},
    {"Count", "u", get_property, NULL, Y_BUS_MEMBER_FLAGS_EMITS_INVALIDATION},
    {"Fixed", "i", get_property, set_property, Y_BUS_MEMBER_FLAGS_READ_ONLY},
    {"Broken", "s", get_property, set_property, Y_BUS_MEMBER_FLAGS_NONE},
    {"Legacy", "b", get_property, NULL, Y_BUS_MEMBER_FLAGS_DEPRECATED},
    {NULL, NULL, NULL, NULL, 0}};

static const YBusSignalEntry counter_signals[] = {
    {"Pinged", "s", Y_BUS_MEMBER_FLAGS_NONE, "greeting"}, {NULL, NULL, 0, NULL}};

static const YBusInterfaceTable counter = {"org.example.Counter", counter_methods,
                                           counter_properties, counter_signals, 0};

static const YBusMethodEntry extra_methods[] = {
    {"Echo", "s", "s", echo, Y_BUS_MEMBER_FLAGS_NONE, "text", "reply"},
    {NULL, NULL, NULL, NULL, 0, NULL, NULL}};

static const YBusInterfaceTable extra = {"org.example.Extra", extra_methods, NULL, NULL, 0};

static void acquired(YBusConnection *connection, const char *name, ypointer user_data) {
  (void)connection;
  (void)user_data;
  printf("ready %s\n", name);
  fflush(stdout);
}

static yboolean quit(ypointer data) {
  y_main_loop_quit(data);
  return Y_SOURCE_REMOVE;
}

static void destroyed(ypointer data) {
  printf("destroyed %s\n", (const char *)data);
  fflush(stdout);
}

int main(void) {
  YError *error = NULL;
  label = strdup("initial");
  y_bus_error_register_error(EXAMPLE_ERROR, EXAMPLE_ERROR_BROKEN, "org.example.Error.Broken");
  YBusConnection *connection = y_bus_get_sync(Y_BUS_TYPE_SESSION, &error);
  if (!connection) {
    fprintf(stderr, "connect: %s\n", error->message);
    return 1;
  }
  if (!y_bus_connection_add_object_manager(connection, "/org/example", &error)) {
    fprintf(stderr, "object manager: %s\n", error->message);
    return 1;
  }
  const YBusInterfaceTable *const both[] = {&counter, &extra, NULL};
  const YBusInterfaceTable *const extra_only[] = {&extra, NULL};
  YBusObject *table = y_bus_connection_export_object(connection, "/org/example/Table", both,
                                                     "table", destroyed, &error);
  YBusObject *sub = table ? y_bus_connection_export_object(connection, "/org/example/Table/Sub",
                                                           extra_only, "sub", destroyed, &error)
                          : NULL;
  if (!sub) {
    fprintf(stderr, "export: %s\n", error->message);
    return 1;
  }
  loop = y_main_loop_new(NULL, FALSE);
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGTERM, quit, loop, NULL);
  yuint owner = y_bus_connection_own_name(connection, "org.example.Table",
                                          Y_BUS_NAME_OWNER_FLAGS_NONE, acquired, NULL, NULL, NULL);
  y_main_loop_run(loop);
  y_bus_connection_unown_name(connection, owner);
  y_bus_object_unexport(sub);
  y_bus_object_unexport(table);
  y_bus_connection_unref(connection);
  y_main_loop_unref(loop);
  free(label);
  return 0;
}
