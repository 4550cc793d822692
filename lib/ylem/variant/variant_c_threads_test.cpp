// One value shared by several threads: references, printing, iterating and taking
// apart by format at once, and reading the serialised data of a value not in normal
// form, as yvariant.h promises (values are immutable, so readers need no lock).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ylem/internal/variant/variant.h"
#include "ylem/yvariant.h"

namespace {

TEST(VariantCThreads, ThreadsShareOneValue) {
  YVariant *shared = y_variant_ref_sink(y_variant_parse(
      nullptr, "({'a': <1>, 'b': <'x'>}, [1, 2, 3], 'text')", nullptr, nullptr, nullptr));
  ASSERT_NE(shared, nullptr);
  char *expected = y_variant_print(shared, TRUE);
  std::vector<std::thread> threads;
  std::vector<int> failures(6, 0);
  for (int t = 0; t < 6; t++) {
    y_variant_ref(shared); // each thread releases its own reference
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; i++) {
        YVariant *mine = y_variant_ref(shared);
        char *text = y_variant_print(mine, TRUE);
        failures[t] += std::string(text) != expected;
        std::free(text);
        YVariant *dict = nullptr;
        YVariantIter *numbers = nullptr;
        const char *word = nullptr;
        y_variant_get(mine, "(@a{sv}ai&s)", &dict, &numbers, &word);
        yint32 a = 0, sum = 0, n = 0;
        failures[t] += !y_variant_lookup(dict, "a", "i", &a) || a != 1;
        while (y_variant_iter_next(numbers, "i", &n))
          sum += n;
        failures[t] += sum != 6 || std::string(word) != "text";
        y_variant_iter_free(numbers);
        y_variant_unref(dict);
        y_variant_unref(mine);
      }
      y_variant_unref(shared);
    });
  }
  for (auto &th : threads)
    th.join();
  for (int t = 0; t < 6; t++)
    EXPECT_EQ(failures[t], 0) << "thread " << t;
  std::free(expected);
  y_variant_unref(shared);
}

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
