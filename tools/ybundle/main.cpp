// ybundle: lists the files of a resource bundle, with sizes and compression on
// request, and extracts one to standard output.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "yio/internal/resources/bundle.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

using ylem::resources::Bundle;

namespace {

// One run of a command: what the command line named.
struct Invocation {
  std::string file;
  std::string section;             // --section, empty when not given
  std::optional<std::string> path; // the resource path, when given
  bool details = false;            // "details" rather than "list"
};

// A command returns the program's exit status.
using CommandFunc = int (*)(const Invocation &invocation);

int cmd_sections(const Invocation &invocation);
int cmd_list(const Invocation &invocation);
int cmd_extract(const Invocation &invocation);

struct Command {
  const char *name;
  CommandFunc function;
  const char *description; // msgid
  const char *synopsis;    // msgid
  bool section_option;     // "[--section SECTION]" in its usage
};

const Command commands[] = {
    {"help", nullptr, N_("Print help"), N_("[COMMAND]"), false},
    {"sections", cmd_sections, N_("List sections containing resources in an elf FILE"), N_("FILE"),
     false},
    {"list", cmd_list,
     N_("List resources\nIf SECTION is given, only list resources in this section\nIf PATH is "
        "given, only list matching resources"),
     N_("FILE [PATH]"), true},
    {"details", cmd_list,
     N_("List resources with details\nIf SECTION is given, only list resources in this "
        "section\nIf PATH is given, only list matching resources\nDetails include the section, "
        "size and compression"),
     N_("FILE [PATH]"), true},
    {"extract", cmd_extract, N_("Extract a resource file to stdout"), N_("FILE PATH"), true},
};

const Command *find_command(const std::string &name) {
  for (const Command &c : commands)
    if (name == c.name)
      return &c;
  return nullptr;
}

bool contains(const char *haystack, const char *needle) {
  return std::strstr(haystack, needle) != nullptr;
}

int cmd_help(bool requested, const char *command) {
  std::string text;
  const Command *cmd = nullptr;
  if (command) {
    cmd = find_command(command);
    if (!cmd) {
      text = ylem::strprintf(_("Unknown command %s\n\n"), command);
      requested = false;
    }
  }
  if (!cmd) {
    text += _("Usage:\n"
              "  ybundle [--section SECTION] COMMAND [ARGS...]\n"
              "\n"
              "Commands:\n"
              "  help                      Show this information\n"
              "  sections                  List resource sections\n"
              "  list                      List resources\n"
              "  details                   List resources with details\n"
              "  extract                   Extract a resource\n"
              "\n"
              "Use 'ybundle help COMMAND' to get detailed help.\n\n");
  } else {
    const std::string option =
        cmd->section_option ? ylem::strprintf("[--section %s]", _("SECTION")) : std::string();
    const char *synopsis = _(cmd->synopsis);
    text += ylem::strprintf(_("Usage:\n  ybundle %s%s%s %s\n\n%s\n\n"), option.c_str(),
                            option.empty() ? "" : " ", cmd->name, synopsis, _(cmd->description));
    text += _("Arguments:\n");
    if (!option.empty())
      text += _("  SECTION   An (optional) elf section name\n");
    if (contains(synopsis, _("[COMMAND]")))
      text += _("  COMMAND   The (optional) command to explain\n");
    if (contains(synopsis, _("FILE"))) {
      if (std::strcmp(cmd->name, "sections") == 0)
        text += _("  FILE      An elf file (a binary or a shared library)\n");
      else
        text += _("  FILE      An elf file (a binary or a shared library)\n"
                  "            or a compiled resource file\n");
    }
    if (contains(synopsis, _("[PATH]")))
      text += _("  PATH      An (optional) resource path (may be partial)\n");
    else if (contains(synopsis, _("PATH")))
      text += _("  PATH      A resource path\n");
    text += "\n";
  }
  if (requested)
    ylem::print("%s", text.c_str());
  else
    ylem::printerr("%s\n", text.c_str());
  return requested ? 0 : 1;
}

// The bundle in FILE; nothing, after saying so, when it is not one.
// The file is read, not mapped: a mapping of a file that someone truncates
// meanwhile would end the process with a bus error.
std::optional<Bundle> open_bundle(const std::string &file) {
  auto contents = ylem::file_get_contents(file);
  auto bundle = contents ? Bundle::from_bytes(std::move(contents).value())
                         : ylem::Result<Bundle>(contents.error());
  if (!bundle) {
    ylem::printerr("Don't know how to handle %s\n", file.c_str());
    ylem::printerr("ybundle is built without elf support\n");
    return std::nullopt;
  }
  return std::move(bundle).value();
}

// Depth first in stored order. An explicit stack rather than recursion: the
// depth of a damaged or hostile bundle's tree is bounded only by its size.
void list_resource(const Bundle &bundle, const std::string &path, const std::string &section,
                   const std::string &prefix, bool details) {
  struct Level {
    std::string path;
    std::vector<std::string> children;
    std::size_t next = 0;
  };
  std::vector<Level> stack;
  auto enter = [&](const std::string &dir) {
    auto children = bundle.enumerate_children(dir);
    if (!children) {
      ylem::printerr("%s\n", children.error().message.c_str());
      return;
    }
    stack.push_back({dir, std::move(children).value()});
  };
  enter(path);
  while (!stack.empty()) {
    Level &level = stack.back();
    if (level.next == level.children.size()) {
      stack.pop_back();
      continue;
    }
    const std::string child = level.path + level.children[level.next++];
    // Visit what lies on the way to PREFIX and what PREFIX is a prefix of.
    const std::size_t len = std::min(child.size(), prefix.size());
    if (child.compare(0, len, prefix, 0, len) != 0)
      continue;
    if (auto info = bundle.get_info(child)) {
      if (details)
        ylem::print("%s%s%6lu %s %s\n", section.c_str(), section.empty() ? "" : " ",
                    static_cast<unsigned long>(info->size),
                    (info->flags & ylem::resources::flag_compressed) ? "c" : "u", child.c_str());
      else
        ylem::print("%s\n", child.c_str());
    } else {
      enter(child); // may invalidate LEVEL
    }
  }
}

// Failures below are reported on standard error with exit status 0, as callers of
// this program have always seen them.
int cmd_sections(const Invocation &invocation) {
  // Without ELF support a bundle file has no sections to list.
  (void)open_bundle(invocation.file);
  return 0;
}

int cmd_list(const Invocation &invocation) {
  if (auto bundle = open_bundle(invocation.file))
    list_resource(*bundle, "/", "", invocation.path.value_or(""), invocation.details);
  return 0;
}

int cmd_extract(const Invocation &invocation) {
  auto bundle = open_bundle(invocation.file);
  if (!bundle)
    return 0;
  const std::string &path = *invocation.path;
  auto data = bundle->lookup_data(path);
  if (!data) {
    ylem::printerr("Can't find resource path %s\n", path.c_str());
    return 0;
  }
  std::fflush(stdout);
  const std::string_view bytes = data->data();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    written += static_cast<std::size_t>(n);
  }
  if (written < bytes.size())
    ylem::printerr("Data truncated\n");
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();
  ylem::fail_writes_past_size_limit();
  ylem::check_output_at_exit("ybundle");
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty())
    return cmd_help(false, nullptr);

  std::string section;
  if (args.size() >= 3 && args[0] == "--section") {
    section = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  const std::string &command = args[0];
  const std::size_t n_args = args.size() - 1;
  if (command == "help")
    return cmd_help(true, n_args >= 1 ? args[1].c_str() : nullptr);

  const bool accepted =
      (command == "extract" && n_args == 2) || (command == "sections" && n_args == 1) ||
      ((command == "list" || command == "details") && (n_args == 1 || n_args == 2));
  if (!accepted)
    return cmd_help(false, command.c_str());

  Invocation invocation;
  invocation.file = args[1];
  invocation.section = section;
  if (n_args == 2)
    invocation.path = args[2];
  invocation.details = command == "details";
  return find_command(command)->function(invocation);
}
