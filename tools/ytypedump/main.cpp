// ytypedump: prints the type tree of the object layer, below one root type or from
// every fundamental type.
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/print.h"
#include "ylem/ylog.h"
#include "yobject/ymem.h"
#include "yobject/ytype.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One run: what the command line asked for.
struct Invocation {
  YType root = 0;         // the tree's root; no type (~0) marks every node
  unsigned spacing = 1;   // spacer lines between nodes
  bool recursion = true;  // descend below the root
  std::string indent_inc; // added to the indent at each level
  std::string indent;     // the root's indent
  bool tree = false;      // print the tree below ROOT
  bool froots = false;    // print the tree below each fundamental type
  FILE *out = stdout;
};

void show_nodes(const Invocation &inv, YType type, YType sibling, const std::string &indent) {
  if (!type)
    return;
  yuint n_children = 0;
  YType *children = y_type_children(type, &n_children);

  FILE *f_out = inv.out;
  if (type != inv.root)
    for (unsigned i = 0; i < inv.spacing; i++)
      std::fprintf(f_out, "%s%s\n", indent.c_str(), "|");

  const char *name = y_type_name(type);
  if (!name)
    name = "";
  std::fprintf(f_out, "%s%s%s%s", indent.c_str(), sibling ? "+" : (type == inv.root ? " " : "`"),
               "", name);
  size_t name_len = std::strlen(name);
  if (name_len <= inv.indent_inc.size())
    for (size_t i = 0; i < inv.indent_inc.size() - name_len + 1; i++)
      std::fputc('_', f_out);
  std::fputc('\n', f_out);

  if (n_children && inv.recursion) {
    std::string child_indent = indent + (sibling ? "|" : " ") + inv.indent_inc;
    for (yuint i = 0; i < n_children; i++)
      show_nodes(inv, children[i], children[i + 1], child_indent);
  }
  y_free(children);
}

// The decimal number that TEXT starts with (0 without digits).
unsigned leading_number(const char *text) {
  unsigned n = 0;
  for (; *text >= '0' && *text <= '9'; text++)
    n = n * 10 + unsigned(*text - '0');
  return n;
}

int help(const char *arg) {
  std::fprintf(stderr,
               _("usage: ytypedump <qualifier> [-r <type>] [-{i|b} \"\"] [-s #] [-{h|x|y}]\n"));
  std::fprintf(stderr, _("       -r       specifiy root type\n"));
  std::fprintf(stderr, _("       -n       don't descend type tree\n"));
  std::fprintf(stderr, _("       -h       guess what ;)\n"));
  std::fprintf(stderr, _("       -b       specify indent string\n"));
  std::fprintf(stderr, _("       -i       specify incremental indent string\n"));
  std::fprintf(stderr, _("       -s       specify line spacing\n"));
  std::fprintf(stderr, _("qualifiers:\n"));
  std::fprintf(stderr, _("       froots   iterate over fundamental roots\n"));
  std::fprintf(stderr, _("       tree     print type tree\n"));
  return arg != nullptr ? 1 : 0;
}

// Prints what INV asks for; returns the exit status.
int dump(Invocation inv) {
  if (inv.tree)
    show_nodes(inv, inv.root, 0, inv.indent);
  if (inv.froots) {
    inv.root = ~YType(0); // no type: every node gets spacer lines and a marker
    for (YType n = 0; n <= 255; n++) {
      YType type = Y_TYPE_MAKE_FUNDAMENTAL(n);
      if (y_type_name(type))
        show_nodes(inv, type, 0, inv.indent);
    }
  }
  // A tree that did not reach its reader is no success.
  if (inv.out == stdout ? ylem::output_failed()
                        : std::fflush(inv.out) != 0 || std::ferror(inv.out)) {
    std::fprintf(stderr, _("ytypedump: failed to write the output: %s\n"),
                 ylem::system_message(errno));
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  ylem::i18n_init();
  ylem::fail_writes_past_size_limit();
  ylem::check_output_at_exit("ytypedump");
  YLogLevelFlags fatal = y_log_set_always_fatal(Y_LOG_LEVEL_ERROR);
  y_log_set_always_fatal(YLogLevelFlags(fatal | Y_LOG_LEVEL_WARNING | Y_LOG_LEVEL_CRITICAL));

  y_type_init();
  Invocation inv;
  inv.root = Y_TYPE_OBJECT;
  bool have_indent_inc = false;

  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    bool has_value = i + 1 < argc;
    if (std::strcmp(arg, "-s") == 0) {
      if (has_value)
        inv.spacing = leading_number(argv[++i]);
    } else if (std::strcmp(arg, "-i") == 0) {
      if (has_value) {
        inv.indent_inc.assign(std::strlen(argv[++i]), ' ');
        have_indent_inc = true;
      }
    } else if (std::strcmp(arg, "-b") == 0) {
      if (has_value)
        inv.indent = argv[++i];
    } else if (std::strcmp(arg, "-r") == 0) {
      if (has_value)
        inv.root = y_type_from_name(argv[++i]);
    } else if (std::strcmp(arg, "-n") == 0) {
      inv.recursion = false;
    } else if (std::strcmp(arg, "froots") == 0) {
      inv.froots = true;
    } else if (std::strcmp(arg, "tree") == 0) {
      inv.tree = true;
    } else if (std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0) {
      return help(nullptr);
    } else {
      return help(arg);
    }
  }

  if (!inv.froots && !inv.tree)
    return help(argv[argc - 1]);
  if (!have_indent_inc)
    inv.indent_inc = " ";
  return dump(std::move(inv));
}
