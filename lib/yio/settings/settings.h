// Settings objects: the keys of one schema at one path of a backend, with get, set
// and reset, delayed changes applied together, children, and "changed" and
// "writable-changed" notifications delivered through a main context of its own.
#pragma once

#include "yio/internal/settings/backend.h"
#include "yio/internal/settings/schema.h"
#include "ylem/internal/error.h"
#include "ylem/internal/mainloop.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem::settings {

class Settings {
public:
  // SCHEMA at PATH (required for a relocatable schema; for one with a fixed path it
  // must be absent or equal that path) in BACKEND (null: the default backend).
  // Notifications are delivered in CONTEXT (null: the default context), which must
  // outlive the object.
  static Result<std::shared_ptr<Settings>> create(std::shared_ptr<Schema> schema,
                                                  std::shared_ptr<Backend> backend = nullptr,
                                                  std::optional<std::string> path = std::nullopt,
                                                  MainContext *context = nullptr);
  ~Settings();
  Settings(const Settings &) = delete;
  Settings &operator=(const Settings &) = delete;

  // The properties "settings-schema", "path" and "schema-id".
  const std::shared_ptr<Schema> &schema() const { return schema_; }
  const std::string &path() const { return path_; }
  const std::string &schema_id() const { return schema_->id(); }

  // KEY must be a key of the schema (else a critical message and the unit value).
  Variant get(std::string_view key) const;
  // The value stored for KEY (a held-back change included) when it fits the key;
  // none when the key has its default (or KEY is unknown: a critical message).
  std::optional<Variant> get_user_value(std::string_view key) const;
  // The schema's default of KEY (translated); the unit value for an unknown key.
  Variant get_default_value(std::string_view key) const;
  // A SettingsError::not_writable error when the key is not writable; any other
  // error when VALUE does not fit the key or the store cannot be written.
  Status set(std::string_view key, const Variant &value);
  // A locked key keeps its value (and no error). Errors as set().
  Status reset(std::string_view key);
  bool is_writable(std::string_view key) const;

  std::vector<std::string> list_keys() const { return schema_->list_keys(); }
  std::vector<std::string> list_children() const { return schema_->list_children(); }
  // The child's settings: its schema at its own path when it has one, else at this
  // path followed by NAME and "/". Null when the child or its schema is unknown.
  // While this object is delayed the child shares its held-back changes.
  std::shared_ptr<Settings> get_child(std::string_view name);

  // Holds back changes until apply() stores them together (or revert() drops them).
  void delay();
  // The error of the write when the store cannot be written (nothing is stored).
  Status apply();
  void revert();
  bool has_unapplied() const;
  bool is_delayed() const { return delayed_ != nullptr; }

  // Waits until every write made through the default backend is stored.
  static void sync();

  // SIGNAL is "changed" (every key) or "changed::KEY", "writable-changed" or
  // "writable-changed::KEY" (when whether the key is writable changed). The handler
  // gets this object and the key's name, inside iterations of context().
  using ChangedHandler = std::function<void(Settings &settings, std::string_view key)>;
  unsigned connect(std::string_view signal, ChangedHandler handler);
  void disconnect(unsigned id);
  MainContext &context() const;

private:
  struct Delayed {
    ChangeSet pending;
  };
  Settings(std::shared_ptr<Schema> schema, std::shared_ptr<Backend> backend, std::string path,
           MainContext *context);
  std::shared_ptr<SchemaKey> key_or_warn(std::string_view key) const;
  void on_backend_change(const Backend::Changes &changes);
  void emit(bool writability, const std::string &key);
  // Fills writable_ with the writability of every key, when a handler wants it.
  void note_writability();

  std::shared_ptr<Schema> schema_;
  std::shared_ptr<Backend> backend_;
  std::string path_;
  std::shared_ptr<Delayed> delayed_;
  MainContext *context_; // null: the default context, made when first needed
  struct Handler {
    unsigned id;
    std::string key;  // empty: every key
    bool writability; // a "writable-changed" handler
    ChangedHandler handler;
  };
  // The last writability seen of each key, while a "writable-changed" handler is
  // connected.
  std::map<std::string, bool, std::less<>> writable_;
  std::vector<Handler> handlers_;
  unsigned next_handler_ = 1;
  unsigned watch_ = 0;
};

// A path a settings object may live at: begins and ends with '/', no "//".
bool is_valid_settings_path(std::string_view path);

} // namespace ylem::settings
