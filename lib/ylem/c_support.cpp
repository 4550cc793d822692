// String arrays for the C facades.
#include "ylem/internal/c_support.h"
#include "ylem/ystrv.h"

#include <cstdlib>
#include <cstring>

namespace ylem {

// Copies string lists between vectors and NULL-terminated C arrays; the caller owns what strv_to_c
// returns and gives it to strv_free_c, and an empty list still yields an array, holding just the
// NULL.
char **strv_to_c(const std::vector<std::string> &items) {
  auto **out = static_cast<char **>(std::malloc((items.size() + 1) * sizeof(char *)));
  for (size_t i = 0; i < items.size(); i++)
    out[i] = strdup(items[i].c_str());
  out[items.size()] = nullptr;
  return out;
}

std::vector<std::string> strv_from_c(const char *const *strv) {
  std::vector<std::string> out;
  for (; strv && *strv; strv++)
    out.emplace_back(*strv);
  return out;
}

} // namespace ylem

void y_strfreev(ychar **str_array) {
  if (!str_array)
    return;
  for (ychar **p = str_array; *p; p++)
    std::free(*p);
  std::free(str_array);
}
