// The resource facility's C interface (include/yio/yio.h) over the C++ one.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "yio/internal/resources/bundle.h"
#include "yio/internal/resources/registry.h"
#include "yio/yio.h"
#include "ylem/internal/log.h"
#include "ylem/internal/thread_safety.h"

using ylem::resources::Bundle;
using ylem::resources::ResourceData;

namespace {

// Guards the lazily made bundle of every static resource and its registration.
ylem::Mutex static_lock;

} // namespace

struct _YBundle {
  std::atomic<int> ref_count{1};
  std::shared_ptr<const Bundle> bundle;
  // The bundle of a static resource is in the registry.
  bool registered_static Y_GUARDED_BY(static_lock) = false;
};

// Counted apart from the bundle it came from, so either handle may be released first.
struct _YResourceData {
  std::atomic<int> ref_count{1};
  ResourceData data;
};

namespace {

void set_error(YError **error, const ylem::Error &e) {
  // Other domains (a mapping that failed) count as damage in the C interface.
  int code = e.in_domain(ylem::error_domain::resource) ? e.code : Y_RESOURCE_ERROR_INTERNAL;
  y_set_error_literal(error, Y_RESOURCE_ERROR, code, e.message.c_str());
}

YBundle *wrap(ylem::Result<Bundle> bundle, YError **error) {
  if (!bundle) {
    set_error(error, bundle.error());
    return nullptr;
  }
  auto *out = new _YBundle;
  out->bundle = std::make_shared<const Bundle>(std::move(bundle).value());
  return out;
}

// NAMES as a NULL-terminated array of strings, or NULL and the error.
char **give_strv(ylem::Result<std::vector<std::string>> names, YError **error) {
  if (!names) {
    set_error(error, names.error());
    return nullptr;
  }
  auto **strv = static_cast<char **>(std::calloc(names->size() + 1, sizeof(char *)));
  for (std::size_t i = 0; i < names->size(); ++i)
    strv[i] = strdup((*names)[i].c_str());
  return strv;
}

YResourceData *wrap_data(ylem::Result<ResourceData> data, YError **error) {
  if (!data) {
    set_error(error, data.error());
    return nullptr;
  }
  auto *out = new _YResourceData;
  out->data = std::move(data).value();
  return out;
}

template <class T>
yboolean give_info(ylem::Result<T> info, ysize *size, yuint32 *flags, YError **error) {
  if (!info) {
    set_error(error, info.error());
    return FALSE;
  }
  if (size)
    *size = info->size;
  if (flags)
    *flags = info->flags;
  return TRUE;
}

// The bundle of STATIC_RESOURCE, made on first use; static_lock is held.
YBundle *static_bundle_locked(YStaticResource *static_resource) Y_REQUIRES(static_lock) {
  if (!static_resource->resource) {
    YError *error = nullptr;
    static_resource->resource =
        y_bundle_new_from_static_data(static_resource->data, static_resource->data_len, &error);
    if (!static_resource->resource) {
      y_critical("embedded resource bundle is invalid: %s", error->message);
      y_error_free(error);
    }
  }
  return static_resource->resource;
}

} // namespace

extern "C" {

YBundle *y_bundle_new_from_data(const void *data, ysize size, YError **error) {
  y_return_val_if_fail(data != nullptr || size == 0, nullptr);
  return wrap(Bundle::from_bytes(std::string(static_cast<const char *>(data), size)), error);
}

YBundle *y_bundle_new_from_static_data(const void *data, ysize size, YError **error) {
  y_return_val_if_fail(data != nullptr || size == 0, nullptr);
  return wrap(Bundle::from_data(std::string_view(static_cast<const char *>(data), size)), error);
}

YBundle *y_bundle_load(const char *filename, YError **error) {
  y_return_val_if_fail(filename != nullptr, nullptr);
  return wrap(Bundle::open(filename), error);
}

YBundle *y_bundle_ref(YBundle *bundle) {
  y_return_val_if_fail(bundle != nullptr, nullptr);
  // Relaxed order is enough, since the caller already holds a reference and nothing else is
  // published by the count.
  bundle->ref_count.fetch_add(1, std::memory_order_relaxed);
  return bundle;
}

void y_bundle_unref(YBundle *bundle) {
  y_return_if_fail(bundle != nullptr);
  // fetch_sub returns the count before the decrement, so 1 marks the last reference.
  // Acquire-release makes the other threads' earlier use of the object visible before it is
  // deleted.
  if (bundle->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete bundle;
}

YResourceData *y_bundle_lookup_data(const YBundle *bundle, const char *path, YError **error) {
  y_return_val_if_fail(bundle != nullptr && path != nullptr, nullptr);
  return wrap_data(bundle->bundle->lookup_data(path), error);
}

char **y_bundle_enumerate_children(const YBundle *bundle, const char *path, YError **error) {
  y_return_val_if_fail(bundle != nullptr && path != nullptr, nullptr);
  return give_strv(bundle->bundle->enumerate_children(path), error);
}

yboolean y_bundle_get_info(const YBundle *bundle, const char *path, ysize *size, yuint32 *flags,
                           YError **error) {
  y_return_val_if_fail(bundle != nullptr && path != nullptr, FALSE);
  return give_info(bundle->bundle->get_info(path), size, flags, error);
}

const void *y_resource_data_get_data(const YResourceData *data, ysize *size) {
  y_return_val_if_fail(data != nullptr, nullptr);
  if (size)
    *size = data->data.size();
  return data->data.data().data();
}

YResourceData *y_resource_data_ref(YResourceData *data) {
  y_return_val_if_fail(data != nullptr, nullptr);
  data->ref_count.fetch_add(1, std::memory_order_relaxed);
  return data;
}

void y_resource_data_unref(YResourceData *data) {
  y_return_if_fail(data != nullptr);
  if (data->ref_count.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete data;
}

void y_resources_register(YBundle *bundle) {
  y_return_if_fail(bundle != nullptr);
  // The registry takes its own share, and registering twice adds two entries, each needing its own
  // unregister.
  ylem::resources::resources_register(bundle->bundle);
}

void y_resources_unregister(YBundle *bundle) {
  y_return_if_fail(bundle != nullptr);
  // The match is by the address of the C++ bundle, so any handle reference to the same YBundle
  // will do.
  ylem::resources::resources_unregister(bundle->bundle.get());
}

YResourceData *y_resources_lookup_data(const char *path, YError **error) {
  y_return_val_if_fail(path != nullptr, nullptr);
  return wrap_data(ylem::resources::resources_lookup_data(path), error);
}

char **y_resources_enumerate_children(const char *path, YError **error) {
  y_return_val_if_fail(path != nullptr, nullptr);
  return give_strv(ylem::resources::resources_enumerate_children(path), error);
}

yboolean y_resources_get_info(const char *path, ysize *size, yuint32 *flags, YError **error) {
  y_return_val_if_fail(path != nullptr, FALSE);
  return give_info(ylem::resources::resources_get_info(path), size, flags, error);
}

YBundle *y_static_resource_get_resource(YStaticResource *static_resource) {
  y_return_val_if_fail(static_resource != nullptr, nullptr);
  ylem::MutexLock guard(static_lock);
  return static_bundle_locked(static_resource);
}

void y_static_resource_init(YStaticResource *static_resource) {
  y_return_if_fail(static_resource != nullptr);
  ylem::MutexLock guard(static_lock);
  // Registered once however often init runs: fini removes one registration,
  // and one left behind would point into code that may be unloaded.
  YBundle *bundle = static_bundle_locked(static_resource);
  if (bundle && !bundle->registered_static) {
    bundle->registered_static = true;
    y_resources_register(bundle);
  }
}

void y_static_resource_fini(YStaticResource *static_resource) {
  y_return_if_fail(static_resource != nullptr);
  YBundle *bundle;
  bool registered;
  {
    ylem::MutexLock guard(static_lock);
    bundle = static_resource->resource;
    static_resource->resource = nullptr;
    registered = bundle && bundle->registered_static;
  }
  if (!bundle)
    return;
  if (registered)
    y_resources_unregister(bundle);
  y_bundle_unref(bundle);
}

} // extern "C"
