// The file store seen through yprefs: administrator locks, concurrent writers,
// a damaged store, the memory backend, monitor across processes and localised
// defaults translated through a compiled catalogue.
#include "yprefs_env.h"

#include "ylem/internal/spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

using ylem::test::YprefsEnv;

extern char **environ;

namespace {

std::vector<std::string> environment(const ylem::test::RunOptions &o) {
  std::vector<std::string> env;
  for (char **e = environ; *e; e++) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    if (!o.env.count(name))
      env.push_back(entry);
  }
  for (auto &[name, value] : o.env)
    if (value)
      env.push_back(name + "=" + *value);
  return env;
}

// A yprefs process running in the background with its standard output collected.
class Background {
public:
  Background(const YprefsEnv &env, const std::vector<std::string> &args) {
    std::vector<std::string> argv{ylem::test::program("yprefs")};
    argv.insert(argv.end(), args.begin(), args.end());
    ylem::SpawnOptions options;
    options.envp = environment(env.options());
    options.stdout_mode = ylem::SpawnStdio::pipe;
    auto child = ylem::spawn_async_with_pipes(argv, options);
    EXPECT_TRUE(child.ok());
    if (child) {
      pid_ = child->pid;
      fd_ = child->stdout_fd;
      fcntl(fd_, F_SETFL, O_NONBLOCK);
    }
  }
  ~Background() { stop(); }

  // Reads what is there, waiting up to MS for more.
  const std::string &read(int ms) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ >= 0 && poll(&p, 1, ms) > 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
        out_.append(buffer, n);
    }
    return out_;
  }
  // Ends the process; true when it was still running (had not exited by itself).
  bool stop() {
    if (pid_ <= 0)
      return false;
    int status = 0;
    bool running = waitpid(pid_, &status, WNOHANG) == 0;
    if (running) {
      kill(pid_, SIGINT);
      waitpid(pid_, &status, 0);
    }
    pid_ = 0;
    ::close(fd_);
    fd_ = -1;
    return running;
  }

private:
  pid_t pid_ = 0;
  int fd_ = -1;
  std::string out_;
};

class YprefsStore : public ::testing::Test {
protected:
  void SetUp() override { env.compile_default(); }
  YprefsEnv env;
};

TEST_F(YprefsStore, LockedKeysAreNotWritable) {
  env.out({"set", "t.app", "ratio", "1.5"});
  ylem::test::write_file(env.locks() + "/00-site",
                         "# locked by the site\n/t/app/count\n\n  /t/app/sub/  \n");
  EXPECT_EQ(env.out({"writable", "t.app", "count"}), "false\n");
  EXPECT_EQ(env.out({"writable", "t.sub", "level"}), "false\n");
  EXPECT_EQ(env.out({"writable", "t.deep", "depth"}), "false\n");
  EXPECT_EQ(env.out({"writable", "t.app", "name"}), "true\n");

  auto refused = env.run({"set", "t.app", "count", "5"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "The key is not writable\n");
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "3\n");
  // Other keys in the same store stay writable.
  EXPECT_EQ(env.out({"set", "t.app", "name", "free"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'free'\n");

  // Resetting a schema leaves its locked keys alone and resets the rest.
  ylem::test::write_file(env.locks() + "/10-more", "/t/app/ratio\n");
  EXPECT_EQ(env.out({"reset-recursively", "t.app"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "ratio"}), "1.5\n");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'none'\n");
}

TEST_F(YprefsStore, TwentyConcurrentWritersLoseNothing) {
  std::vector<pid_t> pids;
  ylem::SpawnOptions options;
  options.envp = environment(env.options());
  for (int i = 0; i < 20; i++) {
    auto child = ylem::spawn_async_with_pipes({ylem::test::program("yprefs"), "set",
                                               "t.reloc:/c" + std::to_string(i) + "/", "width",
                                               std::to_string(1000 + i)},
                                              options);
    ASSERT_TRUE(child.ok());
    pids.push_back(child->pid);
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(env.out({"get", "t.reloc:/c" + std::to_string(i) + "/", "width"}),
              "uint16 " + std::to_string(1000 + i) + "\n");
}

TEST_F(YprefsStore, DamagedStoreIsReportedOnceAndKept) {
  ylem::test::make_dirs(env.dir / "config/ylem");
  const std::string garbage = "this is no settings store\n";
  ylem::test::write_file(env.store(), garbage);

  auto first = env.run({"get", "t.app", "count"});
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.out, "3\n");
  EXPECT_NE(first.err.find("damaged"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find(env.store() + ".damaged"), std::string::npos) << first.err;
  EXPECT_EQ(ylem::test::read_file(env.store() + ".damaged"), garbage);

  auto second = env.run({"get", "t.app", "count"});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(env.out({"set", "t.app", "count", "4"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "4\n");

  // A writer meeting a damaged store sets it aside too, next to the first backup.
  ylem::test::write_file(env.store(), "damaged again");
  auto writer = env.run({"set", "t.app", "name", "n"});
  EXPECT_EQ(writer.status, 0);
  EXPECT_NE(writer.err.find(env.store() + ".damaged.1"), std::string::npos) << writer.err;
  EXPECT_EQ(ylem::test::read_file(env.store() + ".damaged.1"), "damaged again");
  EXPECT_EQ(ylem::test::read_file(env.store() + ".damaged"), garbage);
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'n'\n");
}

TEST_F(YprefsStore, MemoryBackendKeepsValuesInTheProcess) {
  auto options = env.options();
  options.env["YPREFS_BACKEND"] = "memory";
  auto set = env.run({"set", "t.app", "count", "5"}, options);
  EXPECT_EQ(set.status, 0) << set.err;
  EXPECT_FALSE(ylem::test::file_exists(env.store()));
  EXPECT_EQ(env.run({"get", "t.app", "count"}, options).out, "3\n");
  EXPECT_EQ(env.run({"writable", "t.app", "count"}, options).out, "true\n");

  options.env["YPREFS_BACKEND"] = "bogus";
  auto fallback = env.run({"set", "t.app", "count", "6"}, options);
  EXPECT_EQ(fallback.status, 0);
  EXPECT_NE(fallback.err.find("bogus"), std::string::npos);
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "6\n");
}

// Sets count (after name, when WITH_OTHER) of t.app in other processes, a new value
// each round, until MONITOR prints something: it may not watch yet when the first
// rounds happen. Returns what it printed.
std::string set_until_seen(const YprefsEnv &env, Background &monitor, bool with_other) {
  const char *counts[] = {"1", "2", "4", "5", "6", "7", "8", "9", "10"};
  for (int attempt = 0; attempt < 100 && monitor.read(0).empty(); attempt++) {
    if (with_other) {
      EXPECT_EQ(env.run({"set", "t.app", "name", "other" + std::to_string(attempt)}).status, 0);
    }
    EXPECT_EQ(env.run({"set", "t.app", "count", counts[attempt % 9]}).status, 0);
    monitor.read(200);
  }
  return monitor.read(300);
}

// Every line of OUT is "count: N" with N one of the values set.
void expect_only_counts(const std::string &out) {
  EXPECT_FALSE(out.empty());
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    ASSERT_NE(nl, std::string::npos) << out;
    std::string line = out.substr(pos, nl - pos);
    EXPECT_EQ(line.rfind("count: ", 0), 0u) << out;
    EXPECT_NE(line.substr(7), "3") << out;
    pos = nl + 1;
  }
}

TEST_F(YprefsStore, MonitorPrintsChangesFromOtherProcesses) {
  Background monitor(env, {"monitor", "t.app"});
  std::string seen = set_until_seen(env, monitor, false);
  // Only the key whose value changed is reported, with its new value.
  expect_only_counts(seen);
  EXPECT_EQ(env.run({"set", "t.app", "name", "watched"}).status, 0);
  EXPECT_EQ(env.run({"reset", "t.app", "count"}).status, 0);
  const std::string tail = "name: 'watched'\ncount: 3\n";
  for (int i = 0; i < 50 && monitor.read(100).size() < seen.size() + tail.size(); i++) {
  }
  EXPECT_EQ(monitor.read(200), seen + tail);
  EXPECT_TRUE(monitor.stop()) << "monitor ended by itself";
}

TEST_F(YprefsStore, MonitorOfOneKeyIgnoresTheOthers) {
  Background monitor(env, {"monitor", "t.app", "count"});
  expect_only_counts(set_until_seen(env, monitor, true));
  EXPECT_TRUE(monitor.stop());
}

TEST_F(YprefsStore, LocalisedDefaultsAreTranslated) {
  ylem::test::TempDir dir;
  auto locale = ylem::test::run({"localedef", "-i", "de_DE", "-f", "UTF-8", dir / "de_DE.UTF-8"});
  if (locale.status != 0)
    GTEST_SKIP() << "cannot build a locale: " << locale.err;
  ylem::test::make_dirs(dir / "catalogue/de/LC_MESSAGES");
  ylem::test::write_file(dir / "yprefs-test.po",
                         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "msgid \"'Hello'\"\nmsgstr \"'Hallo'\"\n"
                         // A translation that is no valid value falls back to the default.
                         "msgctxt \"leaving\"\nmsgid \"'Bye'\"\nmsgstr \"'Tsch\xc3\xbcss\"\n");
  auto fmt = ylem::test::run(
      {"msgfmt", "-o", dir / "catalogue/de/LC_MESSAGES/yprefs-test.mo", dir / "yprefs-test.po"});
  ASSERT_EQ(fmt.status, 0) << fmt.err;

  auto german = env.options();
  german.env["LOCPATH"] = dir.path();
  german.env["LC_ALL"] = "de_DE.UTF-8";
  german.env["YPREFS_LOCALE_DIR"] = dir / "catalogue";
  auto hello = env.run({"get", "t.app", "greeting"}, german);
  EXPECT_EQ(hello.out, "'Hallo'\n") << hello.err;
  auto bye = env.run({"get", "t.app", "farewell"}, german);
  EXPECT_EQ(bye.out, "'Bye'\n");
  EXPECT_NE(bye.err.find("farewell"), std::string::npos) << bye.err;
  // A stored value wins over the translated default; the untranslated one is shown
  // without the catalogue.
  EXPECT_EQ(env.out({"get", "t.app", "greeting"}), "'Hello'\n");
  env.out({"set", "t.app", "greeting", "Servus"});
  EXPECT_EQ(env.run({"get", "t.app", "greeting"}, german).out, "'Servus'\n");
}

TEST_F(YprefsStore, PartlyDamagedStoreIsKeptBeforeARewrite) {
  env.out({"set", "t.app", "name", "a value long enough to sit at the end"});
  env.out({"set", "t.app", "count", "5"});
  std::string bytes = ylem::test::read_file(env.store());
  bytes.resize(bytes.size() - 10); // the header and one entry still hold
  ylem::test::write_file(env.store(), bytes);

  auto writer = env.run({"set", "t.app", "ratio", "2"});
  EXPECT_EQ(writer.status, 0);
  EXPECT_NE(writer.err.find("1 of its 2 entries cannot be read"), std::string::npos) << writer.err;
  EXPECT_EQ(ylem::test::read_file(env.store() + ".damaged"), bytes);
  // What could be read is carried over.
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "5\n");
  EXPECT_EQ(env.out({"get", "t.app", "ratio"}), "2.0\n");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'none'\n");
}

// Runs yprefs ARGS through the shell with PREFIX before it (limits, traps).
ylem::test::RunResult run_limited(const YprefsEnv &env, const std::string &prefix,
                                  const std::string &args) {
  return ylem::test::run(
      {"/bin/sh", "-c", prefix + "; exec \"$0\" " + args, ylem::test::program("yprefs")},
      env.options());
}

std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator(dir, ec))
    if (std::string name = e.path().filename().string(); name.rfind(".prefs.", 0) == 0)
      found.push_back(name);
  return found;
}

TEST_F(YprefsStore, WritesThatFailSayWhyAndExitOne) {
  EXPECT_EQ(env.out({"set", "t.app", "count", "5"}), "");
  // A full disk: no byte of the new store can be written (EFBIG stands for ENOSPC).
  const std::string full = "trap '' XFSZ; ulimit -f 0";
  for (const char *command :
       {"set t.app count 6", "reset t.app count", "reset-recursively t.app"}) {
    SCOPED_TRACE(command);
    auto r = run_limited(env, full, command);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Cannot store settings: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("File too large\n"), std::string::npos) << r.err;
    EXPECT_EQ(env.out({"get", "t.app", "count"}), "5\n");
  }
  EXPECT_EQ(leftovers(env.dir / "config/ylem"), std::vector<std::string>{});

  // A configuration directory that cannot be made: the key is not writable for
  // "set", and a reset cannot be stored either.
  ylem::test::write_file(env.dir / "not-a-dir", "");
  auto options = env.options();
  options.env["XDG_CONFIG_HOME"] = env.dir / "not-a-dir";
  for (std::vector<std::string> command :
       {std::vector<std::string>{"reset", "t.app", "count"}, {"reset-recursively", "t.app"}}) {
    SCOPED_TRACE(command[0]);
    auto r = env.run(command, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("Cannot store settings: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Not a directory\n"), std::string::npos) << r.err;
  }
  // Resetting a locked key leaves it as it is, and is no failure.
  ylem::test::write_file(env.locks() + "/00-site", "/t/app/count\n");
  EXPECT_EQ(env.out({"reset", "t.app", "count"}), "");
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "5\n");
}

TEST_F(YprefsStore, PartlyDamagedStoreIsCaughtWhenRead) {
  env.out({"set", "t.app", "name", "a value long enough to sit at the end"});
  env.out({"set", "t.app", "count", "5"});
  std::string bytes = ylem::test::read_file(env.store());
  bytes.resize(bytes.size() - 3);
  ylem::test::write_file(env.store(), bytes);

  auto reader = env.run({"get", "t.app", "count"});
  EXPECT_EQ(reader.status, 0);
  EXPECT_EQ(reader.out, "5\n");
  EXPECT_NE(reader.err.find("1 of its 2 entries cannot be read"), std::string::npos) << reader.err;
  EXPECT_NE(reader.err.find(env.store() + ".damaged"), std::string::npos) << reader.err;
  EXPECT_EQ(ylem::test::read_file(env.store() + ".damaged"), bytes);
  // The readable entries are in the new store; the damage is reported once.
  auto again = env.run({"get", "t.app", "count"});
  EXPECT_EQ(again.out, "5\n");
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(env.out({"get", "t.app", "name"}), "'none'\n");
}

TEST_F(YprefsStore, FifosInPlaceOfFilesAreRefusedWithoutWaiting) {
  auto options = env.options();
  options.timeout_seconds = 20; // a run blocked in open() would be killed
  ylem::test::make_dirs(env.dir / "config/ylem");
  ASSERT_EQ(::mkfifo(env.store().c_str(), 0600), 0);
  auto store = env.run({"get", "t.app", "count"}, options);
  EXPECT_EQ(store.status, 0);
  EXPECT_EQ(store.out, "3\n");
  EXPECT_NE(store.err.find("not a regular file"), std::string::npos) << store.err;
  auto write = env.run({"set", "t.app", "count", "4"}, options);
  EXPECT_EQ(write.status, 1);
  // The last line names the store and why it cannot be replaced.
  const size_t why = write.err.rfind("Cannot store settings: ");
  ASSERT_NE(why, std::string::npos) << write.err;
  EXPECT_NE(write.err.find(env.store() + "\xe2\x80\x9d: not a regular file\n", why),
            std::string::npos)
      << write.err;
  EXPECT_EQ(write.err.find("not writable"), std::string::npos) << write.err;

  ylem::test::make_dirs(env.dir / "fifo-schemas");
  ASSERT_EQ(::mkfifo((env.dir / "fifo-schemas/yschemas.compiled").c_str(), 0600), 0);
  auto schemadir =
      env.run({"--schemadir", env.dir / "fifo-schemas", "list-keys", "t.app"}, options);
  EXPECT_EQ(schemadir.status, 1);
  EXPECT_EQ(schemadir.err.rfind("Could not load schemas from " + env.dir / "fifo-schemas", 0), 0u)
      << schemadir.err;
  EXPECT_NE(schemadir.err.find("not a regular file"), std::string::npos) << schemadir.err;
  options.env["YPREFS_SCHEMA_DIR"] = env.dir / "fifo-schemas";
  auto variable = env.run({"list-schemas"}, options);
  EXPECT_EQ(variable.status, 0);
  EXPECT_EQ(variable.out, "");
}

TEST_F(YprefsStore, MonitorFollowsTheStoreWhenItsDirectoryGoesAndComesBack) {
  Background monitor(env, {"monitor", "t.app", "count"});
  std::string seen = set_until_seen(env, monitor, false);
  auto wait_for = [&](const std::string &line) {
    for (int i = 0; i < 50 && monitor.read(100).find(line, seen.size()) == std::string::npos; i++) {
    }
    EXPECT_NE(monitor.read(0).find(line, seen.size()), std::string::npos) << monitor.read(0);
    seen = monitor.read(0);
  };
  // Removed: the value is back at its default, and later writes are seen.
  std::filesystem::remove_all(env.dir / "config/ylem");
  wait_for("count: 3\n");
  EXPECT_EQ(env.run({"set", "t.app", "count", "7"}).status, 0);
  wait_for("count: 7\n");
  // The configuration home renamed and made again.
  ASSERT_EQ(::rename((env.dir / "config").c_str(), (env.dir / "config.old").c_str()), 0);
  ylem::test::make_dirs(env.dir / "config");
  EXPECT_EQ(env.run({"set", "t.app", "count", "8"}).status, 0);
  wait_for("count: 8\n");
  EXPECT_EQ(env.run({"set", "t.app", "count", "9"}).status, 0);
  wait_for("count: 9\n");
  EXPECT_TRUE(monitor.stop());
}

TEST_F(YprefsStore, LeftoversOfKilledWritersAreRemovedByTheNextWriter) {
  const std::string dir = env.dir / "config/ylem";
  auto fill = ylem::test::run({ylem::test::program("testprog:yprefs_fill"), dir, "60000"});
  ASSERT_EQ(fill.status, 0) << fill.err;

  // A writer stopped by the file size limit as its temporary file grows fails and
  // removes it.
  auto limited = run_limited(env, "ulimit -f 64", "set t.app count 4");
  EXPECT_EQ(limited.status, 1) << limited.err;
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  // What a writer that died half way left.
  ylem::test::write_file(dir + "/.prefs.Dead00", std::string(4096, 'x'));

  // A writer killed with SIGKILL once its temporary file is there (each writer
  // removes what the ones before it left).
  ylem::SpawnOptions options;
  options.envp = environment(env.options());
  bool killed_in_time = false;
  for (int attempt = 0; attempt < 10 && !killed_in_time; attempt++) {
    const std::vector<std::string> before = leftovers(dir);
    auto child = ylem::spawn_async_with_pipes(
        {ylem::test::program("yprefs"), "set", "t.app", "count", "5"}, options);
    ASSERT_TRUE(child.ok());
    int status = 0;
    while (waitpid(child->pid, &status, WNOHANG) == 0) {
      auto now = leftovers(dir);
      if (std::any_of(now.begin(), now.end(), [&](const std::string &name) {
            return std::find(before.begin(), before.end(), name) == before.end();
          })) {
        kill(child->pid, SIGKILL);
        waitpid(child->pid, &status, 0);
        killed_in_time = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        break;
      }
    }
  }
  EXPECT_TRUE(killed_in_time);
  EXPECT_EQ(leftovers(dir).size(), 1u);

  EXPECT_EQ(env.out({"set", "t.app", "count", "6"}), "");
  EXPECT_EQ(leftovers(dir), std::vector<std::string>{});
  EXPECT_EQ(env.out({"get", "t.app", "count"}), "6\n");
}

} // namespace
