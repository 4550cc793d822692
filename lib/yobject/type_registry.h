// The type registry behind the C type-id interface: one node per type, looked up
// without locking once registered.
#pragma once

#include "yobject/yinstance.h"

#include <functional>
#include <string>
#include <vector>

namespace ylem::object {

struct TypeNode {
  YType id = 0;
  std::string name;
  YType parent = 0;
  YType fundamental = 0;
  unsigned depth = 1;
  std::vector<YType> children; // guarded by the registry lock
  // Objects: size of an instance and the type's own finalizer.
  size_t instance_size = 0;
  YObjectFinalizeFunc finalize = nullptr;
  // Boxed types.
  YBoxedCopyFunc boxed_copy = nullptr;
  YBoxedFreeFunc boxed_free = nullptr;
};

// The node of TYPE, or null for an id that names no type.
const TypeNode *type_node(YType type);

// Registers NAME under PARENT (a fundamental or derived type); 0 when the name is
// taken or the parent unknown. FILL sets the node's extra fields before it is published;
// it runs with the registry locked and must not call back into it.
YType register_derived(YType parent, const char *name,
                       const std::function<void(TypeNode &)> &fill = {});

bool type_is_a(YType type, YType ancestor);

// Registers the built-in types on first use.
void ensure_initialised();

// The type name of a param-spec kind word ("int"), or null.
const char *param_kind_type_name(const char *kind);

} // namespace ylem::object
