// yprefc's read-ahead over more files than its window: the reader runs ahead while
// the taker still holds a file, and must never refill the slot of the file in use.
// Under the thread sanitizer a refill is also a race.
#include "../tools/yprefc/markup_events.cpp"
#include "../tools/yprefc/read_ahead.cpp"

#include "testutil.h"
#include "yio/yvdb/yvdb_reader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace ylem::test {
namespace {

// File I: a document of its own length, so that a file read into the wrong slot
// shows in its size as well as in its bytes.
std::string document(int i) {
  return "<schemalist><!-- file " + std::to_string(i) + " " + std::string(i * 7 % 50, 'x') +
         " --></schemalist>\n";
}

TEST(YprefcReadAhead, TheFileInUseStaysAsReadWhileTheReaderRunsAhead) {
  TempDir dir;
  for (size_t window : {1, 2, 3, 8}) {
    SCOPED_TRACE(window);
    const int n = int(window) * 5 + 3;
    std::vector<std::string> files;
    for (int i = 0; i < n; i++) {
      files.push_back(dir / ("f" + std::to_string(window) + "-" + std::to_string(i)));
      write_file(files.back(), document(i));
    }
    yprefc::ReadAhead reader(files, window);
    for (int i = 0; i < n; i++) {
      const yprefc::ReadAhead::File &file = reader.next();
      ASSERT_TRUE(file.read.ok()) << file.read.error().message;
      EXPECT_EQ(file.contents, document(i));
      // Time for the reader to fill every slot it may while this file is in use.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      EXPECT_EQ(file.contents, document(i)) << "file " << i << " changed while in use";
    }
  }
}

TEST(YprefcReadAhead, ReaderStopsWhereverItIs) {
  TempDir dir;
  std::vector<std::string> files;
  for (int i = 0; i < 40; i++) {
    files.push_back(dir / std::to_string(i));
    write_file(files.back(), document(i));
  }
  for (int taken : {0, 1, 5, 39}) {
    yprefc::ReadAhead reader(files, 8);
    for (int i = 0; i < taken; i++)
      EXPECT_EQ(reader.next().contents, document(i));
  }
}

TEST(YprefcReadAhead, CompilerOverManyMoreFilesThanTheWindowKeepsEverySchema) {
  TempDir dir;
  const int n = 60;
  for (int i = 0; i < n; i++) {
    std::string keys;
    for (int k = 0; k <= i % 9; k++)
      keys += "<key name='k" + std::to_string(k) + "' type='i'><default>" + std::to_string(i) +
              "</default></key>";
    char name[32];
    std::snprintf(name, sizeof name, "s%02d.yschema.xml", i);
    write_file(dir / name, "<schemalist><schema id='s" + std::to_string(i) + "' path='/s" +
                               std::to_string(i) + "/'>" + keys + "</schema></schemalist>");
  }
  RunResult r = run({program("yprefc"), "--strict", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto cache = YvdbFile::open(dir / "yschemas.compiled");
  ASSERT_TRUE(cache.ok()) << cache.error().message;
  for (int i = 0; i < n; i++) {
    auto schema = cache->root().get_table("s" + std::to_string(i));
    ASSERT_TRUE(schema) << i;
    EXPECT_TRUE(schema->has("k" + std::to_string(i % 9))) << i;
    EXPECT_FALSE(schema->has("k" + std::to_string(i % 9 + 1))) << i;
  }
}

} // namespace
} // namespace ylem::test
