// Desktop-file ids over the application folders, entry values, and file URIs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "testutil.h"
#include "yiobus/internal/apps/desktop_app_info.h"

using namespace ylem::apps;
using namespace ylem::test;

// Every argument is resolved against the given /base/dir, so the process's own directory plays no
// part. An argument with a scheme skips path handling altogether, so a space in it stays a space.
TEST(FileUri, CommandLineArguments) {
  struct Case {
    const char *arg;
    const char *uri;
  };
  // "sub/../b c" is joined to /base/dir, loses "sub/.." when normalised, and then its space
  // becomes %20. "../.." climbs from /base/dir to the root and stops there. "1abc:" counts as a
  // path because a scheme must begin with a letter.
  const Case cases[] = {
      {"a.txt", "file:///base/dir/a.txt"},
      {"sub/../b c", "file:///base/dir/b%20c"},
      {"./x//y", "file:///base/dir/x/y"},
      {"/abs/ä#?%", "file:///abs/%C3%A4%23%3F%25"},
      {"../..", "file:///"},
      {"file:///already", "file:///already"},
      {"http://example.org/x y", "http://example.org/x y"},
      {"x-scheme+1.2:rest", "x-scheme+1.2:rest"},
      {"x:\xc3\xa4", "x:\xc3\xa4"},
      {"x:\xff\xc3\xa4/a b", "x:%FF%C3%A4/a b"}, // not text: its bytes are escaped
      {"1abc:not-a-scheme", "file:///base/dir/1abc:not-a-scheme"},
      {":nothing", "file:///base/dir/:nothing"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(file_uri_for_commandline_arg(c.arg, "/base/dir").value_or(""), c.uri) << c.arg;
}

// A relative path needs the current directory: one deeper than PATH_MAX is still found,
// one that was removed is an error, never another directory.
TEST(FileUri, TheCurrentDirectory) {
  TempDir dir;
  // Held as a descriptor, so the test can return here with fchdir without needing a path.
  int saved = open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(saved, 0);
  std::string deep = dir.path(), component(200, 'd');
  ASSERT_EQ(chdir(deep.c_str()), 0);
  // Built in relative steps of 201 bytes each, because mkdir and chdir refuse a single path longer
  // than PATH_MAX.
  while (deep.size() <= PATH_MAX) {
    ASSERT_EQ(mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(chdir(component.c_str()), 0);
    deep += "/" + component;
  }
  auto long_uri = file_uri_for_commandline_arg("a.txt");
  EXPECT_EQ(long_uri.value_or(""), "file://" + deep + "/a.txt");
  // Removed level by level: a path that long is beyond the temporary folder's cleanup.
  while (deep != dir.path()) {
    ASSERT_EQ(chdir(".."), 0);
    ASSERT_EQ(rmdir(component.c_str()), 0);
    // Drops the slash and the 200 letters of the level just removed, so the loop ends exactly at
    // the temporary folder.
    deep.resize(deep.size() - component.size() - 1);
  }

  // The process stays inside a directory that no longer has a name, which makes getcwd fail.
  make_dirs(dir / "gone");
  ASSERT_EQ(chdir((dir / "gone").c_str()), 0);
  ASSERT_EQ(rmdir((dir / "gone").c_str()), 0);
  auto gone = file_uri_for_commandline_arg("a.txt");
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().message.find("“a.txt”: the current directory cannot be read"),
            std::string::npos)
      << gone.error().message;
  // Neither an absolute path nor a URI needs it.
  EXPECT_EQ(file_uri_for_commandline_arg("/abs").value_or(""), "file:///abs");
  EXPECT_EQ(file_uri_for_commandline_arg("x:y").value_or(""), "x:y");
  ASSERT_EQ(fchdir(saved), 0);
  close(saved);
}

// Symbolic links that lead back up the tree, or twice to one folder, enter it once.
TEST(DesktopAppInfo, LinkLoopsAreWalkedOnce) {
  TempDir dir;
  std::string apps = dir / "home/applications";
  make_dirs(apps + "/real");
  write_file(apps + "/x.desktop", "[Desktop Entry]\nType=Application\nName=X\n");
  write_file(apps + "/real/y.desktop", "[Desktop Entry]\nType=Application\nName=Y\n");
  // The applications folder itself is entered first, so l1 to l3 and real/up lead to a directory
  // already visited. zlink sorts after real, so real claims the shared folder and gives y.desktop
  // its prefix.
  for (auto [link, target] : {std::pair{"/l1", "."}, std::pair{"/l2", "."}, std::pair{"/l3", "."},
                              std::pair{"/real/up", ".."}, std::pair{"/zlink", "real"}})
    ASSERT_EQ(symlink(target, (apps + link).c_str()), 0) << link;
  setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  // Names a folder that is not created, so the host's own applications cannot join the list.
  setenv("XDG_DATA_DIRS", (dir / "none").c_str(), 1);

  std::vector<std::string> ids;
  for (const auto &info : app_info_get_all())
    ids.push_back(info->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"real-y.desktop", "x.desktop"}));
  EXPECT_TRUE(app_info_for_desktop_id("real-y.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("l1-x.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("zlink-y.desktop"));
}

TEST(DesktopAppInfo, IdsFoldersAndValues) {
  TempDir dir;
  make_dirs(dir / "home/applications/org/example");
  make_dirs(dir / "a/applications");
  make_dirs(dir / "b/applications");
  const char *entry = "[Desktop Entry]\nType=Application\nName=N\n";
  write_file(dir / "home/applications/org/example/tool.desktop",
             std::string(entry) + "DBusActivatable=true\nActions=one;two\\;half;;\n");
  write_file(dir / "a/applications/x.desktop", std::string(entry) + "Name=from a\n");
  write_file(dir / "b/applications/x.desktop", std::string(entry) + "Hidden=true\n");
  write_file(dir / "b/applications/y.desktop", std::string(entry) + "DBusActivatable=maybe\n");
  write_file(dir / "b/applications/bad.desktop", "[Other]\nType=Application\n");
  write_file(dir / "b/applications/not-an-entry.txt", entry);
  // Entries of other types are no applications, whatever else they say.
  for (const char *type : {"Link", "Directory", "application", ""})
    write_file(dir / ("b/applications/type-" + std::string(*type ? type : "empty") + ".desktop"),
               std::string("[Desktop Entry]\nType=") + type + "\nName=N\nDBusActivatable=true\n");
  setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (dir / "a" + ":" + dir / "b").c_str(), 1);

  std::vector<std::string> ids;
  for (const auto &info : app_info_get_all())
    ids.push_back(info->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"org-example-tool.desktop", "x.desktop", "y.desktop"}));

  auto tool = app_info_for_desktop_id("org-example-tool.desktop");
  ASSERT_TRUE(tool);
  EXPECT_TRUE(tool->get_boolean("DBusActivatable"));
  EXPECT_FALSE(tool->get_boolean("Missing"));
  EXPECT_EQ(tool->list_actions(), (std::vector<std::string>{"one", "two;half"}));
  // The first folder that holds an id wins, even over a hidden entry further down.
  auto x = app_info_for_desktop_id("x.desktop");
  ASSERT_TRUE(x);
  EXPECT_EQ(x->get_string("Name"), "from a");
  auto y = app_info_for_desktop_id("y.desktop");
  ASSERT_TRUE(y);
  EXPECT_FALSE(y->get_boolean("DBusActivatable")); // malformed boolean reads as false
  EXPECT_FALSE(app_info_for_desktop_id("bad.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("type-Link.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("type-Directory.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("none.desktop"));
  EXPECT_FALSE(app_info_for_desktop_id("../a/applications/x.desktop"));
}
