// Every program that writes files, on targets it cannot write: a file size limit
// stops the write part way (the signal it raises keeps its default action, as a
// user's shell leaves it), and a loop of symbolic links stands where the output goes.
// Each program reports the failure and exits with its failure status; a file that is
// replaced as a whole keeps its earlier contents, and no temporary file is left.
#include "testutil.h"
#include "yprefs_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace ylem::test;

namespace {

// One run of a writer: its command, where its output goes and the environment.
struct WriterRun {
  std::vector<std::string> argv;
  std::string target;
  bool to_stdout = false; // the target is its standard output, redirected by the shell
  RunOptions options = {};
};

// A run that writes TARGET itself.
WriterRun writes(std::vector<std::string> argv, std::string target, RunOptions options = {}) {
  return WriterRun{std::move(argv), std::move(target), false, std::move(options)};
}

// A run whose standard output goes to TARGET.
WriterRun prints(std::vector<std::string> argv, std::string target) {
  return WriterRun{std::move(argv), std::move(target), true, {}};
}

struct Writer {
  const char *name;
  // Writes the inputs and the target's earlier contents; the run that writes it anew.
  std::function<WriterRun(YprefsEnv &env)> prepare;
  int limit_kib;    // a limit the output passes
  int status;       // exit status when the output cannot be written
  const char *said; // on standard error when the output cannot be written
};

std::string int_keys(int n) {
  std::string keys;
  for (int i = 0; i < n; i++)
    keys += "<key name='k" + std::to_string(i) + "' type='i'><default>" + std::to_string(i) +
            "</default></key>";
  return keys;
}

std::string bundle_description(const std::string &file) {
  return "<?xml version=\"1.0\"?>\n<ybundles><ybundle><file>" + file +
         "</file></ybundle></ybundles>\n";
}

// Noise that compression cannot shrink below the limits used here.
std::string noise(size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345;
  for (char &c : s) {
    x = x * 1103515245 + 12345;
    c = static_cast<char>(x >> 23);
  }
  return s;
}

const Writer writers[] = {
    {"yprefc",
     [](YprefsEnv &env) {
       env.compile({{"a.yschema.xml",
                     "<schemalist><schema id='a'>" + int_keys(1) + "</schema></schemalist>"}});
       write_file(env.schemas() + "/a.yschema.xml",
                  "<schemalist><schema id='a'>" + int_keys(200) + "</schema></schemalist>");
       return writes({program("yprefc"), env.schemas()}, env.schemas() + "/yschemas.compiled");
     },
     1, 1, "File too large"},
    {"yprefs set",
     [](YprefsEnv &env) {
       env.compile_default();
       env.out({"set", "t.app", "name", "short"});
       return writes({program("yprefs"), "set", "t.app", "name", std::string(4000, 'v')},
                     env.store(), env.options());
     },
     1, 1, "Cannot store settings: "},
    {"ybundlec",
     [](YprefsEnv &env) {
       write_file(env.dir / "big", noise(8000));
       write_file(env.dir / "app.ybundle.xml", bundle_description("big"));
       write_file(env.dir / "app.ybundle", "the bundle before\n");
       RunOptions in_dir;
       in_dir.cwd = env.dir.path();
       return writes(
           {program("ybundlec"), "--target=" + env.dir / "app.ybundle", "app.ybundle.xml"},
           env.dir / "app.ybundle", in_dir);
     },
     1, 1, "File too large"},
    {"ybundle extract",
     [](YprefsEnv &env) {
       write_file(env.dir / "big", noise(8000));
       write_file(env.dir / "app.ybundle.xml", bundle_description("big"));
       RunOptions in_dir;
       in_dir.cwd = env.dir.path();
       RunResult made = run({program("ybundlec"), "app.ybundle.xml"}, in_dir);
       EXPECT_EQ(made.status, 0) << made.err;
       return prints({program("ybundle"), "extract", env.dir / "app.ybundle", "/big"},
                     env.dir / "extracted");
     },
     1, 0, "Data truncated\n"},
    {"ycheck -o",
     [](YprefsEnv &env) {
       WriterRun r =
           writes({program("ycheck"), "-o", env.dir / "report.xml"}, env.dir / "report.xml");
       for (int i = 0; i < 12; i++)
         r.argv.push_back(program("testprog:ycheck_pass"));
       return r;
     },
     1, 1, "Failed to write log file"},
    {"ycallgen",
     [](YprefsEnv &env) {
       std::string list;
       for (const char *type : {"INT", "UINT", "LONG", "ULONG", "BOOLEAN", "DOUBLE", "STRING"})
         list += std::string("VOID:") + type + "," + type + "\n";
       write_file(env.dir / "list", list);
       return prints({program("ycallgen"), "--body", env.dir / "list"}, env.dir / "out.c");
     },
     1, 1, "failed to write the output: File too large"},
    {"ytypedump",
     [](YprefsEnv &env) {
       return prints({program("ytypedump"), "froots"}, env.dir / "types");
     },
     0, 1, "failed to write the output: File too large"},
    {"ymodscan",
     [](YprefsEnv &env) {
       const std::string dir = env.dir / "modules";
       make_dirs(dir);
       write_file(env.dir / "m.c", "#include <stdlib.h>\n#include <string.h>\n"
                                   "char **y_io_module_query(void) {\n"
                                   "  char **l = calloc(2, sizeof *l); l[0] = strdup(\"ext\");\n"
                                   "  return l;\n}\n");
       RunResult cc =
           run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-o", dir + "/libm.so", env.dir / "m.c"});
       EXPECT_EQ(cc.status, 0) << cc.err;
       write_file(dir + "/yiomodule.cache", "libold.so: stale\n");
       return writes({program("ymodscan"), dir}, dir + "/yiomodule.cache");
     },
     // A directory that fails does not change the status.
     0, 0, "Unable to create "},
};

// Names in DIR other than those in BEFORE.
std::vector<std::string> new_entries(const std::string &dir,
                                     const std::vector<std::string> &before) {
  std::vector<std::string> found;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    if (std::string name = e.path().filename().string();
        std::find(before.begin(), before.end(), name) == before.end())
      found.push_back(name);
  return found;
}

std::vector<std::string> entries(const std::string &dir) {
  return new_entries(dir, {});
}

// RUN through the shell with SETUP before it.
RunResult run_after(const std::string &setup, const WriterRun &r) {
  std::vector<std::string> argv{
      "/bin/bash", "-c", setup + "; exec \"$@\"" + (r.to_stdout ? " >\"$0\"" : ""), r.target};
  argv.insert(argv.end(), r.argv.begin(), r.argv.end());
  return run(argv, r.options);
}

TEST(FileWriters, AFileSizeLimitFailsTheWriteNotTheProgram) {
  for (const Writer &w : writers) {
    SCOPED_TRACE(w.name);
    YprefsEnv env;
    WriterRun r = w.prepare(env);
    const bool replaced = !r.to_stdout && file_exists(r.target);
    const std::string before = replaced ? read_file(r.target) : "";
    const std::string dir = std::filesystem::path(r.target).parent_path();
    const std::vector<std::string> names = entries(dir);

    RunResult result = run_after("ulimit -f " + std::to_string(w.limit_kib), r);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, w.status) << result.err;
    EXPECT_NE(result.err.find(w.said), std::string::npos) << result.err;
    if (replaced) {
      EXPECT_EQ(read_file(r.target), before);
      EXPECT_EQ(new_entries(dir, names), std::vector<std::string>{});
    }
  }
}

TEST(FileWriters, TheReportOfACheckRunCutShortByALimitIsNamedAndTheTestsGoOn) {
  YprefsEnv env;
  WriterRun r = writers[4].prepare(env);
  RunResult result = run_after("ulimit -f 1", r);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("report.xml': File too large"), std::string::npos) << result.err;
  // Named once; every program ran.
  EXPECT_EQ(result.err.find("Failed to write", result.err.find("Failed to write") + 1),
            std::string::npos)
      << result.err;
  size_t passed = 0;
  for (size_t at = 0; (at = result.out.find("PASS: ", at)) != std::string::npos; at++)
    passed++;
  EXPECT_EQ(passed, 12u) << result.out;
}

TEST(FileWriters, ALinkLoopAsTheTargetIsRefusedAndStays) {
  for (const Writer &w : writers) {
    YprefsEnv env;
    WriterRun r = w.prepare(env);
    if (r.to_stdout || !file_exists(r.target))
      continue; // only the files replaced as a whole
    SCOPED_TRACE(w.name);
    const std::string dir = std::filesystem::path(r.target).parent_path();
    const std::string other = dir + "/loop-other";
    std::filesystem::remove(r.target);
    ASSERT_EQ(::symlink(other.c_str(), r.target.c_str()), 0);
    ASSERT_EQ(::symlink(r.target.c_str(), other.c_str()), 0);
    const std::vector<std::string> names = entries(dir);

    RunResult result = run(r.argv, r.options);
    EXPECT_EQ(result.status, w.status) << result.err;
    EXPECT_NE(result.err.find("Too many levels of symbolic links"), std::string::npos)
        << result.err;
    struct stat st;
    ASSERT_EQ(::lstat(r.target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(new_entries(dir, names), std::vector<std::string>{});
  }
}

// A library preloaded into a writer: it records, in the file $WRITE_ORDER_LOG, each
// file flushed to disk ("fsync PATH") and each rename ("rename OLD NEW-NAME"), in the
// order they succeed.
const char *write_order_shim = R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static void record(const char *what, const char *a, const char *b) {
  const char *log = getenv("WRITE_ORDER_LOG");
  if (!log)
    return;
  char line[3 * PATH_MAX];
  int n = snprintf(line, sizeof line, "%s %s %s\n", what, a, b);
  int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0)
    return;
  if (write(fd, line, (size_t)n) != n)
    abort();
  close(fd);
}

static void record_fd(const char *what, int fd) {
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0)
    return;
  path[n] = 0;
  record(what, path, "-");
}

int fsync(int fd) {
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  int r = next(fd);
  if (r == 0)
    record_fd("fsync", fd);
  return r;
}

int fdatasync(int fd) {
  int (*next)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  int r = next(fd);
  if (r == 0)
    record_fd("fsync", fd);
  return r;
}

int rename(const char *from, const char *to) {
  int (*next)(const char *, const char *) =
      (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
  char old[PATH_MAX];
  if (!realpath(from, old))
    snprintf(old, sizeof old, "%s", from);
  const char *slash = strrchr(to, '/');
  int r = next(from, to);
  if (r == 0)
    record("rename", old, slash ? slash + 1 : to);
  return r;
}
)";

TEST(FileWriters, ANewFileIsOnDiskBeforeItTakesTheTargetsName) {
  TempDir shim_dir;
  write_file(shim_dir / "shim.c", write_order_shim);
  RunResult cc = run({YLEM_TEST_C_COMPILER, "-shared", "-fPIC", "-o", shim_dir / "shim.so",
                      shim_dir / "shim.c", "-ldl"});
  ASSERT_EQ(cc.status, 0) << cc.err;
  for (const Writer &w : writers) {
    YprefsEnv env;
    WriterRun r = w.prepare(env);
    if (r.to_stdout || !file_exists(r.target))
      continue; // only the files replaced as a whole
    SCOPED_TRACE(w.name);
    const std::string log = shim_dir / (std::string(w.name) + ".log");
    r.options.env["LD_PRELOAD"] = shim_dir / "shim.so";
    r.options.env["WRITE_ORDER_LOG"] = log;
    // The sanitizer runtime need not come first with a library preloaded.
    const char *asan = std::getenv("ASAN_OPTIONS");
    r.options.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    RunResult result = run(r.argv, r.options);
    ASSERT_EQ(result.status, 0) << result.err;

    // The rename onto the target, and a flush of the file renamed before it.
    std::istringstream lines(file_exists(log) ? read_file(log) : "");
    std::vector<std::string> flushed;
    bool renamed = false;
    const std::string name = std::filesystem::path(r.target).filename();
    for (std::string what, a, b; lines >> what >> a >> b;) {
      if (what == "fsync")
        flushed.push_back(a);
      else if (what == "rename" && b == name) {
        renamed = true;
        EXPECT_NE(std::find(flushed.begin(), flushed.end(), a), flushed.end())
            << a << " renamed to " << b << " unflushed; log:\n"
            << read_file(log);
      }
    }
    EXPECT_TRUE(renamed) << (file_exists(log) ? read_file(log) : "no log");
  }
}

} // namespace
