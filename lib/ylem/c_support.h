// What the C facades share: string arrays in the C form, and the user data of a
// callback whose destroy notify runs when the last holder lets go.
#pragma once

#include "ylem/ymacros.h"

#include <string>
#include <vector>

namespace ylem {

// ITEMS as a malloc'd NULL-terminated array of malloc'd strings (y_strfreev frees it).
char **strv_to_c(const std::vector<std::string> &items);
// The strings of the NULL-terminated STRV (NULL: none).
std::vector<std::string> strv_from_c(const char *const *strv);

// A callback's user data; calls DESTROY with it on destruction (held by shared_ptr
// in every copy of the callback).
class CUserData {
public:
  using Destroy = void (*)(ypointer);
  CUserData(ypointer data, Destroy destroy) : data_(data), destroy_(destroy) {}
  ~CUserData() {
    if (destroy_)
      destroy_(data_);
  }
  CUserData(const CUserData &) = delete;
  CUserData &operator=(const CUserData &) = delete;
  ypointer data() const { return data_; }

private:
  ypointer data_;
  Destroy destroy_;
};

} // namespace ylem
