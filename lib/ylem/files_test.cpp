// Tests of the file, path, environment and directory helpers on real files.
#include "ylem/internal/files.h"

#include "testutil.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace ylem;
using ylem::test::read_file;
using ylem::test::TempDir;
using ylem::test::write_file;

namespace {

// Sets or unsets environment variables for one test and restores them after.
class EnvGuard {
public:
  // Runs even when an ASSERT leaves the test early, so changed variables do not leak into later
  // tests.
  ~EnvGuard() {
    for (auto &[name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  void set(const std::string &name, const char *value) {
    // Only the first change of a name records its value; a second set() would otherwise save the
    // test's own value as the one to restore.
    if (std::none_of(saved_.begin(), saved_.end(), [&](auto &p) { return p.first == name; })) {
      // The old value is copied into a string before setenv() may overwrite the storage the
      // pointer refers to.
      const char *old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value)
      ::setenv(name.c_str(), value, 1);
    else
      ::unsetenv(name.c_str());
  }

private:
  // Name and original value, where nullopt means the variable was unset and is to be unset again.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Sorted because the directory's order is up to the file system. A listing that fails marks the
// test as failed and yields an empty vector, so callers can compare without a check.
std::vector<std::string> sorted_entries(const std::string &dir) {
  auto names = dir_list(dir);
  EXPECT_TRUE(names.ok());
  std::vector<std::string> v = names.ok() ? *names : std::vector<std::string>{};
  std::sort(v.begin(), v.end());
  return v;
}

} // namespace

TEST(FileContents, ReadsBinaryDataAndKeepsATerminatingZero) {
  TempDir dir;
  // The explicit length of 5 is needed: a string made from the literal alone would end at the zero
  // byte after "a".
  std::string data("a\0b\xff\n", 5);
  write_file(dir / "f", data);
  auto got = file_get_contents(dir / "f");
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(*got, data);
  EXPECT_EQ(got->c_str()[got->size()], '\0');

  write_file(dir / "empty", "");
  auto empty = file_get_contents(dir / "empty");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

TEST(FileContents, ReadErrorsCarryTheSystemErrorAndThePath) {
  TempDir dir;
  auto missing = file_get_contents(dir / "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().matches(error_domain::file, ENOENT));
  EXPECT_NE(missing.error().message.find(dir / "nope"), std::string::npos);

  // Opening a directory for reading succeeds, so EISDIR comes from the type check after the open
  // and not from open() itself.
  auto directory = file_get_contents(dir.path());
  ASSERT_FALSE(directory.ok());
  EXPECT_TRUE(directory.error().matches(error_domain::file, EISDIR));
}

TEST(FileContents, FifosAndDevicesAreRefusedWithoutWaiting) {
  TempDir dir;
  // Opening a FIFO nobody writes to would block for ever.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // /dev/zero has no end, so reading it would not finish either, while /dev/null would pass for an
  // empty file if types were not checked.
  for (std::string path : {dir / "fifo", std::string("/dev/zero"), std::string("/dev/null")}) {
    auto read = file_get_contents(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos)
        << read.error().message;
    EXPECT_NE(read.error().message.find(path), std::string::npos);
    auto mapped = MappedFile::open(path);
    EXPECT_FALSE(mapped.ok()) << path;
  }
}

TEST(FileContents, ReadToEndTakesEverythingADescriptorYields) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // Seven bytes fit in the pipe without a reader. The write end is closed before reading, as
  // read_to_end would otherwise wait for more.
  ASSERT_EQ(::write(fds[1], "one two", 7), 7);
  ::close(fds[1]);
  std::string out = "kept:";
  EXPECT_EQ(read_to_end(fds[0], out), 0);
  ::close(fds[0]);
  // The earlier "kept:" shows that data is appended and not assigned.
  EXPECT_EQ(out, "kept:one two");
  // The error comes back as the plain errno value, not as an Error.
  EXPECT_EQ(read_to_end(-1, out), EBADF);
}

TEST(FileSetContents, CreatesAndReplacesWithTheGivenModeLeavingNoTemporaryFile) {
  TempDir dir;
  // Fixes the umask so that the expected modes do not depend on the environment: 0640 loses
  // nothing under 022, while the default 0666 becomes 0644.
  mode_t old_mask = ::umask(022);
  ASSERT_TRUE(file_set_contents(dir / "out", "first", 0640).ok());
  EXPECT_EQ(read_file(dir / "out"), "first");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The second write passes no mode, and the file goes from 0640 to 0644: the new file's mode
  // counts, not that of the file it replaces.
  ASSERT_TRUE(file_set_contents(dir / "out", std::string("x\0y", 3)).ok());
  EXPECT_EQ(read_file(dir / "out"), std::string("x\0y", 3));
  ASSERT_EQ(::stat((dir / "out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u); // 0666 under the umask
  ::umask(old_mask);
  // The lone entry "out" shows that the hidden temporary file was renamed and not left behind.
  EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"out"});
}

TEST(FileSetContents, ReplacesTheFileALinkChainNamesAndKeepsTheLinks) {
  TempDir dir;
  ::mkdir((dir / "real").c_str(), 0755);
  write_file(dir / "real/file", "old");
  // link -> hop -> real/file, one link relative, one absolute.
  ASSERT_EQ(::symlink((dir / "real/file").c_str(), (dir / "hop").c_str()), 0);
  // The relative target is resolved from the link's own directory; the test does not change its
  // working directory to there.
  ASSERT_EQ(::symlink("hop", (dir / "link").c_str()), 0);
  ASSERT_TRUE(file_set_contents(dir / "link", "new").ok());
  EXPECT_EQ(read_file(dir / "real/file"), "new");
  struct stat st;
  // lstat() looks at the link itself; stat() would follow it and could not show that the link
  // survived.
  ASSERT_EQ(::lstat((dir / "link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(::lstat((dir / "hop").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The temporary file lived beside the file replaced, and is gone.
  EXPECT_EQ(sorted_entries(dir / "real"), std::vector<std::string>{"file"});
  EXPECT_EQ(sorted_entries(dir.path()), (std::vector<std::string>{"hop", "link", "real"}));

  // A dangling link makes the file it names.
  ASSERT_EQ(::symlink("real/later", (dir / "dangling").c_str()), 0);
  // stat() fails on this link, so the target is found by following it by hand: "real/later" is
  // joined to the directory of the link.
  ASSERT_TRUE(file_set_contents(dir / "dangling", "made").ok());
  EXPECT_EQ(read_file(dir / "real/later"), "made");
  ASSERT_EQ(::lstat((dir / "dangling").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(FileSetContents, LinkLoopsAreRefusedAndStayLinks) {
  TempDir dir;
  ASSERT_EQ(::symlink("lb", (dir / "la").c_str()), 0);
  ASSERT_EQ(::symlink("la", (dir / "lb").c_str()), 0);
  ASSERT_EQ(::symlink("self", (dir / "self").c_str()), 0);
  for (const char *name : {"la", "lb", "self"}) {
    SCOPED_TRACE(name);
    Status st = file_set_contents(dir / name, "data");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().code, ELOOP);
    EXPECT_NE(st.error().message.find("Too many levels of symbolic links"), std::string::npos)
        << st.error().message;
    struct stat lst;
    ASSERT_EQ(::lstat((dir / name).c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));
  }
  EXPECT_EQ(sorted_entries(dir.path()), (std::vector<std::string>{"la", "lb", "self"}));
}

TEST(FileSetContents, WritesIntoTargetsThatAreNotRegularFiles) {
  TempDir dir;
  struct stat st;
  // Private device nodes (the system's own would be lost if replaced): the null
  // device stays a device, the full one reports the write error.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    // Creating device nodes needs privileges, so this part is skipped where mknod() fails.
    ASSERT_TRUE(file_set_contents(dir / "null", "discarded").ok());
    // The four bytes are merely buffered by append(); the device refuses them when commit()
    // flushes, and the error has to survive until then.
    Status full = file_set_contents(dir / "full", "data");
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(full.error().code, ENOSPC);
    // With no temporary file the message names the target itself.
    EXPECT_NE(full.error().message.find(dir / "full"), std::string::npos) << full.error().message;
    for (const char *node : {"null", "full"}) {
      ASSERT_EQ(::lstat((dir / node).c_str(), &st), 0);
      EXPECT_TRUE(S_ISCHR(st.st_mode)) << node;
      ::unlink((dir / node).c_str());
    }
  }

  // A FIFO gets the data, through a link too, and stays a FIFO.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", (dir / "to-fifo").c_str()), 0);
  // The reader has to exist first: opening a FIFO for writing blocks until someone reads it.
  // O_NONBLOCK lets this open return without a writer.
  int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_TRUE(file_set_contents(dir / "to-fifo", "through the pipe").ok());
  char buf[64];
  // The 16 bytes wait in the pipe after the writer has closed it, so one read gets them all.
  ssize_t n = ::read(reader, buf, sizeof buf);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "through the pipe");
  ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(sorted_entries(dir.path()), (std::vector<std::string>{"fifo", "to-fifo"}));
}

TEST(FileReplacement, PiecesBecomeTheFileOnlyOnCommit) {
  TempDir dir;
  write_file(dir / "out", "old");
  {
    auto r = FileReplacement::begin(dir / "out");
    ASSERT_TRUE(r.ok());
    // Still in the buffer when the scope ends; the destructor closes and unlinks the temporary
    // file without writing it.
    r->append("dropped");
  }
  EXPECT_EQ(read_file(dir / "out"), "old");
  EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"out"});

  auto r = FileReplacement::begin(dir / "out");
  ASSERT_TRUE(r.ok());
  std::string big(3 << 20, 'b');     // larger than the buffer
  std::string large(100 << 10, 'l'); // written as it comes, after what is buffered
  // Each append takes a different path: "head," is buffered, BIG (3 MiB) forces it out and is
  // written directly, "," is buffered again, LARGE (102400 bytes, above the 65536 limit) goes out
  // directly after it, and ",tail" waits for commit(). The final comparison would show any change
  // of order.
  r->append("head,");
  r->append(big);
  r->append(",");
  r->append(large);
  r->append(",tail");
  // Over 3 MiB have been written by now, but to the temporary file, so the target still reads as
  // before.
  EXPECT_EQ(read_file(dir / "out"), "old");
  ASSERT_TRUE(r->commit().ok());
  EXPECT_EQ(read_file(dir / "out"), "head," + big + "," + large + ",tail");
  EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"out"});
}

TEST(FileReplacement, LeftoversOfDeadWritersAreRemoved) {
  TempDir dir;
  write_file(dir / "prefs", "store");
  // What a writer killed between creating and renaming its temporary file leaves.
  write_file(dir / ".prefs.a1B2c3", "half");
  // Both leftovers fit the pattern: ".prefs." and six letters or digits.
  write_file(dir / ".prefs.ZZZZZZ", "half");
  // Names a replacement of "prefs" never makes stay.
  for (const char *keep :
       {".prefs.lock", ".prefs.a1B2c3d", ".prefs.a-B2c3", ".other.a1B2c3", "prefs.a1B2c3"})
    write_file(dir / keep, "keep");
  // Each name kept breaks one rule: "lock" is too short, "a1B2c3d" too long, "a-B2c3" holds a '-',
  // ".other" is another target's prefix, and "prefs.a1B2c3" lacks the leading dot.
  remove_replacement_leftovers(dir / "prefs");
  EXPECT_EQ(sorted_entries(dir.path()),
            (std::vector<std::string>{".other.a1B2c3", ".prefs.a-B2c3", ".prefs.a1B2c3d",
                                      ".prefs.lock", "prefs", "prefs.a1B2c3"}));
}

TEST(FileSetContents, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  TempDir dir;
  write_file(dir / "out", "old contents");
  // A file size limit makes the write itself fail part way (EFBIG).
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ ends the process by default; when it is ignored, write() fails with EFBIG instead.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // Lowering just the soft limit lets the test raise it again without privileges.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // 100000 bytes are above the direct-write limit, so append() writes them at once and meets the
  // file size limit after 4096. The limit and the handler are put back before the first assertion,
  // since a failing ASSERT would leave the test with both still changed.
  Status st = file_set_contents(dir / "out", std::string(100000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(st.error().in_domain(error_domain::file));
  EXPECT_EQ(read_file(dir / "out"), "old contents");
  EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"out"});
}

TEST(FileSetContents, FailsCleanlyWhenTheTargetCannotBeReplaced) {
  TempDir dir;
  ::mkdir((dir / "adir").c_str(), 0755);
  write_file(dir / "adir/inside", "x");
  // A directory is not a regular file, so begin() tries to open it for writing and fails there,
  // before any temporary file is made.
  Status over_dir = file_set_contents(dir / "adir", "data");
  ASSERT_FALSE(over_dir.ok());
  EXPECT_TRUE(ylem::test::file_exists(dir / "adir/inside"));
  EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"adir"});

  // Here it is the creation of the temporary file that fails, as its directory would be the
  // missing one.
  Status no_parent = file_set_contents(dir / "missing/out", "data");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().code, ENOENT);
  EXPECT_FALSE(file_set_contents("", "data").ok());
}

TEST(FileDelete, RemovesAndReportsTheSystemError) {
  TempDir dir;
  write_file(dir / "f", "x");
  EXPECT_TRUE(file_test_exists(dir / "f"));
  ASSERT_TRUE(file_delete(dir / "f").ok());
  EXPECT_FALSE(file_test_exists(dir / "f"));
  // Deleting a missing file is an error, and its code lets a caller treat that case as harmless.
  Status again = file_delete(dir / "f");
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().matches(error_domain::file, ENOENT));
}

TEST(FileTests, DistinguishKindsOfEntries) {
  TempDir dir;
  write_file(dir / "plain", "x");
  write_file(dir / "script", "#!/bin/sh\n");
  ::chmod((dir / "script").c_str(), 0755);
  EXPECT_TRUE(file_test_is_dir(dir.path()));
  EXPECT_FALSE(file_test_is_dir(dir / "plain"));
  EXPECT_TRUE(file_test_is_regular(dir / "plain"));
  EXPECT_FALSE(file_test_is_regular(dir.path()));
  EXPECT_TRUE(file_test_is_executable(dir / "script"));
  // The directory does carry execute permission, so this checks that its type is considered as
  // well.
  EXPECT_FALSE(file_test_is_executable(dir.path()));
  EXPECT_FALSE(file_test_exists(dir / "none"));
}

TEST(DirList, ListsNamesWithoutDotEntries) {
  TempDir dir;
  write_file(dir / "b.yschema.xml", "");
  write_file(dir / "a", "");
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_EQ(sorted_entries(dir.path()), (std::vector<std::string>{"a", "b.yschema.xml", "sub"}));
  auto missing = dir_list(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().matches(error_domain::file, ENOENT));
  EXPECT_NE(missing.error().message.find(dir / "none"), std::string::npos);
  // A regular file is not a directory and cannot be listed.
  EXPECT_FALSE(dir_list(dir / "a").ok());
}

TEST(TempFiles, TemplateWithoutDirectoryIsCreatedInTheCurrentDirectory) {
  TempDir dir;
  // The current directory belongs to the whole process, so it is saved here and restored before
  // the results are checked; a failed check would otherwise leave later tests in a directory that
  // is gone.
  char old_cwd[4096];
  ASSERT_NE(::getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  auto a = file_make_tmp("tmp-XXXXXX");
  auto b = file_make_tmp("tmp-XXXXXX");
  ASSERT_EQ(::chdir(old_cwd), 0);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(a->path, b->path);
  EXPECT_EQ(a->path.substr(0, 4), "tmp-");
  // "tmp-" plus the six replaced characters.
  EXPECT_EQ(a->path.size(), 10u);
  // The returned path is relative like the template, so it has to be joined to the directory now
  // that the test has moved back.
  EXPECT_TRUE(file_test_exists(dir / a->path));
  struct stat st;
  ASSERT_EQ(::fstat(a->fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::close(a->fd);
  ::close(b->fd);
}

TEST(TempFiles, BadTemplatesAreRejected) {
  TempDir dir;
  // In turn: no X's at all, five instead of six, X's in a directory part, and X's followed by a
  // suffix, which only file_open_tmp accepts.
  for (const char *tmpl : {"noxs", "XXXXX", "a-XXXXXX/b", "XXXXXX.txt"}) {
    auto r = file_make_tmp(dir / tmpl);
    EXPECT_FALSE(r.ok()) << tmpl;
    if (!r.ok()) {
      EXPECT_TRUE(r.error().in_domain(error_domain::file));
    }
  }
  // file_open_tmp takes a plain name, so a '/' is refused even though the X's are in place.
  EXPECT_FALSE(file_open_tmp("sub/x-XXXXXX").ok());
  EXPECT_FALSE(file_open_tmp("plain").ok());
}

TEST(TempFiles, OpenTmpUsesTheTemporaryDirectoryAndKeepsASuffix) {
  TempDir dir;
  // Declared after DIR and so destroyed first: TMPDIR is restored before the directory it names
  // goes away.
  EnvGuard env;
  env.set("TMPDIR", dir.path().c_str());
  EXPECT_EQ(get_tmp_dir(), dir.path());
  auto t = file_open_tmp("bundle-XXXXXX.ybundle");
  ASSERT_TRUE(t.ok()) << t.error().message;
  EXPECT_EQ(path_get_dirname(t->path), dir.path());
  std::string base = path_get_basename(t->path);
  EXPECT_EQ(base.substr(0, 7), "bundle-");
  // The suffix ".ybundle" has eight characters; together with the check of the prefix this shows
  // that only the six X's in between were replaced.
  EXPECT_EQ(base.substr(base.size() - 8), ".ybundle");
  EXPECT_EQ(base.find("XXXXXX"), std::string::npos);
  ::close(t->fd);
  // No template at all falls back to the built-in one.
  auto d = file_open_tmp();
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(path_get_dirname(d->path), dir.path());
  ::close(d->fd);
  // A null value unsets the variable. The value from before the test was saved by the first set()
  // and is still the one restored.
  env.set("TMPDIR", nullptr);
  EXPECT_EQ(get_tmp_dir(), "/tmp");
}

TEST(Paths, BuildFilenameKeepsOneSlashAtEveryJoint) {
  // The cases cover collapsed joints, skipped empty elements and outer slashes that stay. In {"a",
  // "/"} the lone slash is the last element's trailing one and gives "a/"; in {"//net", "x"} both
  // leading slashes are kept.
  struct Case {
    std::vector<std::string> in;
    std::string out;
  } cases[] = {
      {{"a", "b"}, "a/b"},
      {{"a/", "/b"}, "a/b"},
      {{"a//", "//b/", "c"}, "a/b/c"},
      {{"/usr", "share", "ylem-2.0/"}, "/usr/share/ylem-2.0/"},
      {{"/", "etc"}, "/etc"},
      {{"", "a", "", "b"}, "a/b"},
      {{"a", "/"}, "a/"},
      {{"/"}, "/"},
      {{"//net", "x"}, "//net/x"},
      {{"", ""}, ""},
      {{"dir", "yschemas.compiled"}, "dir/yschemas.compiled"},
      {{"/", "/org/app/", "icons/a.png"}, "/org/app/icons/a.png"},
      {{"/", "a.png"}, "/a.png"},
      {{"/", "/", "sub/dir/"}, "/sub/dir/"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(build_filename(c.in), c.out) << ::testing::PrintToString(c.in);
  // A braced list of literals picks the initializer_list overload, while the table above goes
  // through the vector one.
  EXPECT_EQ(build_filename({"x", "y/", "z"}), "x/y/z");
  // The empty last element is skipped, so no ':' is left at the end.
  EXPECT_EQ(build_path(":", {"/usr/share:", ":/usr/local/share", ""}),
            "/usr/share:/usr/local/share");
  // A separator of two characters is stripped as a unit: "a::::" loses two of them at the joint,
  // while the last element's trailing "::" stays.
  EXPECT_EQ(build_path("::", {"a::::", "::b::"}), "a::b::");
}

TEST(Paths, BasenameAndDirname) {
  // The expected base and directory are checked independently. Trailing slashes count for neither,
  // so "dir/" gives "dir" and ".", just as "dir" would.
  struct Case {
    const char *path, *base, *dir;
  } cases[] = {
      {"/usr/share/file.xml", "file.xml", "/usr/share"},
      {"file.xml", "file.xml", "."},
      {"dir/", "dir", "."},
      {"a/b//", "b", "a"},
      {"/file", "file", "/"},
      {"/", "/", "/"},
      {"//", "/", "/"},
      {"", ".", "."},
      {"a//b", "b", "a"},
      {"./app.ybundle.xml", "app.ybundle.xml", "."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(path_get_basename(c.path), c.base) << c.path;
    EXPECT_EQ(path_get_dirname(c.path), c.dir) << c.path;
  }
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

TEST(FindProgram, SearchesPathForExecutableRegularFiles) {
  TempDir dir;
  ::mkdir((dir / "bin1").c_str(), 0755);
  ::mkdir((dir / "bin2").c_str(), 0755);
  write_file(dir / "bin1/tool", "not executable");
  write_file(dir / "bin2/tool", "#!/bin/sh\n");
  ::chmod((dir / "bin2/tool").c_str(), 0755);
  ::mkdir((dir / "bin1/dirtool").c_str(), 0755);
  EnvGuard env;
  // bin1 comes first on purpose: its "tool" cannot be executed and its "dirtool" is a directory,
  // so the search has to pass over both and go on.
  env.set("PATH", (dir / "bin1" + ":" + dir / "bin2").c_str());
  EXPECT_EQ(find_program_in_path("tool"), dir / "bin2/tool");
  EXPECT_EQ(find_program_in_path("dirtool"), std::nullopt);
  EXPECT_EQ(find_program_in_path("absent"), std::nullopt);
  // A name with a '/' is not looked up in PATH but tested as it stands; the next check shows that
  // it is still refused when not executable.
  EXPECT_EQ(find_program_in_path(dir / "bin2/tool"), dir / "bin2/tool");
  EXPECT_EQ(find_program_in_path(dir / "bin1/tool"), std::nullopt);
  EXPECT_EQ(find_program_in_path(""), std::nullopt);
}

TEST(Environment, VariablesAndXdgDirectories) {
  EnvGuard env;
  env.set("YLEM_TEST_VAR", "value");
  EXPECT_EQ(getenv_str("YLEM_TEST_VAR"), "value");
  // An empty value is reported as an empty string, distinct from nullopt for an unset variable.
  env.set("YLEM_TEST_VAR", "");
  EXPECT_EQ(getenv_str("YLEM_TEST_VAR"), "");
  env.set("YLEM_TEST_VAR", nullptr);
  EXPECT_EQ(getenv_str("YLEM_TEST_VAR"), std::nullopt);

  // HOME is set first because the fallbacks for the unset and the relative variable below are
  // built from it.
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_DATA_HOME", "relative/ignored");
  env.set("XDG_CACHE_HOME", "/c");
  env.set("XDG_DATA_DIRS", nullptr);
  // The empty component between the colons is expected to disappear.
  env.set("XDG_CONFIG_DIRS", "/a::/b");
  EXPECT_EQ(get_home_dir(), "/home/u");
  EXPECT_EQ(get_user_config_dir(), "/home/u/.config");
  EXPECT_EQ(get_user_data_dir(), "/home/u/.local/share");
  EXPECT_EQ(get_user_cache_dir(), "/c");
  EXPECT_EQ(get_system_data_dirs(), (std::vector<std::string>{"/usr/local/share", "/usr/share"}));
  EXPECT_EQ(get_system_config_dirs(), (std::vector<std::string>{"/a", "/b"}));
  env.set("XDG_CONFIG_HOME", "/cfg");
  env.set("XDG_DATA_DIRS", "/opt/share");
  // For the directory lists an empty value counts like an unset one and brings the default back.
  env.set("XDG_CONFIG_DIRS", "");
  EXPECT_EQ(get_user_config_dir(), "/cfg");
  EXPECT_EQ(get_system_data_dirs(), std::vector<std::string>{"/opt/share"});
  EXPECT_EQ(get_system_config_dirs(), std::vector<std::string>{"/etc/xdg"});
}

TEST(MkdirWithParents, CreatesMissingLevelsAndFailsOnAFileInTheWay) {
  TempDir dir;
  // The doubled and the trailing slash produce prefixes that end in '/', which must be skipped and
  // not passed to mkdir().
  ASSERT_TRUE(mkdir_with_parents(dir / "a/b//c/", 0755).ok());
  EXPECT_TRUE(file_test_is_dir(dir / "a/b/c"));
  EXPECT_TRUE(mkdir_with_parents(dir / "a/b").ok());
  write_file(dir / "file", "x");
  // mkdir() reports EEXIST for "file", which is turned into ENOTDIR because no directory is there.
  Status st = mkdir_with_parents(dir / "file/sub");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, ENOTDIR);
  // A file as the last component fails as well: an existing path is accepted only if it is a
  // directory.
  EXPECT_FALSE(mkdir_with_parents(dir / "file").ok());
  EXPECT_FALSE(mkdir_with_parents("").ok());
}

TEST(MappedFile, MapsContentsAndEmptyFiles) {
  TempDir dir;
  // Starts with a zero byte, so the length must come from the file's size and not from a C string.
  write_file(dir / "data", std::string("\0\1abc", 5));
  write_file(dir / "empty", "");
  auto m = MappedFile::open(dir / "data");
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->data(), std::string_view("\0\1abc", 5));
  MappedFile moved = std::move(*m);
  EXPECT_EQ(moved.size(), 5u);
  // The source is read after the move on purpose: it has to be empty, or both destructors would
  // unmap the same range.
  EXPECT_EQ(m->size(), 0u);

  // An empty file succeeds with an empty view, unlike a missing one, which gives an error.
  auto e = MappedFile::open(dir / "empty");
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->data().empty());
  auto missing = MappedFile::open(dir / "none");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(MappedFile::open(dir.path()).ok());
}
