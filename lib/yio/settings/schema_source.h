// Schema sources: compiled schema caches, each read in place, stacked so that a
// source falls back to its parent for every schema id it does not hold.
#pragma once

#include "yio/internal/yvdb/yvdb_reader.h"
#include "ylem/internal/error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ylem::settings {

namespace error_domain {
inline constexpr std::string_view settings = "ylem-settings-error";
}
// not_writable: the key is locked or its store cannot be written (Settings::set).
enum class SettingsError { failed = 0, invalid_path, no_schema, not_writable };

class Schema;

class SchemaSource : public std::enable_shared_from_this<SchemaSource> {
public:
  // The process's default stack: $YPREFS_SCHEMA_DIR (colon-separated, first wins),
  // then $XDG_DATA_HOME/ylem-2.0/schemas, then <dir>/ylem-2.0/schemas for each
  // $XDG_DATA_DIRS entry. Directories without a cache are skipped; with none at all
  // the source is empty and every lookup finds nothing. Built once per process.
  static std::shared_ptr<SchemaSource> get_default();

  // The cache "yschemas.compiled" of DIRECTORY over PARENT (may be null). Fails
  // when the directory holds no readable cache. TRUSTED is kept for callers; the
  // cache is checked as untrusted input either way.
  static Result<std::shared_ptr<SchemaSource>>
  new_from_directory(const std::string &directory, std::shared_ptr<SchemaSource> parent,
                     bool trusted);

  // The schema ID from this source or, when RECURSIVE, its parents.
  std::shared_ptr<Schema> lookup(std::string_view id, bool recursive = true) const;

  // Ids of the schemas with a fixed path and of the relocatable ones, this source's
  // first (in its cache's order), then those of the parents not seen yet.
  void list_schemas(bool recursive, std::vector<std::string> *non_relocatable,
                    std::vector<std::string> *relocatable) const;

  const std::shared_ptr<SchemaSource> &parent() const { return parent_; }
  bool trusted() const { return trusted_; }
  // The directory of this source's own cache; empty when it has none.
  const std::string &directory() const { return directory_; }

  // The schema table ID of this source's own cache.
  std::optional<YvdbTableView> own_table(std::string_view id) const;

  SchemaSource(std::optional<YvdbFile> file, std::shared_ptr<SchemaSource> parent, bool trusted,
               std::string directory = {})
      : file_(std::move(file)), parent_(std::move(parent)), trusted_(trusted),
        directory_(std::move(directory)) {}

private:
  std::optional<YvdbFile> file_;
  std::shared_ptr<SchemaSource> parent_;
  bool trusted_ = false;
  std::string directory_;
};

// The file name of a compiled cache inside its directory.
inline constexpr std::string_view schema_cache_name = "yschemas.compiled";

} // namespace ylem::settings
