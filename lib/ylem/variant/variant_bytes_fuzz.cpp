// Fuzzes reading serialised bytes: the first line is the type (or a byte picks
// one), the rest the bytes. Reading must stay in range and be stable, and the bytes
// are in normal form exactly when writing the value again gives them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ylem/internal/variant/variant.h"
#include "ylem/internal/variant/variant_testgen.h"

using ylem::Variant;
using ylem::VariantType;

namespace {
// Visits every value inside V once (a variant's content is its one child).
void walk(const Variant &v) {
  for (Variant c : v)
    walk(c);
  if (v.is_basic() && v.type_string().size() == 1 &&
      (v.classify() == ylem::VariantClass::string ||
       v.classify() == ylem::VariantClass::object_path ||
       v.classify() == ylem::VariantClass::signature))
    (void)v.get_string();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char *const types[] = {"a{sv}", "v",      "(sa{sv}as)", "aay", "a(sia{sv})",
                                      "ms",    "(yqut)", "a{s(ii)}",   "mav", "(asv)"};
  if (size == 0)
    return 0;
  std::string_view in(reinterpret_cast<const char *>(data), size);
  std::optional<VariantType> type;
  size_t nl = in.find('\n');
  if (nl != std::string_view::npos && nl < 64) {
    type = VariantType::from_string(in.substr(0, nl));
    if (type && type->is_definite())
      in.remove_prefix(nl + 1);
    else
      type.reset();
  }
  if (!type) {
    type = VariantType::checked(types[uint8_t(in[0]) % 10]);
    in.remove_prefix(1);
  }
  auto bytes = std::shared_ptr<char[]>(new char[in.size()]);
  std::memcpy(bytes.get(), in.data(), in.size());
  Variant v = Variant::from_bytes(*type, std::string_view(bytes.get(), in.size()), bytes);
  walk(v);
  if (v.is_normal_form() != (ylem::testgen::rebuild(v).serialised_data() == v.serialised_data()))
    abort();
  std::string printed = v.print(true);
  Variant n = v.normal_form();
  if (!n.is_normal_form())
    abort();
  Variant again = Variant::from_bytes_copy(*type, n.serialised_data());
  if (!(again == v) || again.print(true) != printed)
    abort();
  std::string stored(n.serialised_size(), '\0');
  v.store(stored.data());
  if (stored != n.serialised_data())
    abort();
  if (!(v.byteswap().byteswap() == v))
    abort();
  auto parsed = Variant::parse(printed);
  if (!parsed || parsed->print(true) != printed)
    abort();
  return 0;
}
