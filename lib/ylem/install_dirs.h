// Where the installation's own files are: the configured directories, or the same
// directories under the prefix the platform's code was loaded from when the installed
// tree has been moved (or installed with another prefix than the configured one).
#pragma once

#include <string>

namespace ylem {

// The message catalogues' directory.
const std::string &installed_localedir();

// The data directory (<prefix>/share) of the installed tree this code is in, or "" when
// it is in none (the build tree, a program copied on its own).
const std::string &installed_datadir();

} // namespace ylem
