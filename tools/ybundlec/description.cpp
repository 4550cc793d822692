// Reading a resource description with the markup parser's callbacks.
#include "description.h"

#include "layout.h"
#include "preprocess.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/print.h"
#include "ylem/internal/strings.h"

namespace ybundlec {

namespace {

// What the parser callbacks share. An opening tag fills in the attributes, text() gathers the file
// name, and the closing tag uses both and clears them for the next file.
struct ParseState {
  const Settings *settings = nullptr;
  FileTable table;
  // Jobs point at records in the table. Declared after it, the queue is destroyed first, its
  // threads joined while the records still exist.
  std::optional<CompressQueue> queue; // when collecting data
  bool collect_data = false;
  std::optional<std::string> prefix;          // of the enclosing <ybundle>
  std::optional<std::string> alias;           // of the current <file>
  bool compressed = false;                    // of the current <file>
  std::optional<std::string> preproc_options; // of the current <file>
  std::optional<std::string> string;          // text of the current <file>
};

ylem::Error markup_error(ylem::MarkupError code, std::string message) {
  return ylem::Error(ylem::error_domain::markup, code, std::move(message));
}

ylem::Status start_element(ylem::MarkupParseContext &context, std::string_view element_name,
                           std::span<const std::string_view> names,
                           std::span<const std::string_view> values, void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  // The element around the one being opened; empty at the top level.
  const std::string_view container = context.element_at(1);
  const std::string name(element_name);

  if (element_name == "ybundles" && container.empty())
    return ylem::ok(); // its attributes are not read
  if (element_name == "ybundle" && container == "ybundles") {
    // Collected into a local first, so that a bad attribute leaves the state as it was.
    std::optional<std::string> prefix;
    if (auto st = ylem::markup_collect_attributes(
            element_name, names, values, {ylem::MarkupCollect::optional_string("prefix", &prefix)});
        !st)
      return st;
    state.prefix = std::move(prefix);
    return ylem::ok();
  }
  if (element_name == "file" && container == "ybundle") {
    std::optional<std::string> alias, preprocess;
    bool compressed = false;
    if (auto st = ylem::markup_collect_attributes(
            element_name, names, values,
            {ylem::MarkupCollect::optional_string("alias", &alias),
             ylem::MarkupCollect::optional_boolean("compressed", &compressed),
             ylem::MarkupCollect::optional_string("preprocess", &preprocess)});
        !st)
      return st;
    state.alias = std::move(alias);
    state.compressed = compressed;
    state.preproc_options = std::move(preprocess);
    state.string.emplace();
    return ylem::ok();
  }
  if (container.empty())
    return markup_error(ylem::MarkupError::unknown_element,
                        ylem::strprintf(_("Element <%s> not allowed at toplevel"), name.c_str()));
  return markup_error(ylem::MarkupError::unknown_element,
                      ylem::strprintf(_("Element <%s> not allowed inside <%s>"), name.c_str(),
                                      std::string(container).c_str()));
}

// Locates, processes and records the file whose element just ended.
ylem::Status end_file(ParseState &state, std::pair<int, int> position) {
  const std::string file = *state.string;
  // An alias changes only the key. The file is still looked up on disk by the element's text, so
  // alias "b.txt" on "a.txt" stores the contents of a.txt under a key ending in b.txt.
  const std::string &base = state.alias ? *state.alias : file;
  const std::string key = state.prefix ? ylem::build_path("/", {"/", *state.prefix, base})
                                       : ylem::build_path("/", {"/", base});
  // Checked before the disk is searched, so a repeated key is reported even when the second file
  // does not exist. It also ensures that the emplace below makes a new record and does not return
  // an earlier file's.
  if (state.table.count(key))
    return markup_error(
        ylem::MarkupError::invalid_content,
        ylem::strprintf(_("File %s appears multiple times in the resource"), key.c_str()));

  std::string real_file;
  // Once source directories are given, the current directory is not tried unless it is one of
  // them.
  if (state.settings->sourcedirs) {
    auto found = find_file(*state.settings, file);
    if (!found)
      return ylem::make_error(ylem::error_domain::io, static_cast<int>(ylem::IoError::failed),
                              _("Failed to locate '%s' in any source directory"), file.c_str());
    real_file = std::move(*found);
  } else {
    if (!ylem::file_test_exists(file))
      return ylem::make_error(ylem::error_domain::io, static_cast<int>(ylem::IoError::failed),
                              _("Failed to locate '%s' in current directory"), file.c_str());
    real_file = file;
  }

  // The record is in place before its entry is filled: a worker's result goes there.
  FileData &data = state.table.emplace(key, FileData{}).first->second;
  data.filename = real_file;
  // In dependency mode the record keeps just its located path; the entry stays absent and there is
  // no queue to use.
  if (state.collect_data) {
    if (auto st = process_file(*state.settings, data, real_file, state.preproc_options,
                               state.compressed, *state.queue, position);
        !st) {
      // Earlier files may still be in the queue with pointers to their records. Erasing from a map
      // leaves the other records where they are, so those pointers stay good.
      state.table.erase(key);
      return st;
    }
  }
  return ylem::ok();
}

ylem::Status end_element(ylem::MarkupParseContext &context, std::string_view element_name,
                         void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  if (element_name == "ybundle") {
    state.prefix.reset();
    return ylem::ok();
  }
  if (element_name != "file" || !state.string)
    return ylem::ok();
  // The status is held until the fields are cleared, so they are reset on failure too. The
  // position is the parser's at the closing tag, and is what a later worker failure is reported
  // with.
  ylem::Status st = end_file(state, context.position());
  state.alias.reset();
  state.string.reset();
  state.preproc_options.reset();
  return st;
}

ylem::Status text(ylem::MarkupParseContext &context, std::string_view text, void *user_data) {
  auto &state = *static_cast<ParseState *>(user_data);
  // Indentation and line breaks between elements arrive as text too, and must not count as
  // misplaced text.
  bool blank = true;
  for (char c : text)
    if (!ylem::ascii_isspace(c)) {
      blank = false;
      break;
    }
  if (blank)
    return ylem::ok();
  if (state.string) {
    // Appended, as the text of one element may come in several pieces. Spaces around the name in a
    // piece are kept and become part of it.
    state.string->append(text);
    return ylem::ok();
  }
  return markup_error(ylem::MarkupError::invalid_content,
                      ylem::strprintf(_("text may not appear inside <%s>"),
                                      std::string(context.element()).c_str()));
}

} // namespace

std::optional<std::string> find_file(const Settings &settings, const std::string &filename) {
  // An absolute name is returned without looking whether it exists; only names joined to a
  // directory are tested.
  if (ylem::path_is_absolute(filename))
    return filename;
  if (!settings.sourcedirs)
    return std::nullopt;
  // The order of the directories matters: with "x" and "y" both holding a.txt, the one in "x" is
  // used.
  for (const std::string &dir : *settings.sourcedirs) {
    std::string candidate = ylem::build_filename({dir, filename});
    if (ylem::file_test_exists(candidate))
      return candidate;
  }
  return std::nullopt;
}

std::optional<FileTable> parse_resource_file(const Settings &settings, const std::string &filename,
                                             bool collect_data) {
  auto contents = ylem::file_get_contents(filename);
  if (!contents) {
    ylem::printerr("%s\n", contents.error().message.c_str());
    return std::nullopt;
  }
  ParseState state;
  state.settings = &settings;
  state.collect_data = collect_data;
  if (collect_data)
    state.queue.emplace(settings.compress_workers);

  ylem::MarkupParser parser;
  parser.start_element = start_element;
  parser.end_element = end_element;
  parser.text = text;
  ylem::MarkupParseContext context(parser,
                                   ylem::MarkupParseFlags::treat_cdata_as_text |
                                       ylem::MarkupParseFlags::prefix_error_position,
                                   &state);
  ylem::Status st = context.parse(*contents);
  if (st)
    st = context.end_parse();
  // A file given earlier that failed on a worker is the first fault.
  if (state.queue)
    if (auto failure = state.queue->finish()) {
      const ylem::Error e = failure->error.prefixed(ylem::strprintf(
          _("Error on line %d char %d: "), failure->position.first, failure->position.second));
      ylem::printerr("%s: %s.\n", filename.c_str(), e.message.c_str());
      return std::nullopt;
    }
  if (st)
    st = check_file_keys(state.table);
  if (!st) {
    ylem::printerr("%s: %s.\n", filename.c_str(), st.error().message.c_str());
    return std::nullopt;
  }
  return std::move(state.table);
}

} // namespace ybundlec
