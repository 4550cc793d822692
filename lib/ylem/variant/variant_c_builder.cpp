// YVariantBuilder: containers made child by child for C callers, on VariantBuilder.
#include <atomic>
#include <cstdarg>
#include <optional>
#include <string>
#include <vector>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_c.h"

struct _YVariantBuilder {
  std::atomic<int> refs{1};
  ylem::VariantBuilder builder;
  std::string type; // the type or pattern asked for
  size_t open = 0;  // containers opened and not yet closed
  bool ended = false;

  explicit _YVariantBuilder(const ylem::VariantType &t) : builder(t), type(t.str()) {}
};

namespace {

// The type at TYPE_STRING when it is a container type or pattern, else a critical message.
std::optional<ylem::VariantType> container_type(const char *type_string) {
  auto t = type_string ? ylem::VariantType::from_string(type_string) : std::nullopt;
  if (!t || !t->is_container() || t->code() == '*') {
    y_critical("'%s' is not a container type", type_string ? type_string : "(null)");
    return std::nullopt;
  }
  return t;
}

bool usable(const YVariantBuilder *b) {
  if (b->ended) {
    y_critical("the builder has already ended");
    return false;
  }
  return true;
}

} // namespace

extern "C" {

YVariantBuilder *y_variant_builder_new(const char *type_string) {
  auto t = container_type(type_string);
  return t ? new _YVariantBuilder(*t) : nullptr;
}

YVariantBuilder *y_variant_builder_ref(YVariantBuilder *builder) {
  y_return_val_if_fail(builder != nullptr, nullptr);
  builder->refs.fetch_add(1, std::memory_order_relaxed);
  return builder;
}

void y_variant_builder_unref(YVariantBuilder *builder) {
  y_return_if_fail(builder != nullptr);
  if (builder->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete builder;
}

void y_variant_builder_add_value(YVariantBuilder *builder, YVariant *value) {
  y_return_if_fail(builder != nullptr && value != nullptr);
  y_variant_ref_sink(value);
  if (usable(builder))
    builder->builder.add(ylem::variant_from_c(value));
  y_variant_unref(value);
}

void y_variant_builder_add(YVariantBuilder *builder, const char *format_string, ...) {
  y_return_if_fail(builder != nullptr);
  va_list ap;
  va_start(ap, format_string);
  YVariant *value = y_variant_new_va(format_string, nullptr, &ap);
  va_end(ap);
  if (value)
    y_variant_builder_add_value(builder, value);
}

void y_variant_builder_open(YVariantBuilder *builder, const char *type_string) {
  y_return_if_fail(builder != nullptr);
  auto t = container_type(type_string);
  if (!t || !usable(builder))
    return;
  builder->builder.open(*t);
  builder->open++;
}

void y_variant_builder_close(YVariantBuilder *builder) {
  y_return_if_fail(builder != nullptr);
  if (!usable(builder))
    return;
  if (builder->open == 0) {
    y_critical("no container is open");
    return;
  }
  builder->builder.close();
  builder->open--;
}

YVariant *y_variant_builder_end(YVariantBuilder *builder) {
  y_return_val_if_fail(builder != nullptr, nullptr);
  if (!usable(builder))
    return nullptr;
  if (builder->open) {
    y_critical("containers opened and not closed: %zu", builder->open);
    return nullptr;
  }
  builder->ended = true;
  ylem::Variant v = builder->builder.end();
  // A failed end gives the unit value, which only a tuple pattern admits.
  if (!v.is_of_type(ylem::VariantType::checked(builder->type)))
    return nullptr;
  return ylem::variant_to_c(v);
}

} // extern "C"
