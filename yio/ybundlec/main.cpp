// ybundlec: compiles a resource description into a bundle, the C source that
// embeds it, the matching header, or the list of files it depends on.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "yio/ybundlec/c_writer.h"
#include "yio/ybundlec/description.h"
#include "yio/ybundlec/layout.h"
#include "yio/ybundlec/naming.h"
#include "ylem/files.h"
#include "ylem/i18n.h"
#include "ylem/options.h"
#include "ylem/print.h"

using namespace ybundlec;

namespace {

bool ends_with(const std::string &s, std::string_view suffix) {
  // The size test must come first: with "x" and ".c" the unsigned 1 - 2 would wrap to a huge
  // position and substr would throw. A string equal to the suffix also matches.
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

// Deletes the temporary bundle of source mode on every way out.
struct TempBundle {
  // Empty means there is nothing to delete. It is filled once source mode has its temporary file
  // and emptied again when main deletes that file itself.
  std::optional<std::string> path;
  ~TempBundle() {
    if (path)
      (void)ylem::file_delete(*path);
  }
};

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
  // Checked after the parse, when the program name and one input file should be left, which makes
  // 2.
  if (argc != 2) {
    ylem::printerr("%s", _("You should give exactly one file name\n"));
    return 1;
  }
  const std::string srcfile = argv[1];
  const std::string linkage = internal ? "Y_GNUC_INTERNAL" : "extern";

  Settings settings;
  // Without any --sourcedir the value that Settings starts with stays in place.
  if (!sourcedir_list.empty())
    settings.sourcedirs = sourcedir_list;
  // The environment variable takes precedence, and the PATH is searched only when it is unset. The
  // lookup for ypixkit-pixdata below follows the same order.
  if (auto env = ylem::getenv_str("XMLLINT"))
    settings.xmllint = env;
  else
    settings.xmllint = ylem::find_program_in_path("xmllint");
  // A missing xmllint is only a warning here, and the run goes on with the setting empty.
  if (!settings.xmllint)
    ylem::printerr("XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\n");
  if (auto env = ylem::getenv_str("YPIXKIT_PIXDATA"))
    settings.ypixkit_pixdata = env;
  else
    settings.ypixkit_pixdata = ylem::find_program_in_path("ypixkit-pixdata");

  // The extension is looked at only when --target and --generate are both given. "--generate
  // --target=res.c" turns on source mode and "res.h" header mode, while "res.ybundle" sets neither
  // flag and so yields a plain bundle.
  if (!target) {
    target = default_target(srcfile, generate_source);
  } else if (generate_automatic) {
    if (ends_with(*target, ".c"))
      generate_source = true;
    else if (ends_with(*target, ".h"))
      generate_header = true;
  }

  // The last argument is false in dependency mode, which needs the file names but builds no bundle
  // from the result.
  std::optional<FileTable> files = parse_resource_file(settings, srcfile, !generate_dependencies);
  if (!files)
    return 1;

  // Dependency mode wins over header and source: it derives no C name and
  // builds no bundle, so it lists the files and writes nothing else.
  if (generate_dependencies) {
    for (const auto &[key, data] : *files)
      ylem::print("%s\n", data.filename.c_str());
    return 0;
  }

  // Declared at function scope, so its destructor runs on each return below, including those after
  // a failed write or read.
  TempBundle temp_bundle;
  std::string binary_target;
  if (generate_source || generate_header) {
    // Source mode first writes a bundle to a temporary file, to be read back and embedded further
    // down. Header mode alone leaves binary_target empty, which skips building the bundle, since
    // the header text is made from the names only.
    if (generate_source) {
      auto tmp = ylem::file_open_tmp();
      if (!tmp) {
        ylem::printerr("Can't open temp file\n");
        return 1;
      }
      ::close(tmp->fd);
      // The descriptor is already closed because the later steps work by path. Storing the path
      // here hands the file to the destructor before anything else can fail.
      temp_bundle.path = tmp->path;
      binary_target = tmp->path;
    }
    if (!c_name)
      c_name = derive_c_name(srcfile);
  } else {
    binary_target = *target;
  }

  if (!binary_target.empty()) {
    ylem::YvdbTable table = build_bundle_table(*files);
    // Nothing reads the parsed files after the table is built, so they are released before the
    // write.
    files.reset();
    if (auto st = write_to_file(table, binary_target); !st) {
      ylem::printerr("%s\n", st.error().message.c_str());
      return 1;
    }
  }

  CNames names;
  // Header and source mode have a name by now, given or derived. A plain bundle may have none, and
  // then names goes unused.
  if (c_name) {
    names.c_name = *c_name;
    names.c_name_no_underscores = strip_leading_underscores(*c_name);
  }
  names.linkage = linkage;
  names.manual_register = manual_register;

  // Header is tested first, so with both flags set only the header is written, and the temporary
  // bundle is left for the destructor to remove.
  if (generate_header) {
    if (!ylem::file_set_contents(*target, c_header_text(names))) {
      ylem::printerr("can't write to file %s", target->c_str());
      return 1;
    }
  } else if (generate_source) {
    auto bundle = ylem::file_get_contents(*temp_bundle.path);
    if (!bundle) {
      ylem::printerr("can't read back temporary file");
      return 1;
    }
    (void)ylem::file_delete(*temp_bundle.path);
    // Disarms the destructor, which would otherwise delete the same path a second time. Since the
    // file is gone before the target is written, a failure there leaves no temporary file behind.
    temp_bundle.path.reset();
    if (!ylem::file_set_contents(*target, c_source_text(names, *bundle))) {
      ylem::printerr("can't write to file %s", target->c_str());
      return 1;
    }
  }
  return 0;
}
