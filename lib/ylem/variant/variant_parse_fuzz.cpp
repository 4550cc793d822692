// Fuzzes the text parser: the first line may give the expected type, the rest is
// the text. What parses must print and parse back to the same value.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ylem/internal/variant/variant.h"

using ylem::Variant;
using ylem::VariantType;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view in(reinterpret_cast<const char *>(data), size);
  std::optional<VariantType> type;
  size_t nl = in.find('\n');
  if (nl != std::string_view::npos) {
    type = VariantType::from_string(in.substr(0, nl));
    if (type)
      in.remove_prefix(nl + 1);
  }
  // An exact-size heap copy, so that reading past the end is caught.
  std::unique_ptr<char[]> copy(new char[in.size()]);
  std::memcpy(copy.get(), in.data(), in.size());
  std::string_view text(copy.get(), in.size());

  auto r = Variant::parse(text, type ? &*type : nullptr);
  if (!r) {
    auto range = ylem::variant_parse_error_range(r.error());
    if (!range || range->start > text.size() || range->end > text.size() ||
        range->end < range->start)
      abort();
    (void)ylem::variant_parse_error_print_context(r.error(), text);
    return 0;
  }
  if (type && !r->is_of_type(*type))
    abort();
  std::string annotated = r->print(true);
  auto again = Variant::parse(annotated);
  if (!again || again->print(true) != annotated)
    abort();
  auto vt = r->type();
  auto plain = Variant::parse(r->print(false), &vt);
  if (!plain || plain->print(true) != annotated)
    abort();
  Variant read = Variant::from_bytes_copy(vt, r->serialised_data());
  if (!(read == *r) || !read.is_normal_form())
    abort();
  if (!(r->byteswap().byteswap() == *r))
    abort();
  return 0;
}
