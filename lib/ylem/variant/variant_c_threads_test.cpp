// One C value read from several threads at once: values are immutable, so reading
// the serialised data of a shared value needs no lock of the caller's.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "ylem/variant/variant.h"
#include "ylem/yvariant.h"

namespace {

TEST(VariantCThreads, ASharedValueIsReadFromTwoThreads) {
  // Bytes not in normal form (a boolean 2, a padding byte of 1): the first reader of the
  // data makes the normal form.
  const std::string bytes("\x02\x01\x00\x00\x07\x00\x00\x00", 8);
  const std::string normal("\x01\x00\x00\x00\x07\x00\x00\x00", 8);
  for (int round = 0; round < 50; round++) {
    YVariant *v = y_variant_ref_sink(y_variant_new_from_data("(bu)", bytes.data(), bytes.size()));
    std::vector<std::string> seen(2);
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; t++)
      readers.emplace_back([&, t] {
        const char *data = static_cast<const char *>(y_variant_get_data(v));
        seen[t].assign(data, y_variant_get_size(v));
        char *text = y_variant_print(v, TRUE);
        seen[t] += text;
        std::free(text);
      });
    for (auto &r : readers)
      r.join();
    EXPECT_EQ(seen[0], normal + "(true, uint32 7)");
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_STREQ(y_variant_get_type_string(v), "(bu)");
    y_variant_unref(v);
  }
}

} // namespace
