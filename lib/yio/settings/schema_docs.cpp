// Key summaries and descriptions read from the description files beside a compiled
// cache, and Schema's translated view of them.
#include "yio/internal/settings/schema_docs.h"

#include "yio/internal/settings/schema.h"
#include "ylem/internal/files.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/markup.h"
#include "ylem/internal/strings.h"

#include <libintl.h>

#include <algorithm>
#include <vector>

namespace ylem::settings {

namespace {

// Finds a key's summary and description in the XML files beside a compiled cache and translates
// them. The markup callbacks share one DocsReader per file: start tags track whether the parser is
// inside the wanted schema and key, text is gathered while collecting is set, and the end tag
// stores it. Schema's methods keep the result per schema object and search the extends chain for
// the schema holding both the key and its docs. As collecting points at the reader's own text
// member, a reader must stay in place during the parse.
struct DocsReader {
  std::string_view schema_id;
  bool in_schema = false; // inside <schema id=schema_id>
  bool found = false;
  std::optional<std::string> list_domain;
  std::optional<std::string> key;
  std::string *collecting = nullptr;
  std::string text;
  bool is_summary = false;
  SchemaDocs docs;
};

std::optional<std::string_view> attribute(std::span<const std::string_view> names,
                                          std::span<const std::string_view> values,
                                          std::string_view wanted) {
  for (size_t i = 0; i < names.size() && i < values.size(); i++)
    if (names[i] == wanted)
      return values[i];
  return std::nullopt;
}

// Acts only on the exact nesting schemalist, schema, key, summary or description, at depths 1 to
// 4. The depth counts the element being opened, and the parent's name is checked as well, so an
// element of the same name elsewhere in the file is passed over.
Status start_element(MarkupParseContext &context, std::string_view element,
                     std::span<const std::string_view> names,
                     std::span<const std::string_view> values, void *user_data) {
  auto &r = *static_cast<DocsReader *>(user_data);
  size_t depth = context.element_depth();
  std::string_view parent = context.element_at(1);
  if (element == "schemalist" && depth == 1) {
    auto domain = attribute(names, values, "gettext-domain");
    r.list_domain = domain ? std::optional<std::string>(*domain) : std::nullopt;
  } else if (element == "schema" && depth == 2 && parent == "schemalist") {
    // A schema element without an id yields nullopt here, which compares unequal to every string,
    // even an empty one.
    r.in_schema = attribute(names, values, "id") == r.schema_id;
    // If a file defines the schema twice, the first definition fixes the domain, while keys from
    // both are collected.
    if (r.in_schema && !r.found) {
      auto domain = attribute(names, values, "gettext-domain");
      r.docs.gettext_domain = domain ? std::optional<std::string>(*domain) : r.list_domain;
    }
    r.found = r.found || r.in_schema;
  } else if (element == "key" && depth == 3 && parent == "schema" && r.in_schema) {
    if (auto name = attribute(names, values, "name"))
      r.key = std::string(*name);
  } else if ((element == "summary" || element == "description") && depth == 4 && parent == "key" &&
             r.key) {
    r.text.clear();
    r.collecting = &r.text;
    r.is_summary = element == "summary";
  }
  return ok();
}

Status end_element(MarkupParseContext &context, std::string_view element, void *user_data) {
  auto &r = *static_cast<DocsReader *>(user_data);
  if (r.collecting && (element == "summary" || element == "description")) {
    // The entry comes into being only when a summary or description closes, so a key with neither
    // has no entry and key_docs goes on along the chain.
    KeyDocs &docs = r.docs.keys[*r.key];
    if (r.is_summary)
      docs.summary = collapse_white_space(r.text);
    else
      docs.description = collapse_paragraphs(r.text);
    r.collecting = nullptr;
  } else if (element == "key" && context.element_depth() <= 3) {
    r.key.reset();
  } else if (element == "schema") {
    r.in_schema = false;
  }
  return ok();
}

Status text(MarkupParseContext &, std::string_view text, void *user_data) {
  auto &r = *static_cast<DocsReader *>(user_data);
  if (r.collecting)
    r.collecting->append(text);
  return ok();
}

// The docs of SCHEMA_ID in the file CONTENTS; none when it does not define the schema
// or is not well-formed.
std::optional<SchemaDocs> docs_in_file(std::string_view contents, std::string_view schema_id) {
  // One parser table serves every call, because the state of a parse lives entirely in the reader
  // passed as user data.
  static const MarkupParser parser{start_element, end_element, text, nullptr, nullptr};
  DocsReader reader;
  reader.schema_id = schema_id;
  MarkupParseContext context(
      parser, MarkupParseFlags::treat_cdata_as_text | MarkupParseFlags::ignore_qualified, &reader);
  // end_parse is what notices input that stops early, for example inside an open element. Docs
  // gathered before an error are dropped with the reader, so a broken file contributes nothing,
  // even if the wanted schema came before the break.
  if (!context.parse(contents) || !context.end_parse() || !reader.found)
    return std::nullopt;
  return std::move(reader.docs);
}

bool is_description_file(std::string_view name) {
  return name.ends_with(".yschema.xml") || name.ends_with(".enums.xml");
}

// TEXT translated in DOMAIN (when there is one); empty text is never looked up, as
// the empty message id stands for the catalogue's header.
std::string translate(std::string text, const std::optional<std::string> &domain) {
  if (!domain || text.empty())
    return text;
  // The domain must be bound before the lookup, or a catalogue in the overriding directory would
  // not be found.
  bind_schema_domain(*domain);
  return ylem::translate(domain->c_str(), text.c_str());
}

} // namespace

// A space is only noted when seen and is written before the next visible character, so none
// appears at either end. For "  a \n b ", the leading spaces find out empty and set nothing, the
// middle run becomes one space, and the last stays pending: "a b".
std::string collapse_white_space(std::string_view text) {
  std::string out;
  bool pending_space = false;
  for (char c : text) {
    if (ascii_isspace(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space)
      out += ' ';
    pending_space = false;
    out += c;
  }
  return out;
}

// Lines pile up in current until a blank line closes the paragraph. The newline put back after
// each line keeps its last word apart from the next line's first. "a\nb\n\n\nc" gives "a b" and
// "c"; the second blank line finds nothing gathered and adds no empty paragraph.
std::string collapse_paragraphs(std::string_view text) {
  std::vector<std::string> paragraphs;
  std::string current;
  auto finish = [&] {
    std::string paragraph = collapse_white_space(current);
    if (!paragraph.empty())
      paragraphs.push_back(std::move(paragraph));
    current.clear();
  };
  for (const std::string &line : str_split(text, '\n')) {
    if (str_trim(line).empty())
      finish();
    else
      current += line + "\n";
  }
  // The last paragraph usually has no blank line after it, so it is closed here.
  finish();
  return str_join(paragraphs, "\n\n");
}

SchemaDocs read_schema_docs(const std::string &directory, std::string_view schema_id) {
  if (directory.empty())
    return {};
  auto names = dir_list(directory);
  if (!names)
    return {};
  std::vector<std::string> files;
  for (auto &name : *names)
    if (is_description_file(name))
      files.push_back(std::move(name));
  // The first file that defines the schema wins, so sorting makes the choice independent of the
  // order in which the directory is listed.
  std::sort(files.begin(), files.end());
  for (const std::string &name : files) {
    auto contents = file_get_contents(build_filename({directory, name}));
    if (!contents)
      continue;
    if (auto docs = docs_in_file(*contents, schema_id))
      return std::move(*docs);
  }
  return {};
}

// The returned pointer and *domain point into a schema of the chain, not into copies. *domain is
// set only when the result is not null, so callers must test the result before they dereference
// it.
const KeyDocs *Schema::key_docs(std::string_view name,
                                const std::optional<std::string> **domain) const {
  if (!has_key(name))
    return nullptr;
  for (const Schema *schema : chain()) {
    // An override's entry is in the overriding schema's table, its docs with the
    // key it overrides.
    if (!schema->table_.has(name))
      continue;
    // An empty result is kept too, so missing files are searched for once per schema object, and
    // later changes on disk go unnoticed by it. Each schema uses its own directory, as an extended
    // one may come from another cache than the schema extending it.
    if (!schema->docs_)
      schema->docs_ =
          std::make_shared<const SchemaDocs>(read_schema_docs(schema->directory_, schema->id_));
    auto it = schema->docs_->keys.find(name);
    if (it != schema->docs_->keys.end()) {
      *domain = schema->docs_->gettext_domain ? &schema->docs_->gettext_domain : &schema->domain_;
      return &it->second;
    }
  }
  return nullptr;
}

// None covers an unknown key, a key without docs, and a key that has only a description.
std::optional<std::string> Schema::key_summary(std::string_view name) const {
  const std::optional<std::string> *domain = nullptr;
  const KeyDocs *docs = key_docs(name, &domain);
  if (!docs || !docs->summary)
    return std::nullopt;
  return translate(*docs->summary, *domain);
}

std::optional<std::string> Schema::key_description(std::string_view name) const {
  const std::optional<std::string> *domain = nullptr;
  const KeyDocs *docs = key_docs(name, &domain);
  if (!docs || !docs->description)
    return std::nullopt;
  return translate(*docs->description, *domain);
}

} // namespace ylem::settings
