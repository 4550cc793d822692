// Helpers of the tests of the C value interface.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ylem/yvariant.h"

namespace ylem::test {

// The annotated text of V, which is released (floating, or a reference handed over).
inline std::string text_of(YVariant *v) {
  if (!v)
    return "NULL";
  if (y_variant_is_floating(v))
    y_variant_ref_sink(v);
  char *t = y_variant_print(v, TRUE);
  std::string out = t;
  std::free(t);
  y_variant_unref(v);
  return out;
}

// TEXT parsed with its type inferred; a reference of the caller's.
inline YVariant *parse(const char *text) {
  YVariant *v = y_variant_parse(nullptr, text, nullptr, nullptr, nullptr);
  EXPECT_NE(v, nullptr) << text;
  return y_variant_ref_sink(v);
}

} // namespace ylem::test
