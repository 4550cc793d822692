// The memory store: values that live in this process only (tests, sandboxes).
#pragma once

#include "yio/internal/settings/backend.h"

namespace ylem::settings {

class MemoryBackend : public Backend {
public:
  std::optional<Variant> read(std::string_view path) override;
  Status write(const ChangeSet &changes) override;
  bool writable(std::string_view) override { return true; }

private:
  std::map<std::string, Variant, std::less<>> values_;
};

} // namespace ylem::settings
