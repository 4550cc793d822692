// Schema sources over compiled caches, and the default stack of cache directories.
#include "yio/internal/settings/schema_source.h"

#include "yio/internal/settings/schema.h"
#include "ylem/internal/files.h"
#include "ylem/internal/install_dirs.h"
#include "ylem/internal/strings.h"

#include <unistd.h>

#include <algorithm>
#include <set>

namespace ylem::settings {

namespace {

// Stacks compiled schema caches and looks schemas up in them. Sources are linked through their
// parent pointers, and lookups and listings walk from the top source downwards, so a cache nearer
// the top hides schemas of the same id below it. The default stack is made from the directories
// gathered here, in falling priority.
std::vector<std::string> default_directories() {
  std::vector<std::string> dirs;
  if (auto env = getenv_str("YPREFS_SCHEMA_DIR"))
    for (auto &d : str_split(*env, ':'))
      if (!d.empty())
        dirs.push_back(d);
  dirs.push_back(build_filename({get_user_data_dir(), "ylem-2.0", "schemas"}));
  for (auto &d : get_system_data_dirs())
    if (!d.empty())
      dirs.push_back(build_filename({d, "ylem-2.0", "schemas"}));
  // The installation's own schemas, also when its prefix is not among the data dirs.
  if (!installed_datadir().empty()) {
    std::string own = build_filename({installed_datadir(), "ylem-2.0", "schemas"});
    // Comes last, so it has the lowest priority, and is left out when already listed so that the
    // same cache is not opened twice.
    if (std::find(dirs.begin(), dirs.end(), own) == dirs.end())
      dirs.push_back(own);
  }
  return dirs;
}

} // namespace

// The static local is initialised once, even with several threads calling, so later changes to the
// environment have no effect. With directories A and B, B is opened first without a parent, then A
// with B as its parent, and A is returned.
std::shared_ptr<SchemaSource> SchemaSource::get_default() {
  static const std::shared_ptr<SchemaSource> source = [] {
    auto dirs = default_directories();
    std::shared_ptr<SchemaSource> top;
    // The first directory wins, so it ends up on top of the stack.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      std::string path = build_filename({*it, schema_cache_name});
      // Most directories have no cache: passing over those builds no error message,
      // which would load the locale to translate a message nobody reads.
      if (::access(path.c_str(), F_OK) != 0)
        continue;
      auto file = YvdbFile::open(path);
      if (file)
        top = std::make_shared<SchemaSource>(std::move(*file), top, true, *it);
    }
    // Callers thus get a usable source even when no cache could be opened.
    if (!top)
      top = std::make_shared<SchemaSource>(std::nullopt, nullptr, true);
    return top;
  }();
  return source;
}

Result<std::shared_ptr<SchemaSource>>
SchemaSource::new_from_directory(const std::string &directory, std::shared_ptr<SchemaSource> parent,
                                 bool trusted) {
  auto file = YvdbFile::open(build_filename({directory, schema_cache_name}));
  if (!file)
    return std::move(file).error();
  return std::make_shared<SchemaSource>(std::move(*file), std::move(parent), trusted, directory);
}

// The view reads from this source's file, so the source must outlive it; Schema ensures this by
// holding a shared pointer to the source.
std::optional<YvdbTableView> SchemaSource::own_table(std::string_view id) const {
  if (!file_ || id.empty())
    return std::nullopt;
  return file_->root().get_table(id);
}

// The schema is given the source the search began at, not the one that held the table, so its
// extended and child schemas are also searched from the top. The directory is that of the holder,
// where the description files lie. The source must be owned by a shared_ptr for shared_from_this
// to work, and each call makes a new Schema.
std::shared_ptr<Schema> SchemaSource::lookup(std::string_view id, bool recursive) const {
  for (const SchemaSource *s = this; s; s = recursive ? s->parent_.get() : nullptr) {
    if (auto table = s->own_table(id))
      return std::make_shared<Schema>(std::string(id), *table,
                                      std::const_pointer_cast<SchemaSource>(shared_from_this()),
                                      s->directory_);
  }
  return nullptr;
}

void SchemaSource::list_schemas(bool recursive, std::vector<std::string> *non_relocatable,
                                std::vector<std::string> *relocatable) const {
  std::set<std::string, std::less<>> seen;
  for (const SchemaSource *s = this; s; s = recursive ? s->parent_.get() : nullptr) {
    if (!s->file_)
      continue;
    YvdbTableView root = s->file_->root();
    for (auto &id : root.list("").value_or(std::vector<std::string>{})) {
      if (!seen.insert(id).second)
        continue;
      auto table = root.get_table(id);
      if (!table)
        continue;
      // A stored path marks a schema as fixed. Either output may be null when the caller does not
      // want that list, and results are appended to what the vectors already hold.
      auto *target = table->has(".path") ? non_relocatable : relocatable;
      if (target)
        target->push_back(id);
    }
  }
}

} // namespace ylem::settings
