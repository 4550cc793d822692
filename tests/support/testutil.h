// Test helpers: temporary directories, files, and running programs as a user would.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ylem::test {

// A fresh directory under $TMPDIR, removed with its contents on destruction.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  // PATH joined under the directory.
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
  std::string path_;
};

void write_file(const std::string &path, const std::string &contents);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void make_dirs(const std::string &path);

struct RunResult {
  int status = -1; // exit status, or -1 when killed by a signal
  int signal = 0;  // terminating signal, if any
  std::string out; // standard output
  std::string err; // standard error
};

struct RunOptions {
  std::string input;                                     // fed to standard input
  std::map<std::string, std::optional<std::string>> env; // set (value) or unset (nullopt)
  std::string cwd;                                       // working directory, if not empty
  int timeout_seconds = 60;                              // killed after this
};

// Runs ARGV (argv[0] is a path, or a name looked up in PATH) and collects its output.
RunResult run(const std::vector<std::string> &argv, const RunOptions &options = {});

// The path of a built program ("yprefc"), test program ("testprog:name") or example
// program ("example:name").
std::string program(const std::string &name);

// The words of TEXT split at white space (a command's flags, say).
std::vector<std::string> words(const std::string &text);

} // namespace ylem::test
