// Fills a file store in one write: yprefs_fill DIRECTORY COUNT stores COUNT int32
// values at the paths /bench/sN/kM/ (20 keys per path), for benchmarks.
#include "yio/internal/settings/file_backend.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: yprefs_fill DIRECTORY COUNT\n");
    return 2;
  }
  auto backend = std::make_shared<ylem::settings::FileBackend>(argv[1]);
  ylem::settings::ChangeSet changes;
  long count = std::atol(argv[2]);
  for (long i = 0; i < count; i++) {
    char path[64];
    std::snprintf(path, sizeof path, "/bench/s%04ld/k%02ld", i / 20, i % 20);
    changes.emplace(path, ylem::Variant::int32(static_cast<int32_t>(i)));
  }
  return backend->write(changes).ok() ? 0 : 1;
}
