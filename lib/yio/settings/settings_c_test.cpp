// The settings facility's C interface in one process over the file store, as an
// application uses it: typed access, bad input, delayed changes, children, schema
// information, locked keys, default and stored values, resets that fail, and
// callbacks for changed values and writability, for writes here and by yprefs.
#include "yio/ysettings.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "permissions_apply.h"
#include "ylem/internal/log.h"
#include "yprefs_env.h"

#include <sys/stat.h>

using ylem::test::PermissionsApply;
using ylem::test::YprefsEnv;

namespace {

// The default schema source and store are made once per process: point them at a
// private environment before the first test.
YprefsEnv *env;

// Order matters in SetUp: the schemas are compiled and the lock file written before the
// environment is exported, and all of this precedes the first use of the default source. The lock
// file names the full path of a key, so just "size" at /t/app/ becomes read-only.
class CSettingsEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    env = new YprefsEnv;
    env->compile_default();
    ylem::test::write_file(env->locks() + "/app", "/t/app/size\n");
    env->export_to_process();
  }
  void TearDown() override { delete env; }
};
// The initializer runs before main, which registers the environment in time for the first test.
// GoogleTest takes ownership of the object; the variable exists so that the call can be made at
// namespace scope.
const auto *registered = ::testing::AddGlobalTestEnvironment(new CSettingsEnvironment);

std::vector<std::string> strings(char **strv) {
  std::vector<std::string> out;
  for (char **p = strv; p && *p; p++)
    out.emplace_back(*p);
  y_strfreev(strv);
  return out;
}

// Takes over TEXT. Null becomes "(null)" so that a missing string and an empty one compare as
// different.
std::string take(char *text) {
  std::string out = text ? text : "(null)";
  std::free(text);
  return out;
}

// Gives up after 250 rounds of 20 ms, about 5 seconds, without reporting a failure, so the caller
// has to check the outcome itself. The inner loop runs whatever is ready without blocking, and the
// sleep leaves time for a change from another process to arrive.
void iterate_until(const std::function<bool()> &done) {
  for (int i = 0; i < 250 && !done(); i++) {
    while (y_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done())
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Owns one reference for the length of a test and converts to the C handle, so it can be passed
// straight to the functions under test. The error message is streamed just when the expectation
// fails, so a null error is not dereferenced.
struct Settings {
  YSettings *s;
  explicit Settings(const char *id, const char *path = nullptr) {
    YError *error = nullptr;
    s = y_settings_new_with_path(id, path, &error);
    EXPECT_EQ(error, nullptr) << error->message;
  }
  ~Settings() { y_settings_unref(s); }
  operator YSettings *() const { return s; }
};

// Covers the ways in which opening is refused: an unknown schema, a relocatable one with no path
// or a malformed path, and a fixed one given a path other than its own. Each must give null
// together with the matching code.
TEST(CSettings, OpeningFailsWithAnError) {
  struct Case {
    const char *id, *path;
    int code;
  } cases[] = {
      {"t.nothing", nullptr, Y_SETTINGS_ERROR_NO_SCHEMA},
      {"t.reloc", nullptr, Y_SETTINGS_ERROR_INVALID_PATH},
      {"t.reloc", "no-slash", Y_SETTINGS_ERROR_INVALID_PATH},
      {"t.app", "/elsewhere/", Y_SETTINGS_ERROR_INVALID_PATH},
  };
  for (auto &c : cases) {
    YError *error = nullptr;
    EXPECT_EQ(y_settings_new_with_path(c.id, c.path, &error), nullptr) << c.id;
    EXPECT_TRUE(y_error_matches(error, Y_SETTINGS_ERROR, c.code)) << c.id;
    y_error_free(error);
  }
  Settings reloc("t.reloc-ext", "/r/1/");
  EXPECT_STREQ(y_settings_get_path(reloc), "/r/1/");
  EXPECT_EQ(y_settings_get_uint(reloc, "width"), 0u); // "q" is not "u": a critical message
}

TEST(CSettings, TypedAccessRoundTrips) {
  Settings app("t.app");
  EXPECT_EQ(y_settings_get_int(app, "count"), 3);
  ASSERT_TRUE(y_settings_set_int(app, "count", 9, nullptr));
  EXPECT_EQ(y_settings_get_int(app, "count"), 9);
  EXPECT_TRUE(y_settings_set_string(app, "name", "zed", nullptr));
  EXPECT_EQ(take(y_settings_get_string(app, "name")), "zed");
  EXPECT_TRUE(y_settings_set_double(app, "ratio", 0.25, nullptr));
  EXPECT_EQ(y_settings_get_double(app, "ratio"), 0.25);
  EXPECT_EQ(take(y_settings_get_enum(app, "color")), "green");
  EXPECT_TRUE(y_settings_set_enum(app, "color", "blue", nullptr));
  EXPECT_EQ(take(y_settings_get_enum(app, "color")), "blue");
  const char *opts[] = {"alpha", "beta", nullptr};
  EXPECT_TRUE(y_settings_set_flags(app, "opts", opts, nullptr));
  EXPECT_EQ(strings(y_settings_get_flags(app, "opts")),
            (std::vector<std::string>{"alpha", "beta"}));

  YVariant *v = y_settings_get_value(app, "count");
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(y_variant_is_floating(v));
  EXPECT_EQ(y_variant_get_int32(v), 9);
  y_variant_unref(v);
  EXPECT_TRUE(y_settings_set_value(app, "count", y_variant_new_int32(4), nullptr));
  EXPECT_EQ(y_settings_get_int(app, "count"), 4);

  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));
  EXPECT_TRUE(y_settings_reset(app, "name", nullptr));
  EXPECT_TRUE(y_settings_reset(app, "color", nullptr));
  EXPECT_TRUE(y_settings_reset(app, "opts", nullptr));
  EXPECT_TRUE(y_settings_reset(app, "ratio", nullptr));
  EXPECT_EQ(y_settings_get_int(app, "count"), 3);
  y_settings_sync();
  EXPECT_EQ(env->out({"get", "t.app", "count"}), "3\n");
}

// The lambdas let setters with different signatures share one check: the call returns FALSE, sets
// an INVALID error and logs a critical message.
TEST(CSettings, BadInputGivesACriticalMessageAndAnError) {
  Settings app("t.app");
  ylem::LogCapture log;
  struct Case {
    const char *what;
    std::function<yboolean(YError **)> set;
  } cases[] = {
      {"unknown key", [&](YError **e) { return y_settings_set_int(app, "nope", 1, e); }},
      {"wrong type", [&](YError **e) { return y_settings_set_string(app, "count", "1", e); }},
      {"out of range", [&](YError **e) { return y_settings_set_int(app, "count", 11, e); }},
      {"not a choice", [&](YError **e) { return y_settings_set_string(app, "mode", "z", e); }},
      {"unknown nick", [&](YError **e) { return y_settings_set_enum(app, "color", "pink", e); }},
      {"not an enum", [&](YError **e) { return y_settings_set_enum(app, "name", "red", e); }},
      {"wrong variant",
       [&](YError **e) { return y_settings_set_value(app, "count", y_variant_new_uint32(1), e); }},
  };
  for (auto &c : cases) {
    // Cleared for each case, so a message left by an earlier one cannot satisfy the check.
    log.clear();
    YError *error = nullptr;
    EXPECT_FALSE(c.set(&error)) << c.what;
    EXPECT_TRUE(y_error_matches(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID)) << c.what;
    EXPECT_NE(log.text().find("CRITICAL"), std::string::npos) << c.what;
    y_error_free(error);
  }
  log.clear();
  EXPECT_EQ(y_settings_get_value(app, "nope"), nullptr);
  EXPECT_EQ(y_settings_get_string(app, "count"), nullptr);
  EXPECT_EQ(y_settings_get_int(nullptr, "count"), 0);
  EXPECT_EQ(y_settings_connect_changed(
                app, "nope", [](YSettings *, const char *, ypointer) {}, nullptr, nullptr),
            0u);
  EXPECT_EQ(y_settings_get_child(app, "nope"), nullptr);
  // One line for each of the five calls above: the unknown key, the wrong type, the null settings,
  // the handler for an unknown key and the unknown child. A higher count would mean that one
  // mistake is reported twice.
  EXPECT_EQ(log.lines().size(), 5u) << log.text();
  // None of the refused writes changed the key, which still has its default of 3.
  EXPECT_EQ(y_settings_get_int(app, "count"), 3);
}

TEST(CSettings, TextThatIsNotUtf8IsRefusedAndNothingStored) {
  Settings app("t.app");
  const char *one[] = {"alpha", "caf\xe9", nullptr};
  struct Case {
    const char *key;
    std::function<yboolean(YError **)> set;
  } cases[] = {
      {"name", [&](YError **e) { return y_settings_set_string(app, "name", "caf\xe9", e); }},
      {"opts", [&](YError **e) { return y_settings_set_strv(app, "opts", one, e); }},
  };
  ylem::LogCapture log;
  for (auto &c : cases) {
    YError *error = nullptr;
    EXPECT_FALSE(c.set(&error)) << c.key;
    ASSERT_TRUE(y_error_matches(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID)) << c.key;
    EXPECT_NE(std::string(error->message).find("UTF-8"), std::string::npos) << error->message;
    y_error_free(error);
  }
  EXPECT_EQ(take(y_settings_get_string(app, "name")), "none");
  EXPECT_EQ(strings(y_settings_get_strv(app, "opts")), std::vector<std::string>{"alpha"});
}

TEST(CSettings, LockedKeysAreNotWritable) {
  Settings app("t.app");
  EXPECT_FALSE(y_settings_is_writable(app, "size"));
  EXPECT_TRUE(y_settings_is_writable(app, "count"));
  YError *error = nullptr;
  // The value has the right type and lies in the key's range, since those checks come first and
  // would have given INVALID instead.
  EXPECT_FALSE(y_settings_set_uint64(app, "size", 8, &error));
  EXPECT_TRUE(y_error_matches(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_NOT_WRITABLE));
  y_error_free(error);
  EXPECT_EQ(y_settings_get_uint64(app, "size"), 7u);
}

TEST(CSettings, DelayedChangesAndChildren) {
  Settings app("t.app");
  y_settings_delay(app);
  YSettings *sub = y_settings_get_child(app, "sub");
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(y_settings_get_path(sub), "/t/app/sub/");
  EXPECT_TRUE(y_settings_set_int(app, "count", 5, nullptr));
  EXPECT_TRUE(y_settings_set_uint(sub, "level", 6, nullptr));
  EXPECT_TRUE(y_settings_get_has_unapplied(app));
  EXPECT_EQ(y_settings_get_uint(sub, "level"), 6u);
  EXPECT_EQ(env->out({"get", "t.app", "count"}), "3\n");
  EXPECT_TRUE(y_settings_apply(app, nullptr));
  EXPECT_FALSE(y_settings_get_has_unapplied(app));
  EXPECT_EQ(env->out({"get", "t.sub", "level"}), "uint32 6\n");
  EXPECT_TRUE(y_settings_set_int(app, "count", 1, nullptr));
  y_settings_revert(app);
  EXPECT_EQ(y_settings_get_int(app, "count"), 5);
  EXPECT_EQ(strings(y_settings_list_children(app)), (std::vector<std::string>{"item", "sub"}));
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));
  EXPECT_TRUE(y_settings_reset(sub, "level", nullptr));
  EXPECT_TRUE(y_settings_apply(app, nullptr));
  y_settings_unref(sub);
}

TEST(CSettings, SchemaSourcesAndKeys) {
  YSettingsSchemaSource *source = y_settings_schema_source_get_default();
  char **fixed = nullptr, **reloc = nullptr;
  y_settings_schema_source_list_schemas(source, TRUE, &fixed, &reloc);
  EXPECT_EQ(strings(reloc).size(), 3u);
  EXPECT_EQ(strings(fixed).size(), 3u);
  EXPECT_EQ(y_settings_schema_source_lookup(source, "t.none", TRUE), nullptr);

  YError *error = nullptr;
  // The failure must come back through the error argument, here from a directory that does not
  // exist.
  EXPECT_EQ(y_settings_schema_source_new_from_directory("/nonexistent", source, FALSE, &error),
            nullptr);
  ASSERT_NE(error, nullptr);
  y_error_free(error);

  YSettingsSchema *schema = y_settings_schema_source_lookup(source, "t.app", TRUE);
  ASSERT_NE(schema, nullptr);
  y_settings_schema_source_unref(source); // the schema keeps what it needs
  EXPECT_STREQ(y_settings_schema_get_path(schema), "/t/app/");
  EXPECT_TRUE(y_settings_schema_has_key(schema, "count"));
  YSettingsSchemaKey *key = y_settings_schema_get_key(schema, "count");
  ASSERT_NE(key, nullptr);
  EXPECT_STREQ(y_settings_schema_key_get_value_type(key), "i");
  YVariant *range = y_settings_schema_key_get_range(key);
  char *text = y_variant_print(range, FALSE);
  // The pair of range kind and boxed bounds. The checks further down show that the upper bound
  // belongs to the range: 10 is accepted and 12 is not.
  EXPECT_STREQ(text, "('range', <(0, 10)>)");
  std::free(text);
  y_variant_unref(range);
  YVariant *def = y_settings_schema_key_get_default_value(key);
  EXPECT_EQ(y_variant_get_int32(def), 3);
  y_variant_unref(def);
  EXPECT_FALSE(y_settings_schema_key_range_check(key, y_variant_new_int32(12)));
  EXPECT_TRUE(y_settings_schema_key_range_check(key, y_variant_new_int32(10)));
  y_settings_schema_key_unref(key);

  YSettings *app = y_settings_new_full(schema, nullptr, nullptr);
  // Dropped while the settings are still in use, to show that they hold their own share of the
  // schema.
  y_settings_schema_unref(schema);
  EXPECT_STREQ(y_settings_get_schema_id(app), "t.app");
  y_settings_unref(app);
}

struct Seen {
  std::vector<std::string> keys;
  std::vector<int> counts;
  int destroyed = 0;
};

// Reads "count" from inside the callback, so each entry in counts is the value visible at
// delivery, whichever key changed.
void on_changed(YSettings *settings, const char *key, ypointer data) {
  auto *seen = static_cast<Seen *>(data);
  seen->keys.push_back(key);
  seen->counts.push_back(y_settings_get_int(settings, "count"));
}

TEST(CSettings, ChangesHereAndInAnotherProcessReachTheLoop) {
  Settings app("t.app");
  Seen all, count;
  yuint all_id = y_settings_connect_changed(
      app, nullptr, on_changed, &all, [](ypointer d) { static_cast<Seen *>(d)->destroyed++; });
  y_settings_connect_changed(app, "count", on_changed, &count, nullptr);
  ASSERT_NE(all_id, 0u);

  EXPECT_TRUE(y_settings_set_string(app, "name", "local", nullptr));
  iterate_until([&] { return !all.keys.empty(); });
  EXPECT_EQ(all.keys, std::vector<std::string>{"name"});
  EXPECT_TRUE(count.keys.empty());

  auto r = env->run({"set", "t.app", "count", "8"});
  ASSERT_EQ(r.status, 0) << r.err;
  iterate_until([&] { return !count.keys.empty(); });
  EXPECT_EQ(count.keys, std::vector<std::string>{"count"});
  EXPECT_EQ(count.counts, std::vector<int>{8});

  y_settings_disconnect(app, all_id);
  EXPECT_EQ(all.destroyed, 1);
  size_t before = all.keys.size();
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));
  EXPECT_TRUE(y_settings_reset(app, "name", nullptr));
  iterate_until([&] { return count.keys.size() == 2; });
  EXPECT_EQ(count.counts.back(), 3);
  EXPECT_EQ(all.keys.size(), before);
}

std::string printed(YVariant *value) {
  if (!value)
    return "(null)";
  char *text = y_variant_print(value, FALSE);
  std::string out = text;
  std::free(text);
  y_variant_unref(value);
  return out;
}

TEST(CSettings, DefaultAndUserValues) {
  Settings app("t.app");
  EXPECT_EQ(printed(y_settings_get_user_value(app, "count")), "(null)");
  EXPECT_EQ(printed(y_settings_get_default_value(app, "count")), "3");
  ASSERT_TRUE(y_settings_set_int(app, "count", 9, nullptr));
  EXPECT_EQ(printed(y_settings_get_user_value(app, "count")), "9");
  EXPECT_EQ(printed(y_settings_get_default_value(app, "count")), "3");

  // Held-back changes count, a held-back reset too.
  y_settings_delay(app);
  EXPECT_TRUE(y_settings_set_int(app, "count", 4, nullptr));
  EXPECT_EQ(printed(y_settings_get_user_value(app, "count")), "4");
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));
  EXPECT_EQ(printed(y_settings_get_user_value(app, "count")), "(null)");
  EXPECT_TRUE(y_settings_apply(app, nullptr));
  EXPECT_EQ(env->out({"get", "t.app", "count"}), "3\n");

  // One stored by another process.
  ASSERT_EQ(env->run({"set", "t.app", "count", "8"}).status, 0);
  EXPECT_EQ(printed(y_settings_get_user_value(app, "count")), "8");
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));

  ylem::LogCapture log;
  EXPECT_EQ(y_settings_get_user_value(app, "nope"), nullptr);
  EXPECT_EQ(y_settings_get_default_value(app, "nope"), nullptr);
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
}

TEST(CSettings, AResetThatFailsIsReportedAsAnError) {
  Settings app("t.app");
  ASSERT_TRUE(y_settings_set_int(app, "count", 9, nullptr));
  {
    ylem::LogCapture log;
    YError *error = nullptr;
    EXPECT_FALSE(y_settings_reset(app, "nope", &error));
    EXPECT_TRUE(y_error_matches(error, Y_SETTINGS_ERROR, Y_SETTINGS_ERROR_INVALID));
    EXPECT_NE(log.text().find("CRITICAL"), std::string::npos);
    y_error_free(error);
  }
  // A locked key keeps its value, and that is no failure.
  YError *error = nullptr;
  EXPECT_TRUE(y_settings_reset(app, "size", &error));
  EXPECT_EQ(error, nullptr);

  const std::string dir = env->dir / "config/ylem";
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  {
    PermissionsApply permissions;
    if (!permissions.ok()) {
      chmod(dir.c_str(), 0700);
      GTEST_SKIP() << "cannot make file permissions apply";
    }
    EXPECT_FALSE(y_settings_reset(app, "count", &error));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error->message).find("Cannot store settings"), std::string::npos)
        << error->message;
    y_clear_error(&error);
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(y_settings_get_int(app, "count"), 9);
  EXPECT_TRUE(y_settings_reset(app, "count", &error));
  EXPECT_EQ(y_settings_get_int(app, "count"), 3);
}

struct Flips {
  std::vector<std::string> keys;
  std::vector<bool> writable;
};

void on_writable(YSettings *settings, const char *key, ypointer data) {
  auto *flips = static_cast<Flips *>(data);
  flips->keys.push_back(key);
  flips->writable.push_back(y_settings_is_writable(settings, key));
}

TEST(CSettings, WritableChangesAreSeenForLocksAndAReadOnlyStore) {
  Settings app("t.app");
  Flips all, name;
  yuint all_id = y_settings_connect_writable_changed(app, nullptr, on_writable, &all, nullptr);
  ASSERT_NE(all_id, 0u);
  ASSERT_NE(y_settings_connect_writable_changed(app, "name", on_writable, &name, nullptr), 0u);

  // A lock appears for one key, then goes; a value written meanwhile changes nothing.
  ylem::test::write_file(env->locks() + "/name", "# the name is fixed\n/t/app/name\n");
  iterate_until([&] { return !name.keys.empty(); });
  EXPECT_EQ(name.keys, std::vector<std::string>{"name"});
  EXPECT_EQ(name.writable, std::vector<bool>{false});
  EXPECT_EQ(all.keys, std::vector<std::string>{"name"});
  EXPECT_TRUE(y_settings_set_int(app, "count", 4, nullptr));
  ASSERT_EQ(std::remove((env->locks() + "/name").c_str()), 0);
  iterate_until([&] { return name.keys.size() == 2; });
  EXPECT_EQ(name.writable, (std::vector<bool>{false, true}));
  EXPECT_EQ(all.keys.size(), 2u);
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));

  // The store becomes read-only: every key that was writable is no longer, the
  // locked one stays as it was.
  const std::string dir = env->dir / "config/ylem";
  name.keys.clear();
  all.keys.clear();
  all.writable.clear();
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  {
    PermissionsApply permissions;
    if (!permissions.ok()) {
      chmod(dir.c_str(), 0700);
      GTEST_SKIP() << "cannot make file permissions apply";
    }
    iterate_until([&] { return !name.keys.empty(); });
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  EXPECT_EQ(name.keys, std::vector<std::string>{"name"});
  char **keys = y_settings_list_keys(app);
  std::vector<std::string> expected = strings(keys);
  std::erase(expected, "size");
  EXPECT_EQ(all.keys, expected);
  EXPECT_EQ(all.writable, std::vector<bool>(expected.size(), false));
  // And writable again.
  iterate_until([&] { return name.keys.size() == 2; });
  EXPECT_EQ(name.keys.size(), 2u);
  y_settings_disconnect(app, all_id);
}

struct Values {
  std::vector<std::string> keys, values;
};

TEST(CSettings, ValueCallbacksGetTheNewValue) {
  Settings app("t.app");
  Values seen;
  auto on_value = [](YSettings *, const char *key, YVariant *value, ypointer data) {
    auto *values = static_cast<Values *>(data);
    values->keys.push_back(key);
    values->values.push_back(printed(y_variant_ref(value)));
  };
  ASSERT_NE(y_settings_connect_value_changed(app, "count", on_value, &seen, nullptr), 0u);
  EXPECT_TRUE(y_settings_set_int(app, "count", 5, nullptr));
  iterate_until([&] { return !seen.keys.empty(); });
  ASSERT_EQ(env->run({"set", "t.app", "count", "8"}).status, 0);
  iterate_until([&] { return seen.keys.size() == 2; });
  EXPECT_TRUE(y_settings_reset(app, "count", nullptr));
  iterate_until([&] { return seen.keys.size() == 3; });
  EXPECT_EQ(seen.keys, (std::vector<std::string>{"count", "count", "count"}));
  EXPECT_EQ(seen.values, (std::vector<std::string>{"5", "8", "3"}));
}

// Description files beside a cache: an extended schema in its own file with a
// domain, a schema without one extending it, and a stale file that is passed over.
const char *docs_base = R"(<schemalist gettext-domain="docs-test">
  <schema id="d.base">
    <key name="width" type="i"><default>1</default>
      <summary xml:lang="en">  Window
        width	</summary>
      <description>
        The width of the
        window, in   pixels.
   
        Zero means automatic.


        Negative values are ignored.
      </description>
    </key>
    <key name="plain" type="b"><default>true</default></key>
  </schema>
</schemalist>
)";
// Has no gettext domain, unlike the base file. The title mixes CDATA and an entity, which must
// join into one text, with a foreign element beside it that must be left out; "x" has no
// documentation at all.
const char *docs_app = R"(<schemalist>
  <schema id="d.first"><key name="x" type="i"><default>0</default></key></schema>
  <schema id="d.app" extends="d.base">
    <override name="width">5</override>
    <key name="title" type="s"><default>''</default>
      <summary><![CDATA[Window <title>]]> &amp; more</summary>
      <ext:note>not part of it</ext:note>
    </key>
    <key name="tag" type="s"><default>''</default><description>Only a description</description></key>
  </schema>
</schemalist>
)";

struct Docs {
  std::string summary, description;
  bool operator==(const Docs &) const = default;
};

// Lets GoogleTest print both texts when a comparison fails.
std::ostream &operator<<(std::ostream &out, const Docs &d) {
  return out << "{" << d.summary << " | " << d.description << "}";
}

Docs docs_of(YSettingsSchemaSource *source, const char *schema_id, const char *key_name) {
  YSettingsSchema *schema = y_settings_schema_source_lookup(source, schema_id, TRUE);
  EXPECT_NE(schema, nullptr) << schema_id;
  if (!schema)
    return {};
  YSettingsSchemaKey *key = y_settings_schema_get_key(schema, key_name);
  // Released before the key is used: the key object keeps the C++ schema that the summary lookup
  // needs.
  y_settings_schema_unref(schema);
  EXPECT_NE(key, nullptr) << key_name;
  if (!key)
    return {};
  Docs docs{take(y_settings_schema_key_get_summary(key)),
            take(y_settings_schema_key_get_description(key))};
  y_settings_schema_key_unref(key);
  return docs;
}

// TEXT as a quoted string of a message catalogue source.
std::string po_escape(const std::string &text) {
  // Escapes newlines and double quotes, which suffices for texts without backslashes, as used
  // here.
  std::string out;
  for (char c : text)
    out += c == '\n' ? "\\n" : c == '"' ? "\\\"" : std::string(1, c);
  return out;
}

// Has no parent, so lookups see just the schemas of DIRECTORY and not those of the default source.
YSettingsSchemaSource *docs_source(const std::string &directory) {
  YError *error = nullptr;
  YSettingsSchemaSource *source =
      y_settings_schema_source_new_from_directory(directory.c_str(), nullptr, FALSE, &error);
  EXPECT_EQ(error, nullptr) << error->message;
  return source;
}

TEST(CSettings, KeySummariesAndDescriptionsComeFromTheFilesBesideTheCache) {
  ylem::test::TempDir dir;
  ylem::test::make_dirs(dir / "schemas");
  // Compiled before the stale file is written, so that file is found beside the cache but is not
  // part of it.
  env->compile({{"a-base.yschema.xml", docs_base}, {"b-app.yschema.xml", docs_app}},
               dir / "schemas");
  // Not well-formed, so passed over although it names d.app first.
  ylem::test::write_file(dir / "schemas/0-stale.yschema.xml",
                         "<schemalist><schema id='d.app'><key name='title' type='s'>"
                         "<summary>stale</summary>");
  YSettingsSchemaSource *source = docs_source(dir / "schemas");
  ASSERT_NE(source, nullptr);

  // Shows the expected clean-up: runs of spaces, tabs and single line breaks become one space, and
  // a run of blank lines, even one holding spaces, becomes a single paragraph break.
  const std::string width_description =
      "The width of the window, in pixels.\n\nZero means automatic.\n\n"
      "Negative values are ignored.";
  struct Case {
    const char *schema, *key;
    Docs docs;
  } cases[] = {
      {"d.base", "width", {"Window width", width_description}},
      // Inherited and overridden: the docs of the extended schema's key.
      {"d.app", "width", {"Window width", width_description}},
      {"d.app", "title", {"Window <title> & more", "(null)"}},
      {"d.app", "tag", {"(null)", "Only a description"}},
      {"d.base", "plain", {"(null)", "(null)"}},
      {"d.first", "x", {"(null)", "(null)"}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(docs_of(source, c.schema, c.key), c.docs) << c.schema << " " << c.key;

  // Translated in the domain of the schema that defines the key; d.app has none.
  ylem::test::make_dirs(dir / "locale/xx/LC_MESSAGES");
  // The entries use the cleaned-up texts as msgid, because those are what is looked up. The title
  // has an entry as well, so its staying untranslated below is due to the missing domain and not
  // to a gap in the catalogue.
  ylem::test::write_file(dir / "docs-test.po",
                         "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                         "msgid \"Window width\"\nmsgstr \"Fensterbreite\"\n"
                         "msgid \"Window <title> & more\"\nmsgstr \"Fenstertitel\"\n"
                         "msgid \"" +
                             po_escape(width_description) +
                             "\"\nmsgstr \"Breite.\\n\\nNull: automatisch.\"\n");
  auto fmt = ylem::test::run(
      {"msgfmt", "-o", dir / "locale/xx/LC_MESSAGES/docs-test.mo", dir / "docs-test.po"});
  ASSERT_EQ(fmt.status, 0) << fmt.err;
  ASSERT_NE(bindtextdomain("docs-test", (dir / "locale").c_str()), nullptr);
  setenv("LANGUAGE", "xx", 1);
  // In the plain "C" locale gettext ignores LANGUAGE, so another locale has to be active for the
  // "xx" catalogue to be consulted.
  setenv("LC_ALL", "C.UTF-8", 1);
  ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr);
  Docs translated{"Fensterbreite", "Breite.\n\nNull: automatisch."};
  EXPECT_EQ(docs_of(source, "d.app", "width"), translated);
  // Defined in the file without a domain, so it stays as written, while the inherited "width"
  // above is translated through the domain of d.base.
  EXPECT_EQ(docs_of(source, "d.app", "title"), (Docs{"Window <title> & more", "(null)"}));
  // The locale and environment belong to the whole process, so they are put back for the tests
  // that follow.
  std::setlocale(LC_ALL, "C");
  setenv("LC_ALL", "C", 1);
  unsetenv("LANGUAGE");
  y_settings_schema_source_unref(source);
}

TEST(CSettings, KeysWithoutDescriptionFilesHaveNoSummary) {
  ylem::test::TempDir dir;
  env->compile({{"base.yschema.xml", docs_base}}, dir.path());
  // Removed after compiling, which leaves a directory holding the cache without its description
  // file.
  ASSERT_EQ(std::remove((dir / "base.yschema.xml").c_str()), 0);
  YSettingsSchemaSource *source = docs_source(dir.path());
  ASSERT_NE(source, nullptr);
  // The cache alone still gives the rest of the key.
  EXPECT_EQ(docs_of(source, "d.base", "width"), (Docs{"(null)", "(null)"}));
  y_settings_schema_source_unref(source);
}

} // namespace
