// Settings objects over a schema and a backend.
#include "yio/internal/settings/settings.h"

#include "yio/internal/settings/schema_source.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/strings.h"

#include <algorithm>

namespace ylem::settings {

// Reads, writes and watches the keys of one schema at one path in a backend. Names are checked
// against the schema and joined to the path to form the backend's full key. Once delay() has been
// called, writes and resets gather in a batch that get() consults first, until apply() sends it or
// revert() drops it. Backend changes travel the other way: one watch per object turns full paths
// back into key names and calls the matching handlers.
bool is_valid_settings_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.back() == '/' &&
         path.find("//") == std::string_view::npos;
}

Result<std::shared_ptr<Settings>> Settings::create(std::shared_ptr<Schema> schema,
                                                   std::shared_ptr<Backend> backend,
                                                   std::optional<std::string> path,
                                                   MainContext *context) {
  if (!schema)
    return Error(error_domain::settings, SettingsError::no_schema, _("No schema given"));
  if (!path && !schema->path())
    return Error(
        error_domain::settings, SettingsError::invalid_path,
        strprintf(_("Schema '%s' is relocatable: a path is needed"), schema->id().c_str()));
  if (path && schema->path() && *path != *schema->path())
    return Error(error_domain::settings, SettingsError::invalid_path,
                 strprintf(_("Schema '%s' has the fixed path %s"), schema->id().c_str(),
                           schema->path()->c_str()));
  std::string where = path ? *path : *schema->path();
  if (!is_valid_settings_path(where))
    return Error(error_domain::settings, SettingsError::invalid_path,
                 strprintf(_("Invalid settings path '%s'"), where.c_str()));
  if (!backend)
    backend = default_backend();
  return std::shared_ptr<Settings>(
      new Settings(std::move(schema), std::move(backend), where, context));
}

Settings::Settings(std::shared_ptr<Schema> schema, std::shared_ptr<Backend> backend,
                   std::string path, MainContext *context)
    : schema_(std::move(schema)), backend_(std::move(backend)), path_(std::move(path)),
      context_(context) {}

MainContext &Settings::context() const {
  // A run that reads values and watches none makes no main context.
  return context_ ? *context_ : MainContext::default_context();
}

// The watch callback holds a plain pointer to this object, so it must be withdrawn before the
// object goes away.
Settings::~Settings() {
  if (watch_)
    backend_->unwatch(watch_);
}

std::shared_ptr<SchemaKey> Settings::key_or_warn(std::string_view key) const {
  auto k = schema_->get_key(key);
  if (!k)
    y_critical("Settings schema '%s' does not contain a key named '%.*s'", schema_->id().c_str(),
               static_cast<int>(key.size()), key.data());
  return k;
}

std::optional<Variant> Settings::get_user_value(std::string_view key) const {
  auto k = key_or_warn(key);
  if (!k)
    return std::nullopt;
  std::string full = path_ + std::string(key);
  std::optional<Variant> value;
  bool pending = false;
  if (delayed_) {
    if (auto it = delayed_->pending.find(full); it != delayed_->pending.end()) {
      value = it->second;
      pending = true;
    }
  }
  if (!pending)
    value = backend_->read(full);
  if (!value)
    return std::nullopt;
  // A stored value that no longer fits the schema (changed type or range) is
  // ignored in favour of the default.
  Variant resolved = k->resolve_aliases(*value);
  if (!k->range_check(resolved))
    return std::nullopt;
  return resolved;
}

Variant Settings::get_default_value(std::string_view key) const {
  auto k = key_or_warn(key);
  return k ? k->default_value() : Variant();
}

Variant Settings::get(std::string_view key) const {
  auto k = key_or_warn(key);
  if (!k)
    return Variant();
  if (auto value = get_user_value(key))
    return std::move(*value);
  return k->default_value();
}

namespace {

Error unknown_key(const Schema &schema, std::string_view key) {
  return Error(error_domain::settings, SettingsError::failed,
               strprintf(_("Settings schema '%s' does not contain a key named '%.*s'"),
                         schema.id().c_str(), static_cast<int>(key.size()), key.data()));
}

} // namespace

Status Settings::set(std::string_view key, const Variant &value) {
  auto k = key_or_warn(key);
  if (!k)
    return unknown_key(*schema_, key);
  if (!k->range_check(value)) {
    y_critical("Value of type '%s' is outside the range of key '%s' of schema '%s'",
               std::string(value.type_string()).c_str(), k->name().c_str(), schema_->id().c_str());
    return Error(error_domain::settings, SettingsError::failed,
                 strprintf(_("The value is outside the range of key '%s'"), k->name().c_str()));
  }
  std::string full = path_ + std::string(key);
  if (!backend_->writable(full)) {
    if (auto cause = backend_->unwritable_cause(full))
      return std::move(*cause);
    return Error(error_domain::settings, SettingsError::not_writable,
                 strprintf(_("The key '%s' is not writable"), k->name().c_str()));
  }
  if (delayed_) {
    delayed_->pending.insert_or_assign(full, value);
    return ok();
  }
  return backend_->write(ChangeSet{{full, value}});
}

Status Settings::reset(std::string_view key) {
  if (!key_or_warn(key))
    return unknown_key(*schema_, key);
  std::string full = path_ + std::string(key);
  // A locked key keeps its value, and must not make a batch of resets fail.
  if (backend_->locked(full))
    return ok();
  if (delayed_) {
    // An entry without a value stands for a reset, both in the batch and in the change set sent to
    // the backend.
    delayed_->pending.insert_or_assign(full, std::nullopt);
    return ok();
  }
  return backend_->write(ChangeSet{{full, std::nullopt}});
}

bool Settings::is_writable(std::string_view key) const {
  if (!key_or_warn(key))
    return false;
  return backend_->writable(path_ + std::string(key));
}

std::shared_ptr<Settings> Settings::get_child(std::string_view name) {
  auto child_schema = schema_->get_child_schema(name);
  if (!child_schema)
    return nullptr;
  std::string path = child_schema->path() ? *child_schema->path() : path_ + std::string(name) + "/";
  auto child = Settings::create(child_schema, backend_, path, context_);
  if (!child)
    return nullptr;
  (*child)->delayed_ = delayed_;
  return std::move(*child);
}

// A second call keeps the existing batch with its pending changes. Applying or reverting empties
// the batch but leaves the object in delayed mode.
void Settings::delay() {
  if (!delayed_)
    delayed_ = std::make_shared<Delayed>();
}

Status Settings::apply() {
  if (!delayed_ || delayed_->pending.empty())
    return ok();
  ChangeSet changes = std::move(delayed_->pending);
  // A moved-from container has unspecified contents, so clearing makes it surely empty. Doing so
  // before the write means that a get() made during it reads the backend, not the old batch.
  delayed_->pending.clear();
  return backend_->write(changes);
}

void Settings::revert() {
  if (delayed_)
    delayed_->pending.clear();
}

bool Settings::has_unapplied() const {
  return delayed_ && !delayed_->pending.empty();
}

void Settings::sync() {
  default_backend()->sync();
}

unsigned Settings::connect(std::string_view signal, ChangedHandler handler) {
  std::string key;
  bool writability = signal.starts_with("writable-changed");
  std::string_view name = writability ? "writable-changed" : "changed";
  if (signal.substr(0, name.size() + 2) == std::string(name) + "::")
    key = std::string(signal.substr(name.size() + 2));
  else if (signal != name) {
    y_critical("Unknown settings signal '%.*s'", static_cast<int>(signal.size()), signal.data());
    return 0;
  }
  unsigned id = next_handler_++;
  handlers_.push_back({id, std::move(key), writability, std::move(handler)});
  if (!watch_)
    watch_ = backend_->watch(
        [this](const Backend::Changes &changes) { on_backend_change(changes); }, context());
  if (writability)
    note_writability();
  return id;
}

void Settings::disconnect(unsigned id) {
  std::erase_if(handlers_, [id](const Handler &h) { return h.id == id; });
  if (std::none_of(handlers_.begin(), handlers_.end(),
                   [](const Handler &h) { return h.writability; }))
    writable_.clear();
}

void Settings::note_writability() {
  if (!writable_.empty())
    return;
  for (auto &key : schema_->list_keys())
    writable_[key] = is_writable(key);
}

void Settings::emit(bool writability, const std::string &key) {
  auto snapshot = handlers_;
  for (auto &h : snapshot) {
    if (h.writability != writability || !(h.key.empty() || h.key == key))
      continue;
    bool still = std::any_of(handlers_.begin(), handlers_.end(),
                             [&](const Handler &x) { return x.id == h.id; });
    if (still)
      h.handler(*this, key);
  }
}

void Settings::on_backend_change(const Backend::Changes &changes) {
  for (auto &full : changes.paths) {
    if (full.size() <= path_.size() || full.compare(0, path_.size(), path_) != 0)
      continue;
    std::string key = full.substr(path_.size());
    if (key.find('/') != std::string::npos || !schema_->has_key(key))
      continue;
    emit(false, key);
  }
  if (!changes.writability || writable_.empty())
    return;
  std::vector<std::string> flipped;
  for (auto &[key, writable] : writable_) {
    bool now = is_writable(key);
    if (now != writable) {
      writable = now;
      flipped.push_back(key);
    }
  }
  for (auto &key : flipped)
    emit(true, key);
}

} // namespace ylem::settings
