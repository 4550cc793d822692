// What yprefs resolved from its command line, and the command handlers that work on it.
#pragma once

#include "yio/internal/settings/schema_source.h"
#include "yio/internal/settings/settings.h"

#include <memory>

namespace yprefs {

// What a command handler works on, resolved by main, which owns it. A member is null
// when the command line did not name it.
struct Invocation {
  const ylem::settings::SchemaSource *schema_source = nullptr;
  ylem::settings::Schema *schema = nullptr;
  ylem::settings::Settings *settings = nullptr;
  const ylem::settings::SchemaKey *schema_key = nullptr;
  const char *key = nullptr;
  const char *value = nullptr;
};

// The command handlers. Each returns the exit status; what went wrong is on
// standard error by then.
int yprefs_list_schemas(const Invocation &in);
int yprefs_list_relocatable_schemas(const Invocation &in);
int yprefs_list_keys(const Invocation &in);
int yprefs_list_children(const Invocation &in);
int yprefs_list_recursively(const Invocation &in);
int yprefs_range(const Invocation &in);
int yprefs_get(const Invocation &in);
int yprefs_set(const Invocation &in);
int yprefs_reset(const Invocation &in);
int yprefs_reset_recursively(const Invocation &in);
int yprefs_writable(const Invocation &in);
int yprefs_monitor(const Invocation &in);

} // namespace yprefs
