// The shared state of yprefs, resolved from the command line by main and read by
// the command handlers.
#pragma once

#include "yio/settings/schema_source.h"
#include "yio/settings/settings.h"

#include <memory>

namespace yprefs {

extern std::shared_ptr<ylem::settings::SchemaSource> global_schema_source;
extern std::shared_ptr<ylem::settings::Schema> global_schema;
extern std::shared_ptr<ylem::settings::Settings> global_settings;
extern std::shared_ptr<ylem::settings::SchemaKey> global_schema_key;
extern const char *global_key;
extern const char *global_value;

void yprefs_list_schemas();
void yprefs_list_relocatable_schemas();
void yprefs_list_keys();
void yprefs_list_children();
void yprefs_list_recursively();
void yprefs_range();
void yprefs_get();
void yprefs_set();
void yprefs_reset();
void yprefs_reset_recursively();
void yprefs_writable();
void yprefs_monitor();

} // namespace yprefs
