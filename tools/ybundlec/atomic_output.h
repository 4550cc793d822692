// An output file written piece by piece and replaced atomically: the pieces go
// to a temporary file beside the target, which is renamed over it on commit.
#pragma once

#include <string>
#include <string_view>

#include "ylem/error.h"

namespace ybundlec {

class AtomicOutput {
public:
  AtomicOutput() = default;
  AtomicOutput(const AtomicOutput &) = delete;
  AtomicOutput &operator=(const AtomicOutput &) = delete;
  // Removes the temporary file unless committed.
  ~AtomicOutput();

  ylem::Status open(const std::string &target);
  // Buffered; write errors show at commit.
  void append(std::string_view text);
  // Flushes, syncs and renames the file over the target (mode 0666 under the umask).
  ylem::Status commit();

private:
  ylem::Status flush();
  std::string target_, tmp_path_, buffer_;
  int fd_ = -1;
  int error_ = 0;
};

} // namespace ybundlec
