/* Exports an object on the session bus and calls it.
 *
 * The object /org/example/Greeter (interface org.example.Greeter) has a method
 * Greet(s name) -> s and a read-write property Greeting (s). Once the program
 * owns the name org.example.Greeter it calls Greet on it without waiting,
 * prints the answer, changes the property through its own Properties
 * interface, announces the change and quits. With --serve it stays on the bus
 * until interrupted, so that other clients can call it:
 *
 *   dbus-send --session --print-reply --dest=org.example.Greeter \
 *     /org/example/Greeter org.example.Greeter.Greet string:you
 *
 * Build: cc -o bus-export main.c $(pkg-config --cflags --libs yiobus-2.0) */
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <yiobus/ybus.h>

typedef struct {
  YMainLoop *loop;
  YBusObject *object;
  char greeting[64];
  int serve;
} App;

/* Answered at once here; the invocation may also be answered later, from the loop
 * or from another thread. */
static void greet(YBusObject *object, YBusMethodInvocation *invocation, ypointer user_data) {
  App *app = user_data;
  (void)object;
  const char *name;
  y_bus_invocation_get(invocation, "(&s)", &name);
  char text[160];
  snprintf(text, sizeof text, "%s, %s!", app->greeting, name);
  y_bus_invocation_return(invocation, "(s)", text);
}

static YVariant *get_greeting(YBusObject *object, const char *interface_name,
                              const char *property_name, YError **error, ypointer user_data) {
  (void)object, (void)interface_name, (void)property_name, (void)error;
  return y_variant_new_string(((App *)user_data)->greeting);
}

/* A refusal with Y_BUS_ERROR_INVALID_ARGS reaches the caller as
 * org.freedesktop.DBus.Error.InvalidArgs. */
static yboolean set_greeting(YBusObject *object, const char *interface_name,
                             const char *property_name, YVariant *value, YError **error,
                             ypointer user_data) {
  App *app = user_data;
  (void)object, (void)interface_name, (void)property_name;
  size_t length = 0;
  const char *text = y_variant_get_string(value, &length);
  if (length == 0 || length >= sizeof app->greeting) {
    y_set_error_literal(error, Y_BUS_ERROR, Y_BUS_ERROR_INVALID_ARGS,
                        "A greeting has 1 to 63 bytes");
    return FALSE;
  }
  memcpy(app->greeting, text, length + 1);
  return TRUE;
}

static const YBusMethodEntry methods[] = {
    {"Greet", "s", "s", greet, 0, "name", "greeting"},
    {NULL},
};
static const YBusPropertyEntry properties[] = {
    {"Greeting", "s", get_greeting, set_greeting, Y_BUS_MEMBER_FLAGS_EMITS_CHANGED},
    {NULL},
};
static const YBusInterfaceTable greeter = {"org.example.Greeter", methods, properties};

static void on_property_set(YBusConnection *connection, YVariant *reply, const YError *error,
                            ypointer user_data) {
  App *app = user_data;
  (void)reply;
  if (error) {
    fprintf(stderr, "Set failed: %s\n", error->message);
  } else {
    printf("Greeting is now '%s'\n", app->greeting);
    fflush(stdout);
    /* Tell listeners; the library reads the value through get_greeting. */
    y_bus_object_emit_properties_changed(app->object, "org.example.Greeter", "Greeting", NULL);
    y_bus_connection_flush(connection, NULL);
  }
  if (!app->serve)
    y_main_loop_quit(app->loop);
}

static void on_greeted(YBusConnection *connection, YVariant *reply, const YError *error,
                       ypointer user_data) {
  if (error) {
    fprintf(stderr, "Greet failed: %s\n", error->message);
    y_main_loop_quit(((App *)user_data)->loop);
    return;
  }
  const char *text;
  y_variant_get(reply, "(&s)", &text);
  printf("%s\n", text);

  /* Properties.Set(interface, name, value) on the object, without waiting. */
  y_bus_connection_call(connection, "org.example.Greeter", "/org/example/Greeter",
                        "org.freedesktop.DBus.Properties", "Set",
                        y_variant_new("(ssv)", "org.example.Greeter", "Greeting",
                                      y_variant_new_string("Good evening")),
                        "()", Y_BUS_CALL_FLAGS_NONE, -1, on_property_set, user_data, NULL);
}

static void on_name_acquired(YBusConnection *connection, const char *name, ypointer user_data) {
  y_bus_connection_call(connection, name, "/org/example/Greeter", "org.example.Greeter", "Greet",
                        y_variant_new("(s)", "world"), "(s)", Y_BUS_CALL_FLAGS_NONE, -1, on_greeted,
                        user_data, NULL);
}

static void on_name_lost(YBusConnection *connection, const char *name, ypointer user_data) {
  (void)connection;
  fprintf(stderr, "Cannot own the name %s\n", name);
  y_main_loop_quit(((App *)user_data)->loop);
}

static yboolean on_signal(ypointer user_data) {
  y_main_loop_quit(user_data);
  return Y_SOURCE_CONTINUE;
}

int main(int argc, char **argv) {
  App app = {.greeting = "Hello", .serve = argc > 1 && strcmp(argv[1], "--serve") == 0};
  YError *error = NULL;

  YBusConnection *connection = y_bus_get_sync(Y_BUS_TYPE_SESSION, &error);
  if (!connection) {
    fprintf(stderr, "Cannot connect to the session bus: %s\n", error->message);
    y_error_free(error);
    return 1;
  }

  const YBusInterfaceTable *const tables[] = {&greeter, NULL};
  app.object = y_bus_connection_export_object(connection, "/org/example/Greeter", tables, &app,
                                              NULL, &error);
  if (!app.object) {
    fprintf(stderr, "Cannot export the object: %s\n", error->message);
    y_error_free(error);
    y_bus_connection_unref(connection);
    return 1;
  }

  /* Every callback runs in the default main context, which this loop runs. */
  app.loop = y_main_loop_new(NULL, FALSE);
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGINT, on_signal, app.loop, NULL);
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGTERM, on_signal, app.loop, NULL);
  yuint owner = y_bus_connection_own_name(connection, "org.example.Greeter",
                                          Y_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, on_name_acquired,
                                          on_name_lost, &app, NULL);
  y_main_loop_run(app.loop);

  y_bus_connection_unown_name(connection, owner);
  y_bus_object_unexport(app.object);
  y_bus_connection_unref(connection);
  y_main_loop_unref(app.loop);
  return 0;
}
