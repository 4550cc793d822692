// Boxed types (copy and free by type) and the reference-counted byte buffer.
#include "yobject/internal/type_registry.h"

#include "ylem/ylog.h"
#include "yobject/ymem.h"

#include <cstring>

using namespace ylem::object;

// Registers boxed types by storing a copy and a free function in their type node, and later
// dispatches to those functions by type. It also provides a byte buffer that is shared by counting
// references: y_bytes_new starts the count at 1, and the unref that brings it to 0 frees the
// block. Header and bytes share one allocation, so a single free releases both.
struct _YBytes {
  yuint ref_count;
  ysize size;
  unsigned char data[];
};

extern "C" {

YType y_boxed_type_register_static(const ychar *name, YBoxedCopyFunc boxed_copy,
                                   YBoxedFreeFunc boxed_free) {
  // 0 is the result for every failure, so callers can test the returned type.
  y_return_val_if_fail(name != nullptr, 0);
  y_return_val_if_fail(boxed_copy != nullptr && boxed_free != nullptr, 0);
  YType type = register_derived(Y_TYPE_BOXED, name, [&](TypeNode &n) {
    n.boxed_copy = boxed_copy;
    n.boxed_free = boxed_free;
  });
  if (!type)
    y_critical("cannot register type '%s'", name);
  return type;
}

ypointer y_boxed_copy(YType boxed_type, yconstpointer src_boxed) {
  y_return_val_if_fail(src_boxed != nullptr, nullptr);
  const TypeNode *node = type_node(boxed_type);
  y_return_val_if_fail(node && node->fundamental == Y_TYPE_BOXED && node->boxed_copy, nullptr);
  // The stored function takes a non-const pointer, hence the cast.
  return node->boxed_copy(const_cast<void *>(src_boxed));
}

void y_boxed_free(YType boxed_type, ypointer boxed) {
  y_return_if_fail(boxed != nullptr);
  const TypeNode *node = type_node(boxed_type);
  y_return_if_fail(node && node->fundamental == Y_TYPE_BOXED && node->boxed_free);
  node->boxed_free(boxed);
}

YBytes *y_bytes_new(yconstpointer data, ysize size) {
  y_return_val_if_fail(data != nullptr || size == 0, nullptr);
  auto *bytes = static_cast<YBytes *>(y_malloc(sizeof(YBytes) + size));
  bytes->ref_count = 1;
  bytes->size = size;
  // A null data pointer is allowed when size is 0, but memcpy must not be given one even then.
  if (size)
    std::memcpy(bytes->data, data, size);
  return bytes;
}

YBytes *y_bytes_ref(YBytes *bytes) {
  y_return_val_if_fail(bytes != nullptr, nullptr);
  // Relaxed order is enough, because the caller already holds a reference that keeps the buffer
  // alive.
  __atomic_fetch_add(&bytes->ref_count, 1, __ATOMIC_RELAXED);
  return bytes;
}

void y_bytes_unref(YBytes *bytes) {
  if (!bytes)
    return;
  // Acquire and release order makes the other owners' earlier accesses finish before the free.
  // Just one caller sees the count reach 0.
  if (__atomic_sub_fetch(&bytes->ref_count, 1, __ATOMIC_ACQ_REL) == 0)
    y_free(bytes);
}

yconstpointer y_bytes_get_data(const YBytes *bytes, ysize *size) {
  y_return_val_if_fail(bytes != nullptr, nullptr);
  if (size)
    *size = bytes->size;
  return bytes->size ? bytes->data : nullptr;
}

ysize y_bytes_get_size(const YBytes *bytes) {
  y_return_val_if_fail(bytes != nullptr, 0);
  return bytes->size;
}

} // extern "C"
