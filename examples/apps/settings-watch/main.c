/* settings-watch: reads the settings of org.example.Watch, then waits in the main
 * loop until the key named on the command line changes (here or in another
 * process, e.g. `yprefs set org.example.Watch greeting "'hi'"`), prints its new
 * value and exits. SIGINT or SIGTERM end it early; so do 20 seconds without a
 * change. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <yio/ysettings.h>
#include <ylem/ymainloop.h>

/* VALUE is the new value, borrowed for the call. */
static void on_changed(YSettings *settings, const char *key, YVariant *value, ypointer user_data) {
  (void)settings;
  char *text = y_variant_print(value, FALSE);
  printf("%s changed to %s\n", key, text);
  free(text);
  y_main_loop_quit((YMainLoop *)user_data);
}

static yboolean on_signal(ypointer user_data) {
  printf("interrupted\n");
  y_main_loop_quit((YMainLoop *)user_data);
  return Y_SOURCE_REMOVE;
}

static yboolean on_timeout(ypointer user_data) {
  printf("no change\n");
  y_main_loop_quit((YMainLoop *)user_data);
  return Y_SOURCE_REMOVE;
}

int main(int argc, char **argv) {
  const char *watched = argc > 1 ? argv[1] : "greeting";
  YError *error = NULL;
  YSettings *settings = y_settings_new("org.example.Watch", &error);
  if (settings == NULL) {
    fprintf(stderr, "settings-watch: %s\n", error->message);
    y_error_free(error);
    return 1;
  }

  char *greeting = y_settings_get_string(settings, "greeting");
  char *mode = y_settings_get_enum(settings, "mode");
  printf("greeting: %s\nvolume: %d\nmode: %s\n", greeting, y_settings_get_int(settings, "volume"),
         mode);
  free(greeting);
  free(mode);

  /* An administrator may lock keys; a locked key cannot be written. */
  printf("volume writable: %s\n", y_settings_is_writable(settings, "volume") ? "yes" : "no");

  YMainLoop *loop = y_main_loop_new(NULL, FALSE);
  yuint handler = y_settings_connect_value_changed(settings, watched, on_changed, loop, NULL);
  if (handler == 0) {
    fprintf(stderr, "settings-watch: no key %s\n", watched);
    return 1;
  }
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGINT, on_signal, loop, NULL);
  y_unix_signal_add(NULL, Y_PRIORITY_DEFAULT, SIGTERM, on_signal, loop, NULL);
  y_timeout_add_seconds(NULL, Y_PRIORITY_DEFAULT, 20, on_timeout, loop, NULL);
  printf("watching %s\n", watched);
  fflush(stdout);

  y_main_loop_run(loop);

  y_settings_disconnect(settings, handler);
  y_settings_unref(settings);
  y_main_loop_unref(loop);
  return 0;
}
