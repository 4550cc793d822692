// Parameter descriptions: named descriptions of values, reference-counted and
// created floating.
#include "yobject/internal/type_registry.h"

#include "ylem/ylog.h"
#include "yobject/ymem.h"

using namespace ylem::object;

extern "C" {

YParamSpec *y_param_spec_new(YType param_type, const ychar *name, YType value_type, yuint flags) {
  y_return_val_if_fail(y_type_is_a(param_type, Y_TYPE_PARAM) && param_type != Y_TYPE_PARAM,
                       nullptr);
  y_return_val_if_fail(name != nullptr && *name, nullptr);
  auto *pspec = static_cast<YParamSpec *>(y_malloc0(sizeof(YParamSpec)));
  pspec->y_type = param_type;
  pspec->name = y_strdup(name);
  pspec->value_type = value_type;
  pspec->flags = flags;
  pspec->ref_count = 1;
  pspec->floating = 1;
  return pspec;
}

YParamSpec *y_param_spec_ref(YParamSpec *pspec) {
  y_return_val_if_fail(pspec != nullptr && pspec->ref_count > 0, nullptr);
  __atomic_fetch_add(&pspec->ref_count, 1, __ATOMIC_RELAXED);
  return pspec;
}

void y_param_spec_unref(YParamSpec *pspec) {
  y_return_if_fail(pspec != nullptr && pspec->ref_count > 0);
  if (__atomic_sub_fetch(&pspec->ref_count, 1, __ATOMIC_ACQ_REL) != 0)
    return;
  y_free(pspec->name);
  y_free(pspec);
}

YParamSpec *y_param_spec_ref_sink(YParamSpec *pspec) {
  y_return_val_if_fail(pspec != nullptr && pspec->ref_count > 0, nullptr);
  if (!__atomic_exchange_n(&pspec->floating, 0u, __ATOMIC_ACQ_REL))
    y_param_spec_ref(pspec);
  return pspec;
}

const ychar *y_param_spec_get_name(const YParamSpec *pspec) {
  y_return_val_if_fail(pspec != nullptr, nullptr);
  return pspec->name;
}

YType y_param_spec_type(const ychar *kind) {
  y_return_val_if_fail(kind != nullptr, 0);
  ensure_initialised();
  const char *name = param_kind_type_name(kind);
  return name ? y_type_from_name(name) : 0;
}

} // extern "C"
