// ybundlec: compiles a resource description into a bundle, the C source that
// embeds it, the matching header, or the list of files it depends on.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "atomic_output.h"
#include "c_writer.h"
#include "description.h"
#include "layout.h"
#include "naming.h"
#include "ylem/files.h"
#include "ylem/i18n.h"
#include "ylem/options.h"
#include "ylem/print.h"

using namespace ybundlec;

namespace {

bool same_file(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();

  std::optional<std::string> target, c_name;
  std::vector<std::string> sourcedir_list;
  bool generate_automatic = false, generate_source = false, generate_header = false,
       generate_dependencies = false, manual_register = false, internal = false;

  ylem::OptionContext context(N_("FILE"));
  context.set_translation_domain("ylem20");
  context.set_summary(N_("Compile a resource specification into a resource file.\n"
                         "Resource specification files have the extension .ybundle.xml,\n"
                         "and the resource file have the extension called .ybundle."));
  context.add_main_entries(
      {
          {"target", 0, 0, ylem::OptionArg::filename, &target, N_("name of the output file"),
           N_("FILE")},
          {"sourcedir", 0, 0, ylem::OptionArg::filename_array, &sourcedir_list,
           N_("The directories where files are to be read from (default to current directory)"),
           N_("DIRECTORY")},
          {"generate", 0, 0, ylem::OptionArg::none, &generate_automatic,
           N_("Generate output in the format selected for by the target filename extension"),
           nullptr},
          {"generate-header", 0, 0, ylem::OptionArg::none, &generate_header,
           N_("Generate source header"), nullptr},
          {"generate-source", 0, 0, ylem::OptionArg::none, &generate_source,
           N_("Generate sourcecode used to link in the resource file into your code"), nullptr},
          {"generate-dependencies", 0, 0, ylem::OptionArg::none, &generate_dependencies,
           N_("Generate dependency list"), nullptr},
          {"manual-register", 0, 0, ylem::OptionArg::none, &manual_register,
           N_("Don't automatically create and register resource"), nullptr},
          {"internal", 0, 0, ylem::OptionArg::none, &internal,
           N_("Don't export functions; declare them Y_GNUC_INTERNAL"), nullptr},
          {"c-name", 0, 0, ylem::OptionArg::string, &c_name,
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
  const std::string srcfile = argv[1];
  const std::string linkage = internal ? "Y_GNUC_INTERNAL" : "extern";

  Settings settings;
  if (!sourcedir_list.empty())
    settings.sourcedirs = sourcedir_list;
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

  if (!target) {
    target = default_target(srcfile, generate_source);
  } else if (generate_automatic) {
    if (target->ends_with(".c"))
      generate_source = true;
    else if (target->ends_with(".h"))
      generate_header = true;
  }

  // Writing over the description would lose it; a description named app.ybundle
  // is its own default bundle.
  if (!generate_dependencies && same_file(srcfile, *target)) {
    ylem::printerr(_("The output file %s is the resource description itself\n"), target->c_str());
    return 1;
  }

  std::optional<FileTable> files = parse_resource_file(settings, srcfile, !generate_dependencies);
  if (!files)
    return 1;

  // Dependency mode wins over header and source: it derives no C name and
  // builds no bundle, so it lists the files and writes nothing else.
  if (generate_dependencies) {
    for (const auto &[key, data] : *files)
      ylem::print("%s\n", data.filename.c_str());
    // A list cut short would leave a build with dependencies missing.
    if (std::ferror(stdout)) {
      ylem::printerr("%s", _("Failed to write the dependency list\n"));
      return 1;
    }
    return 0;
  }

  // A bundle for source mode stays in memory: nothing but the source is written.
  std::optional<std::string> binary_target;
  if (generate_source || generate_header) {
    if (!c_name)
      c_name = derive_c_name(srcfile);
  } else {
    binary_target = *target;
  }

  std::string bundle;
  if (binary_target || (generate_source && !generate_header)) {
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
  if (!generate_header && !generate_source)
    return 0;

  CNames names;
  names.c_name = *c_name;
  names.c_name_no_underscores = strip_leading_underscores(*c_name);
  names.linkage = linkage;
  names.manual_register = manual_register;

  AtomicOutput out;
  if (!out.open(*target)) {
    ylem::printerr("can't write to file %s", target->c_str());
    return 1;
  }
  if (generate_header)
    out.append(c_header_text(names));
  else
    write_c_source(names, bundle, [&out](std::string_view text) { out.append(text); });
  if (!out.commit()) {
    ylem::printerr("can't write to file %s", target->c_str());
    return 1;
  }
  return 0;
}
