// One hash-table file opened from disk and read by several threads at once: the first
// use of each piece of the file races with readers of pieces already in. Meant to run
// under ThreadSanitizer too.
#include "yio/internal/yvdb/yvdb_reader.h"

#include "testutil.h"
#include "yio/internal/yvdb/file_pages.h"
#include "yio/internal/yvdb/yvdb_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ylem {
namespace {

TEST(YvdbReaderThreads, ThreadsReadOneFileAsItComesIn) {
  constexpr int n = 3000, workers = 4;
  auto t = yvdb_hash_table_new();
  for (int i = 0; i < n; i++)
    yvdb_item_set_value(yvdb_hash_table_insert(t, "/k" + std::to_string(i)),
                        Variant::string("value " + std::to_string(i)));
  const std::string bytes = *yvdb_table_get_contents(t, yvdb_host_is_big_endian());
  ASSERT_GT(bytes.size(), 16 * FilePages::piece_size);
  test::TempDir dir;
  test::write_file(dir / "file", bytes);

  for (int round = 0; round < 3; round++) {
    auto file = YvdbFile::open(dir / "file");
    ASSERT_TRUE(file) << file.error().message;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; w++)
      threads.emplace_back([&, w] {
        // Each worker walks the keys from another start, so that pieces are first
        // wanted by different threads.
        for (int k = 0; k < n; k++) {
          const int i = (k + w * n / workers) % n;
          auto value = file->root().get_variant("/k" + std::to_string(i));
          if (!value || value->get_string() != "value " + std::to_string(i))
            wrong++;
        }
        if (!file->root().items_in_bounds())
          wrong++;
      });
    for (auto &thread : threads)
      thread.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

} // namespace
} // namespace ylem
