// Option parsing over OptionEntry tables and the help text.
//
// Values are staged while the argument vector is read and stored in their targets
// only when the whole parse succeeded, so a failed parse changes no option.
#include "ylem/internal/options.h"

#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ylem {

namespace {

// An empty domain or text skips the lookup, and a null text becomes "", so callers can append the
// result without a check. The returned pointer may be TEXT itself, so it lives no longer than the
// string passed in.
const char *translate(const std::string &domain, const char *text) {
  if (!text || !*text || domain.empty())
    return text ? text : "";
  return ylem::translate(domain.c_str(), text);
}

// Checked once in add_entries so that the std::get calls at the end of parse_words find the
// pointer type they ask for. An entry whose arg_data was left unset holds std::monostate and
// matches no kind.
bool target_matches(const OptionEntry &e) {
  switch (e.arg) {
  case OptionArg::none:
    return std::holds_alternative<bool *>(e.arg_data);
  case OptionArg::integer:
    return std::holds_alternative<int *>(e.arg_data);
  case OptionArg::string:
  case OptionArg::filename:
    return std::holds_alternative<std::optional<std::string> *>(e.arg_data);
  case OptionArg::string_array:
  case OptionArg::filename_array:
    return std::holds_alternative<std::vector<std::string> *>(e.arg_data);
  }
  return false;
}

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "é" is two bytes but adds 1.
// The help columns are padded from this count, because byte lengths would misalign translated
// placeholders.
size_t display_width(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xc0) != 0x80)
      n++;
  return n;
}

Error option_error(OptionError code, std::string message) {
  return Error(error_domain::option, code, std::move(message));
}

} // namespace

OptionGroup::OptionGroup(std::string name, std::string description, std::string help_description)
    : name_(std::move(name)), description_(std::move(description)),
      help_description_(std::move(help_description)) {}

// Entries are copied, but their name and text pointers and their targets are not, so those must
// outlive the group. A bad entry is logged and skipped while the rest are still added. Duplicate
// names are accepted here; the lookups then return the first match.
void OptionGroup::add_entries(std::span<const OptionEntry> entries) {
  for (const OptionEntry &e : entries) {
    if (!e.long_name || !*e.long_name) {
      y_critical("option entry without a long name ignored");
      continue;
    }
    if (!target_matches(e)) {
      y_critical("option --%s: the target does not match the option's kind; ignored", e.long_name);
      continue;
    }
    // The parser reads short options one byte at a time, so only printable ASCII can work. The
    // cast matters where char is signed: bytes from 0x80 up would otherwise be negative. Zero
    // means "no short form" and skips the test.
    if (e.short_name && (static_cast<unsigned char>(e.short_name) <= ' ' ||
                         static_cast<unsigned char>(e.short_name) >= 0x7f || e.short_name == '-' ||
                         e.short_name == '=')) {
      y_critical("option --%s: invalid short name; only the long form is used", e.long_name);
      OptionEntry copy = e;
      copy.short_name = 0;
      entries_.push_back(copy);
      continue;
    }
    entries_.push_back(e);
  }
}

void OptionGroup::set_translation_domain(std::string domain) {
  domain_ = std::move(domain);
}

namespace {

// One recognised option occurrence, stored in its target after a successful parse.
struct Pending {
  // Points into a group's entries_ vector, so no entries or groups may be added between staging
  // and storing.
  const OptionEntry *entry;
  std::string value;
  int number = 0;
};

// What happens to one argument: dropped, kept, or kept with a shorter text (a group
// of short options from which the recognised ones were taken).
struct Disposition {
  bool keep = true;
  // Set only for a partly recognised group: "-vxq" with x unknown becomes "-x". It is ignored when
  // keep is false.
  std::optional<std::string> rewritten;
};

} // namespace

struct OptionContext::Impl {
  std::string parameter_string, summary, description;
  bool help_enabled = true;
  bool ignore_unknown = false;
  // Kept apart from the groups list, so find_group never returns it and its options have no
  // "--help-NAME" form.
  OptionGroup main{"", "", ""};
  std::vector<OptionGroup> groups;
  std::string prgname;

  struct Found {
    const OptionEntry *entry;
    const OptionGroup *group;
  };

  // The main entries are searched first, then the groups in the order they were added, and the
  // first match wins. A group therefore cannot override a main option of the same name. The
  // pointers returned refer to vector elements and are invalidated if those vectors grow.
  std::optional<Found> find_long(std::string_view name) const {
    for (const OptionEntry &e : main.entries_)
      if (name == e.long_name)
        return Found{&e, &main};
    for (const OptionGroup &g : groups)
      for (const OptionEntry &e : g.entries_)
        if (name == e.long_name)
          return Found{&e, &g};
    return std::nullopt;
  }

  std::optional<Found> find_short(char c) const {
    for (const OptionEntry &e : main.entries_)
      if (e.short_name == c)
        return Found{&e, &main};
    for (const OptionGroup &g : groups)
      for (const OptionEntry &e : g.entries_)
        if (e.short_name == c)
          return Found{&e, &g};
    return std::nullopt;
  }

  const OptionGroup *find_group(std::string_view name) const {
    for (const OptionGroup &g : groups)
      if (g.name_ == name)
        return &g;
    return nullptr;
  }

  std::string help(bool main_help, const OptionGroup *only) const;
  // Reads ARGS, filling DISP (one per argument) and the pending values.
  Status parse_words(const std::vector<std::string> &args, std::vector<Disposition> &disp,
                     std::vector<Pending> &pending);
  Status parse_long_option(const std::vector<std::string> &args, size_t &i,
                           std::vector<Disposition> &disp, std::vector<Pending> &pending);
  Status parse_short_options(const std::vector<std::string> &args, size_t &i,
                             std::vector<Disposition> &disp, std::vector<Pending> &pending);
  [[noreturn]] void print_help_and_exit(bool main_help, const OptionGroup *only) const {
    std::string text = help(main_help, only);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::exit(0); // the output is checked at exit (check_output_at_exit)
  }
};

OptionContext::OptionContext(std::string parameter_string) : impl_(std::make_unique<Impl>()) {
  impl_->parameter_string = std::move(parameter_string);
}
// Defaulted here rather than in the header because unique_ptr needs the complete Impl to delete
// it. After a move the source holds a null impl_, so it may only be destroyed or assigned to.
OptionContext::~OptionContext() = default;
OptionContext::OptionContext(OptionContext &&) noexcept = default;
OptionContext &OptionContext::operator=(OptionContext &&) noexcept = default;

void OptionContext::set_summary(std::string summary) {
  impl_->summary = std::move(summary);
}
void OptionContext::set_description(std::string description) {
  impl_->description = std::move(description);
}
void OptionContext::set_translation_domain(std::string domain) {
  impl_->main.set_translation_domain(std::move(domain));
}
void OptionContext::set_help_enabled(bool enabled) {
  impl_->help_enabled = enabled;
}
bool OptionContext::help_enabled() const {
  return impl_->help_enabled;
}
void OptionContext::set_ignore_unknown_options(bool ignore) {
  impl_->ignore_unknown = ignore;
}

void OptionContext::add_main_entries(std::span<const OptionEntry> entries,
                                     std::string_view domain) {
  // The domain belongs to the whole main group, not to these entries: a later call with another
  // domain changes the lookup for entries added earlier too, while an empty one leaves the current
  // domain in place.
  impl_->main.add_entries(entries);
  if (!domain.empty())
    impl_->main.set_translation_domain(std::string(domain));
}

void OptionContext::add_group(OptionGroup group) {
  // Names must be unique because "--help-NAME" selects a group by name. "all" is reserved since
  // "--help-all" is tested before the group names, which would make such a group unreachable.
  if (group.name_.empty() || impl_->find_group(group.name_) || group.name_ == "all") {
    y_critical("option group \"%s\": the name is empty or taken; the group is ignored",
               group.name_.c_str());
    return;
  }
  impl_->groups.push_back(std::move(group));
}

Status OptionContext::parse(std::vector<std::string> &args) {
  std::vector<Disposition> disp;
  std::vector<Pending> pending;
  Status st = impl_->parse_words(args, disp, pending);
  if (!st)
    return st;
  std::vector<std::string> kept;
  // Words can be moved out of args because the parse has already succeeded and the vector is
  // replaced right after. On failure the function has returned above with args intact.
  for (size_t i = 0; i < args.size(); i++)
    if (disp[i].keep)
      kept.push_back(disp[i].rewritten ? *disp[i].rewritten : std::move(args[i]));
  args = std::move(kept);
  return st;
}

Status OptionContext::parse(int &argc, char **&argv) {
  std::vector<std::string> words;
  // The parser works on copies; argv itself is edited only after success. Word i corresponds to
  // argv[i], which the loop below relies on.
  for (int i = 0; i < argc && argv && argv[i]; i++)
    words.emplace_back(argv[i]);
  std::vector<Disposition> disp;
  std::vector<Pending> pending;
  Status st = impl_->parse_words(words, disp, pending);
  if (!st)
    return st;
  int out = 0;
  for (size_t i = 0; i < words.size(); i++) {
    if (!disp[i].keep)
      continue;
    if (disp[i].rewritten) // never longer than the original, so it fits in place
      std::memcpy(argv[i], disp[i].rewritten->c_str(), disp[i].rewritten->size() + 1);
    // out never exceeds i, so compaction does not overwrite a pointer still to be read. For {prog,
    // -v, file} with -v a flag, file moves to slot 1, slot 2 becomes null and argc drops from 3 to
    // 2.
    argv[out++] = argv[i];
  }
  for (int i = out; i < argc; i++)
    argv[i] = nullptr;
  argc = out;
  return st;
}

namespace {

// Takes VALUE for ENTRY (named SHOWN in messages) into PENDING, as a number where the
// option takes one.
Status take_value(const OptionEntry *entry, const std::string &shown, std::string value,
                  std::vector<Pending> &pending) {
  Pending p{entry, std::move(value)};
  if (entry->arg == OptionArg::integer) {
    const char *s = p.value.c_str();
    char *end = nullptr;
    errno = 0;
    long n = std::strtol(s, &end, 10);
    if (p.value.empty() || *end || ascii_isspace(p.value[0]))
      return option_error(OptionError::bad_value,
                          strprintf(_("Cannot parse integer value \xe2\x80\x9c%s\xe2\x80\x9d "
                                      "for %s"),
                                    p.value.c_str(), shown.c_str()));
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
      return option_error(OptionError::bad_value,
                          strprintf(_("Integer value \xe2\x80\x9c%s\xe2\x80\x9d for %s out of "
                                      "range"),
                                    p.value.c_str(), shown.c_str()));
    p.number = static_cast<int>(n);
  }
  pending.push_back(std::move(p));
  return ok();
}

Status missing_value(const std::string &shown) {
  return option_error(OptionError::bad_value,
                      strprintf(_("Missing argument for %s"), shown.c_str()));
}

// Stores the values of a parse that succeeded in the entries' variables.
void store_values(std::vector<Pending> &pending) {
  for (Pending &p : pending) {
    const OptionEntry *e = p.entry;
    switch (e->arg) {
    case OptionArg::none:
      *std::get<bool *>(e->arg_data) = !(e->flags & OptionFlags::reverse);
      break;
    case OptionArg::integer:
      *std::get<int *>(e->arg_data) = p.number;
      break;
    case OptionArg::string:
    case OptionArg::filename:
      *std::get<std::optional<std::string> *>(e->arg_data) = std::move(p.value);
      break;
    case OptionArg::string_array:
    case OptionArg::filename_array:
      std::get<std::vector<std::string> *>(e->arg_data)->push_back(std::move(p.value));
      break;
    }
  }
}

} // namespace

Status OptionContext::Impl::parse_words(const std::vector<std::string> &args,
                                        std::vector<Disposition> &disp,
                                        std::vector<Pending> &pending) {
  disp.assign(args.size(), Disposition{});
  if (!args.empty())
    prgname = path_get_basename(args[0]);
  for (size_t i = 1; i < args.size(); i++) {
    const std::string &arg = args[i];
    if (arg.size() < 2 || arg[0] != '-')
      continue;
    if (arg == "--") {
      disp[i].keep = false;
      break; // everything after it is kept as it is
    }
    Status st = arg[1] == '-' ? parse_long_option(args, i, disp, pending)
                              : parse_short_options(args, i, disp, pending);
    if (!st)
      return st;
  }
  store_values(pending);
  return ok();
}

// "--name", "--name=value" or "--name value" at ARGS[I]; I moves past a value taken.
Status OptionContext::Impl::parse_long_option(const std::vector<std::string> &args, size_t &i,
                                              std::vector<Disposition> &disp,
                                              std::vector<Pending> &pending) {
  const std::string &arg = args[i];
  size_t eq = arg.find('=');
  std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  std::string shown = "--" + name;
  if (help_enabled) {
    if (name == "help")
      print_help_and_exit(true, nullptr);
    if (name == "help-all")
      print_help_and_exit(false, nullptr);
    if (name.rfind("help-", 0) == 0)
      if (const OptionGroup *g = find_group(name.substr(5)))
        print_help_and_exit(false, g);
  }
  std::optional<Found> found = find_long(name);
  if (!found) {
    if (ignore_unknown)
      return ok();
    return option_error(OptionError::unknown_option,
                        strprintf(_("Unknown option %s"), shown.c_str()));
  }
  disp[i].keep = false;
  const OptionEntry *e = found->entry;
  if (e->arg == OptionArg::none) {
    if (eq != std::string::npos)
      return option_error(OptionError::bad_value,
                          strprintf(_("Option %s does not take a value"), shown.c_str()));
    pending.push_back(Pending{e, {}});
    return ok();
  }
  std::string value;
  if (eq != std::string::npos) {
    value = arg.substr(eq + 1);
  } else if (i + 1 < args.size()) {
    value = args[++i];
    disp[i].keep = false;
  } else {
    return missing_value(shown);
  }
  return take_value(e, shown, std::move(value), pending);
}

// A group of short options at ARGS[I]: "-abc", "-ovalue", "-o value"; I moves past a
// value taken. Unknown options of the group are kept, as "-" and their letters, when
// they are ignored.
Status OptionContext::Impl::parse_short_options(const std::vector<std::string> &args, size_t &i,
                                                std::vector<Disposition> &disp,
                                                std::vector<Pending> &pending) {
  const std::string &arg = args[i];
  std::string unknown;
  for (size_t j = 1; j < arg.size(); j++) {
    char c = arg[j];
    std::string shown = std::string("-") + c;
    std::optional<Found> found = find_short(c);
    if (!found && help_enabled && (c == 'h' || c == '?'))
      print_help_and_exit(true, nullptr);
    if (!found) {
      if (ignore_unknown) {
        unknown += c;
        continue;
      }
      return option_error(OptionError::unknown_option,
                          strprintf(_("Unknown option %s"), shown.c_str()));
    }
    const OptionEntry *e = found->entry;
    if (e->arg == OptionArg::none) {
      pending.push_back(Pending{e, {}});
      continue;
    }
    std::string value;
    if (j + 1 < arg.size()) {
      value = arg.substr(j + 1);
    } else if (i + 1 < args.size()) {
      value = args[i + 1];
      disp[i + 1].keep = false;
    } else {
      return missing_value(shown);
    }
    if (Status st = take_value(e, shown, std::move(value), pending); !st)
      return st;
    break;
  }
  if (unknown.empty())
    disp[i].keep = false;
  else if (unknown.size() + 1 != arg.size())
    disp[i].rewritten = "-" + unknown;
  if (i + 1 < args.size() && !disp[i + 1].keep)
    i++; // the value of the group's last option
  return ok();
}

// Collects the sections first and formats them afterwards, since the text column depends on the
// widest row of all. A non-null ONLY limits the output to that group's section, and MAIN_HELP then
// has no effect.
std::string OptionContext::Impl::help(bool main_help, const OptionGroup *only) const {
  struct Row {
    std::string left;
    std::string text;
  };
  struct Section {
    std::string heading;
    std::vector<Row> rows;
  };
  auto row_of = [](const OptionEntry &e, const std::string &domain) {
    Row r;
    r.left = "  ";
    if (e.short_name) {
      r.left += '-';
      r.left += e.short_name;
      r.left += ", ";
    }
    r.left += "--";
    r.left += e.long_name;
    if (e.arg != OptionArg::none && e.arg_description && *e.arg_description) {
      r.left += '=';
      r.left += translate(domain, e.arg_description);
    }
    r.text = translate(domain, e.description);
    return r;
  };
  auto visible = [](const OptionEntry &e) { return !(e.flags & OptionFlags::hidden); };

  std::vector<Section> sections;
  if (help_enabled && !only) {
    Section s{_("Help Options:"), {}};
    s.rows.push_back({"  -h, --help", _("Show help options")});
    if (!groups.empty()) {
      s.rows.push_back({"  --help-all", _("Show all help options")});
      for (const OptionGroup &g : groups)
        s.rows.push_back(
            {"  --help-" + g.name_, translate(g.domain_, g.help_description_.c_str())});
    }
    sections.push_back(std::move(s));
  }
  // SKIP_IN_MAIN keeps in_main entries from appearing twice in the full help, where the
  // application section lists them. With a single group that section is not built, so they are
  // shown here. A section left without rows is dropped along with its heading.
  auto group_section = [&](const OptionGroup &g, bool skip_in_main) {
    Section s{translate(g.domain_, g.description_.c_str()), {}};
    for (const OptionEntry &e : g.entries_)
      if (visible(e) && !(skip_in_main && (e.flags & OptionFlags::in_main)))
        s.rows.push_back(row_of(e, g.domain_));
    if (!s.rows.empty())
      sections.push_back(std::move(s));
  };
  if (only) {
    group_section(*only, false);
  } else {
    if (!main_help)
      for (const OptionGroup &g : groups)
        group_section(g, true);
    Section app{_("Application Options:"), {}};
    for (const OptionEntry &e : main.entries_)
      if (visible(e))
        app.rows.push_back(row_of(e, main.domain_));
    // These rows join the application section but are still translated in their own group's
    // domain.
    for (const OptionGroup &g : groups)
      for (const OptionEntry &e : g.entries_)
        if (visible(e) && (e.flags & OptionFlags::in_main))
          app.rows.push_back(row_of(e, g.domain_));
    if (!app.rows.empty())
      sections.push_back(std::move(app));
  }

  size_t width = 0;
  for (const Section &s : sections)
    for (const Row &r : s.rows)
      width = std::max(width, display_width(r.left));
  // Leaves at least two spaces after the widest left part. With only "  -h, --help" and "
  // --help-all", both 12 wide, texts start at column 14.
  const size_t column = width + 2;

  std::string out = _("Usage:");
  out += "\n  ";
  // prgname is empty until a parse has seen an args[0]; get_help called before that uses the C
  // library's name for the running program.
  out += prgname.empty() ? program_invocation_short_name : prgname;
  out += ' ';
  out += _("[OPTION\xe2\x80\xa6]");
  if (!parameter_string.empty()) {
    out += ' ';
    out += translate(main.domain_, parameter_string.c_str());
  }
  out += "\n\n";
  if (!summary.empty()) {
    out += translate(main.domain_, summary.c_str());
    out += "\n\n";
  }
  for (const Section &s : sections) {
    out += s.heading;
    out += '\n';
    for (const Row &r : s.rows) {
      out += r.left;
      if (!r.text.empty()) {
        // column is at least two more than any row's width, so this unsigned subtraction cannot
        // wrap.
        out.append(column - display_width(r.left), ' ');
        // Continuation lines of a multi-line text start in the text column.
        for (char c : r.text) {
          out += c;
          if (c == '\n')
            out.append(column, ' ');
        }
      }
      out += '\n';
    }
    out += '\n';
  }
  if (!description.empty()) {
    out += translate(main.domain_, description.c_str());
    out += '\n';
  }
  return out;
}

std::string OptionContext::get_help(bool main_help, std::string_view group) const {
  const OptionGroup *only = nullptr;
  if (!group.empty()) {
    only = impl_->find_group(group);
    // An unknown name is logged and leaves ONLY null, so the result is the main or full help, as
    // MAIN_HELP says. The precision in the format is needed because a string_view need not end in
    // a NUL.
    if (!only)
      y_critical("get_help: no option group \"%.*s\"", static_cast<int>(group.size()),
                 group.data());
  }
  return impl_->help(main_help, only);
}

} // namespace ylem
