// Heap helpers of the C interface (malloc underneath) and string vectors.
#include "yobject/ymem.h"

#include <cstdlib>
#include <cstring>

extern "C" {

ypointer y_malloc(ysize n_bytes) {
  if (n_bytes == 0)
    return nullptr;
  void *p = std::malloc(n_bytes);
  if (!p)
    std::abort();
  return p;
}

ypointer y_malloc0(ysize n_bytes) {
  if (n_bytes == 0)
    return nullptr;
  void *p = std::calloc(1, n_bytes);
  if (!p)
    std::abort();
  return p;
}

void y_free(ypointer mem) {
  std::free(mem);
}

ychar *y_strdup(const ychar *str) {
  if (!str)
    return nullptr;
  size_t n = std::strlen(str) + 1;
  auto *copy = static_cast<ychar *>(y_malloc(n));
  std::memcpy(copy, str, n);
  return copy;
}

yuint y_strv_length(ychar **str_array) {
  yuint n = 0;
  if (str_array)
    while (str_array[n])
      ++n;
  return n;
}

ychar **y_strdupv(ychar **str_array) {
  if (!str_array)
    return nullptr;
  yuint n = y_strv_length(str_array);
  auto **copy = static_cast<ychar **>(y_malloc(sizeof(ychar *) * (n + 1)));
  for (yuint i = 0; i < n; ++i)
    copy[i] = y_strdup(str_array[i]);
  copy[n] = nullptr;
  return copy;
}

} // extern "C"
