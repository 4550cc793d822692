// Applications described by desktop entries, found as the Desktop Entry conventions
// define them, and the file URIs of command-line arguments.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ylem/internal/error.h"
#include "ylem/internal/keyfile.h"

namespace ylem::apps {

class DesktopAppInfo {
public:
  // Reads the [Desktop Entry] group of the file at PATH, known under desktop-file ID.
  static Result<std::shared_ptr<DesktopAppInfo>> load(const std::string &path,
                                                      const std::string &id);

  const std::string &id() const { return id_; } // "demo.viewer.desktop"
  const std::string &filename() const { return path_; }
  // The value of a boolean key of the entry; false when it is missing or malformed.
  bool get_boolean(const std::string &key) const;
  std::optional<std::string> get_string(const std::string &key) const;
  // The static actions the entry declares (its Actions key), in order.
  std::vector<std::string> list_actions() const;
  bool hidden() const { return get_boolean("Hidden"); }
  // Whether the entry describes an application (Type=Application), not a link or a
  // folder of the menu.
  bool is_application() const { return get_string("Type") == "Application"; }

private:
  std::string id_, path_;
  KeyFile file_;
};

// The applications/ folders in order of precedence: $XDG_DATA_HOME's, then those of
// $XDG_DATA_DIRS.
std::vector<std::string> application_dirs();

// Every installed application in a stable order: folders by precedence, ids sorted
// within a folder; an id is taken by the first folder that holds it. Hidden entries and
// those of other types than applications are left out; malformed ones are skipped with
// one warning per file.
std::vector<std::shared_ptr<DesktopAppInfo>> app_info_get_all();

// The application with desktop-file ID ("demo.viewer.desktop"), or null (also when the
// entry is hidden or no application).
std::shared_ptr<DesktopAppInfo> app_info_for_desktop_id(const std::string &id);

// The absolute URI of a command-line argument: an argument that starts with a URI
// scheme and ':' stays as it is (bytes that are not UTF-8 escaped); a path becomes a
// file:// URI with its bytes escaped, a relative one taken from CWD (the current
// directory when CWD is empty). An error when the current directory is needed and
// cannot be read (it was removed, for instance).
Result<std::string> file_uri_for_commandline_arg(const std::string &arg,
                                                 const std::string &cwd = {});

} // namespace ylem::apps
