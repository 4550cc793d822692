// The parse phase of the schema compiler: markup callbacks over schema and
// enumeration files, and the per-file loop with roll-back.
#pragma once

#include "schema_state.h"

#include "ylem/internal/markup.h"

#include <memory>
#include <string>
#include <vector>

namespace yprefc {

struct ParseState {
  SchemaTable *schema_table = nullptr;
  EnumTable *flags_table = nullptr;
  EnumTable *enum_table = nullptr;
  std::vector<std::string> this_file_schemas;
  std::vector<std::string> this_file_flagss;
  std::vector<std::string> this_file_enums;
  std::optional<std::string> schemalist_domain;
  SchemaState *schema_state = nullptr;
  KeyState *key_state = nullptr; // the key or override being parsed (key_record), if any
  KeyState key_record;           // one record for key after key
  std::string key_name;
  EnumState *enum_state = nullptr;
  // The text of the element being read for its text, if any (a buffer for every one).
  std::string text;
  bool collecting_text = false;
};

// How schema files are parsed.
constexpr ylem::MarkupParseFlags schema_markup_flags =
    ylem::MarkupParseFlags::treat_cdata_as_text | ylem::MarkupParseFlags::prefix_error_position |
    ylem::MarkupParseFlags::ignore_qualified;

// Parses DATA as one schema file into STATE's tables (nothing is rolled back here).
ylem::Status parse_schema_data(ParseState &state, std::string_view data);

// Removes everything the file being parsed has added.
void parse_state_roll_back(ParseState &state);

// Parses FILES in order; absent when STRICT and a file failed. Prints its messages.
std::unique_ptr<SchemaTable> parse_yschema_files(const std::vector<std::string> &files,
                                                 bool strict);

} // namespace yprefc
