// ybundlec: compiles a resource description into a bundle, the C source that
// embeds it, the matching header, or the list of files it depends on.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "c_writer.h"
#include "compress_queue.h"
#include "description.h"
#include "layout.h"
#include "naming.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/options.h"
#include "ylem/internal/print.h"
#include "ylem/internal/signal_cleanup.h"

using namespace ybundlec;

namespace {

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// What the command line asks for, under the names the compiler's text gives them.
struct Invocation {
  std::string srcfile;
  std::optional<std::string> target, c_name;
  std::vector<std::string> sourcedir_list;
  bool generate_automatic = false, generate_source = false, generate_header = false,
       generate_dependencies = false, manual_register = false, internal = false;
  std::string linkage = "extern";
};

// Parses the options into INV; on a usage error prints it and returns the exit status.
std::optional<int> parse_command_line(int argc, char **argv, Invocation &inv) {
  ylem::OptionContext context(N_("FILE"));
  context.set_translation_domain("ylem20");
  context.set_summary(N_("Compile a resource description into a resource file.\n"
                         "Resource descriptions have the extension .ybundle.xml,\n"
                         "and resource files the extension .ybundle."));
  context.add_main_entries(
      {
          {"target", 0, 0, ylem::OptionArg::filename, &inv.target, N_("name of the output file"),
           N_("FILE")},
          {"sourcedir", 0, 0, ylem::OptionArg::filename_array, &inv.sourcedir_list,
           N_("The directories where files are to be read from (default to current directory)"),
           N_("DIRECTORY")},
          {"generate", 0, 0, ylem::OptionArg::none, &inv.generate_automatic,
           N_("Generate output in the format selected for by the target filename extension"),
           nullptr},
          {"generate-header", 0, 0, ylem::OptionArg::none, &inv.generate_header,
           N_("Generate source header"), nullptr},
          {"generate-source", 0, 0, ylem::OptionArg::none, &inv.generate_source,
           N_("Generate sourcecode used to link in the resource file into your code"), nullptr},
          {"generate-dependencies", 0, 0, ylem::OptionArg::none, &inv.generate_dependencies,
           N_("Generate dependency list"), nullptr},
          {"manual-register", 0, 0, ylem::OptionArg::none, &inv.manual_register,
           N_("Don't automatically create and register resource"), nullptr},
          {"internal", 0, 0, ylem::OptionArg::none, &inv.internal,
           N_("Don't export functions; declare them Y_GNUC_INTERNAL"), nullptr},
          {"c-name", 0, 0, ylem::OptionArg::string, &inv.c_name,
           N_("C identifier name used for the generated source code"), nullptr},
      },
      "ylem20");
  if (auto st = context.parse(argc, argv); !st) {
    ylem::printerr("%s\n", st.error().message.c_str());
    return 1;
  }
  if (argc != 2) {
    ylem::printerr("%s", _("You should give exactly one file name\n"));
    return 1;
  }
  inv.srcfile = argv[1];
  inv.linkage = inv.internal ? "Y_GNUC_INTERNAL" : "extern";
  return std::nullopt;
}

// The source directories and the preprocessors, found before anything is read.
Settings find_settings(const Invocation &inv) {
  Settings settings;
  if (!inv.sourcedir_list.empty())
    settings.sourcedirs = inv.sourcedir_list;
  if (auto env = ylem::getenv_str("XMLLINT"))
    settings.xmllint = env;
  else
    settings.xmllint = ylem::find_program_in_path("xmllint");
  if (!settings.xmllint)
    ylem::printerr("XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\n");
  if (auto env = ylem::getenv_str("YPIXKIT_PIXDATA"))
    settings.ypixkit_pixdata = env;
  else
    settings.ypixkit_pixdata = ylem::find_program_in_path("ypixkit-pixdata");
  settings.compress_workers = compress_workers();
  return settings;
}

// Dependency mode: lists the files and writes nothing else.
int write_dependencies(const FileTable &files) {
  for (const auto &[key, data] : files)
    ylem::print("%s\n", data.filename.c_str());
  // A list cut short would leave a build with dependencies missing.
  if (ylem::output_failed()) {
    ylem::printerr("%s", _("Failed to write the dependency list\n"));
    return 1;
  }
  return 0;
}

// The header, or the source embedding BUNDLE, written to the target.
int write_c_file(const Invocation &inv, const std::string &bundle) {
  CNames names;
  names.c_name = *inv.c_name;
  names.c_name_no_underscores = strip_leading_underscores(*inv.c_name);
  names.linkage = inv.linkage;
  names.manual_register = inv.manual_register;

  auto out = ylem::FileReplacement::begin(*inv.target);
  if (!out) {
    ylem::printerr("can't write to file %s", inv.target->c_str());
    return 1;
  }
  if (inv.generate_header)
    out->append(c_header_text(names));
  else
    write_c_source(names, bundle, [&out](std::string_view text) { out->append(text); });
  if (!out->commit()) {
    ylem::printerr("can't write to file %s", inv.target->c_str());
    return 1;
  }
  return 0;
}

// The compilation INV asks for; returns the exit status.
int compile(Invocation &inv, const Settings &settings) {
  if (!inv.target) {
    inv.target = default_target(inv.srcfile, inv.generate_source);
  } else if (inv.generate_automatic) {
    if (inv.target->ends_with(".c"))
      inv.generate_source = true;
    else if (inv.target->ends_with(".h"))
      inv.generate_header = true;
  }

  // Writing over the description would lose it; a description named app.ybundle
  // is its own default bundle.
  if (!inv.generate_dependencies && same_file(inv.srcfile, *inv.target)) {
    ylem::printerr(_("The output file %s is the resource description itself\n"),
                   inv.target->c_str());
    return 1;
  }

  std::optional<FileTable> files =
      parse_resource_file(settings, inv.srcfile, !inv.generate_dependencies);
  if (!files)
    return 1;

  // Dependency mode wins over header and source: it derives no C name and
  // builds no bundle.
  if (inv.generate_dependencies)
    return write_dependencies(*files);

  // A bundle for source mode stays in memory: nothing but the source is written.
  std::optional<std::string> binary_target;
  if (inv.generate_source || inv.generate_header) {
    if (!inv.c_name)
      inv.c_name = derive_c_name(inv.srcfile);
  } else {
    binary_target = *inv.target;
  }

  std::string bundle;
  if (binary_target || (inv.generate_source && !inv.generate_header)) {
    ylem::YvdbTable table = build_bundle_table(*files);
    files.reset();
    ylem::Status st;
    if (binary_target) {
      st = write_to_file(table, *binary_target);
    } else if (auto bytes = bundle_bytes(table)) {
      bundle = std::move(bytes).value();
      table.reset(); // the bundle holds every entry now
    } else {
      st = std::move(bytes).error();
    }
    if (!st) {
      ylem::printerr("%s\n", st.error().message.c_str());
      return 1;
    }
  }
  if (!inv.generate_header && !inv.generate_source)
    return 0;
  return write_c_file(inv, bundle);
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();
  ylem::fail_writes_past_size_limit();
  ylem::check_output_at_exit("ybundlec");
  // Temporary files of the outputs go when the program is stopped by a signal.
  ylem::signal_cleanup::track_replacement_files();
  Invocation inv;
  if (std::optional<int> status = parse_command_line(argc, argv, inv))
    return *status;
  Settings settings = find_settings(inv);
  return compile(inv, settings);
}
