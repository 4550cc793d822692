// ybundlec run as a user would: descriptions and files written here, bundles
// read back through the resource facility, messages and exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <filesystem>

#include "testutil.h"
#include "yio/internal/resources/bundle.h"
#include "yio/internal/resources/zlib_codec.h"
#include "yio/internal/yvdb/yvdb_reader.h"
#include "ylem/internal/strings.h"

#include <cstring>
#include <map>

using namespace ylem::test;
using ylem::resources::Bundle;

namespace {

std::string description(const std::string &body, const std::string &prefix_attr = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ybundles>\n  <ybundle" + prefix_attr +
         ">\n" + body + "  </ybundle>\n</ybundles>\n";
}

// Only direct children are listed, directories as well as files. directory_iterator gives no fixed
// order, so the names are sorted to let callers compare the result with a literal list.
std::vector<std::string> dir_entries(const std::string &dir) {
  std::vector<std::string> names;
  for (const auto &e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// gtest builds a new fixture object for each test, so every test starts in its own temporary
// directory. The compiler runs with that directory as its working directory unless the caller sets
// another, which is why descriptions, inputs and targets can be given as short relative names.
class Ybundlec : public ::testing::Test {
protected:
  // args is taken by value because the program path is put in front of it. Tests pass only what
  // follows the program name, with options and the description in command line order.
  RunResult compile(std::vector<std::string> args, RunOptions options = {}) {
    args.insert(args.begin(), program("ybundlec"));
    if (options.cwd.empty())
      options.cwd = dir.path();
    return run(args, options);
  }
  void file(const std::string &name, const std::string &contents) {
    const std::string path = dir / name;
    // The parent directories are made first, so a name like "icons/a.png" or "bin/fake-pixdata"
    // needs no separate set-up step.
    make_dirs(std::filesystem::path(path).parent_path().string());
    write_file(path, contents);
  }
  // The name is relative to the fixture's directory, and the default fits a description called
  // app.ybundle.xml. The check is EXPECT because gtest's ASSERT macros return without a value and
  // so can't stand in a function that returns one.
  Bundle bundle(const std::string &name = "app.ybundle") {
    auto b = Bundle::open(dir / name);
    EXPECT_TRUE(b.ok()) << b.error().message;
    return std::move(b).value();
  }
  TempDir dir;
};

TEST_F(Ybundlec, StoresFilesUnderTheirKeysWithPrefixAndAlias) {
  file("hello.txt", "hello\n");
  file("icons/a.png", std::string(4000, 'p'));
  file("empty", "");
  // Three entries cover three ways to store a file: as it is, compressed, and under an alias. The
  // prefix already ends in a slash, and the keys looked up below show that no second one is added.
  file("app.ybundle.xml", description("    <file>hello.txt</file>\n"
                                      "    <file compressed=\"true\">icons/a.png</file>\n"
                                      "    <file alias=\"renamed/e\">empty</file>\n",
                                      " prefix=\"/org/app/\""));
  RunResult r = compile({"app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bundle b = bundle();

  using Names = std::vector<std::string>;
  // Only the direct children are returned, and a child that is itself a directory carries a
  // trailing slash. The root therefore shows "org/" alone, not the longer paths beneath it.
  EXPECT_EQ(b.enumerate_children("/").value(), Names{"org/"});
  EXPECT_EQ(b.enumerate_children("/org/app/").value(), (Names{"hello.txt", "icons/", "renamed/"}));
  EXPECT_EQ(b.lookup_data("/org/app/hello.txt")->data(), "hello\n");
  // The reader hands back the inflated contents, so a compressed entry compares equal to the
  // original 4000 bytes just as a stored one does.
  EXPECT_EQ(b.lookup_data("/org/app/icons/a.png")->data(), std::string(4000, 'p'));
  // Flag value 1 marks a compressed entry and 0 a stored one. The size next to it is that of the
  // contents before compression, here 4000, and not the length of the stored stream.
  EXPECT_EQ(b.get_info("/org/app/icons/a.png")->flags, 1u);
  EXPECT_EQ(b.get_info("/org/app/icons/a.png")->size, 4000u);
  EXPECT_EQ(b.get_info("/org/app/hello.txt")->flags, 0u);
  EXPECT_EQ(b.get_info("/org/app/renamed/e")->size, 0u);
  // An alias replaces the file name in the key instead of adding a second key, so nothing is found
  // under the original name.
  EXPECT_FALSE(b.has("/org/app/empty"));
}

TEST_F(Ybundlec, StoredBytesFollowTheLayout) {
  file("plain", "abc");
  file("packed", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz");
  file("empty", "");
  file("app.ybundle.xml", description("<file>plain</file><file compressed='yes'>packed</file>"
                                      "<file compressed='true'>empty</file>"));
  ASSERT_EQ(compile({"app.ybundle.xml"}).status, 0);
  // Here the raw table is read without the resource layer, so that the layer's own decoding can't
  // hide a difference in the stored bytes.
  const std::string bytes = read_file(dir / "app.ybundle");
  ASSERT_EQ(bytes.substr(0, 8), "YVariant");
  auto file = ylem::YvdbFile::from_bytes(bytes);
  ASSERT_TRUE(file.ok());
  auto root = file->root();
  EXPECT_EQ(root.size(), 4u); // "/" and three files

  // Splits one stored value into size, flags and payload. The type (uuay) is two 32-bit words
  // followed by a byte array, so the payload starts at byte 8. memcpy is used because the data may
  // not be aligned for uint32_t. For "/plain" the result is 3, 0 and the four bytes "abc\0": the
  // closing zero is stored but not counted in the size.
  auto stored = [&](const char *key) {
    auto v = root.get_value(key);
    EXPECT_TRUE(v.has_value()) << key;
    EXPECT_EQ(v->type, "(uuay)");
    uint32_t words[2];
    std::memcpy(words, v->data.data(), 8);
    return std::make_tuple(words[0], words[1], std::string(v->data.substr(8)));
  };
  // Uncompressed: the bytes and a zero byte; compressed: a zlib stream of SIZE bytes.
  EXPECT_EQ(stored("/plain"), std::make_tuple(3u, 0u, std::string("abc\0", 4)));
  auto [size, flags, stream] = stored("/packed");
  EXPECT_EQ(size, 30u);
  EXPECT_EQ(flags, 1u);
  // The inflater is told the expected length, which is the recorded size of 30. The stream itself
  // carries no extra zero byte in the comparison, unlike the payload of the stored file.
  EXPECT_EQ(ylem::resources::zlib_inflate(stream, 30).value(), std::string(30, 'z'));
  // An empty file marked as compressed is not a special case: it keeps flag 1 and holds a real
  // zlib stream that inflates to nothing. A reader can therefore go by the flag alone.
  auto [esize, eflags, estream] = stored("/empty");
  EXPECT_EQ(esize, 0u);
  EXPECT_EQ(eflags, 1u);
  EXPECT_EQ(ylem::resources::zlib_inflate(estream, 0).value(), "");
  // The children come back as empty, packed, plain, although the description names them as plain,
  // packed, empty.
  EXPECT_EQ(root.list("/").value(), (std::vector<std::string>{"empty", "packed", "plain"}));
}

TEST_F(Ybundlec, EmptyDescriptionGivesAnEmptyTable) {
  // A <ybundle/> without files is a valid description and still produces an output file. The
  // attribute on <ybundles> is accepted without an error.
  file("app.ybundle.xml", "<ybundles version='ignored'><ybundle/></ybundles>");
  ASSERT_EQ(compile({"app.ybundle.xml"}).status, 0);
  EXPECT_EQ(read_file(dir / "app.ybundle").size(), 32u);
}

TEST_F(Ybundlec, DefaultTargetAndModeFollowTheNames) {
  // Each row gives a description name, the options, the file that must appear and how its contents
  // must begin. The beginning tells the three outputs apart: a bundle, C source or a header. In
  // the last row a .c target without a generate option still receives a bundle, so the extension
  // matters only together with --generate.
  struct Case {
    std::string description;
    std::vector<std::string> options;
    std::string output;
    std::string starts_with;
  } cases[] = {
      {"app.ybundle.xml", {}, "app.ybundle", "YVariant"},
      {"app.ybundle.xml", {"--generate-source"}, "app.c", "#include <yio/yio.h>"},
      {"app.xml", {}, "app.ybundle", "YVariant"},
      {"app.xml", {"--generate-source"}, "app.c", "#include <yio/yio.h>"},
      {"app", {}, "app.ybundle", "YVariant"},
      {"sub/app.ybundle.xml", {}, "sub/app.ybundle", "YVariant"},
      // The header goes to the default bundle name.
      {"app.ybundle.xml", {"--generate-header"}, "app.ybundle", "#ifndef __RESOURCE_app_H__"},
      {"app.ybundle.xml", {"--generate"}, "app.ybundle", "YVariant"},
      // With both, the header wins (under the source's default name).
      {"app.ybundle.xml", {"--generate-source", "--generate-header"}, "app.c", "#ifndef"},
      {"app.ybundle.xml", {"--generate", "--target=out.h"}, "out.h", "#ifndef __RESOURCE_app_H__"},
      {"app.ybundle.xml", {"--generate", "--target=out.c"}, "out.c", "#include <yio/yio.h>"},
      {"app.ybundle.xml", {"--generate", "--target=out.bin"}, "out.bin", "YVariant"},
      {"app.ybundle.xml", {"--target=out.c"}, "out.c", "YVariant"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description + " " + (c.options.empty() ? "" : c.options.back()));
    // Every row gets a directory of its own, because the entry counts at the end would otherwise
    // include the outputs of earlier rows.
    TempDir here;
    make_dirs(here / "sub");
    write_file(here / c.description, description(""));
    std::vector<std::string> args = c.options;
    args.push_back(c.description);
    args.insert(args.begin(), program("ybundlec"));
    RunOptions options;
    options.cwd = here.path();
    RunResult r = run(args, options);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(file_exists(here / c.output));
    EXPECT_EQ(read_file(here / c.output).substr(0, c.starts_with.size()), c.starts_with);
    // Nothing else was left behind.
    const bool in_sub = c.description.find('/') != std::string::npos;
    // "sub" is made for every row. A description at the top leaves three entries there: "sub", the
    // description and the output. One inside "sub" leaves only "sub" at the top and two entries in
    // it, so the output has to land beside its description.
    EXPECT_EQ(dir_entries(here.path()).size(), in_sub ? 1u : 3u);
    EXPECT_EQ(dir_entries(here / "sub").size(), in_sub ? 2u : 0u);
  }
}

TEST_F(Ybundlec, CNamesComeFromTheDescriptionName) {
  // c_name is what the generated symbols use, and section is the same name without its leading
  // underscores. In "my-app" the dash becomes an underscore, in "9lives" the leading digit is
  // dropped, and "a9$b.c.xml" loses the dollar sign and everything from the first dot, giving a9b.
  // "-x" shows the two names parting: _x for symbols, x for the section.
  struct Case {
    std::string description, c_name, section;
  } cases[] = {
      {"my-app.ybundle.xml", "my_app", "my_app"},
      {"9lives.xml", "lives", "lives"},
      {"-x.xml", "_x", "x"},
      {".ybundle.xml", "", ""},
      {"__init.xml", "__init", "init"},
      {"a9$b.c.xml", "a9b", "a9b"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    file(c.description, description(""));
    // The "--" ends the options, so that "-x.xml" is read as a file name. The fixed target keeps
    // the output name independent of the odd description names.
    RunResult r = compile({"--generate-source", "--target=out.c", "--", c.description});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string source = read_file(dir / "out.c");
    EXPECT_NE(source.find("section (\".ybundle." + c.section + "\")"), std::string::npos);
    EXPECT_NE(source.find("}  " + c.c_name + "_resource_data = { {"), std::string::npos);
    EXPECT_NE(source.find("\nYBundle *" + c.c_name + "_get_resource (void)\n"), std::string::npos);
  }
  // --c-name is taken as given.
  file("app.ybundle.xml", description(""));
  // The name "9 odd" has a leading digit and a space, both of which would be changed if it came
  // from a file name. Given by option it reaches the header unaltered.
  ASSERT_EQ(
      compile({"--generate-header", "--c-name", "9 odd", "--target=h.h", "app.ybundle.xml"}).status,
      0);
  EXPECT_NE(read_file(dir / "h.h").find("extern YBundle *9 odd_get_resource (void);"),
            std::string::npos);
}

TEST_F(Ybundlec, HeaderTextIsExact) {
  file("app.ybundle.xml", description(""));
  ASSERT_EQ(compile({"--generate-header", "--target=a.h", "app.ybundle.xml"}).status, 0);
  // Without --manual-register the header declares the getter only, and #endif follows it directly.
  // The whole text is compared, so blank lines count too.
  EXPECT_EQ(read_file(dir / "a.h"), "#ifndef __RESOURCE_app_H__\n#define __RESOURCE_app_H__\n\n"
                                    "#include <yio/yio.h>\n\n"
                                    "extern YBundle *app_get_resource (void);\n#endif\n");
  ASSERT_EQ(compile({"--generate-header", "--manual-register", "--internal", "--c-name=_x",
                     "--target=b.h", "app.ybundle.xml"})
                .status,
            0);
  // --manual-register adds the two registration functions and a blank line before #endif, while
  // --internal puts Y_GNUC_INTERNAL in place of extern. The guard is "__RESOURCE_" + "_x" +
  // "_H__", which is where its double underscore in the middle comes from.
  EXPECT_EQ(read_file(dir / "b.h"),
            "#ifndef __RESOURCE__x_H__\n#define __RESOURCE__x_H__\n\n#include <yio/yio.h>\n\n"
            "Y_GNUC_INTERNAL YBundle *_x_get_resource (void);\n\n"
            "Y_GNUC_INTERNAL void _x_register_resource (void);\n"
            "Y_GNUC_INTERNAL void _x_unregister_resource (void);\n\n#endif\n");
  // A header alone writes no bundle.
  EXPECT_FALSE(file_exists(dir / "app.ybundle"));
}

// The array text for BYTES as the source writes it.
std::string array_text(const std::string &bytes) {
  std::string out;
  char buf[8];
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Each group of eight opens with a two-space indent. For nine bytes the first line holds eight
    // values and ends in a comma, a space and the newline; the second holds the last value and
    // ends without a comma. No bytes at all give an empty string.
    if (i % 8 == 0)
      out += "  ";
    // The cast matters for bytes from 0x80 up: a signed char would be widened to a negative int
    // and print as eight hex digits. With it each value takes four characters and the terminator,
    // which fits the buffer.
    snprintf(buf, sizeof buf, "0x%2.2x", static_cast<unsigned char>(bytes[i]));
    out += buf;
    if (i + 1 < bytes.size())
      out += ", ";
    if (i % 8 == 7 || i + 1 == bytes.size())
      out += "\n";
  }
  return out;
}

TEST_F(Ybundlec, SourceTextIsExactAndEmbedsTheBundle) {
  file("data.txt", "some data");
  file("app.ybundle.xml", description("<file>data.txt</file>"));
  // A plain compilation comes first to obtain the bundle bytes. The source generated afterwards
  // from the same description must embed exactly these, both as the array's length and as its
  // contents.
  ASSERT_EQ(compile({"app.ybundle.xml"}).status, 0);
  const std::string bundle_file = read_file(dir / "app.ybundle");
  // The name __r shows both uses in one output: the symbols keep the underscores, while the
  // section is called .ybundle.r.
  RunResult r = compile(
      {"--generate-source", "--manual-register", "--internal", "--c-name=__r", "app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string source = read_file(dir / "app.c");
  // The expected text is put together from the real bundle's size and bytes, so it stays right if
  // the container's contents change. The union's double and pointer members give the byte array a
  // suitable alignment even where SECTION expands to nothing. Getter, unregister and register
  // functions follow in that order, each with a declaration before its definition.
  const std::string expected =
      "#include <yio/yio.h>\n\n#if defined (__ELF__) && ( __GNUC__ > 2 || (__GNUC__ == 2 && "
      "__GNUC_MINOR__ >= 6))\n# define SECTION __attribute__ ((section (\".ybundle.r\"), aligned "
      "(8)))\n#else\n# define SECTION\n#endif\n\nstatic const SECTION union { const yuint8 data[" +
      std::to_string(bundle_file.size()) +
      "]; const double alignment; void * const ptr;}  __r_resource_data = { {\n" +
      array_text(bundle_file) +
      "} };\n\nstatic YStaticResource static_resource = { __r_resource_data.data, sizeof "
      "(__r_resource_data.data), NULL, NULL, NULL };\nY_GNUC_INTERNAL YBundle *__r_get_resource "
      "(void);\nYBundle *__r_get_resource (void)\n{\n  return y_static_resource_get_resource "
      "(&static_resource);\n}\n\nY_GNUC_INTERNAL void __r_unregister_resource (void);\nvoid "
      "__r_unregister_resource (void)\n{\n  y_static_resource_fini (&static_resource);\n}\n\n"
      "Y_GNUC_INTERNAL void __r_register_resource (void);\nvoid __r_register_resource (void)\n{\n"
      "  y_static_resource_init (&static_resource);\n}\n";
  EXPECT_EQ(source, expected);
  // The temporary bundle is gone; no bundle was written beside the description.
  EXPECT_EQ(dir_entries(dir.path()),
            (std::vector<std::string>{"app.c", "app.ybundle", "app.ybundle.xml", "data.txt"}));

  // Automatic registration ends with the constructor block and its use.
  ASSERT_EQ(compile({"--generate-source", "app.ybundle.xml"}).status, 0);
  const std::string automatic = read_file(dir / "app.c");
  EXPECT_NE(automatic.find("#define Y_DEFINE_CONSTRUCTOR(_func) static void "
                           "__attribute__((constructor)) _func (void);\n"),
            std::string::npos);
  const std::string tail =
      "#endif\n\n\n#ifdef Y_HAS_CONSTRUCTORS\n\n#ifdef Y_DEFINE_CONSTRUCTOR_NEEDS_PRAGMA\n"
      "#pragma Y_DEFINE_CONSTRUCTOR_PRAGMA_ARGS(resource_constructor)\n#endif\n"
      "Y_DEFINE_CONSTRUCTOR(resource_constructor)\n#ifdef Y_DEFINE_DESTRUCTOR_NEEDS_PRAGMA\n"
      "#pragma Y_DEFINE_DESTRUCTOR_PRAGMA_ARGS(resource_destructor)\n#endif\n"
      "Y_DEFINE_DESTRUCTOR(resource_destructor)\n\n#else\n#warning \"Constructor not supported "
      "on this compiler, linking in resources will not work\"\n#endif\n\nstatic void "
      "resource_constructor (void)\n{\n  y_static_resource_init (&static_resource);\n}\n\n"
      "static void resource_destructor (void)\n{\n  y_static_resource_fini "
      "(&static_resource);\n}\n";
  // Both sizes are unsigned, so without this check a short output would make the subtraction below
  // wrap around and substr throw.
  ASSERT_GE(automatic.size(), tail.size());
  EXPECT_EQ(automatic.substr(automatic.size() - tail.size()), tail);
  // Without --internal the getter is declared extern.
  EXPECT_NE(automatic.find("extern YBundle *app_get_resource (void);\n"), std::string::npos);
}

TEST_F(Ybundlec, ArrayLinesHoldEightBytes) {
  // Whatever its size, the written array is the helper's text for the bundle.
  for (const char *content : {"", "x", "1234567"}) {
    file("f", content);
    file("app.ybundle.xml", description("<file>f</file>"));
    ASSERT_EQ(compile({"app.ybundle.xml"}).status, 0);
    // Both commands use the same description and input within one round, so the bundle file and
    // the array in app.c must hold the same bytes.
    ASSERT_EQ(compile({"--generate-source", "app.ybundle.xml"}).status, 0);
    const std::string bytes = read_file(dir / "app.ybundle"), source = read_file(dir / "app.c");
    const std::string array = "= { {\n" + array_text(bytes) + "} };\n";
    EXPECT_NE(source.find(array), std::string::npos);
    // The last "0x" begins the final value, and a value is four characters long, as in 0x1f. The
    // character at last + 4 is therefore the one directly after it.
    const size_t last = array.rfind("0x");
    EXPECT_EQ(array.substr(last + 4, 1), "\n"); // no comma after the last byte
  }
}

TEST_F(Ybundlec, DescriptionErrorsAreReportedWithPosition) {
  // message is a fragment looked for inside the error text; the position in front of it is checked
  // separately. The two prefix rows '/p' and '/p/' lead to the same key /p/a, so keys are compared
  // after joining, and across <ybundle> elements. An alias ending in a slash collides with any key
  // beneath it.
  struct Case {
    std::string what, body, message;
  } cases[] = {
      {"missing file", "<ybundles><ybundle><file>nope.txt</file></ybundle></ybundles>",
       "Failed to locate 'nope.txt' in current directory"},
      {"duplicate",
       "<ybundles><ybundle><file>a</file><file alias='a'>b</file></ybundle></ybundles>",
       "File /a appears multiple times in the resource"},
      {"duplicate across bundles with prefix",
       "<ybundles><ybundle prefix='/p'><file>a</file></ybundle>"
       "<ybundle prefix='/p/'><file>a</file></ybundle></ybundles>",
       "File /p/a appears multiple times in the resource"},
      {"element at top level", "<files/>", "Element <files> not allowed at toplevel"},
      {"file outside ybundle", "<ybundles><file>a</file></ybundles>",
       "Element <file> not allowed inside <ybundles>"},
      {"nested ybundles", "<ybundles><ybundle><ybundles/></ybundle></ybundles>",
       "Element <ybundles> not allowed inside <ybundle>"},
      {"text in ybundle", "<ybundles><ybundle>stray</ybundle></ybundles>",
       "text may not appear inside <ybundle>"},
      {"unknown option",
       "<ybundles><ybundle><file preprocess='shrink'>a</file></ybundle></ybundles>",
       "Unknown processing option \"shrink\""},
      {"empty option",
       "<ybundles><ybundle><file preprocess='xml-stripblanks,'>a</file></ybundle></ybundles>",
       "Unknown processing option \"\""},
      {"unknown attribute", "<ybundles><ybundle><file size='1'>a</file></ybundle></ybundles>",
       "size"},
      {"bad boolean", "<ybundles><ybundle><file compressed='maybe'>a</file></ybundle></ybundles>",
       "maybe"},
      {"file key is another file's directory",
       "<ybundles><ybundle><file alias='d/'>a</file><file alias='d/x'>b</file></ybundle>"
       "</ybundles>",
       "File /d/ is also the directory of file /d/x"},
      {"unfinished document", "<ybundles><ybundle>", ""},
  };
  // The inputs "a" and "b" exist, so a row fails for the reason it names and not because its file
  // can't be found.
  file("a", "A");
  file("b", "B");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    file("app.ybundle.xml", c.body);
    // An earlier output is put in place before each run. It must survive a failed compilation,
    // which means the target can't be opened or emptied before the description has been worked
    // through.
    write_file(dir / "app.ybundle", "old bundle");
    RunResult r = compile({"app.ybundle.xml"});
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 can match only at the very start, so this is a "starts with" check.
    // Messages begin with the description's name and end in a full stop and a newline.
    EXPECT_EQ(r.err.rfind("app.ybundle.xml: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n");
    EXPECT_EQ(read_file(dir / "app.ybundle"), "old bundle"); // untouched
  }
  // The first row is run again to check the complete form. Its description is a single line, so
  // the line number is known to be 1; the character position is left open by comparing only the
  // start and the end.
  file("app.ybundle.xml", cases[0].body);
  const std::string err = compile({"app.ybundle.xml"}).err;
  EXPECT_EQ(err.rfind("app.ybundle.xml: Error on line 1 char ", 0), 0u) << err;
  const std::string tail = ": Failed to locate 'nope.txt' in current directory.\n";
  ASSERT_GT(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail);
}

TEST_F(Ybundlec, CommandLineErrors) {
  // No file name and two file names are both refused, with the same message.
  for (const auto &args : {std::vector<std::string>{}, {"a.xml", "b.xml"}}) {
    RunResult r = compile(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "You should give exactly one file name\n");
  }
  RunResult r = compile({"--frobnicate", "a.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("frobnicate"), std::string::npos);
  EXPECT_EQ(r.err.back(), '\n');

  r = compile({"missing.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.ybundle.xml"), std::string::npos) << r.err;

  // A stored key part is at most 65535 bytes long.
  file("app.ybundle.xml", description("<file alias='" + std::string(70000, 'k') + "'>a</file>"));
  // The input exists, so only the 70000-byte alias can make this compilation fail.
  file("a", "A");
  r = compile({"app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_FALSE(file_exists(dir / "app.ybundle"));

  // The output never replaces the description: one named app.ybundle is its
  // own default bundle, and a target can name it.
  for (const auto &args : {std::vector<std::string>{"app.ybundle"},
                           {"--generate-header", "app.ybundle"},
                           {"--target=./app.ybundle", "--generate-source", "app.ybundle"}}) {
    // The description is written anew for each form, since it is also the file an output would
    // overwrite. Every form reports the path as ./app.ybundle, whether it is the default target or
    // named with --target, and the contents are compared afterwards to show nothing was written.
    file("app.ybundle", description(""));
    r = compile(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "The output file ./app.ybundle is the resource description itself\n");
    EXPECT_EQ(read_file(dir / "app.ybundle"), description(""));
  }
  // Listing dependencies writes no output file, so the same name is accepted in this mode.
  EXPECT_EQ(compile({"--generate-dependencies", "app.ybundle"}).status, 0);

  file("app.ybundle.xml", description(""));
  // The parent directory doesn't exist, so the output can't be created. Bundle and header are both
  // tried, and the header's message is compared whole.
  r = compile({"--target=/nonexistent/dir/out.ybundle", "app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.empty());
  r = compile({"--generate-header", "--target=/nonexistent/dir/out.h", "app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "can't write to file /nonexistent/dir/out.h");
}

// Targets that are not regular files are written into, not replaced; a link keeps
// pointing at the file it names, which gets the new contents.
TEST_F(Ybundlec, TargetsThatAreNotRegularFilesAreWrittenIntoAndLinksStay) {
  file("hello.txt", "hello\n");
  file("app.ybundle.xml", description("<file>hello.txt</file>"));
  const std::vector<std::vector<std::string>> modes = {
      {}, {"--generate-source"}, {"--generate-header"}};

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const auto &mode : modes) {
    SCOPED_TRACE(mode.empty() ? "bundle" : mode[0]);
    // The reader is opened first and without blocking. A non-blocking open for reading returns at
    // once although no writer exists yet, and with a reader present the compiler's open for
    // writing doesn't hang. Nothing is read until the compiler has ended, so the output has to fit
    // into the pipe's buffer; the small input keeps it short.
    int reader = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    std::vector<std::string> args = mode;
    args.insert(args.end(), {"--target=fifo", "app.ybundle.xml"});
    RunResult r = compile(args);
    EXPECT_EQ(r.status, 0) << r.err;
    char buf[65536];
    ssize_t n = ::read(reader, buf, sizeof buf);
    ::close(reader);
    EXPECT_GT(n, 0);
    struct stat st;
    // lstat looks at the path itself. If the compiler had written a temporary file and renamed it
    // over the target, a regular file would stand here in place of the pipe.
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }

  // Private device nodes: the null device takes everything, the full one refuses.
  if (::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
      ::mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0) {
    // Making device nodes usually needs privileges. Where mknod fails this whole block is skipped
    // and the test goes on with the link.
    for (const auto &mode : modes) {
      SCOPED_TRACE(mode.empty() ? "bundle" : mode[0]);
      std::vector<std::string> args = mode;
      args.insert(args.end(), {"--target=null", "app.ybundle.xml"});
      RunResult r = compile(args);
      EXPECT_EQ(r.status, 0) << r.err;
      // The target is the last but one argument, because it was appended just before the
      // description. Only that element is swapped for the second run.
      args[args.size() - 2] = "--target=full";
      r = compile(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_FALSE(r.err.empty());
      // Both nodes are checked after the successful and the refused write, as neither outcome may
      // replace or remove a node.
      for (const char *node : {"null", "full"}) {
        struct stat st;
        ASSERT_EQ(::lstat((dir / node).c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node;
      }
    }
    EXPECT_NE(compile({"--target=full", "app.ybundle.xml"}).err.find("No space left on device"),
              std::string::npos);
  }

  make_dirs(dir / "out");
  write_file(dir / "out/app.c", "old");
  // The link's text is relative to the directory the link is in, so it leads to out/app.c whatever
  // directory the compiler runs in.
  ASSERT_EQ(::symlink("out/app.c", (dir / "app.c").c_str()), 0);
  RunResult r = compile({"--generate-source", "--target=app.c", "app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  struct stat st;
  // lstat shows that the link itself is still there. The new text must be found in out/app.c, and
  // that directory must hold nothing else, so no temporary file stays beside the real target.
  ASSERT_EQ(::lstat((dir / "app.c").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_NE(read_file(dir / "out/app.c").find("app_get_resource"), std::string::npos);
  EXPECT_EQ(dir_entries(dir / "out"), std::vector<std::string>{"app.c"});
}

TEST_F(Ybundlec, FilesAreFoundInSourceDirectoriesOrTheCurrentOne) {
  file("one/shared", "from one");
  file("two/shared", "from two");
  file("two/only", "only in two");
  file("desc/app.ybundle.xml", description("<file>shared</file><file>only</file>"));
  // Both spellings of the option are used, joined with "=" and as two arguments. Directories are
  // tried in the order given: "shared" is in both and comes from "one", while "only" is found in
  // the second.
  RunResult r = compile({"--sourcedir=one", "--sourcedir", "two", "desc/app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bundle b = bundle("desc/app.ybundle");
  EXPECT_EQ(b.lookup_data("/shared")->data(), "from one");
  EXPECT_EQ(b.lookup_data("/only")->data(), "only in two");

  // With a source directory given the message says "in any source directory"; without one, as
  // further down, it names the current directory.
  r = compile({"--sourcedir=one", "desc/app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to locate 'only' in any source directory"), std::string::npos);

  // Names are relative to the current directory, not to the description's.
  file("desc/local", "beside the description");
  file("desc/local.ybundle.xml", description("<file>local</file>"));
  r = compile({"desc/local.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to locate 'local' in current directory"), std::string::npos);

  // An absolute name is taken without a look in the source directories.
  file("abs.ybundle.xml", description("<file alias='x'>" + (dir / "one/shared") +
                                      "</file><file alias='y'>/nonexistent/file</file>"));
  // An absolute name is listed without a check that the file exists, so this succeeds although
  // /nonexistent/file is in the description.
  r = compile({"--sourcedir=two", "--generate-dependencies", "abs.ybundle.xml"});
  EXPECT_EQ(r.status, 0) << r.err;
  // In a real compilation the same name passes the lookup and fails when the file is read, hence
  // "Error reading file" and not "Failed to locate".
  r = compile({"--sourcedir=two", "abs.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error reading file /nonexistent/file"), std::string::npos) << r.err;
}

TEST_F(Ybundlec, FileTooLargeForItsRecordedSizeIsRefused) {
  // A sparse file one byte past what the 32-bit size can record, compressible
  // to a small stream: it must not be stored under a wrapped-around size.
  file("huge", "");
  // The length is 4294967296, one more than the greatest 32-bit value 4294967295; cut to 32 bits
  // it would be recorded as 0. The 1 is made an off_t before the shift, because shifting a plain
  // int by 32 is undefined.
  ASSERT_EQ(truncate((dir / "huge").c_str(), (off_t(1) << 32)), 0);
  file("app.ybundle.xml", description("<file compressed='true'>huge</file>"));
  RunResult r = compile({"app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("File huge is too large for a resource (at most 4294967295 bytes)"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(file_exists(dir / "app.ybundle"));
}

TEST_F(Ybundlec, WhiteSpaceAroundANameIsPartOfIt) {
  // The spaces at both ends belong to the file name on disk, and they must turn up again in the
  // resource key.
  file(" spaced name ", "spaces");
  file("plain", "plain");
  file("app.ybundle.xml", description("<file> spaced name </file>\n<file>plain</file>\n"
                                      "<file alias='cdata'><![CDATA[plain]]></file>"));
  RunResult r = compile({"app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  Bundle b = bundle();
  EXPECT_EQ(b.lookup_data("/ spaced name ")->data(), "spaces");
  EXPECT_EQ(b.lookup_data("/cdata")->data(), "plain");

  // The line breaks and the indent inside the element become part of the name, so the existing
  // file "plain" is not found. The message repeats the name with its line breaks.
  file("app.ybundle.xml", description("<file>\n  plain\n</file>"));
  r = compile({"app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Failed to locate '\n  plain\n' in current directory"), std::string::npos);
}

TEST_F(Ybundlec, DependencyModeListsWithoutReading) {
  file("a", "A");
  file("sub/b", "B");
  // An unknown preprocessing option fails only when the file is processed.
  file("app.ybundle.xml",
       description("<file>a</file><file preprocess='bogus' compressed='true'>sub/b</file>"));
  RunResult r = compile({"--generate-dependencies", "app.ybundle.xml"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The output ends in a newline, so splitting "a\nsub/b\n" leaves an empty last piece, which
  // sorting moves to the front. Sorting also keeps the test from depending on the order of the
  // list.
  std::vector<std::string> lines = ylem::str_split(r.out, '\n');
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"", "a", "sub/b"}));
  // The same description fails in a normal compilation, where the option 'bogus' is looked at.
  EXPECT_EQ(compile({"app.ybundle.xml"}).status, 1);

  // Together with source or header generation only the list comes out.
  for (const auto &mode : {std::vector<std::string>{"--generate-source"},
                           {"--generate-header", "--target=x.h"},
                           {"--generate", "--target=x.c"}}) {
    std::vector<std::string> args = mode;
    args.push_back("--generate-dependencies");
    args.push_back("app.ybundle.xml");
    r = compile(args);
    EXPECT_EQ(r.status, 0);
    // The list is "a\n" with two bytes and "sub/b\n" with six, so eight bytes mean that no source
    // or header text was mixed in. The directory listing then shows that no target file was made
    // either.
    EXPECT_EQ(r.out.size(), 8u);
    EXPECT_EQ(dir_entries(dir.path()), (std::vector<std::string>{"a", "app.ybundle.xml", "sub"}));
  }

  // A list that cannot be written is a failure.
  RunOptions here;
  here.cwd = dir.path();
  // The argument after the script becomes $0, so the program path reaches the shell without being
  // quoted into the script. /dev/full refuses every write with "no space left", which has to show
  // up in the exit status even though the listing itself went well.
  r = run({"/bin/sh", "-c", "exec \"$0\" --generate-dependencies app.ybundle.xml >/dev/full",
           program("ybundlec")},
          here);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Failed to write the dependency list\n");

  file("app.ybundle.xml", description("<file>missing</file>"));
  // A relative name still has to be located in this mode, unlike an absolute one, and on failure
  // not even a partial list is printed.
  r = compile({"--generate-dependencies", "app.ybundle.xml"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.empty());
}

// Files are compressed on several workers; everything that comes out must be what
// one worker gives.
class YbundlecWorkers : public Ybundlec {
protected:
  // Text that deflate neither skips nor stores: words drawn from a small seeded generator.
  static std::string text(uint32_t seed, std::size_t size) {
    static const char *const words[] = {"resource ", "bundle ", "entry ", "stream\n",
                                        "key ",      "value ",  "ylem ",  "data "};
    std::string out;
    // The + 1 gives seed 0 a state other than zero. The shifts and xors below would turn a zero
    // state into zero for ever.
    uint32_t x = seed * 2654435761u + 1;
    while (out.size() < size) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // One bit of the state decides between a word and a number. The word is picked by the low
      // three bits, the number is from 0 to 999 followed by a space. The same seed always gives
      // the same text, so runs can be compared.
      out += (x & 16) ? words[x & 7] : std::to_string(x % 1000) + " ";
    }
    // The loop stops at or beyond the wanted size, usually in the middle of a word, and this cuts
    // the text to the exact length. For size 0 the loop never runs and the result is empty.
    out.resize(size);
    return out;
  }
  // The same compilation with THREADS workers (unset: the default).
  RunResult compile_with_workers(std::vector<std::string> args, std::optional<std::string> threads,
                                 std::map<std::string, std::optional<std::string>> env = {}) {
    RunOptions options;
    options.env = std::move(env);
    // Set after env has been moved in, so the threads argument wins over an entry of the same
    // name. An empty optional takes the variable out of the environment.
    options.env["YBUNDLEC_THREADS"] = std::move(threads);
    return compile(std::move(args), options);
  }
};

TEST_F(YbundlecWorkers, BundlesAreTheSameWithOneWorkerOrMany) {
  // Many compressed files of varied sizes, a few past the bytes held at once, and a
  // mix with stored and preprocessed ones between them.
  std::map<std::string, std::string> contents;
  std::string many, mixed;
  // Sizes vary with i: every fifth file is empty, and so are multiples of 23, while i = 26 gives
  // 41 * 3 * 26 = 3198 bytes. "many" compresses all 120 files. "mixed" stores those with i % 3 ==
  // 0, compresses those with remainder 1 and leaves out the rest.
  for (int i = 0; i < 120; i++) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    // Two neighbours of 4.5 MB (quick to deflate: runs of one byte) are more than is held.
    contents[name] = i == 7 || i == 8 ? std::string((9u << 20) / 2, static_cast<char>('a' + i))
                                      : text(i, i % 5 == 0 ? 0 : 41u * (i % 23) * i);
    file(name, contents[name]);
    many += "<file compressed='true'>" + name + "</file>\n";
    if (i % 3 == 0)
      mixed += "<file>" + name + "</file>\n";
    else if (i % 3 == 1)
      mixed += "<file compressed='true'>" + name + "</file>\n";
    // This adds twelve XML files, for i = 2, 12, 22 up to 112. They alternate between compressed
    // and stored, since i % 20 is 2 for i = 2, 22, 42 and 12 for those between.
    if (i % 10 == 2) {
      file("ui" + std::to_string(i) + ".xml",
           "<ui>\n  <item>" + std::to_string(i) + "</item>\n</ui>\n");
      mixed += "<file compressed='" + std::string(i % 20 == 2 ? "true" : "false") +
               "' preprocess='xml-stripblanks,to-pixdata'>ui" + std::to_string(i) + ".xml</file>\n";
    }
  }
  // The script writes a marker and then a copy of its first argument to its second, so the entry
  // shows whether the converter ran and what it was given.
  file("bin/fake-pixdata", "#!/bin/sh\n{ printf 'PIXDATA:'; /bin/cat \"$1\"; } > \"$2\"\n");
  chmod((dir / "bin/fake-pixdata").c_str(), 0755);
  file("many.ybundle.xml", description(many));
  file("mixed.ybundle.xml", description(mixed, " prefix='/m'"));
  const std::map<std::string, std::optional<std::string>> env = {
      {"XMLLINT", std::nullopt}, {"YPIXKIT_PIXDATA", dir / "bin/fake-pixdata"}};

  for (const char *desc : {"many", "mixed"}) {
    SCOPED_TRACE(desc);
    const std::string xml = std::string(desc) + ".ybundle.xml";
    std::string one, one_source;
    // The run with one worker has to come first, because its outputs are the reference for the
    // others. The last value leaves the variable unset, which covers the default number.
    for (std::optional<std::string> threads :
         {std::optional<std::string>("1"), std::optional<std::string>("3"),
          std::optional<std::string>("8"), std::optional<std::string>()}) {
      SCOPED_TRACE(threads.value_or("default"));
      RunResult r = compile_with_workers({"--target=out.ybundle", xml}, threads, env);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      r = compile_with_workers({"--generate-source", "--target=out.c", xml}, threads, env);
      ASSERT_EQ(r.status, 0) << r.err;
      if (one.empty()) {
        one = read_file(dir / "out.ybundle");
        one_source = read_file(dir / "out.c");
      } else {
        // The comparison is wrapped in EXPECT_TRUE so that a difference doesn't print megabytes of
        // bundle bytes.
        EXPECT_TRUE(read_file(dir / "out.ybundle") == one) << "bundle bytes differ";
        EXPECT_TRUE(read_file(dir / "out.c") == one_source) << "source differs";
      }
    }
    // And the entries hold the files.
    Bundle b = bundle("out.ybundle");
    const std::string prefix = std::string(desc) == "many" ? "/" : "/m/";
    for (int i = 0; i < 120; i++) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      // In "mixed" a third of the files were never listed, and they must be absent. Checking that
      // too shows that an entry hasn't slipped under a neighbour's key.
      const bool listed = std::string(desc) == "many" || i % 3 != 2;
      ASSERT_EQ(b.has(prefix + name), listed) << name;
      if (!listed)
        continue;
      EXPECT_TRUE(b.lookup_data(prefix + name)->data() == contents[name]) << name;
      EXPECT_EQ(b.get_info(prefix + name)->flags,
                std::string(desc) == "many" || i % 3 == 1 ? 1u : 0u)
          << name;
    }
    if (std::string(desc) == "mixed") {
      // The marker stands before the stripped document, so the stripping ran first and the
      // converter got its result. This entry is one of the compressed ones.
      EXPECT_EQ(b.lookup_data("/m/ui22.xml")->data(),
                "PIXDATA:<?xml version=\"1.0\"?>\n<ui><item>22</item></ui>\n");
    }
  }
}

TEST_F(YbundlecWorkers, TheFirstFaultyFileIsReportedWhateverTheWorkers) {
  // Compressed files around several faulty ones; the first fault in the description
  // is the one reported, in the same words and with the same status as with one worker.
  std::string good;
  for (int i = 0; i < 24; i++) {
    file("g" + std::to_string(i), text(i, 50000 + 3000 * i));
    good += "<file compressed='true'>g" + std::to_string(i) + "</file>\n";
  }
  // A directory in the place of a file: the name is found, and the failure comes only when its
  // contents are read. This keeps it apart from the missing file, which fails at the lookup.
  make_dirs(dir / "a-directory");
  file("bin/failing-pixdata", "#!/bin/sh\necho converter failed >&2\nexit 3\n");
  chmod((dir / "bin/failing-pixdata").c_str(), 0755);
  const std::string unreadable = "<file compressed='true'>a-directory</file>\n";
  const std::string missing = "<file compressed='true'>missing</file>\n";
  // The alias gives this entry its own key. Without it g0 would appear twice and the duplicate key
  // would be reported instead of the converter's failure.
  const std::string failing =
      "<file compressed='true' preprocess='to-pixdata' alias='p'>g0</file>\n";
  const std::string bad_option =
      "<file compressed='true' preprocess='shrink' alias='o'>g1</file>\n";
  // Each body holds at least one thing to report, and message belongs to the first in document
  // order. In the first row the text after the unreadable file repeats 200 characters of the good
  // lines. At 34 characters a line that ends inside the sixth element, so repeated keys and broken
  // markup follow, and neither may be reported in place of the unreadable file.
  struct Case {
    std::string what, body, message;
  } cases[] = {
      {"unreadable, then missing", good + unreadable + good.substr(0, 200) + missing,
       "Error reading file a-directory"},
      {"missing, then unreadable", good + missing + unreadable, "Failed to locate 'missing'"},
      {"preprocessor fails, then unreadable",
       good + "<file alias='x'>g2</file>" + failing + unreadable, "exited with code 3"},
      {"unknown option, then preprocessor fails", good + bad_option + failing,
       "Unknown processing option \"shrink\""},
      {"duplicate key after good files", good + "<file compressed='true'>g3</file>" + missing,
       "File /g3 appears multiple times"},
      {"unfinished description after good files", good, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The unfinished row must lack its closing tags, so it can't go through description(), which
    // adds them.
    const std::string body =
        c.what.starts_with("unfinished") ? "<ybundles><ybundle>" + c.body : description(c.body);
    file("app.ybundle.xml", body);
    std::optional<RunResult> one;
    for (const char *threads : {"1", "8"}) {
      SCOPED_TRACE(threads);
      RunResult r = compile_with_workers({"app.ybundle.xml"}, std::string(threads),
                                         {{"YPIXKIT_PIXDATA", dir / "bin/failing-pixdata"}});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("app.ybundle.xml: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
      EXPECT_FALSE(file_exists(dir / "app.ybundle"));
      // The result with one worker is kept, and the error text with eight must match it word for
      // word, position included.
      if (!one)
        one = r;
      else
        EXPECT_EQ(r.err, one->err);
    }
  }
}

// With workers started, a stop signal still reaches the cleanup: the preprocessor is
// ended, its temporary file removed, and the compiler dies of the signal.
TEST_F(YbundlecWorkers, StopSignalDuringAPreprocessorAfterCompressedFiles) {
  std::string body;
  for (int i = 0; i < 16; i++) {
    file("g" + std::to_string(i), text(i, 40000));
    body += "<file compressed='true'>g" + std::to_string(i) + "</file>\n";
  }
  file("ui.xml", "<ui>\n  <x/>\n</ui>\n");
  // exec replaces the shell with sleep under the same process id, so the id written to the file is
  // that of the process still running when the signal comes. The limit of 30 seconds lets a
  // forgotten process end by itself.
  file("bin/slow-xmllint", "#!/bin/sh\necho $$ > \"$PIDFILE\"\nexec sleep 30\n");
  chmod((dir / "bin/slow-xmllint").c_str(), 0755);
  // The file to be preprocessed comes last, after sixteen compressed ones, so their compression
  // has been requested before the slow program is started.
  file("app.ybundle.xml",
       description(body + "<file compressed='true' preprocess='xml-stripblanks'>ui.xml</file>"));
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"XMLLINT", dir / "bin/slow-xmllint"},
                 {"PIDFILE", dir / "pre.pid"},
                 {"YBUNDLEC_THREADS", "8"}};
  StopResult r = stop_while_running({program("ybundlec"), "app.ybundle.xml"}, options,
                                    dir / "pre.pid", SIGTERM);
  ASSERT_GT(r.inner_pid, 0) << "the preprocessor never started";
  // The wait status has to show death by SIGTERM. An ordinary exit with a failure code after the
  // cleanup would not pass.
  EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == SIGTERM) << r.wait_status;
  EXPECT_TRUE(r.inner_gone) << "preprocessor " << r.inner_pid << " still runs";
  for (const std::string &name : dir_entries(dir.path()))
    EXPECT_EQ(name.rfind("resource-", 0), std::string::npos) << name;
  EXPECT_FALSE(file_exists(dir / "app.ybundle"));
}

class YbundlecPreprocess : public Ybundlec {
protected:
  void SetUp() override {
    // The line breaks and indents are there to be removed, so stripped and untouched output can be
    // told apart.
    file("ui.xml", "<?xml version=\"1.0\"?>\n<ui>\n  <item>\n    <x/>\n  </item>\n</ui>\n");
    // Stands in for the image converter: marks its output so the order shows.
    file("bin/fake-pixdata", "#!/bin/sh\n{ printf 'PIXDATA:'; /bin/cat \"$1\"; } > \"$2\"\n");
    file("bin/failing-pixdata", "#!/bin/sh\necho converter failed >&2\nexit 3\n");
    chmod((dir / "bin/fake-pixdata").c_str(), 0755);
    chmod((dir / "bin/failing-pixdata").c_str(), 0755);
    // Writing a file here creates the directory, which holds no programs. Tests use it as PATH to
    // make every lookup of a tool fail.
    file("empty-bin/.keep", "");
  }
  // Writes a description with one compressed entry for ui.xml and compiles it with the given
  // environment. In env an empty optional unsets a variable, so XMLLINT without a value sends the
  // compiler to look in PATH.
  RunResult compile_with(const std::string &preprocess,
                         std::map<std::string, std::optional<std::string>> env) {
    file("app.ybundle.xml",
         description("<file preprocess='" + preprocess + "' compressed='true'>ui.xml</file>"));
    RunOptions options;
    options.env = std::move(env);
    return compile({"app.ybundle.xml"}, options);
  }
  // Only the description, its inputs and the bundle: no temporary file stayed.
  void expect_no_leftovers() {
    for (const std::string &name : dir_entries(dir.path()))
      EXPECT_EQ(name.rfind("resource-", 0), std::string::npos) << name;
  }
};

TEST_F(YbundlecPreprocess, StripsBlanksWithXmllint) {
  RunResult r = compile_with("xml-stripblanks", {{"XMLLINT", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  // The contents are copied into a string in the same statement, because the bundle is a temporary
  // that is gone at its end.
  const std::string data(bundle().lookup_data("/ui.xml")->data());
  EXPECT_NE(data.find("<ui><item><x/></item></ui>"), std::string::npos) << data;
  // The recorded size is that of the stripped text, not of the file on disk.
  EXPECT_EQ(bundle().get_info("/ui.xml")->size, data.size());
  expect_no_leftovers();
}

TEST_F(YbundlecPreprocess, StripsBeforeConverting) {
  // The converter is named twice and also before the stripping, yet each step runs once and in the
  // fixed order. Converting twice would give the marker twice, and converting first would put the
  // marker into xmllint's input.
  RunResult r =
      compile_with("to-pixdata,xml-stripblanks,to-pixdata",
                   {{"YPIXKIT_PIXDATA", dir / "bin/fake-pixdata"}, {"XMLLINT", std::nullopt}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string data(bundle().lookup_data("/ui.xml")->data());
  EXPECT_EQ(data.rfind("PIXDATA:<?xml", 0), 0u) << data;
  EXPECT_NE(data.find("<ui><item><x/></item></ui>"), std::string::npos) << data;
  expect_no_leftovers();
}

TEST_F(YbundlecPreprocess, NamesThatLookLikeOptionsAreFilesToThePreprocessors) {
  file("-ui.xml", read_file(dir / "ui.xml"));
  struct Case {
    std::string preprocess, starts_with;
  } cases[] = {
      {"xml-stripblanks", "<?xml"},
      {"to-pixdata", "PIXDATA:<?xml"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.preprocess);
    file("app.ybundle.xml", description("<file preprocess='" + c.preprocess + "'>-ui.xml</file>"));
    RunOptions options;
    options.env = {{"XMLLINT", std::nullopt}, {"YPIXKIT_PIXDATA", dir / "bin/fake-pixdata"}};
    RunResult r = compile({"app.ybundle.xml"}, options);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string data(bundle().lookup_data("/-ui.xml")->data());
    EXPECT_EQ(data.rfind(c.starts_with, 0), 0u) << data;
    EXPECT_NE(data.find("<ui>"), std::string::npos) << data;
    expect_no_leftovers();
  }
}

TEST_F(YbundlecPreprocess, ConverterFoundInPath) {
  // The script takes the name the compiler looks for in PATH when YPIXKIT_PIXDATA is unset. It
  // calls cat by its full path, so it still works with PATH reduced to this one directory.
  std::rename((dir / "bin/fake-pixdata").c_str(), (dir / "bin/ypixkit-pixdata").c_str());
  RunResult r =
      compile_with("to-pixdata", {{"YPIXKIT_PIXDATA", std::nullopt}, {"PATH", dir / "bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  // xmllint is not in that PATH: a warning, and the work goes on.
  EXPECT_EQ(r.err, "XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\n");
  EXPECT_EQ(bundle().lookup_data("/ui.xml")->data().substr(0, 8), "PIXDATA:");
}

TEST_F(YbundlecPreprocess, WithoutXmllintTheFileStaysAsItIs) {
  RunResult r =
      compile_with("xml-stripblanks", {{"XMLLINT", std::nullopt}, {"PATH", dir / "empty-bin"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "XMLLINT not set and xmllint not found in path; skipping xml preprocessing.\n");
  // With the tool absent the entry holds the source file byte for byte, indents and line breaks
  // included.
  EXPECT_EQ(bundle().lookup_data("/ui.xml")->data(), read_file(dir / "ui.xml"));
}

TEST_F(YbundlecPreprocess, FailuresStopTheCompilationAndLeaveNoTemporaries) {
  // The rows stop the work at different points: before a program is found, while one is started,
  // and after one has run. In "converter fails" the stripping has already succeeded, so its result
  // has to be removed as well. The failing script also serves as xmllint, since it does nothing
  // but complain and exit with 3.
  struct Case {
    std::string what, preprocess;
    std::map<std::string, std::optional<std::string>> env;
    std::string message;
  } cases[] = {
      {"no converter",
       "to-pixdata",
       {{"YPIXKIT_PIXDATA", std::nullopt}, {"PATH", dir / "empty-bin"}},
       "to-pixkit preprocessing requested but YPIXKIT_PIXDATA not set and ypixkit-pixdata not "
       "found in path"},
      {"converter fails",
       "xml-stripblanks,to-pixdata",
       {{"YPIXKIT_PIXDATA", dir / "bin/failing-pixdata"}, {"XMLLINT", std::nullopt}},
       "exited with code 3"},
      {"converter cannot start", "to-pixdata", {{"YPIXKIT_PIXDATA", dir / "bin/none"}}, ""},
      {"xmllint fails",
       "xml-stripblanks",
       {{"XMLLINT", dir / "bin/failing-pixdata"}},
       "exited with code 3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = compile_with(c.preprocess, c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("app.ybundle.xml: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(dir / "app.ybundle"));
    expect_no_leftovers();
  }
  // A broken XML file makes the real xmllint fail.
  file("ui.xml", "<ui><unclosed></ui>");
  RunResult r = compile_with("xml-stripblanks", {{"XMLLINT", std::nullopt}});
  EXPECT_EQ(r.status, 1);
  expect_no_leftovers();
}

// A stop signal while a preprocessor runs: the preprocessor is ended, the temporary
// file removed, and the compiler dies of the same signal.
TEST_F(YbundlecPreprocess, StopSignalEndsThePreprocessorAndLeavesNoTemporaries) {
  file("bin/slow-xmllint", "#!/bin/sh\necho $$ > \"$PIDFILE\"\nexec sleep 30\n");
  chmod((dir / "bin/slow-xmllint").c_str(), 0755);
  file("app.ybundle.xml", description("<file preprocess='xml-stripblanks'>ui.xml</file>"));
  RunOptions options;
  options.cwd = dir.path();
  options.env = {{"XMLLINT", dir / "bin/slow-xmllint"}, {"PIDFILE", dir / "pre.pid"}};
  // Both signals must lead to the same cleanup, and the wait status must name the very signal that
  // was sent, not a common one for all stops.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    StopResult r =
        stop_while_running({program("ybundlec"), "app.ybundle.xml"}, options, dir / "pre.pid", sig);
    ASSERT_GT(r.inner_pid, 0) << "the preprocessor never started";
    EXPECT_TRUE(WIFSIGNALED(r.wait_status) && WTERMSIG(r.wait_status) == sig) << r.wait_status;
    EXPECT_TRUE(r.inner_gone) << "preprocessor " << r.inner_pid << " still runs";
    expect_no_leftovers();
    EXPECT_FALSE(file_exists(dir / "app.ybundle"));
  }
}

} // namespace
