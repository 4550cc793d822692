// Reference-counted objects: instances of object types, with the floating
// reference that initially-unowned objects start with.
#include "yobject/internal/type_registry.h"

#include "ylem/ylog.h"
#include "yobject/ymem.h"

using namespace ylem::object;

extern "C" {

YType y_object_type_register(YType parent, const ychar *type_name, ysize instance_size,
                             YObjectFinalizeFunc finalize) {
  y_return_val_if_fail(type_name != nullptr, 0);
  y_return_val_if_fail(y_type_is_a(parent, Y_TYPE_OBJECT), 0);
  const TypeNode *pnode = type_node(parent);
  y_return_val_if_fail(instance_size == 0 || instance_size >= pnode->instance_size, 0);
  YType type = register_derived(parent, type_name, [&](TypeNode &n) {
    if (instance_size)
      n.instance_size = instance_size;
    n.finalize = finalize;
  });
  if (!type)
    y_critical("cannot register type '%s'", type_name);
  return type;
}

ypointer y_object_new(YType object_type) {
  y_return_val_if_fail(y_type_is_a(object_type, Y_TYPE_OBJECT), nullptr);
  const TypeNode *node = type_node(object_type);
  auto *object = static_cast<YObject *>(y_malloc0(node->instance_size));
  object->y_type = object_type;
  object->ref_count = 1;
  object->floating = y_type_is_a(object_type, Y_TYPE_INITIALLY_UNOWNED);
  return object;
}

ypointer y_object_ref(ypointer p) {
  auto *object = static_cast<YObject *>(p);
  y_return_val_if_fail(Y_IS_OBJECT(object), nullptr);
  y_return_val_if_fail(__atomic_load_n(&object->ref_count, __ATOMIC_RELAXED) > 0, nullptr);
  __atomic_fetch_add(&object->ref_count, 1, __ATOMIC_RELAXED);
  return object;
}

void y_object_unref(ypointer p) {
  auto *object = static_cast<YObject *>(p);
  y_return_if_fail(Y_IS_OBJECT(object));
  y_return_if_fail(__atomic_load_n(&object->ref_count, __ATOMIC_RELAXED) > 0);
  if (__atomic_sub_fetch(&object->ref_count, 1, __ATOMIC_ACQ_REL) != 0)
    return;
  // Most derived type first, like destructors.
  for (const TypeNode *node = type_node(object->y_type); node; node = type_node(node->parent))
    if (node->finalize)
      node->finalize(object);
  y_free(object);
}

ypointer y_object_ref_sink(ypointer p) {
  auto *object = static_cast<YObject *>(p);
  y_return_val_if_fail(Y_IS_OBJECT(object), nullptr);
  // A floating reference becomes the caller's; otherwise the caller gets a new one.
  if (!__atomic_exchange_n(&object->floating, 0u, __ATOMIC_ACQ_REL))
    y_object_ref(object);
  return object;
}

yboolean y_object_is_floating(ypointer p) {
  auto *object = static_cast<YObject *>(p);
  y_return_val_if_fail(Y_IS_OBJECT(object), FALSE);
  return __atomic_load_n(&object->floating, __ATOMIC_ACQUIRE) != 0;
}

} // extern "C"
