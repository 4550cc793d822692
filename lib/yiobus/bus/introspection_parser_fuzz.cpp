// Fuzz target: the introspection XML parser, and the writer on what it accepts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "yiobus/internal/bus/introspection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view xml(reinterpret_cast<const char *>(data), size);
  auto node = ylem::bus::node_info_new_for_xml(xml);
  if (node) {
    // What the writer produces must parse again.
    auto again = ylem::bus::node_info_new_for_xml(ylem::bus::node_info_to_xml(*node));
    if (!again)
      __builtin_trap();
  }
  return 0;
}
