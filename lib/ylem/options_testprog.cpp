// A program with an option table, for tests of the help options and of parse errors
// as a user meets them: prints what it parsed, or the error on standard error.
#include "ylem/internal/options.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <libintl.h>

using namespace ylem;

static std::optional<std::string> targetdir;
static bool strict = false;
static int count = 0;
static std::vector<std::string> schema_files;
static bool opt_system = false;
static std::optional<std::string> opt_address;

static const OptionEntry entries[] = {
    {"targetdir", 0, 0, OptionArg::filename, &targetdir, "where to store the output", "DIRECTORY"},
    {"strict", 0, 0, OptionArg::none, &strict, "Abort on any errors", nullptr},
    {"count", 'n', 0, OptionArg::integer, &count, "How many", "N"},
    {"schema-file", 0, OptionFlags::hidden, OptionArg::filename_array, &schema_files, nullptr,
     nullptr},
};

static const OptionEntry connection_entries[] = {
    {"system", 'y', 0, OptionArg::none, &opt_system, "Connect to the system bus", nullptr},
    {"address", 'a', 0, OptionArg::string, &opt_address, "Connect to given address", nullptr},
};

int main(int argc, char **argv) {
  // Tests pass a catalogue directory to check that help texts are translated.
  if (const char *dir = std::getenv("OPTIONS_TESTPROG_LOCALEDIR")) {
    std::setlocale(LC_ALL, "");
    bindtextdomain("ylem20", dir);
    bind_textdomain_codeset("ylem20", "UTF-8");
  }
  OptionContext context("DIRECTORY");
  context.set_summary("Compile things.\nSecond line.");
  context.set_description("See the manual.");
  context.add_main_entries(entries, "ylem20");
  OptionGroup group("connection", "Connection Options:", "Options for the connection");
  group.add_entries(connection_entries);
  group.set_translation_domain("ylem20");
  context.add_group(std::move(group));
  if (std::getenv("OPTIONS_TESTPROG_NO_HELP"))
    context.set_help_enabled(false);
  Status st = context.parse(argc, argv);
  if (!st) {
    std::fprintf(stderr, "%s\n", st.error().message.c_str());
    return 1;
  }
  std::printf("targetdir=%s strict=%d count=%d system=%d\n", targetdir ? targetdir->c_str() : "-",
              strict, count, opt_system);
  for (int i = 0; i < argc; i++)
    std::printf("[%s]", argv[i]);
  std::printf("\n");
  return 0;
}
