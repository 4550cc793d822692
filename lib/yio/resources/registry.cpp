// The process-wide registry of resource bundles. Lookups copy the list under
// the lock and search outside it, so a slow inflation blocks no one.
#include "yio/internal/resources/registry.h"

#include "ylem/internal/thread_safety.h"

#include <algorithm>
#include <unordered_set>

namespace ylem::resources {

namespace {

Mutex registry_lock;

// Most recently registered first. Never destroyed: static resources unregister
// from destructors that may run after the static objects of this library are gone.
std::vector<std::shared_ptr<const Bundle>> &registered() Y_REQUIRES(registry_lock) {
  static auto *list = new std::vector<std::shared_ptr<const Bundle>>;
  return *list;
}

std::vector<std::shared_ptr<const Bundle>> snapshot() {
  MutexLock guard(registry_lock);
  return registered();
}

// The result of the first bundle that holds PATH; a damaged entry is reported,
// not skipped, since skipping would hide which bundle is broken.
template <class T, class F> Result<T> first_holding(std::string_view path, F lookup) {
  for (const auto &bundle : snapshot()) {
    Result<T> result = lookup(*bundle);
    if (result || !result.error().matches(error_domain::resource, ResourceError::not_found))
      return result;
  }
  return resource_not_found(path);
}

} // namespace

void resources_register(std::shared_ptr<const Bundle> bundle) {
  if (!bundle)
    return;
  MutexLock guard(registry_lock);
  auto &list = registered();
  list.insert(list.begin(), std::move(bundle));
}

void resources_unregister(const Bundle *bundle) {
  MutexLock guard(registry_lock);
  auto &list = registered();
  auto it =
      std::find_if(list.begin(), list.end(), [bundle](const auto &b) { return b.get() == bundle; });
  if (it != list.end())
    list.erase(it);
}

Result<ResourceData> resources_lookup_data(std::string_view path) {
  return first_holding<ResourceData>(path, [path](const Bundle &b) { return b.lookup_data(path); });
}

Result<ResourceInfo> resources_get_info(std::string_view path) {
  return first_holding<ResourceInfo>(path, [path](const Bundle &b) { return b.get_info(path); });
}

Result<std::vector<std::string>> resources_enumerate_children(std::string_view path) {
  std::vector<std::string> children;
  std::unordered_set<std::string> seen;
  bool found = false;
  for (const auto &bundle : snapshot()) {
    auto names = bundle->enumerate_children(path);
    if (!names) {
      if (!names.error().matches(error_domain::resource, ResourceError::not_found))
        return std::move(names).error();
      continue;
    }
    found = true;
    for (std::string &name : *names)
      if (seen.insert(name).second)
        children.push_back(std::move(name));
  }
  if (!found)
    return resource_not_found(path);
  return children;
}

} // namespace ylem::resources
