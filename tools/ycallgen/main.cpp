// ycallgen: writes C marshallers (header or body) for the signatures of the lists
// named on its command line (standard input without any).
#define Y_LOG_DOMAIN "Ycallgen"

#include "codegen.h"
#include "signature.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/scanner.h"
#include "ylem/internal/strings.h"
#include "ylem/ylog.h"
#include "ylem/yversion.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace ycallgen;

namespace {

// Turns the command line into the program-wide settings of codegen.h and a list of inputs, then
// runs one scanner over these inputs and writes the result to standard output. main sets up
// translation first because the help text is translated; parse_args then either ends the run with
// a status or leaves the inputs for generate. A failure on one input sets bit 0 of exit_status and
// the next input still gets its turn, so the status is known only at the end.
const char *const prog_name = "ycallgen";

int print_usage() {
  std::fprintf(stderr, _("Usage:\n"));
  std::fprintf(stderr, _("  %s [OPTION...] [FILES...]\n\n"), prog_name);
  std::fprintf(stderr, _("Help Options:\n"));
  std::fprintf(stderr, _("  -h, --help                 Show this help message\n\n"));
  std::fprintf(stderr, _("Utility Options:\n"));
  std::fprintf(stderr, _("  --header                   Generate C headers\n"));
  std::fprintf(stderr, _("  --body                     Generate C code\n"));
  std::fprintf(stderr, _("  --prefix=string            Specify marshaller prefix\n"));
  std::fprintf(stderr, _("  --skip-source              Skip source location comments\n"));
  std::fprintf(stderr, _("  --stdinc, --nostdinc       Include/use standard marshallers\n"));
  std::fprintf(stderr, _("  --internal                 Mark generated functions as internal\n"));
  std::fprintf(stderr, _("  --valist-marshallers       Generate va_list marshallers\n"));
  std::fprintf(stderr, _("  -v, --version              Print version informations\n"));
  std::fprintf(stderr, _("  --y-fatal-warnings         Make warnings fatal (abort)\n"));
  return 0;
}

int print_version() {
  std::fprintf(stderr, "%s version ", prog_name);
  std::fprintf(stderr, "%u.%u.%u", ylem_major_version, ylem_minor_version, ylem_micro_version);
  std::fprintf(stderr, "\n");
  std::fprintf(stderr, _("%s comes with ABSOLUTELY NO WARRANTY.\n"), prog_name);
  std::fprintf(stderr, _("You may redistribute copies of %s under the terms of the GNU Lesser\n"),
               prog_name);
  std::fprintf(stderr,
               _("General Public License, which can be found in the Ylem source package.\n"));
  std::fprintf(stderr, _("Sources, examples and contact information are available from the "
                         "Ylem project.\n"));
  return 0;
}

// One run: the signature lists to read, in order (standard input is "/dev/stdin").
struct Invocation {
  std::vector<std::string> inputs;
};

// Sets the option variables from the options of ARGV and collects the other arguments
// as INVOCATION's inputs; the exit status when the run ends here (help, version).
std::optional<int> parse_args(int argc, char *const *argv, Invocation &invocation) {
  // Options take effect in order, so the later of --stdinc and --nostdinc wins, and help or
  // version ends the scan at once without looking at the rest.
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (std::strcmp(arg, "--header") == 0) {
      gen_cheader = true;
    } else if (std::strcmp(arg, "--body") == 0) {
      gen_cbody = true;
    } else if (std::strcmp(arg, "--skip-source") == 0) {
      skip_ploc = true;
    } else if (std::strcmp(arg, "--nostdinc") == 0) {
      std_includes = false;
    } else if (std::strcmp(arg, "--stdinc") == 0) {
      std_includes = true;
    } else if (std::strcmp(arg, "--internal") == 0) {
      gen_internal = true;
    } else if (std::strcmp(arg, "--valist-marshallers") == 0) {
      gen_valist = true;
    } else if (std::strcmp(arg, "--prefix") == 0) {
      // The value is the next argument, and ++i keeps the loop from taking it as an input as well.
      // As the last word, --prefix leaves the prefix unchanged.
      if (i + 1 < argc)
        marshaller_prefix = argv[++i];
    } else if (std::strncmp(arg, "--prefix=", 9) == 0) {
      // 9 is the length of "--prefix=", so "--prefix=foo" gives "foo" and "--prefix=" gives an
      // empty prefix.
      marshaller_prefix = arg + 9;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "-?") == 0 ||
               std::strcmp(arg, "--help") == 0) {
      return print_usage();
    } else if (std::strcmp(arg, "-v") == 0 || std::strcmp(arg, "--version") == 0) {
      return print_version();
    } else if (std::strcmp(arg, "--y-fatal-warnings") == 0) {
      // The mask returned here is the base to which warnings and criticals are added before it is
      // set again.
      YLogLevelFlags fatal = y_log_set_always_fatal(Y_LOG_LEVEL_ERROR);
      y_log_set_always_fatal(YLogLevelFlags(fatal | Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL));
    } else {
      // Whatever matches no option counts as an input, even a word that begins with a dash.
      invocation.inputs.emplace_back(arg);
    }
  }
  // Options do not count as inputs, so "ycallgen --body" reads standard input.
  if (invocation.inputs.empty())
    invocation.inputs.emplace_back("/dev/stdin");
  return std::nullopt;
}

// Writes the marshallers of INVOCATION's inputs; the exit status.
int generate(const Invocation &invocation) {
  ylem::Scanner scanner(signature_scanner_config());
  fout = stdout;
  if (std_includes)
    for (const char *name : std_marshaller_names)
      marshallers.insert(std::string(std_marshaller_prefix) + "_" + name);

  write_prologue();

  for (const std::string &file : invocation.inputs) {
    int fd = file == "/dev/stdin" ? dup(STDIN_FILENO) : open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      y_warning(_("failed to open \"%s\": %s"), file.c_str(), ylem::system_message(errno));
      exit_status |= 1;
      continue;
    }
    scanner.set_input_name(file);
    ylem::Status read = scanner.input_fd(fd);
    close(fd);
    if (!read) {
      y_warning(_("failed to read \"%s\": %s"), file.c_str(), read.error().message.c_str());
      exit_status |= 1;
      continue;
    }
    parse_input(scanner);
  }

  write_epilogue();
  if (fout == stdout ? ylem::output_failed() : std::fflush(fout) != 0 || std::ferror(fout)) {
    y_warning(_("failed to write the output: %s"), ylem::system_message(errno));
    exit_status |= 1;
  }
  return exit_status;
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();
  ylem::fail_writes_past_size_limit();
  ylem::check_output_at_exit("ycallgen");
  Invocation invocation;
  if (auto status = parse_args(argc, argv, invocation))
    return *status;
  return generate(invocation);
}
