// KeyState: one key or override of a schema while its element is parsed, until it is
// turned into its stored form.
#pragma once

#include "stored_keys.h"

#include "ylem/internal/error.h"
#include "ylem/internal/variant/variant.h"

#include <optional>
#include <string>

namespace yprefc {

// The key being parsed: one record serves key after key.
struct KeyState {
  const ylem::VariantType *type = nullptr; // shared by every key of the type
  std::optional<std::string> l10n_context;
  std::optional<std::string> unparsed_default_value; // kept for a translated default only
  // The default in its stored form (normal form, host order); its type is the key's
  // unless DEFAULT_TYPE says otherwise (a key of an indefinite type).
  std::string default_bytes;
  const ylem::VariantType *default_type = nullptr;
  std::string strinfo;
  std::optional<ylem::Variant> minimum;
  std::optional<ylem::Variant> maximum;
  char l10n = 0; // 'm' or 't'
  bool has_default = false;
  bool have_gettext_domain = false;
  bool is_enum = false;
  bool is_flags = false;
  bool has_choices = false;
  bool has_aliases = false;
  bool is_override = false;
};

// Makes STATE a new key (one record serves key after key, keeping its buffers' room).
void key_state_new(KeyState &state, const std::string &type_string, bool have_gettext_domain,
                   bool is_enum, bool is_flags, const std::string *strinfo);
// Makes STATE an override of INHERITED: its type, range and string table, no default yet.
void key_state_override(KeyState &state, const StoredKey &inherited, bool have_gettext_domain);

// Element operations; errors are markup errors (invalid content).
ylem::Status key_state_start_default(KeyState &state, const std::optional<std::string> &l10n,
                                     const std::optional<std::string> &context);
ylem::Status key_state_end_default(KeyState &state, std::string_view text);
ylem::Status key_state_set_range(KeyState &state, const std::optional<std::string> &min,
                                 const std::optional<std::string> &max);
ylem::Status key_state_start_choices(KeyState &state);
ylem::Status key_state_add_choice(KeyState &state, const std::string &choice);
ylem::Status key_state_end_choices(KeyState &state);
ylem::Status key_state_start_aliases(KeyState &state);
ylem::Status key_state_add_alias(KeyState &state, const std::string &alias,
                                 const std::string &target);
ylem::Status key_state_end_aliases(KeyState &state);

// Makes VALUE the key's default.
void key_state_set_default(KeyState &state, const ylem::Variant &value);
// The key's default (which it must have) as a value.
ylem::Variant key_state_default(const KeyState &state);

ylem::Status key_state_check_range(KeyState &state);
// True when VALUE is within the key's range (or it has none).
bool key_state_in_range(const KeyState &state, const ylem::Variant &value);

// The stored form: a value of type TYPE whose normal form (host byte order) is BYTES.
// Both are the caller's buffers, reused from key to key.
struct StoredValue {
  std::string type;
  std::string bytes;
};

// Sets OUT to the stored form of the key, which must have its default.
void key_state_store(const KeyState &state, StoredValue &out);
// The stored key with its flags and its value in OUT (which it refers to).
StoredKey key_state_stored_key(const KeyState &state, const StoredValue &value);
// Sets OUT to KEY's stored value with VALUE as its default, the rest as it was.
void stored_value_with_default(const StoredKey &key, const ylem::Variant &value, StoredValue &out);

// A markup error of kind invalid content (or CODE).
ylem::Error key_error(const char *format, ...) __attribute__((format(printf, 1, 2)));

} // namespace yprefc
