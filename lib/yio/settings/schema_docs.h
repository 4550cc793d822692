// Summaries and descriptions of keys. The compiled cache does not hold them, so they
// are read on demand from the schema description files installed beside it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ylem::settings {

struct KeyDocs {
  std::optional<std::string> summary;     // trimmed, white space collapsed
  std::optional<std::string> description; // paragraphs, each collapsed, one blank line apart
};

struct SchemaDocs {
  // The schema's gettext domain as the file gives it (its own, else its list's).
  // The cache records a domain only for schemas with localised defaults.
  std::optional<std::string> gettext_domain;
  std::map<std::string, KeyDocs, std::less<>> keys;
};

// The docs of the keys that schema SCHEMA_ID defines with <key> elements, read from
// the first description file of DIRECTORY (names ending in ".yschema.xml" or
// ".enums.xml", in byte-wise order) that defines the schema. Files that cannot be
// read or are not well-formed are passed over; no file defining it gives no docs.
SchemaDocs read_schema_docs(const std::string &directory, std::string_view schema_id);

// TEXT trimmed, with every run of white space inside made one space.
std::string collapse_white_space(std::string_view text);
// TEXT split into paragraphs at blank lines, each collapsed, joined by "\n\n".
std::string collapse_paragraphs(std::string_view text);

} // namespace ylem::settings
