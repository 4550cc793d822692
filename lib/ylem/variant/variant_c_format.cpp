// y_variant_new and y_variant_get: values made from and taken apart into C arguments
// by a format string.
#include "ylem/internal/variant/variant_c_format.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "ylem/internal/log.h"
#include "ylem/internal/variant/variant_c.h"
#include "ylem/internal/variant/variant_c_iter.h"
#include "ylem/internal/variant/variant_format.h"

namespace ylem {

namespace {

// Length of the one format starting F (F is known to be valid).
size_t format_length(std::string_view f) {
  return variant_format_scan(f)->length;
}

std::string format_type(std::string_view f) {
  return variant_format_scan(f)->type;
}

// Reads the arguments of a format and makes its value. Every argument of the format
// is read, also after a failure, so that each value passed in is sunk and released.
class ArgumentReader {
public:
  explicit ArgumentReader(va_list *ap) : ap_(ap) {}
  ~ArgumentReader() {
    for (YVariant *v : taken_)
      y_variant_unref(v);
  }
  ArgumentReader(const ArgumentReader &) = delete;
  ArgumentReader &operator=(const ArgumentReader &) = delete;

  // The value of the format at the start of F, which is advanced past it.
  std::optional<Variant> build(std::string_view &f) {
    char c = f[0];
    if (variant_format_is_pointer(f))
      return pointer_member(f, va_arg(*ap_, void *));
    f.remove_prefix(1);
    switch (c) {
    case 'b':
      return Variant::boolean(va_arg(*ap_, int) != 0);
    case 'y':
      return Variant::byte(uint8_t(va_arg(*ap_, int)));
    case 'n':
      return Variant::int16(int16_t(va_arg(*ap_, int)));
    case 'q':
      return Variant::uint16(uint16_t(va_arg(*ap_, int)));
    case 'i':
      return Variant::int32(va_arg(*ap_, int32_t));
    case 'u':
      return Variant::uint32(va_arg(*ap_, uint32_t));
    case 'h':
      return Variant::handle(va_arg(*ap_, int32_t));
    case 'x':
      return Variant::int64(va_arg(*ap_, int64_t));
    case 't':
      return Variant::uint64(va_arg(*ap_, uint64_t));
    case 'd':
      return Variant::double_(va_arg(*ap_, double));
    case 'm':
      return maybe(f);
    case '(':
    case '{': {
      std::vector<Variant> items;
      bool ok = true;
      while (f[0] != ')' && f[0] != '}') {
        auto item = build(f);
        if (item)
          items.push_back(std::move(*item));
        else
          ok = false;
      }
      f.remove_prefix(1);
      if (!ok)
        return std::nullopt;
      if (c == '{')
        return Variant::dict_entry(items[0], items[1]);
      return Variant::tuple(items);
    }
    }
    return std::nullopt; // not reached: F is valid
  }

private:
  // A member passed through the pointer P.
  std::optional<Variant> pointer_member(std::string_view &f, void *p) {
    if (f[0] == '&')
      f.remove_prefix(1);
    size_t len = format_length(f);
    std::string_view here = f.substr(0, len);
    f.remove_prefix(len);
    switch (here[0]) {
    case 's':
    case 'o':
    case 'g':
      return text(here[0], static_cast<const char *>(p));
    case 'v': {
      auto content = value(static_cast<YVariant *>(p), "v");
      if (!content)
        return std::nullopt;
      return Variant::variant(*content);
    }
    case '@':
      return value(static_cast<YVariant *>(p), here.substr(1));
    case 'a':
      return array(static_cast<YVariantBuilder *>(p), here);
    default: // * ? r
      return value(static_cast<YVariant *>(p), here);
    }
  }

  std::optional<Variant> text(char code, const char *s) {
    if (!s) {
      y_critical("a NULL string passed for '%c'", code);
      return std::nullopt;
    }
    if (code == 'o' && !Variant::is_object_path(s)) {
      y_critical("'%s' is not a valid object path", s);
      return std::nullopt;
    }
    if (code == 'g' && !Variant::is_signature(s)) {
      y_critical("'%s' is not a valid signature", s);
      return std::nullopt;
    }
    if (code == 'o')
      return Variant::object_path(s);
    if (code == 'g')
      return Variant::signature(s);
    return Variant::string(s);
  }

  // A value passed in, which must match PATTERN ("v" stands for the content of a variant).
  std::optional<Variant> value(YVariant *v, std::string_view pattern) {
    if (!v) {
      y_critical("a NULL value passed for '%.*s'", int(pattern.size()), pattern.data());
      return std::nullopt;
    }
    y_variant_ref_sink(v);
    taken_.push_back(v);
    const Variant &value = variant_from_c(v);
    if (pattern != "v" && !value.is_of_type(VariantType::checked(pattern))) {
      y_critical("a value of type '%.*s' passed for '%.*s'", int(value.type_string().size()),
                 value.type_string().data(), int(pattern.size()), pattern.data());
      return std::nullopt;
    }
    return value;
  }

  // The array of builder B, or the empty array of type FORMAT when B is NULL.
  std::optional<Variant> array(YVariantBuilder *b, std::string_view format) {
    VariantType type = VariantType::checked(format);
    if (!b) {
      if (!type.is_definite()) {
        y_critical("an empty array of type '%.*s' needs a definite type", int(format.size()),
                   format.data());
        return std::nullopt;
      }
      return Variant::array(type.element(), {});
    }
    YVariant *made = y_variant_builder_end(b);
    if (!made)
      return std::nullopt;
    return value(made, format);
  }

  std::optional<Variant> maybe(std::string_view &f) {
    std::string_view element = f.substr(0, format_length(f));
    VariantType type = VariantType::checked(format_type(element));
    if (variant_format_is_pointer(element)) {
      void *p = va_arg(*ap_, void *);
      if (p) {
        auto child = pointer_member(f, p);
        if (!child)
          return std::nullopt;
        return Variant::maybe(child->type(), child);
      }
      f.remove_prefix(element.size());
      return nothing(type);
    }
    bool just = va_arg(*ap_, int) != 0;
    auto child = build(f); // the arguments are there either way
    if (!just)
      return nothing(type);
    if (!child)
      return std::nullopt;
    return Variant::maybe(child->type(), child);
  }

  std::optional<Variant> nothing(const VariantType &element) {
    if (!element.is_definite()) {
      y_critical("Nothing of type 'm%s' needs a definite type", element.str().c_str());
      return std::nullopt;
    }
    return Variant::maybe(element, std::nullopt);
  }

  va_list *ap_;
  std::vector<YVariant *> taken_;
};

// Stores the members of a value through the pointers of a format.
class ArgumentWriter {
public:
  explicit ArgumentWriter(va_list *ap) : ap_(ap) {}

  // Stores the members of V (or, with V null, zeros and NULLs) for the format at the
  // start of F, which is advanced past it.
  void store(const Variant *v, std::string_view &f) {
    char c = f[0];
    if (variant_format_is_pointer(f)) {
      pointer_member(v, f, va_arg(*ap_, void *));
      return;
    }
    if (c == 'm') {
      maybe(v, f);
      return;
    }
    f.remove_prefix(1);
    if (c == '(' || c == '{') {
      auto it = v ? v->begin() : Variant::Iterator();
      while (f[0] != ')' && f[0] != '}') {
        store(v ? &*it : nullptr, f);
        if (v)
          ++it;
      }
      f.remove_prefix(1);
      return;
    }
    void *p = va_arg(*ap_, void *);
    if (!p)
      return;
    switch (c) {
    case 'b':
      *static_cast<yboolean *>(p) = v && v->get_boolean() ? TRUE : FALSE;
      break;
    case 'y':
      put<uint8_t>(p, v ? v->get_byte() : 0);
      break;
    case 'n':
      put<int16_t>(p, v ? v->get_int16() : 0);
      break;
    case 'q':
      put<uint16_t>(p, v ? v->get_uint16() : 0);
      break;
    case 'i':
      put<int32_t>(p, v ? v->get_int32() : 0);
      break;
    case 'u':
      put<uint32_t>(p, v ? v->get_uint32() : 0);
      break;
    case 'h':
      put<int32_t>(p, v ? v->get_handle() : 0);
      break;
    case 'x':
      put<int64_t>(p, v ? v->get_int64() : 0);
      break;
    case 't':
      put<uint64_t>(p, v ? v->get_uint64() : 0);
      break;
    case 'd':
      put<double>(p, v ? v->get_double() : 0.0);
      break;
    }
  }

private:
  template <class T> static void put(void *p, T value) { *static_cast<T *>(p) = value; }

  void pointer_member(const Variant *v, std::string_view &f, void *p) {
    bool lent = f[0] == '&';
    if (lent)
      f.remove_prefix(1);
    char c = f[0];
    f.remove_prefix(format_length(f));
    if (!p)
      return;
    if (!v) {
      *static_cast<void **>(p) = nullptr;
      return;
    }
    switch (c) {
    case 's':
    case 'o':
    case 'g': {
      std::string_view s = v->get_string();
      // Valid text is followed by its zero byte in the value; defaults are literals.
      const char *text = s.empty() ? "" : s.data();
      if (lent) {
        *static_cast<const char **>(p) = text;
      } else {
        char *copy = static_cast<char *>(std::malloc(s.size() + 1));
        std::memcpy(copy, text, s.size());
        copy[s.size()] = '\0';
        *static_cast<char **>(p) = copy;
      }
      break;
    }
    case 'v':
      *static_cast<YVariant **>(p) = y_variant_take_ref(variant_to_c(v->get_variant()));
      break;
    case 'a':
      *static_cast<YVariantIter **>(p) = variant_iter_to_c(*v);
      break;
    default: // @ * ? r
      *static_cast<YVariant **>(p) = y_variant_take_ref(variant_to_c(*v));
      break;
    }
  }

  void maybe(const Variant *v, std::string_view &f) {
    f.remove_prefix(1);
    std::optional<Variant> child;
    if (v)
      child = v->get_maybe();
    if (variant_format_is_pointer(f)) {
      pointer_member(child ? &*child : nullptr, f, va_arg(*ap_, void *));
      return;
    }
    if (auto *just = va_arg(*ap_, yboolean *))
      *just = child ? TRUE : FALSE;
    store(child ? &*child : nullptr, f);
  }

  va_list *ap_;
};

// The one format at FORMAT (all of it when ENDPTR is null), after a critical message
// when it is invalid.
std::optional<VariantFormat> checked_format(const char *format, const char **endptr) {
  if (!format) {
    y_critical("a NULL format string");
    return std::nullopt;
  }
  auto r = endptr ? variant_format_scan(format) : variant_format_parse(format);
  if (!r) {
    y_critical("invalid format string '%s': %s", format, r.error().message.c_str());
    return std::nullopt;
  }
  if (endptr)
    *endptr = format + r->length;
  return std::move(*r);
}

} // namespace

std::optional<VariantType> variant_format_type(const char *format, const char **endptr) {
  auto f = checked_format(format, endptr);
  if (!f)
    return std::nullopt;
  return VariantType::checked(f->type);
}

bool variant_get_by_format(const Variant &value, const char *format, const char **endptr,
                           va_list *ap, FormatMismatch mismatch) {
  auto f = checked_format(format, endptr);
  if (!f)
    return false;
  if (!value.is_of_type(VariantType::checked(f->type))) {
    if (mismatch == FormatMismatch::report)
      y_critical("the format '%.*s' does not fit a value of type '%.*s'", int(f->length), format,
                 int(value.type_string().size()), value.type_string().data());
    return false;
  }
  std::string_view rest(format, f->length);
  ArgumentWriter(ap).store(&value, rest);
  return true;
}

} // namespace ylem

using ylem::Variant;

extern "C" {

YVariant *y_variant_new_va(const char *format_string, const char **endptr, va_list *app) {
  y_return_val_if_fail(app != nullptr, nullptr);
  auto f = ylem::checked_format(format_string, endptr);
  if (!f)
    return nullptr;
  std::string_view rest(format_string, f->length);
  std::optional<Variant> v = ylem::ArgumentReader(app).build(rest);
  return v ? ylem::variant_to_c(*v) : nullptr;
}

YVariant *y_variant_new(const char *format_string, ...) {
  va_list ap;
  va_start(ap, format_string);
  YVariant *v = y_variant_new_va(format_string, nullptr, &ap);
  va_end(ap);
  return v;
}

void y_variant_get_va(const YVariant *value, const char *format_string, const char **endptr,
                      va_list *app) {
  y_return_if_fail(value != nullptr && app != nullptr);
  ylem::variant_get_by_format(ylem::variant_from_c(value), format_string, endptr, app);
}

void y_variant_get(const YVariant *value, const char *format_string, ...) {
  y_return_if_fail(value != nullptr);
  va_list ap;
  va_start(ap, format_string);
  ylem::variant_get_by_format(ylem::variant_from_c(value), format_string, nullptr, &ap);
  va_end(ap);
}

} // extern "C"
