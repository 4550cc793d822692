// One value shared by several threads: references, printing, iterating and taking
// apart by format at once, as yvariant.h promises.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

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

} // namespace
