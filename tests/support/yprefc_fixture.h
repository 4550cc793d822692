// Helpers for the yprefc program tests: a schema directory, runs of the built
// program, and the written cache opened through the hash-table reader.
#pragma once

#include "testutil.h"
#include "yio/internal/yvdb/yvdb_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ylem::test {

struct YprefcDir {
  TempDir dir;

  std::string path(const std::string &name) const { return dir / name; }
  void write(const std::string &name, const std::string &contents) const {
    write_file(dir / name, contents);
  }
  // One schema file holding BODY inside <schemalist>.
  void schemas(const std::string &name, const std::string &body,
               const std::string &schemalist_attrs = "") const {
    write(name, "<schemalist" + schemalist_attrs + ">\n" + body + "\n</schemalist>\n");
  }
  RunResult run(std::vector<std::string> args = {}) const {
    std::vector<std::string> argv{program("yprefc")};
    argv.insert(argv.end(), args.begin(), args.end());
    if (args.empty())
      argv.push_back(dir.path());
    RunOptions options;
    options.env["LANGUAGE"] = std::nullopt;
    options.env["LC_ALL"] = "C";
    return test::run(argv, options);
  }
  std::string cache() const { return dir / "yschemas.compiled"; }
  YvdbFile open_cache() const {
    auto f = YvdbFile::open(cache());
    EXPECT_TRUE(f.ok()) << (f.ok() ? "" : f.error().message);
    return std::move(*f);
  }
};

// The body of a file with one schema "demo" holding BODY.
inline std::string one_schema(const std::string &body, const std::string &attrs = "") {
  return "<schema id='demo'" + attrs + ">\n" + body + "\n</schema>";
}

} // namespace ylem::test
