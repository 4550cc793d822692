// Tests of the resource facility: bundles read back, damage refused, the
// registry, the zlib codec and the C interface.
#include "yio/internal/resources/bundle.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>

#include "testutil.h"
#include "yio/internal/resources/registry.h"
#include "yio/internal/resources/zlib_codec.h"
#include "yio/internal/yvdb/yvdb_builder.h"
#include "yio/yio.h"

namespace ylem::resources {
namespace {

// These tests build bundle files in memory and read them back through the C++ classes, the
// registry, the zlib codec and the C interface. A list of entries goes through bundle_bytes, which
// serialises each value, adds the directory items above it and writes the table out; make_bundle
// then parses those bytes. An entry can override its recorded size, stored bytes or value type, so
// a damaged bundle takes the same route as a good one. The registry is shared by the whole
// process, so tests that register a bundle must also take it out again.
struct TestEntry {
  TestEntry(std::string key_, std::string data_, bool compressed_ = false,
            std::optional<uint32_t> recorded_size_ = {}, std::optional<std::string> stored_ = {},
            std::string type_ = "(uuay)")
      : key(std::move(key_)), data(std::move(data_)), compressed(compressed_),
        recorded_size(recorded_size_), stored(std::move(stored_)), type(std::move(type_)) {}
  std::string key;
  std::string data;
  bool compressed = false;
  // Overrides for damaged entries.
  std::optional<uint32_t> recorded_size;
  std::optional<std::string> stored;
  std::string type;
};

// Packs an entry as a 4-byte size, 4-byte flags, both in host byte order, and then the stored
// bytes. Plain "abc" gives size 3, flags 0 and "abc" with a zero byte, 12 bytes in all.
std::string serialise(const TestEntry &e) {
  std::string stored;
  // The override replaces only the bytes. The flags still follow `compressed`, so a damaged stream
  // is still presented to the reader as a compressed one.
  if (e.stored)
    stored = *e.stored;
  else if (e.compressed)
    stored = zlib_compress(e.data).value();
  else
    stored = e.data + std::string(1, '\0');
  // The size counts the data before compression and without the closing zero byte, so it differs
  // from the length of the stored bytes.
  const uint32_t size = e.recorded_size.value_or(static_cast<uint32_t>(e.data.size()));
  const uint32_t flags = e.compressed ? flag_compressed : 0;
  std::string out(reinterpret_cast<const char *>(&size), 4);
  out.append(reinterpret_cast<const char *>(&flags), 4);
  return out + stored;
}

// Finds the item of the directory that holds KEY, creating it and its missing ancestors by
// recursion. "/org/app/b.txt" yields "/org/app/", which hangs under "/org/", which hangs under
// "/".
YvdbItem *directory_of(const YvdbTable &table, const std::string &key) {
  // The root has no parent. Without this stop, size() - 2 would wrap for "/", the search would
  // find that same slash, and the root would become its own parent.
  if (key.size() <= 1)
    return nullptr;
  // The search starts at the last character but one, so the closing slash of a directory key is
  // passed over: "/org/app/" gives "/org/", not itself.
  const std::string dir = key.substr(0, key.rfind('/', key.size() - 2) + 1);
  // A directory that is already present was linked to its parent when it was made, so the
  // recursion can end here.
  if (YvdbItem *item = yvdb_hash_table_lookup(table, dir))
    return item;
  YvdbItem *item = yvdb_hash_table_insert(table, dir);
  if (YvdbItem *parent = directory_of(table, dir))
    yvdb_item_set_parent(item, parent);
  return item;
}

// A bundle file's bytes holding ENTRIES, laid out as the compiler does.
std::string bundle_bytes(const std::vector<TestEntry> &entries) {
  YvdbTable table = yvdb_hash_table_new();
  for (const TestEntry &e : entries) {
    YvdbItem *item = yvdb_hash_table_insert(table, e.key);
    // Linking to the parent is what makes the entry show up when its directory is enumerated; the
    // test of a skipped directory below sets this link by hand.
    if (YvdbItem *parent = directory_of(table, e.key))
      yvdb_item_set_parent(item, parent);
    yvdb_item_set_serialised_value(item, e.type, serialise(e));
  }
  return yvdb_table_get_contents(table, yvdb_host_is_big_endian()).value();
}

Bundle make_bundle(const std::vector<TestEntry> &entries) {
  auto bundle = Bundle::from_bytes(bundle_bytes(entries));
  // EXPECT is used because ASSERT needs a function that returns void. The error is read only when
  // the check fails.
  EXPECT_TRUE(bundle.ok()) << bundle.error().message;
  return std::move(bundle).value();
}

// Covers a plain file, a compressed one of 5004 bytes, one in a subdirectory and an empty one
// right under the root. b.txt comes before a.png here, so the sorted names expected below cannot
// come from insertion order.
const std::vector<TestEntry> sample = {
    {"/org/app/b.txt", "seven b"},
    {"/org/app/a.png", std::string(5000, 'x') + "tail", true},
    {"/org/app/ui/main.ui", "<ui/>"},
    {"/top", ""},
};

TEST(Bundle, ReadsBackDataInfoAndChildren) {
  Bundle b = make_bundle(sample);

  auto text = b.lookup_data("/org/app/b.txt");
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_EQ(text->data(), "seven b"); // the stored zero byte is not part of the data
  auto png = b.lookup_data("/org/app/a.png");
  ASSERT_TRUE(png.ok()) << png.error().message;
  EXPECT_EQ(png->data(), std::string(5000, 'x') + "tail");
  EXPECT_EQ(b.lookup_data("/top")->size(), 0u);

  auto info = b.get_info("/org/app/a.png");
  ASSERT_TRUE(info.ok());
  // 5000 + 4 bytes: the size reported is that of the data once inflated.
  EXPECT_EQ(info->size, 5004u);
  EXPECT_EQ(info->flags, flag_compressed);
  EXPECT_EQ(b.get_info("/org/app/b.txt")->flags, 0u);

  using Names = std::vector<std::string>;
  // Directories are told apart from files by the slash at the end of their names.
  EXPECT_EQ(b.enumerate_children("/").value(), (Names{"org/", "top"}));
  EXPECT_EQ(b.enumerate_children("/org/app/").value(), (Names{"a.png", "b.txt", "ui/"}));
  // Enumeration takes a directory path with or without its closing slash.
  EXPECT_EQ(b.enumerate_children("/org/app").value(), (Names{"a.png", "b.txt", "ui/"}));
}

TEST(Bundle, WrongPathsAreNotFound) {
  Bundle b = make_bundle(sample);
  // A missing file, a path without its leading slash, two directories and the empty path: none of
  // them names a file entry.
  for (const char *path : {"/nope", "org/app/b.txt", "/org/app/", "/org/", ""}) {
    SCOPED_TRACE(path);
    auto data = b.lookup_data(path);
    ASSERT_FALSE(data.ok());
    EXPECT_TRUE(data.error().matches(error_domain::resource, ResourceError::not_found));
    EXPECT_FALSE(b.get_info(path).ok()); // directories have no info either
  }
  // The last two are a file, which has no children, and a mere prefix of "/org/app", which must
  // not match as a directory.
  for (const char *dir : {"/nope/", "/org/app/b.txt", "/org/ap"}) {
    SCOPED_TRACE(dir);
    auto children = b.enumerate_children(dir);
    ASSERT_FALSE(children.ok());
    EXPECT_TRUE(children.error().matches(error_domain::resource, ResourceError::not_found));
  }
}

TEST(Bundle, EmptyBundleHasNoRoot) {
  // Directory items are made only on behalf of entries, so a bundle without entries opens but has
  // no "/" to list.
  Bundle b = make_bundle({});
  EXPECT_FALSE(b.enumerate_children("/").ok());
}

TEST(Bundle, NotABundleIsRefused) {
  const std::string valid = bundle_bytes(sample);
  // Empty input, plain text, a valid file cut after 20 bytes, and a valid file whose first eight
  // bytes are replaced.
  for (const std::string &bytes :
       {std::string(), std::string("hello, world, this is no bundle at all"), valid.substr(0, 20),
        "XVariant" + valid.substr(8)}) {
    auto b = Bundle::from_bytes(bytes);
    ASSERT_FALSE(b.ok());
    EXPECT_NE(b.error().message.find("Not a resource bundle"), std::string::npos)
        << b.error().message;
  }
  auto missing = Bundle::open("/nonexistent/dir/x.ybundle");
  EXPECT_FALSE(missing.ok());
}

TEST(Bundle, DamagedEntriesAreErrorsNotGarbage) {
  const std::string stream = zlib_compress("some data to pack").value();
  std::string flipped = stream;
  // Changes one byte in the middle and keeps the length, so only the content of the stream is
  // wrong.
  flipped[flipped.size() / 2] ^= 0x55;
  // The packed text is 17 bytes long, so recorded sizes of 5 and 50 miss it on either side.
  // 0xFFFFFFF0 / 1032 is 4161790, far beyond what zlib_size_is_possible grants so short a stream.
  // The plain "abc" stores 4 bytes against a recorded 10.
  struct Case {
    const char *what;
    TestEntry entry;
  } cases[] = {
      {"corrupt stream", {"/f", "some data to pack", true, {}, flipped}},
      {"truncated stream", {"/f", "some data to pack", true, {}, stream.substr(0, 6)}},
      {"recorded size too small", {"/f", "some data to pack", true, 5u}},
      {"recorded size too large", {"/f", "some data to pack", true, 50u}},
      {"impossible recorded size", {"/f", "x", true, 0xFFFFFFF0u}},
      {"trailing bytes", {"/f", "some data to pack", true, {}, stream + "junk"}},
      {"stored shorter than size", {"/f", "abc", false, 10u}},
      {"wrong value type", {"/f", "abc", false, {}, {}, "(uuayay)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The bundle itself must still open; the damage comes to light only when the entry is looked
    // up.
    Bundle b = make_bundle({c.entry});
    auto data = b.lookup_data("/f");
    ASSERT_FALSE(data.ok());
    // The code must not be not_found, because the registry takes that as leave to go on to the
    // next bundle and would hide the damage.
    EXPECT_TRUE(data.error().matches(error_domain::resource, ResourceError::internal))
        << data.error().message;
  }
}

TEST(Bundle, ChildSkippingADirectoryIsRefused) {
  // "/" lists "a/b" directly: the same path could then be reached along two ways.
  YvdbTable table = yvdb_hash_table_new();
  // The table is built by hand because directory_of would have put "/a/" between the root and the
  // file.
  YvdbItem *root = yvdb_hash_table_insert(table, "/");
  YvdbItem *file = yvdb_hash_table_insert(table, "/a/b");
  yvdb_item_set_parent(file, root);
  yvdb_item_set_serialised_value(file, "(uuay)", serialise({"/a/b", "x"}));
  Bundle b = Bundle::from_bytes(yvdb_table_get_contents(table, false).value()).value();
  auto children = b.enumerate_children("/");
  ASSERT_FALSE(children.ok());
  EXPECT_TRUE(children.error().matches(error_domain::resource, ResourceError::internal));
  EXPECT_EQ(b.lookup_data("/a/b")->data(), "x"); // the entry itself is fine
}

TEST(Bundle, DataOutlivesTheBundle) {
  std::optional<ResourceData> plain, packed;
  {
    // The bundle is destroyed at the end of this block, before either result is read.
    Bundle b = make_bundle(sample);
    plain = b.lookup_data("/org/app/b.txt").value();
    packed = b.lookup_data("/org/app/a.png").value();
  }
  EXPECT_EQ(plain->data(), "seven b");
  EXPECT_EQ(packed->size(), 5004u);
}

// A bundle file cut short in place while it is open: what was read stays, what lies
// past the cut is an error, never a signal.
TEST(Bundle, AFileCutShortUnderAnOpenBundle) {
  std::vector<TestEntry> entries = sample;
  entries.push_back({"/org/app/big", std::string(64 * 1024, 'b')});
  ylem::test::TempDir dir;
  const std::string path = dir / "app.ybundle";
  ylem::test::write_file(path, bundle_bytes(entries));
  auto b = Bundle::open(path);
  ASSERT_TRUE(b.ok()) << b.error().message;
  ASSERT_EQ(b->lookup_data("/org/app/b.txt")->data(), "seven b");
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  EXPECT_EQ(b->lookup_data("/org/app/b.txt")->data(), "seven b");
  EXPECT_FALSE(b->lookup_data("/org/app/big").ok());
  (void)b->enumerate_children("/org/app/");
}

TEST(ZlibCodec, RoundTripsAndChecksTheStream) {
  std::string big;
  for (int i = 0; i < 300000; ++i)
    big += static_cast<char>(i * 7 % 251);
  // Empty data still packs into a stream with a header and has to come back as zero bytes.
  for (const std::string &data : {std::string(), std::string("a"), big}) {
    auto packed = zlib_compress(data);
    ASSERT_TRUE(packed.ok());
    EXPECT_EQ(static_cast<unsigned char>((*packed)[0]), 0x78); // zlib header
    auto back = zlib_inflate(*packed, data.size());
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, data);
  }
  // No input is not the same as a stream of no data: inflation never reaches a stream end, so this
  // fails although zero bytes were expected.
  EXPECT_FALSE(zlib_inflate("", 0).ok());
  EXPECT_FALSE(zlib_inflate("not zlib data", 4).ok());
}

TEST(ZlibCodec, AStreamIsTheSameHoweverItsInputIsCut) {
  // zlib's one-call compression of the whole input is the reference; random bytes make a
  // stream larger than one piece of output.
  std::string random(5u << 20, '\0');
  uint32_t x = 12345;
  for (char &c : random) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  std::string text;
  while (text.size() < 300000)
    text += "the same words again and again " + std::to_string(text.size() % 97);
  for (const std::string &data : {std::string(), std::string("a"), text, random}) {
    uLongf bound = compressBound(data.size());
    std::string reference(bound, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef *>(reference.data()), &bound,
                        reinterpret_cast<const Bytef *>(data.data()), data.size(), 9),
              Z_OK);
    reference.resize(bound);
    EXPECT_TRUE(zlib_compress(data).value() == reference) << data.size();
    for (std::size_t cut : {std::size_t(1), std::size_t(4093), std::size_t(1) << 20}) {
      if (cut == 1 && data.size() > 400000)
        continue; // a byte at a time is slow on 5 MB
      std::size_t at = 0;
      auto out = zlib_compress_from(
          [&]() -> Result<std::string_view> {
            std::string_view piece = std::string_view(data).substr(at, cut);
            at += piece.size();
            return piece;
          },
          data.size() / 3, 9, 8);
      ASSERT_TRUE(out.ok()) << out.error().message;
      EXPECT_EQ(out->substr(0, 8), std::string(8, '\0'));
      EXPECT_TRUE(out->substr(8) == reference) << data.size() << " cut " << cut;
    }
  }
  // An input that fails fails the compression with its error.
  auto failed = zlib_compress_from(
      []() -> Result<std::string_view> {
        return make_error(error_domain::io, static_cast<int>(IoError::failed), "input gone");
      },
      10, 9, 0);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "input gone");
}

class Registry : public ::testing::Test {
protected:
  // Runs even when an ASSERT cuts the test short, so no bundle leaks into later tests. Bundles the
  // test has already unregistered are ignored by the registry.
  void TearDown() override {
    for (auto &b : registered)
      resources_unregister(b.get());
  }
  std::shared_ptr<const Bundle> add(const std::vector<TestEntry> &entries) {
    auto b = std::make_shared<const Bundle>(make_bundle(entries));
    resources_register(b);
    registered.push_back(b);
    return b;
  }
  // Keeps the bundles alive, so that the raw pointers passed to resources_unregister still
  // identify them.
  std::vector<std::shared_ptr<const Bundle>> registered;
};

TEST_F(Registry, LooksUpAcrossBundlesAndForgetsUnregistered) {
  auto first = add({{"/app/one.txt", "one"}, {"/app/shared.txt", "from first"}});
  auto second = add({{"/app/two.txt", "two", true}, {"/app/shared.txt", "from second"}});

  EXPECT_EQ(resources_lookup_data("/app/one.txt")->data(), "one");
  EXPECT_EQ(resources_lookup_data("/app/two.txt")->data(), "two");
  // Both bundles hold this path; the one registered last is searched first.
  EXPECT_EQ(resources_lookup_data("/app/shared.txt")->data(), "from second");
  EXPECT_EQ(resources_get_info("/app/two.txt")->flags, flag_compressed);
  // The names of `second` come first in stored order, then those of `first` that are new.
  // "shared.txt" has been seen by then and is not repeated.
  EXPECT_EQ(resources_enumerate_children("/app/").value(),
            (std::vector<std::string>{"shared.txt", "two.txt", "one.txt"}));

  resources_unregister(second.get());
  EXPECT_EQ(resources_lookup_data("/app/shared.txt")->data(), "from first");
  auto gone = resources_lookup_data("/app/two.txt");
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().matches(error_domain::resource, ResourceError::not_found));
  resources_unregister(first.get());
  EXPECT_FALSE(resources_enumerate_children("/app/").ok());
}

TEST(CInterface, BundlesDataAndErrors) {
  const std::string bytes = bundle_bytes(sample);
  YError *error = nullptr;
  YBundle *bundle = y_bundle_new_from_data(bytes.data(), bytes.size(), &error);
  ASSERT_NE(bundle, nullptr);

  YResourceData *data = y_bundle_lookup_data(bundle, "/org/app/a.png", &error);
  ASSERT_NE(data, nullptr);
  ysize size = 0;
  const void *p = y_resource_data_get_data(data, &size);
  EXPECT_EQ(std::string(static_cast<const char *>(p), size), std::string(5000, 'x') + "tail");
  y_resource_data_ref(data);
  y_resource_data_unref(data);

  yuint32 flags = 0;
  EXPECT_TRUE(y_bundle_get_info(bundle, "/org/app/a.png", &size, &flags, nullptr));
  EXPECT_EQ(size, 5004u);
  EXPECT_EQ(flags, Y_RESOURCE_FLAGS_COMPRESSED);

  char **children = y_bundle_enumerate_children(bundle, "/org/app/", &error);
  ASSERT_NE(children, nullptr);
  ASSERT_STREQ(children[0], "a.png");
  ASSERT_STREQ(children[2], "ui/");
  EXPECT_EQ(children[3], nullptr);
  y_strfreev(children);

  EXPECT_EQ(y_bundle_lookup_data(bundle, "/missing", &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_STREQ(error->domain, Y_RESOURCE_ERROR);
  EXPECT_EQ(error->code, Y_RESOURCE_ERROR_NOT_FOUND);
  y_error_free(error);
  error = nullptr;

  // Data handed out keeps the bundle's bytes alive after the last unref.
  y_bundle_unref(bundle);
  p = y_resource_data_get_data(data, &size);
  EXPECT_EQ(size, 5004u);
  y_resource_data_unref(data);

  EXPECT_EQ(y_bundle_new_from_data("junk", 4, &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, Y_RESOURCE_ERROR_INTERNAL);
  y_error_free(error);
}

TEST(CInterface, StaticResourceRegistersAndUnregisters) {
  static const std::string bytes = bundle_bytes({{"/static/x", "static data"}});
  YStaticResource resource = {reinterpret_cast<const yuint8 *>(bytes.data()), bytes.size(), nullptr,
                              nullptr, nullptr};
  y_static_resource_init(&resource);
  YResourceData *data = y_resources_lookup_data("/static/x", nullptr);
  ASSERT_NE(data, nullptr);
  ysize size = 0;
  const void *p = y_resource_data_get_data(data, &size);
  EXPECT_EQ(std::string(static_cast<const char *>(p), size), "static data");
  y_resource_data_unref(data);
  EXPECT_EQ(y_static_resource_get_resource(&resource), resource.resource);

  y_static_resource_fini(&resource);
  EXPECT_EQ(resource.resource, nullptr);
  YError *error = nullptr;
  EXPECT_EQ(y_resources_lookup_data("/static/x", &error), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code, Y_RESOURCE_ERROR_NOT_FOUND);
  y_error_free(error);
  y_static_resource_fini(&resource); // a second fini is harmless
}

TEST(CInterface, StaticResourceInitTwiceRegistersOnce) {
  static const std::string bytes = bundle_bytes({{"/twice/x", "twice"}});
  YStaticResource resource = {reinterpret_cast<const yuint8 *>(bytes.data()), bytes.size(), nullptr,
                              nullptr, nullptr};
  auto found = [] {
    YResourceData *data = y_resources_lookup_data("/twice/x", nullptr);
    // Gives the data back at once, so the probe leaves no reference behind.
    if (data)
      y_resource_data_unref(data);
    return data != nullptr;
  };
  for (int round = 0; round < 2; ++round) { // the record can be used again after fini
    SCOPED_TRACE(round);
    y_static_resource_init(&resource);
    // The second init finds registered_static set and adds nothing. Had it registered again, the
    // single fini would leave one registration and the path would still be found.
    y_static_resource_init(&resource);
    EXPECT_TRUE(found());
    y_static_resource_fini(&resource);
    EXPECT_FALSE(found());
  }
  // A bundle made by get_resource alone was never registered; fini only drops it.
  EXPECT_NE(y_static_resource_get_resource(&resource), nullptr);
  EXPECT_FALSE(found());
  y_static_resource_fini(&resource);
  EXPECT_EQ(resource.resource, nullptr);
}

} // namespace
} // namespace ylem::resources
