// The process-wide registry of resource bundles, so that a program made of
// several parts, each with its embedded bundle, finds its files by path.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "yio/internal/resources/bundle.h"

namespace ylem::resources {

// Adds BUNDLE; lookups try the most recently registered bundle first.
void resources_register(std::shared_ptr<const Bundle> bundle);
// Removes BUNDLE (the one registration of it made last); unknown bundles are ignored.
void resources_unregister(const Bundle *bundle);

// The data of PATH from the first registered bundle that holds it.
Result<ResourceData> resources_lookup_data(std::string_view path);
// The children of directory PATH in all registered bundles: each bundle's in
// stored order, then the new names of the next bundle.
Result<std::vector<std::string>> resources_enumerate_children(std::string_view path);
// Size and flags of the file entry PATH from the first bundle that holds it.
Result<ResourceInfo> resources_get_info(std::string_view path);

} // namespace ylem::resources
