// The settings facility's C interface (include/yio/ysettings.h) over the C++ one.
// Every entry point holds settings_lock(); callbacks are handed to an idle source of
// the settings object's main context, so they run without it.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "yio/internal/settings/backend.h"
#include "yio/internal/settings/schema.h"
#include "yio/internal/settings/schema_source.h"
#include "yio/internal/settings/settings.h"
#include "yio/ysettings.h"
#include "ylem/internal/c_support.h"
#include "ylem/internal/error_c.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/log.h"
#include "ylem/internal/mainloop.h"
#include "ylem/internal/mainloop_c.h"
#include "ylem/internal/strings.h"
#include "ylem/internal/thread_safety.h"
#include "ylem/internal/variant/variant_c.h"

using ylem::Variant;
using ylem::settings::Schema;
using ylem::settings::SchemaKey;
using ylem::settings::SchemaSource;
using ylem::settings::Settings;

namespace {

using Guard = ylem::MutexLock;

struct Handler {
  unsigned cxx_id;
  YSettingsChangedFunc func;            // or:
  YSettingsValueChangedFunc value_func; // gets the value too
  std::shared_ptr<ylem::CUserData> user;
};

// What a queued callback holds of its settings object: it may be gone by the time
// the callback runs.
struct Liveness {
  YSettings *settings;
  bool gone Y_GUARDED_BY(ylem::settings::settings_lock()) = false;
};

struct VariantUnref {
  void operator()(YVariant *value) const { y_variant_unref(value); }
};
using VariantHolder = std::shared_ptr<YVariant>;

} // namespace

struct _YSettings {
  std::atomic<int> ref_count{1};
  std::shared_ptr<Settings> settings;
  YMainContext *context; // a reference; callbacks run in its iterations
  std::shared_ptr<Liveness> liveness;
  std::map<yuint, Handler> handlers Y_GUARDED_BY(ylem::settings::settings_lock());
  yuint next_handler Y_GUARDED_BY(ylem::settings::settings_lock()) = 1;
};

struct _YSettingsSchemaSource {
  std::atomic<int> ref_count{1};
  std::shared_ptr<SchemaSource> source;
};

struct _YSettingsSchema {
  std::atomic<int> ref_count{1};
  std::shared_ptr<Schema> schema;
};

// Keeps the schema beside the key because summaries and descriptions are looked up through the
// schema by key name. The type text is stored here so that y_settings_schema_key_get_value_type
// can return a pointer that lives as long as this object.
struct _YSettingsSchemaKey {
  std::atomic<int> ref_count{1};
  std::shared_ptr<Schema> schema;
  std::shared_ptr<SchemaKey> key;
  std::string type;
};

namespace {

// Relaxed order is enough here: the caller already holds a reference, so the object cannot go away
// during the increment and no other data is published by it.
template <class T> T *ref(T *object) {
  object->ref_count.fetch_add(1, std::memory_order_relaxed);
  return object;
}

// True just for the call that drops the last reference, since fetch_sub returns the count from
// before: 2 gives false, 1 gives true. Null gives false, which lets the unref functions accept
// null. The acquire-release order makes other threads' earlier writes visible before the object is
// deleted.
template <class T> bool unref(T *object) {
  return object && object->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

// A new, non-floating reference holding VALUE.
YVariant *give(const Variant &value) {
  return y_variant_ref_sink(ylem::variant_to_c(value));
}

// Takes over the reference CONTEXT, the context SETTINGS delivers in.
YSettings *wrap(std::shared_ptr<Settings> settings, YMainContext *context) {
  auto *out = new _YSettings;
  out->settings = std::move(settings);
  out->context = context;
  out->liveness = std::make_shared<Liveness>(Liveness{out});
  return out;
}

YSettings *create(std::shared_ptr<Schema> schema, const char *path, YError **error)
    Y_REQUIRES(ylem::settings::settings_lock()) {
  YMainContext *context = y_main_context_ref_thread_default();
  auto made = Settings::create(std::move(schema), nullptr,
                               path ? std::optional<std::string>(path) : std::nullopt,
                               &ylem::context_from_c(context));
  if (!made) {
    y_main_context_unref(context);
    ylem::set_c_error(error, made.error());
    return nullptr;
  }
  return wrap(std::move(made).value(), context);
}

YSettings *create_by_id(const char *schema_id, const char *path, YError **error)
    Y_EXCLUDES(ylem::settings::settings_lock()) {
  Guard guard(ylem::settings::settings_lock());
  auto schema = SchemaSource::get_default()->lookup(schema_id);
  if (!schema) {
    y_set_error(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_NO_SCHEMA,
                _("Settings schema '%s' is not installed"), schema_id);
    return nullptr;
  }
  return create(std::move(schema), path, error);
}

// The key KEY of SETTINGS' schema; null with a critical message when unknown.
std::shared_ptr<SchemaKey> key_of(const YSettings *settings, const char *key)
    Y_REQUIRES(ylem::settings::settings_lock()) {
  auto k = settings->settings->schema()->get_key(key);
  if (!k)
    y_critical("Settings schema '%s' does not contain a key named '%s'",
               settings->settings->schema_id().c_str(), key);
  return k;
}

// The key KEY, which must have the type TYPE (and, when given, the range kind KIND:
// "enum" or "flags"); null with a critical message otherwise.
std::shared_ptr<SchemaKey> typed_key(const YSettings *settings, const char *key,
                                     std::string_view type, const char *kind = nullptr)
    Y_REQUIRES(ylem::settings::settings_lock()) {
  auto k = key_of(settings, key);
  if (!k)
    return nullptr;
  if (k->value_type().string() != type) {
    y_critical("Key '%s' of settings schema '%s' has type '%s', not '%.*s'", key,
               settings->settings->schema_id().c_str(), k->value_type().str().c_str(),
               static_cast<int>(type.size()), type.data());
    return nullptr;
  }
  if (kind && k->range().child(0).get_string() != kind) {
    y_critical("Key '%s' of settings schema '%s' is not of a %s type", key,
               settings->settings->schema_id().c_str(), kind);
    return nullptr;
  }
  return k;
}

// Logs even when the caller passes no ERROR, so a mistaken call leaves a trace. The message may
// contain key names and values with a '%', so it goes through "%s" and the literal setter, not as
// a format of its own.
void set_invalid(YError **error, std::string message) {
  y_critical("%s", message.c_str());
  y_set_error_literal(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID, message.c_str());
}

// The one place a write result of the store becomes the C interface's result.
bool write_result(const ylem::Status &stored, YError **error) {
  // The C++ settings errors share the domain and codes of Y_SETTINGS_ERROR.
  if (!stored)
    ylem::set_c_error(error, stored.error());
  return stored.ok();
}

// Whether TEXT, to be stored for KEY, is valid UTF-8 (else an error).
bool text_is_utf8(const char *key, std::string_view text, YError **error) {
  if (Variant::is_string(text))
    return true;
  set_invalid(error, "Value for key '" + std::string(key) + "' is not valid UTF-8");
  return false;
}

// Stores VALUE for KEY after the checks the header promises.
bool store(YSettings *settings, const char *key, const Variant &value, YError **error)
    Y_EXCLUDES(ylem::settings::settings_lock()) {
  Guard guard(ylem::settings::settings_lock());
  const std::string &schema_id = settings->settings->schema_id();
  auto k = settings->settings->schema()->get_key(key);
  if (!k) {
    set_invalid(error, ylem::strprintf(_("Settings schema '%s' does not contain a key named '%s'"),
                                       schema_id.c_str(), key));
    return false;
  }
  if (value.type() != k->value_type()) {
    set_invalid(error,
                ylem::strprintf(_("Key '%s' of settings schema '%s' has type '%s', not '%s'"), key,
                                schema_id.c_str(), k->value_type().str().c_str(),
                                std::string(value.type_string()).c_str()));
    return false;
  }
  if (!k->range_check(value)) {
    set_invalid(error, ylem::strprintf(
                           _("Value %s is outside the range of key '%s' of settings schema '%s'"),
                           value.print(false).c_str(), key, schema_id.c_str()));
    return false;
  }
  if (!settings->settings->is_writable(key)) {
    y_set_error(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_NOT_WRITABLE,
                _("Key '%s' of settings schema '%s' is not writable"), key, schema_id.c_str());
    return false;
  }
  return write_result(settings->settings->set(key, value), error);
}

// The value of KEY when it has type TYPE (else a critical message and none).
std::optional<Variant> typed_get(const YSettings *settings, const char *key, std::string_view type,
                                 const char *kind = nullptr)
    Y_EXCLUDES(ylem::settings::settings_lock()) {
  Guard guard(ylem::settings::settings_lock());
  if (!typed_key(settings, key, type, kind))
    return std::nullopt;
  return settings->settings->get(key);
}

// Runs handler ID of the settings object LIVE for KEY, unless the handler was
// disconnected or the object freed meanwhile. VALUE is for a value handler.
void deliver(const std::shared_ptr<Liveness> &live, yuint id, const std::string &key,
             const VariantHolder &value) Y_EXCLUDES(ylem::settings::settings_lock()) {
  YSettings *settings;
  Handler handler;
  {
    Guard guard(ylem::settings::settings_lock());
    if (live->gone)
      return;
    settings = live->settings;
    auto it = settings->handlers.find(id);
    if (it == settings->handlers.end())
      return;
    handler = it->second;
    ref(settings); // the callback may drop the caller's last reference
  }
  if (handler.value_func)
    handler.value_func(settings, key.c_str(), value.get(), handler.user->data());
  else
    handler.func(settings, key.c_str(), handler.user->data());
  y_settings_unref(settings);
}

// Connects HANDLER (its cxx_id set here) to SIGNAL ("changed" or "writable-changed")
// of KEY (null: every key).
yuint connect(YSettings *settings, const char *signal, const char *key, Handler handler)
    Y_EXCLUDES(ylem::settings::settings_lock()) {
  Guard guard(ylem::settings::settings_lock());
  if (key && !key_of(settings, key))
    return 0;
  yuint id = settings->next_handler++;
  bool wants_value = handler.value_func != nullptr;
  // The C++ handler runs under the lock, in an iteration of the object's context:
  // it only queues the call, to run there without the lock.
  auto queue = [settings, id, wants_value](Settings &cxx, std::string_view changed) {
    VariantHolder value;
    if (wants_value)
      value = VariantHolder(give(cxx.get(changed)), VariantUnref());
    ylem::context_from_c(settings->context)
        .add_idle(
            [live = settings->liveness, id, changed = std::string(changed), value] {
              deliver(live, id, changed, value);
              return false;
            },
            ylem::PRIORITY_DEFAULT);
  };
  std::string name = key ? std::string(signal) + "::" + key : std::string(signal);
  handler.cxx_id = settings->settings->connect(name, queue);
  settings->handlers.emplace(id, std::move(handler));
  return id;
}

} // namespace

// Expands to two statements, each of which may return VAL from the enclosing function, so it
// belongs at the top of a function body and not under an if without braces.
#define RETURN_IF_NO_SETTINGS(settings, key, val)                                                  \
  y_return_val_if_fail(settings != nullptr, val);                                                  \
  y_return_val_if_fail(key != nullptr, val)

extern "C" {

// Without a path this suits schemas that have a fixed one; a relocatable schema fails with
// Y_SETTINGS_ERROR_INVALID_PATH.
YSettings *y_settings_new(const char *schema_id, YError **error) {
  y_return_val_if_fail(schema_id != nullptr, nullptr);
  return create_by_id(schema_id, nullptr, error);
}

YSettings *y_settings_new_with_path(const char *schema_id, const char *path, YError **error) {
  y_return_val_if_fail(schema_id != nullptr, nullptr);
  return create_by_id(schema_id, path, error);
}

// The settings take their own share of the C++ schema, so the caller may release SCHEMA as soon as
// this returns.
YSettings *y_settings_new_full(YSettingsSchema *schema, const char *path, YError **error) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return create(schema->schema, path, error);
}

YSettings *y_settings_ref(YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, nullptr);
  return ref(settings);
}

void y_settings_unref(YSettings *settings) {
  if (!settings)
    return;
  std::map<yuint, Handler> handlers;
  {
    // Under the lock, so that a callback being delivered (which takes a reference
    // under the lock) cannot see the count at zero.
    Guard guard(ylem::settings::settings_lock());
    if (!unref(settings))
      return;
    settings->liveness->gone = true;
    handlers.swap(settings->handlers);
    settings->settings.reset();
  }
  handlers.clear(); // destroy notifies run without the lock
  y_main_context_unref(settings->context);
  delete settings;
}

const char *y_settings_get_schema_id(const YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, nullptr);
  return settings->settings->schema_id().c_str();
}

const char *y_settings_get_path(const YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, nullptr);
  return settings->settings->path().c_str();
}

char **y_settings_list_keys(const YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return ylem::strv_to_c(settings->settings->list_keys());
}

char **y_settings_list_children(const YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return ylem::strv_to_c(settings->settings->list_children());
}

YSettings *y_settings_get_child(YSettings *settings, const char *name) {
  RETURN_IF_NO_SETTINGS(settings, name, nullptr);
  Guard guard(ylem::settings::settings_lock());
  auto child = settings->settings->get_child(name);
  if (!child) {
    y_critical("Settings schema '%s' has no child '%s'", settings->settings->schema_id().c_str(),
               name);
    return nullptr;
  }
  return wrap(std::move(child), y_main_context_ref(settings->context));
}

YVariant *y_settings_get_value(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  Guard guard(ylem::settings::settings_lock());
  if (!key_of(settings, key))
    return nullptr;
  return give(settings->settings->get(key));
}

YVariant *y_settings_get_default_value(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  Guard guard(ylem::settings::settings_lock());
  if (!key_of(settings, key))
    return nullptr;
  return give(settings->settings->get_default_value(key));
}

YVariant *y_settings_get_user_value(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  Guard guard(ylem::settings::settings_lock());
  if (!key_of(settings, key))
    return nullptr;
  auto value = settings->settings->get_user_value(key);
  return value ? give(*value) : nullptr;
}

yboolean y_settings_set_value(YSettings *settings, const char *key, YVariant *value,
                              YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  y_return_val_if_fail(value != nullptr, FALSE);
  y_variant_ref_sink(value);
  bool ok = store(settings, key, ylem::variant_from_c(value), error);
  y_variant_unref(value);
  return ok;
}

#define TYPED_ACCESSORS(name, ctype, type, make, getter)                                           \
  ctype y_settings_get_##name(const YSettings *settings, const char *key) {                        \
    RETURN_IF_NO_SETTINGS(settings, key, 0);                                                       \
    auto v = typed_get(settings, key, type);                                                       \
    return v ? static_cast<ctype>(v->getter()) : 0;                                                \
  }                                                                                                \
  yboolean y_settings_set_##name(YSettings *settings, const char *key, ctype value,                \
                                 YError **error) {                                                 \
    RETURN_IF_NO_SETTINGS(settings, key, FALSE);                                                   \
    return store(settings, key, Variant::make(value), error);                                      \
  }

TYPED_ACCESSORS(int, yint32, "i", int32, get_int32)
TYPED_ACCESSORS(uint, yuint32, "u", uint32, get_uint32)
TYPED_ACCESSORS(int64, yint64, "x", int64, get_int64)
TYPED_ACCESSORS(uint64, yuint64, "t", uint64, get_uint64)
TYPED_ACCESSORS(double, double, "d", double_, get_double)

yboolean y_settings_get_boolean(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  auto v = typed_get(settings, key, "b");
  return v && v->get_boolean();
}

yboolean y_settings_set_boolean(YSettings *settings, const char *key, yboolean value,
                                YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  // Comparing with FALSE turns any nonzero yboolean, such as 2, into a plain true.
  return store(settings, key, Variant::boolean(value != FALSE), error);
}

char *y_settings_get_string(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  auto v = typed_get(settings, key, "s");
  return v ? strndup(v->get_string().data(), v->get_string().size()) : nullptr;
}

yboolean y_settings_set_string(YSettings *settings, const char *key, const char *value,
                               YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  y_return_val_if_fail(value != nullptr, FALSE);
  if (!text_is_utf8(key, value, error))
    return FALSE;
  return store(settings, key, Variant::string(value), error);
}

char **y_settings_get_strv(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  auto v = typed_get(settings, key, "as");
  return v ? ylem::strv_to_c(v->get_strv()) : nullptr;
}

yboolean y_settings_set_strv(YSettings *settings, const char *key, const char *const *value,
                             YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  std::vector<std::string> items = ylem::strv_from_c(value);
  for (const std::string &item : items)
    if (!text_is_utf8(key, item, error))
      return FALSE;
  return store(settings, key, Variant::string_array(items), error);
}

char *y_settings_get_enum(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  auto v = typed_get(settings, key, "s", "enum");
  return v ? strndup(v->get_string().data(), v->get_string().size()) : nullptr;
}

yboolean y_settings_set_enum(YSettings *settings, const char *key, const char *nick,
                             YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  y_return_val_if_fail(nick != nullptr, FALSE);
  {
    Guard guard(ylem::settings::settings_lock());
    if (!typed_key(settings, key, "s", "enum")) {
      y_set_error(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID,
                  _("Key '%s' is not of an enumerated type"), key);
      return FALSE;
    }
  }
  return store(settings, key, Variant::string(nick), error);
}

char **y_settings_get_flags(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, nullptr);
  auto v = typed_get(settings, key, "as", "flags");
  return v ? ylem::strv_to_c(v->get_strv()) : nullptr;
}

yboolean y_settings_set_flags(YSettings *settings, const char *key, const char *const *nicks,
                              YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  {
    Guard guard(ylem::settings::settings_lock());
    if (!typed_key(settings, key, "as", "flags")) {
      y_set_error(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID,
                  _("Key '%s' is not of a flags type"), key);
      return FALSE;
    }
  }
  return store(settings, key, Variant::string_array(ylem::strv_from_c(nicks)), error);
}

yboolean y_settings_reset(YSettings *settings, const char *key, YError **error) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  Guard guard(ylem::settings::settings_lock());
  if (!settings->settings->schema()->has_key(key)) {
    set_invalid(error, ylem::strprintf(_("Settings schema '%s' does not contain a key named '%s'"),
                                       settings->settings->schema_id().c_str(), key));
    return FALSE;
  }
  return write_result(settings->settings->reset(key), error);
}

yboolean y_settings_is_writable(const YSettings *settings, const char *key) {
  RETURN_IF_NO_SETTINGS(settings, key, FALSE);
  Guard guard(ylem::settings::settings_lock());
  return settings->settings->is_writable(key);
}

void y_settings_delay(YSettings *settings) {
  y_return_if_fail(settings != nullptr);
  Guard guard(ylem::settings::settings_lock());
  settings->settings->delay();
}

// Also stores what was changed through children obtained while SETTINGS was delayed. On failure
// nothing is stored and ERROR tells why.
yboolean y_settings_apply(YSettings *settings, YError **error) {
  y_return_val_if_fail(settings != nullptr, FALSE);
  Guard guard(ylem::settings::settings_lock());
  return write_result(settings->settings->apply(), error);
}

// Reads fall back to the stored values afterwards: with 5 stored and 1 held back, the key reads 5
// again.
void y_settings_revert(YSettings *settings) {
  y_return_if_fail(settings != nullptr);
  Guard guard(ylem::settings::settings_lock());
  settings->settings->revert();
}

yboolean y_settings_get_has_unapplied(const YSettings *settings) {
  y_return_val_if_fail(settings != nullptr, FALSE);
  Guard guard(ylem::settings::settings_lock());
  return settings->settings->has_unapplied();
}

void y_settings_sync(void) {
  Guard guard(ylem::settings::settings_lock());
  Settings::sync();
}

yuint y_settings_connect_changed(YSettings *settings, const char *key, YSettingsChangedFunc func,
                                 ypointer user_data, YDestroyNotify destroy) {
  y_return_val_if_fail(settings != nullptr, 0);
  y_return_val_if_fail(func != nullptr, 0);
  return connect(settings, "changed", key,
                 Handler{0, func, nullptr, std::make_shared<ylem::CUserData>(user_data, destroy)});
}

yuint y_settings_connect_value_changed(YSettings *settings, const char *key,
                                       YSettingsValueChangedFunc func, ypointer user_data,
                                       YDestroyNotify destroy) {
  y_return_val_if_fail(settings != nullptr, 0);
  y_return_val_if_fail(func != nullptr, 0);
  return connect(settings, "changed", key,
                 Handler{0, nullptr, func, std::make_shared<ylem::CUserData>(user_data, destroy)});
}

yuint y_settings_connect_writable_changed(YSettings *settings, const char *key,
                                          YSettingsChangedFunc func, ypointer user_data,
                                          YDestroyNotify destroy) {
  y_return_val_if_fail(settings != nullptr, 0);
  y_return_val_if_fail(func != nullptr, 0);
  return connect(settings, "writable-changed", key,
                 Handler{0, func, nullptr, std::make_shared<ylem::CUserData>(user_data, destroy)});
}

void y_settings_disconnect(YSettings *settings, yuint id) {
  y_return_if_fail(settings != nullptr);
  // Declared outside the locked block so that the destroy notify, if this is the last share of the
  // data, runs after the lock is released.
  std::shared_ptr<ylem::CUserData> user;
  {
    Guard guard(ylem::settings::settings_lock());
    auto it = settings->handlers.find(id);
    if (it == settings->handlers.end()) {
      y_critical("Settings object has no handler %u", id);
      return;
    }
    // This stops new calls from being queued. Those already queued find no entry for the id in
    // deliver() and do nothing.
    settings->settings->disconnect(it->second.cxx_id);
    // If the callback is running at this moment, deliver() holds another share, and the destroy
    // notify waits until that call has finished.
    user = std::move(it->second.user);
    settings->handlers.erase(it);
  }
}

// Wraps a share of the default source in a new object, so the caller's unref gives up the wrapper
// and not the process-wide source.
YSettingsSchemaSource *y_settings_schema_source_get_default(void) {
  Guard guard(ylem::settings::settings_lock());
  auto *out = new _YSettingsSchemaSource;
  out->source = SchemaSource::get_default();
  return out;
}

YSettingsSchemaSource *y_settings_schema_source_new_from_directory(const char *directory,
                                                                   YSettingsSchemaSource *parent,
                                                                   yboolean trusted,
                                                                   YError **error) {
  y_return_val_if_fail(directory != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  // A null PARENT gives a source that stands alone. Otherwise the new source shares the parent's
  // C++ object, so the caller may release the PARENT wrapper afterwards.
  auto made =
      SchemaSource::new_from_directory(directory, parent ? parent->source : nullptr, trusted);
  if (!made) {
    ylem::set_c_error(error, made.error());
    return nullptr;
  }
  auto *out = new _YSettingsSchemaSource;
  out->source = std::move(made).value();
  return out;
}

YSettingsSchemaSource *y_settings_schema_source_ref(YSettingsSchemaSource *source) {
  y_return_val_if_fail(source != nullptr, nullptr);
  return ref(source);
}

void y_settings_schema_source_unref(YSettingsSchemaSource *source) {
  if (!unref(source))
    return;
  // The delete may drop the last share of the C++ source, so it happens under the lock. The count
  // itself can be lowered outside it, because nothing queues references to sources as the change
  // handlers do for settings.
  Guard guard(ylem::settings::settings_lock());
  delete source;
}

YSettingsSchema *y_settings_schema_source_lookup(YSettingsSchemaSource *source,
                                                 const char *schema_id, yboolean recursive) {
  y_return_val_if_fail(source != nullptr, nullptr);
  y_return_val_if_fail(schema_id != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  // An absent schema is an ordinary answer here: null, with no error and no message.
  auto schema = source->source->lookup(schema_id, recursive);
  if (!schema)
    return nullptr;
  auto *out = new _YSettingsSchema;
  out->schema = std::move(schema);
  return out;
}

void y_settings_schema_source_list_schemas(YSettingsSchemaSource *source, yboolean recursive,
                                           char ***non_relocatable, char ***relocatable) {
  y_return_if_fail(source != nullptr);
  Guard guard(ylem::settings::settings_lock());
  std::vector<std::string> fixed, relocatable_ids;
  source->source->list_schemas(recursive, &fixed, &relocatable_ids);
  // Either output may be null when the caller does not want that list. Each array handed out is a
  // separate copy to be freed with y_settings_strv_free.
  if (non_relocatable)
    *non_relocatable = ylem::strv_to_c(fixed);
  if (relocatable)
    *relocatable = ylem::strv_to_c(relocatable_ids);
}

YSettingsSchema *y_settings_schema_ref(YSettingsSchema *schema) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  return ref(schema);
}

void y_settings_schema_unref(YSettingsSchema *schema) {
  if (!unref(schema))
    return;
  Guard guard(ylem::settings::settings_lock());
  delete schema;
}

const char *y_settings_schema_get_id(YSettingsSchema *schema) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  return schema->schema->id().c_str();
}

const char *y_settings_schema_get_path(YSettingsSchema *schema) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  // Bound by reference on purpose: the returned pointer leads into the schema's own string, and a
  // local copy would be gone on return. A relocatable schema has no path and gives null.
  auto &path = schema->schema->path();
  return path ? path->c_str() : nullptr;
}

yboolean y_settings_schema_has_key(YSettingsSchema *schema, const char *name) {
  y_return_val_if_fail(schema != nullptr, FALSE);
  y_return_val_if_fail(name != nullptr, FALSE);
  Guard guard(ylem::settings::settings_lock());
  return schema->schema->has_key(name);
}

char **y_settings_schema_list_keys(YSettingsSchema *schema) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return ylem::strv_to_c(schema->schema->list_keys());
}

char **y_settings_schema_list_children(YSettingsSchema *schema) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return ylem::strv_to_c(schema->schema->list_children());
}

YSettingsSchemaKey *y_settings_schema_get_key(YSettingsSchema *schema, const char *name) {
  y_return_val_if_fail(schema != nullptr, nullptr);
  y_return_val_if_fail(name != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  auto key = schema->schema->get_key(name);
  if (!key) {
    y_critical("Settings schema '%s' does not contain a key named '%s'",
               schema->schema->id().c_str(), name);
    return nullptr;
  }
  auto *out = new _YSettingsSchemaKey;
  out->schema = schema->schema;
  // Read before the next line moves the key away and leaves the local pointer null.
  out->type = key->value_type().str();
  out->key = std::move(key);
  return out;
}

YSettingsSchemaKey *y_settings_schema_key_ref(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  return ref(key);
}

void y_settings_schema_key_unref(YSettingsSchemaKey *key) {
  if (!unref(key))
    return;
  Guard guard(ylem::settings::settings_lock());
  delete key;
}

const char *y_settings_schema_key_get_name(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  return key->key->name().c_str();
}

const char *y_settings_schema_key_get_value_type(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  return key->type.c_str();
}

YVariant *y_settings_schema_key_get_default_value(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return give(key->key->default_value());
}

YVariant *y_settings_schema_key_get_range(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  return give(key->key->range());
}

yboolean y_settings_schema_key_range_check(YSettingsSchemaKey *key, YVariant *value) {
  y_return_val_if_fail(key != nullptr, FALSE);
  y_return_val_if_fail(value != nullptr, FALSE);
  // As in y_settings_set_value, a floating VALUE is consumed by the call, so a new variant can be
  // passed inline.
  y_variant_ref_sink(value);
  bool fits;
  {
    Guard guard(ylem::settings::settings_lock());
    fits = key->key->range_check(ylem::variant_from_c(value));
  }
  y_variant_unref(value);
  return fits;
}

char *y_settings_schema_key_get_summary(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  // Looked up by name through the schema kept in the key object. The result is copied for the
  // caller to free(), and null means that the key has no summary.
  auto summary = key->schema->key_summary(key->key->name());
  return summary ? strdup(summary->c_str()) : nullptr;
}

char *y_settings_schema_key_get_description(YSettingsSchemaKey *key) {
  y_return_val_if_fail(key != nullptr, nullptr);
  Guard guard(ylem::settings::settings_lock());
  auto description = key->schema->key_description(key->key->name());
  return description ? strdup(description->c_str()) : nullptr;
}

} // extern "C"
