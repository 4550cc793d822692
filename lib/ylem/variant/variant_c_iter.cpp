// YVariantIter: the children of a container one by one.
#include "ylem/internal/variant/variant_c_iter.h"

#include <cstdarg>
#include <memory>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_c.h"
#include "ylem/internal/variant/variant_c_format.h"

struct _YVariantIter {
  // The walk borrows from the container, so both stay where they are.
  explicit _YVariantIter(const ylem::Variant &c) : container(c), it(container.begin()) {}
  ylem::Variant container;
  ylem::Variant::Iterator it;
  bool done() const { return it == container.end(); }
};

namespace ylem {

YVariantIter *variant_iter_to_c(const Variant &container) {
  return new _YVariantIter(container);
}

} // namespace ylem

extern "C" {

YVariantIter *y_variant_iter_new(YVariant *container) {
  y_return_val_if_fail(container != nullptr, nullptr);
  y_variant_ref_sink(container);
  const ylem::Variant &value = ylem::variant_from_c(container);
  YVariantIter *iter = nullptr;
  if (value.is_container())
    iter = ylem::variant_iter_to_c(value);
  else
    y_critical("a value of type '%s' has no children", y_variant_get_type_string(container));
  y_variant_unref(container);
  return iter;
}

size_t y_variant_iter_n_children(const YVariantIter *iter) {
  y_return_val_if_fail(iter != nullptr, 0);
  return iter->container.n_children();
}

YVariant *y_variant_iter_next_value(YVariantIter *iter) {
  y_return_val_if_fail(iter != nullptr, nullptr);
  if (iter->done())
    return nullptr;
  YVariant *child = y_variant_take_ref(ylem::variant_to_c(*iter->it));
  ++iter->it;
  return child;
}

yboolean y_variant_iter_next(YVariantIter *iter, const char *format_string, ...) {
  y_return_val_if_fail(iter != nullptr, FALSE);
  if (iter->done())
    return FALSE;
  va_list ap;
  va_start(ap, format_string);
  bool stored = ylem::variant_get_by_format(*iter->it, format_string, nullptr, &ap);
  va_end(ap);
  if (!stored)
    return FALSE;
  ++iter->it;
  return TRUE;
}

void y_variant_iter_free(YVariantIter *iter) {
  delete iter;
}

} // extern "C"
