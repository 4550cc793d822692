// The user data a C caller gives with a callback, and the destroy notify that is called
// once the last copy of the callback that holds it goes.
#pragma once

#include <memory>

#include "ylem/ymainloop.h"

namespace ylem {

struct CUserData {
  ypointer data;
  YDestroyNotify destroy;
  CUserData(ypointer d, YDestroyNotify n) : data(d), destroy(n) {}
  ~CUserData() {
    if (destroy)
      destroy(data);
  }
  CUserData(const CUserData &) = delete;
  CUserData &operator=(const CUserData &) = delete;
};

inline std::shared_ptr<CUserData> hold_user_data(ypointer data, YDestroyNotify destroy) {
  return std::make_shared<CUserData>(data, destroy);
}

} // namespace ylem
