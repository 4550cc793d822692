// The settings facility in one process: schema sources and keys read from a cache
// compiled by yprefc, settings objects over the memory and file stores, delayed
// changes with children, and change notifications through the main loop.
#include "permissions_apply.h"
#include "yio/internal/settings/file_backend.h"
#include "yio/internal/settings/memory_backend.h"
#include "yio/internal/settings/schema_docs.h"
#include "yio/internal/settings/schema_source.h"
#include "yio/internal/settings/settings.h"
#include "ylem/internal/log.h"
#include "ylem/internal/mainloop.h"
#include "yprefs_env.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

using namespace ylem;
using namespace ylem::settings;
using ylem::test::PermissionsApply;
using ylem::test::YprefsEnv;

namespace {

class SettingsFacility : public ::testing::Test {
protected:
  void SetUp() override {
    env.compile_default();
    auto made = SchemaSource::new_from_directory(env.schemas(), nullptr, false);
    ASSERT_TRUE(made.ok()) << made.error().message;
    source = *made;
  }
  std::shared_ptr<Settings> open(const std::string &id, std::shared_ptr<Backend> backend,
                                 std::optional<std::string> path = std::nullopt) {
    auto s = Settings::create(source->lookup(id), std::move(backend), std::move(path));
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error().message);
    return s.ok() ? *s : nullptr;
  }
  // Iterates the default context until DONE or about five seconds have passed.
  static void iterate_until(const std::function<bool()> &done) {
    auto &context = MainContext::default_context();
    for (int i = 0; i < 250 && !done(); i++) {
      while (context.iteration(false)) {
      }
      if (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static void drain() {
    while (MainContext::default_context().iteration(false)) {
    }
  }
  Variant parse(const std::string &text) { return *Variant::parse(text); }

  YprefsEnv env;
  std::shared_ptr<SchemaSource> source;
};

TEST_F(SettingsFacility, SourcesStackAndFailClearly) {
  auto missing = SchemaSource::new_from_directory(env.dir / "none", source, false);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message.find("yschemas.compiled"), std::string::npos);

  // A schema of the top source hides the parent's schema of the same id.
  ylem::test::TempDir top;
  env.compile({{"a.yschema.xml", "<schemalist><schema id='t.app' path='/top/'><key name='only' "
                                 "type='i'><default>1</default></key></schema>"
                                 "<schema id='t.new' path='/new/'/></schemalist>"}},
              top.path());
  auto stacked = SchemaSource::new_from_directory(top.path(), source, false);
  ASSERT_TRUE(stacked.ok());
  auto app = (*stacked)->lookup("t.app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->path(), "/top/");
  EXPECT_EQ(app->list_keys(), std::vector<std::string>{"only"});
  EXPECT_TRUE((*stacked)->lookup("t.deep"));
  EXPECT_FALSE((*stacked)->lookup("t.deep", false));
  std::vector<std::string> fixed, relocatable;
  (*stacked)->list_schemas(true, &fixed, &relocatable);
  EXPECT_EQ(fixed, (std::vector<std::string>{"t.app", "t.new", "t.deep", "t.sub"}));
  EXPECT_EQ(relocatable, (std::vector<std::string>{"t.item", "t.reloc", "t.reloc-ext"}));
}

// The cache cut short in place under a source that is in use (copied over, say): the
// schema found before is still found, one never looked at is absent, no signal.
TEST_F(SettingsFacility, ACacheCutShortUnderItsSourceIsNoCrash) {
  ASSERT_TRUE(source->lookup("t.app"));
  ASSERT_EQ(::truncate((env.schemas() + "/yschemas.compiled").c_str(), 0), 0);
  auto app = source->lookup("t.app");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->path(), "/t/app/");
  source->lookup("t.deep");
  source->list_schemas(true, nullptr, nullptr);
}

TEST_F(SettingsFacility, KeysOwnInheritedAndOverridden) {
  auto ext = source->lookup("t.reloc-ext");
  ASSERT_TRUE(ext);
  EXPECT_FALSE(ext->path());
  EXPECT_EQ(ext->list_keys(), (std::vector<std::string>{"height", "width"}));
  auto width = ext->get_key("width");
  ASSERT_TRUE(width);
  EXPECT_EQ(width->default_value().print(true), "uint16 100");
  EXPECT_EQ(source->lookup("t.reloc")->get_key("width")->default_value().print(true), "uint16 80");
  EXPECT_FALSE(ext->has_key("depth"));
  EXPECT_FALSE(ext->has_key(".extends"));
  EXPECT_FALSE(ext->has_key("sub/"));

  auto app = source->lookup("t.app");
  EXPECT_EQ(app->list_children(), (std::vector<std::string>{"item", "sub"}));
  EXPECT_EQ(app->child_schema_id("sub"), "t.sub");
}

TEST_F(SettingsFacility, RangeChecks) {
  auto app = source->lookup("t.app");
  struct Case {
    std::string key, value;
    bool allowed;
  } cases[] = {
      {"count", "0", true},
      {"count", "10", true},
      {"count", "11", false},
      {"count", "int64 5", false}, // wrong type
      {"color", "'blue'", true},
      {"color", "'crimson'", false}, // an alias is no member
      {"opts", "@as []", true},
      {"opts", "['beta', 'alpha']", true},
      {"opts", "['alpha', 'x']", false},
      {"mode", "'y'", true},
      {"mode", "'z'", false},
      {"name", "'anything'", true},
  };
  for (auto &c : cases)
    EXPECT_EQ(app->get_key(c.key)->range_check(parse(c.value)), c.allowed)
        << c.key << " " << c.value;
  EXPECT_EQ(app->get_key("color")->resolve_aliases(parse("'crimson'")).print(false), "'red'");
}

TEST_F(SettingsFacility, CreationNeedsAFittingPath) {
  auto reloc = source->lookup("t.reloc");
  auto backend = std::make_shared<MemoryBackend>();
  EXPECT_FALSE(Settings::create(reloc, backend).ok());
  EXPECT_FALSE(Settings::create(reloc, backend, "/no-end").ok());
  EXPECT_FALSE(Settings::create(reloc, backend, "/a//b/").ok());
  EXPECT_FALSE(Settings::create(source->lookup("t.app"), backend, "/elsewhere/").ok());
  EXPECT_TRUE(Settings::create(source->lookup("t.app"), backend, "/t/app/").ok());
  EXPECT_FALSE(Settings::create(nullptr, backend).ok());
}

TEST_F(SettingsFacility, DelayedChangesIncludingChildrenAreStoredTogether) {
  auto backend = std::make_shared<MemoryBackend>();
  auto app = open("t.app", backend);
  auto observer = open("t.sub", backend);
  app->delay();
  EXPECT_TRUE(app->set("count", Variant::int32(9)));
  auto sub = app->get_child("sub");
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->path(), "/t/app/sub/");
  EXPECT_TRUE(sub->set("level", Variant::uint32(4)));
  EXPECT_TRUE(app->reset("name"));
  // Held back: visible through the delayed objects only.
  EXPECT_TRUE(app->has_unapplied());
  EXPECT_EQ(sub->get("level").print(true), "uint32 4");
  EXPECT_EQ(observer->get("level").print(true), "uint32 1");
  EXPECT_FALSE(backend->read("/t/app/count"));
  EXPECT_TRUE(app->apply());
  EXPECT_FALSE(app->has_unapplied());
  EXPECT_EQ(observer->get("level").print(true), "uint32 4");
  EXPECT_EQ(backend->read("/t/app/count")->print(true), "9");

  EXPECT_TRUE(app->set("count", Variant::int32(1)));
  app->revert();
  EXPECT_EQ(app->get("count").print(true), "9");

  // The relocatable child lives under the parent's path.
  auto item = app->get_child("item");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->path(), "/t/app/item/");
  EXPECT_FALSE(app->get_child("nothing"));
}

TEST_F(SettingsFacility, NotificationsArriveThroughTheMainLoop) {
  drain();
  auto backend = std::make_shared<MemoryBackend>();
  auto app = open("t.app", backend);
  std::vector<std::string> all, counts;
  app->connect("changed", [&](Settings &, std::string_view key) { all.emplace_back(key); });
  app->connect("changed::count", [&](Settings &s, std::string_view key) {
    counts.push_back(std::string(key) + "=" + s.get(key).print(false));
  });
  EXPECT_TRUE(app->set("count", Variant::int32(4)));
  EXPECT_TRUE(app->set("name", Variant::string("x")));
  EXPECT_TRUE(open("t.sub", backend)->set("level", Variant::uint32(2))); // another schema's key
  EXPECT_TRUE(all.empty()) << "delivered outside the main loop";
  drain();
  EXPECT_EQ(all, (std::vector<std::string>{"count", "name"}));
  EXPECT_EQ(counts, std::vector<std::string>{"count=4"});
}

TEST_F(SettingsFacility, FileStoreReportsOtherWritersChangedKeysOnly) {
  drain();
  std::string dir = env.dir / "config/ylem";
  auto watched = std::make_shared<FileBackend>(dir, env.locks());
  auto writer = std::make_shared<FileBackend>(dir, env.locks());
  auto app = open("t.app", watched);
  auto other = open("t.app", writer);
  EXPECT_TRUE(other->set("name", Variant::string("before")));

  std::vector<std::string> seen;
  app->connect("changed", [&](Settings &s, std::string_view key) {
    seen.push_back(std::string(key) + "=" + s.get(key).print(false));
  });
  EXPECT_TRUE(other->set("name", Variant::string("before"))); // same value: no change to report
  EXPECT_TRUE(other->set("count", Variant::int32(6)));
  iterate_until([&] { return !seen.empty(); });
  drain();
  EXPECT_EQ(seen, std::vector<std::string>{"count=6"});

  seen.clear();
  EXPECT_TRUE(other->reset("count"));
  iterate_until([&] { return !seen.empty(); });
  EXPECT_EQ(seen, std::vector<std::string>{"count=3"});

  // Our own writes are reported once, not again when the file change is seen.
  seen.clear();
  EXPECT_TRUE(app->set("mode", Variant::string("y")));
  iterate_until([&] { return !seen.empty(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  drain();
  EXPECT_EQ(seen, std::vector<std::string>{"mode='y'"});
}

TEST_F(SettingsFacility, StoredValuesThatNoLongerFitReadAsDefaults) {
  auto backend = std::make_shared<MemoryBackend>();
  auto app = open("t.app", backend);
  EXPECT_TRUE(backend->write({{"/t/app/count", Variant::string("not a number")},
                              {"/t/app/color", Variant::string("purple")},
                              {"/t/app/mode", Variant::string("y")}}));
  EXPECT_EQ(app->get("count").print(true), "3");
  EXPECT_EQ(app->get("color").print(true), "'green'");
  EXPECT_EQ(app->get("mode").print(true), "'y'");
  // A stored alias reads as its target.
  EXPECT_TRUE(backend->write({{"/t/app/color", Variant::string("crimson")}}));
  EXPECT_EQ(app->get("color").print(true), "'red'");
}

TEST_F(SettingsFacility, AStoreThatCannotBeReadIsNeverReplaced) {
  std::string dir = env.dir / "config/ylem";
  auto app = open("t.app", std::make_shared<FileBackend>(dir, env.locks()));
  ASSERT_TRUE(app->set("count", Variant::int32(7)));
  const std::string store = env.store(), before = ylem::test::read_file(store);
  ASSERT_EQ(chmod(store.c_str(), 0), 0);
  {
    PermissionsApply permissions;
    if (!permissions.ok())
      GTEST_SKIP() << "cannot make file permissions apply";
    LogCapture log;
    auto backend = std::make_shared<FileBackend>(dir, env.locks());
    auto later = open("t.app", backend);
    EXPECT_EQ(later->get("count").print(true), "3");
    EXPECT_FALSE(later->is_writable("name"));
    EXPECT_FALSE(later->set("name", Variant::string("lost")));
    EXPECT_FALSE(backend->write({{"/t/app/name", Variant::string("lost")}}));
    EXPECT_NE(log.text().find("Permission denied"), std::string::npos) << log.text();
  }
  ASSERT_EQ(chmod(store.c_str(), 0600), 0);
  EXPECT_EQ(ylem::test::read_file(store), before);
  EXPECT_EQ(app->get("count").print(true), "7");
}

TEST_F(SettingsFacility, ADamagedStoreThatCannotBeMovedAsideIsReportedOnce) {
  std::string dir = env.dir / "config/ylem";
  ylem::test::make_dirs(dir);
  ylem::test::write_file(env.store(), "damaged");
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  {
    PermissionsApply permissions;
    if (!permissions.ok())
      GTEST_SKIP() << "cannot make file permissions apply";
    LogCapture log;
    auto app = open("t.app", std::make_shared<FileBackend>(dir, env.locks()));
    EXPECT_EQ(app->get("count").print(true), "3");
    EXPECT_EQ(app->get("name").print(true), "'none'");
    EXPECT_FALSE(app->is_writable("count"));
    size_t first = log.text().find("damaged");
    EXPECT_NE(first, std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("damaged", log.text().find('\n', first)), std::string::npos)
        << log.text();
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(ylem::test::read_file(env.store()), "damaged");
}

TEST_F(SettingsFacility, ADamagedStoreWithNoFreeBackupNameIsKept) {
  std::string dir = env.dir / "config/ylem";
  ylem::test::make_dirs(dir);
  const std::string store = env.store();
  ylem::test::write_file(store, "damaged");
  ylem::test::write_file(store + ".damaged", "backup");
  for (int n = 1; n < 1000; n++)
    ylem::test::write_file(store + ".damaged." + std::to_string(n), "backup " + std::to_string(n));
  LogCapture log;
  auto backend = std::make_shared<FileBackend>(dir, env.locks());
  EXPECT_FALSE(backend->write({{"/t/app/name", Variant::string("new")}}));
  EXPECT_FALSE(backend->writable("/t/app/name"));
  EXPECT_NE(log.text().find("every backup name is taken"), std::string::npos) << log.text();
  EXPECT_EQ(ylem::test::read_file(store), "damaged");
  EXPECT_EQ(ylem::test::read_file(store + ".damaged.999"), "backup 999");
}

TEST(AdminLocks, KeysAndPrefixes) {
  AdminLocks locks;
  locks.add_from_text("# comment\n/a/key\n  /b/  \nrelative/ignored\n\n");
  EXPECT_TRUE(locks.is_locked("/a/key"));
  EXPECT_FALSE(locks.is_locked("/a/key2"));
  EXPECT_FALSE(locks.is_locked("/a/"));
  EXPECT_TRUE(locks.is_locked("/b/x"));
  EXPECT_TRUE(locks.is_locked("/b/c/d"));
  EXPECT_FALSE(locks.is_locked("/bb/x"));
  EXPECT_FALSE(locks.is_locked("relative/ignored"));
}

TEST(SchemaDocs, WhiteSpaceOfSummariesAndDescriptionsIsCollapsed) {
  struct Case {
    const char *text, *summary, *description;
  } cases[] = {
      {"", "", ""},
      {" \n\t ", "", ""},
      {"  one\ttwo \n three  ", "one two three", "one two three"},
      {"\n\n  first\n  line\n\n\n\n  second\n", "first line second", "first line\n\nsecond"},
      // A line of blanks parts paragraphs too; so do CR LF line ends.
      {"a\n \t \nb", "a b", "a\n\nb"},
      {"a\r\n\r\nb\r\nc", "a b c", "a\n\nb c"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(collapse_white_space(c.text), c.summary) << c.text;
    EXPECT_EQ(collapse_paragraphs(c.text), c.description) << c.text;
  }
}

} // namespace
