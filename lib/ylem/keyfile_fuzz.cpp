// Fuzz target: key-file parsing, value decoding and writing back.
#include "ylem/internal/keyfile.h"
#include "ylem/internal/strings.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string_view text(reinterpret_cast<const char *>(data), size);
  ylem::KeyFile kf;
  if (!kf.load_from_data(text).ok())
    return 0;
  for (const std::string &group : kf.groups()) {
    auto keys = kf.keys(group);
    if (!keys.ok())
      std::abort();
    for (const std::string &key : *keys) {
      if (!kf.get_value(group, key).ok())
        std::abort();
      (void)kf.get_string(group, key);
      (void)kf.get_string_list(group, key);
      (void)kf.get_boolean(group, key);
      (void)kf.get_integer(group, key);
      (void)kf.get_locale_string(group, key, "de_DE.UTF-8@euro");
    }
  }
  // What is written back loads again with the same groups.
  ylem::KeyFile again;
  if (!again.load_from_data(kf.to_data()).ok() || again.groups() != kf.groups())
    std::abort();
  // A string stored with set_string reads back unchanged.
  if (!kf.groups().empty() && ylem::utf8_validate(text)) {
    kf.set_string(kf.start_group(), "FuzzKey", text);
    auto back = kf.get_string(kf.start_group(), "FuzzKey");
    if (!back.ok() || *back != text)
      std::abort();
  }
  return 0;
}
