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

static const char introspection_xml[] =
    "<node>"
    "  <interface name='org.example.Greeter'>"
    "    <method name='Greet'>"
    "      <arg name='name' direction='in' type='s'/>"
    "      <arg name='greeting' direction='out' type='s'/>"
    "    </method>"
    "    <property name='Greeting' type='s' access='readwrite'/>"
    "  </interface>"
    "</node>";

typedef struct {
  YMainLoop *loop;
  yuint registration;
  char greeting[64];
  int serve;
} App;

/* Method calls: answered at once here; an answer may also be given later, from
 * the loop or from another thread, with the same invocation. */
static void on_method_call(YBusConnection *connection, const char *sender, const char *object_path,
                           const char *interface_name, const char *method_name,
                           YVariant *parameters, YBusMethodInvocation *invocation,
                           ypointer user_data) {
  App *app = user_data;
  (void)connection;
  (void)sender;
  (void)object_path;
  (void)interface_name;
  if (strcmp(method_name, "Greet") != 0) {
    y_bus_method_invocation_return_error(invocation, "org.example.Greeter.Error.Unknown",
                                         "No such method");
    return;
  }
  YVariant *name = y_variant_get_child_value(parameters, 0);
  char text[160];
  snprintf(text, sizeof text, "%s, %s!", app->greeting, y_variant_get_string(name, NULL));
  y_variant_unref(name);
  YVariant *reply = y_variant_new_string(text);
  y_bus_method_invocation_return_value(invocation, y_variant_new_tuple(&reply, 1));
}

static YVariant *on_get_property(YBusConnection *connection, const char *object_path,
                                 const char *interface_name, const char *property_name,
                                 YError **error, ypointer user_data) {
  App *app = user_data;
  (void)connection;
  (void)object_path;
  (void)interface_name;
  (void)property_name; /* the interface has one property */
  (void)error;
  return y_variant_new_string(app->greeting);
}

static yboolean on_set_property(YBusConnection *connection, const char *object_path,
                                const char *interface_name, const char *property_name,
                                YVariant *value, YError **error, ypointer user_data) {
  App *app = user_data;
  (void)connection;
  (void)object_path;
  (void)interface_name;
  (void)property_name;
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

static void on_property_set(YBusConnection *connection, YVariant *reply, const YError *error,
                            ypointer user_data) {
  App *app = user_data;
  (void)reply;
  if (error) {
    fprintf(stderr, "Set failed: %s\n", error->message);
  } else {
    printf("Greeting is now '%s'\n", app->greeting);
    fflush(stdout);
    /* Tell listeners; the library reads the value through on_get_property. */
    const char *const changed[] = {"Greeting", NULL};
    y_bus_connection_emit_properties_changed(connection, app->registration, "org.example.Greeter",
                                             changed, NULL);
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
  YVariant *text = y_variant_get_child_value(reply, 0);
  printf("%s\n", y_variant_get_string(text, NULL));
  y_variant_unref(text);

  /* Properties.Set(interface, name, value) on the object, without waiting. */
  YVariant *args[] = {y_variant_new_string("org.example.Greeter"), y_variant_new_string("Greeting"),
                      y_variant_new_variant(y_variant_new_string("Good evening"))};
  y_bus_connection_call(connection, "org.example.Greeter", "/org/example/Greeter",
                        "org.freedesktop.DBus.Properties", "Set", y_variant_new_tuple(args, 3),
                        "()", Y_BUS_CALL_FLAGS_NONE, -1, on_property_set, user_data, NULL);
}

static void on_name_acquired(YBusConnection *connection, const char *name, ypointer user_data) {
  YVariant *who = y_variant_new_string("world");
  y_bus_connection_call(connection, name, "/org/example/Greeter", "org.example.Greeter", "Greet",
                        y_variant_new_tuple(&who, 1), "(s)", Y_BUS_CALL_FLAGS_NONE, -1, on_greeted,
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

  const YBusInterfaceVTable vtable = {
      .method_call = on_method_call,
      .get_property = on_get_property,
      .set_property = on_set_property,
  };
  app.registration = y_bus_connection_register_object(
      connection, "/org/example/Greeter", introspection_xml, &vtable, &app, NULL, &error);
  if (!app.registration) {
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
  y_bus_connection_unregister_object(connection, app.registration);
  y_bus_connection_unref(connection);
  y_main_loop_unref(app.loop);
  return 0;
}
