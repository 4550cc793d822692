// yprefc: command line, directory scan and file order, roll-back of failing files,
// --strict, --dry-run, --schema-file, exit statuses and the atomic cache write.
#include "yprefc_fixture.h"

#include "ylem/internal/strings.h"

#include <filesystem>
#include <sys/stat.h>

namespace ylem::test {
namespace {

// Ends the message of a file that was dropped. Under --strict another sentence takes its place.
const char *ignored = "This entire file has been ignored.\n";

// Produces no line break, so adding keys does not shift the line numbers that error messages
// report.
std::string int_key(const std::string &name, int value) {
  return "<key name='" + name + "' type='i'><default>" + std::to_string(value) + "</default></key>";
}

TEST(YprefcDriver, EnumerationFilesComeFirstAndOrderIsByteWise) {
  YprefcDir d;
  // b.yschema.xml needs mode from this file, yet plain byte order would put c.enums.xml after it.
  // The test passes only if enumeration files are read ahead of all schema files.
  d.write("c.enums.xml", "<schemalist><enum id='mode'><value nick='fast' value='1'/>"
                         "</enum></schemalist>");
  d.write("a.enums.xml", "<schemalist><flags id='opts'><value nick='on' value='1'/>"
                         "</flags></schemalist>");
  d.schemas("b.yschema.xml", "<schema id='b'><key name='m' enum='mode'><default>'fast'</default>"
                             "</key><key name='o' flags='opts'><default>['on']</default></key>"
                             "</schema>");
  // Schemas may extend only what files earlier in byte order define.
  d.schemas("d.yschema.xml", "<schema id='d' extends='b'/>");
  // a sorts before b, so the schema it extends does not exist yet and the file is dropped.
  // d.yschema.xml does the same from behind b and succeeds.
  d.schemas("a.yschema.xml", "<schema id='early' extends='b'/>");
  d.write("notes.txt", "not a schema");
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, d.path("a.yschema.xml") +
                       ": Error on line 2 char 1: <schema id='early'> extends not yet existing "
                       "schema 'b'.  " +
                       ignored);
  YvdbFile f = d.open_cache();
  EXPECT_EQ(*f.root().list(""), (std::vector<std::string>{"b", "d"}));
}

TEST(YprefcDriver, NoSchemaFiles) {
  YprefcDir d;
  // An override file alone does not count as a schema file.
  d.write("vendor.yschema.override", "[x]\nk=1\n");
  d.write("yschemas.compiled", "old");
  // Both forms delete an old cache when there are no schemas, so --dry-run is not free of effects
  // here.
  for (auto args : {std::vector<std::string>{"--dry-run", d.dir.path()},
                    std::vector<std::string>{d.dir.path()}}) {
    RunResult first = d.run(args);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "No schema files found: removed existing output file.\n");
    EXPECT_FALSE(file_exists(d.cache()));
    RunResult again = d.run(args);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "No schema files found: doing nothing.\n");
    // Puts the old file back, because the next set of arguments must again find something to
    // remove.
    d.write("yschemas.compiled", "old");
  }
}

TEST(YprefcDriver, FailingFileIsRolledBackWhole) {
  YprefcDir d;
  d.schemas("good.yschema.xml", "<schema id='good'>" + int_key("k", 1) + "</schema>");
  // Complete schemas before the syntax error go too.
  d.write("bad.yschema.xml", "<schemalist><schema id='lost'>" + int_key("k", 1) +
                                 "</schema>\n<enum id='e'><value nick='aa' value='1'/></enum>\n"
                                 "</schemalist");
  d.schemas("uses.yschema.xml", "<schema id='uses'><key name='k' enum='e'/></schema>");
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find(d.path("bad.yschema.xml") + ": "), std::string::npos);
  // The enumeration went with bad.yschema.xml, so a file that relies on it fails in turn. The
  // opening schema tag is 18 characters long, which puts the key at character 19.
  EXPECT_NE(r.err.find(d.path("uses.yschema.xml") +
                       ": Error on line 2 char 19: <enum id='e'> "
                       "not (yet) defined..  " +
                       ignored),
            std::string::npos)
      << r.err;
  YvdbFile f = d.open_cache();
  EXPECT_EQ(*f.root().list(""), std::vector<std::string>{"good"});
}

TEST(YprefcDriver, StrictStopsWithoutWriting) {
  YprefcDir d;
  d.schemas("a.yschema.xml", "<schema id='a'>" + int_key("k", 1) + "</schema>");
  ASSERT_EQ(d.run().status, 0);
  const std::string old = read_file(d.cache());
  // Fails after a.yschema.xml has compiled. The opening tag takes 15 characters, so the stray text
  // is reported at character 16.
  d.schemas("b.yschema.xml", "<schema id='b'>text</schema>");
  RunResult r = d.run({"--strict", d.dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, d.path("b.yschema.xml") + ": Error on line 2 char 16: text may not appear "
                                             "inside <schema>.  --strict was specified; "
                                             "exiting.\n");
  // Nothing was written, not even the part that compiled, and the cache of the earlier run is
  // unchanged.
  EXPECT_EQ(read_file(d.cache()), old);
}

TEST(YprefcDriver, UnreadableSchemaFileIsSkippedEvenWhenStrict) {
  YprefcDir d;
  // A directory with the name of a schema file is picked up by the scan but cannot be read.
  make_dirs(d.path("dir.yschema.xml"));
  d.schemas("ok.yschema.xml", "<schema id='ok'/>");
  RunResult r = d.run({"--strict", d.dir.path()});
  // A file that cannot be read is reported and skipped. --strict stops for errors in schemas, not
  // for this, so ok is still compiled.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("dir.yschema.xml"), std::string::npos);
  EXPECT_EQ(r.err.find("exiting"), std::string::npos);
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_TRUE(d.open_cache().root().has("ok"));
}

// The messages of many failing files come in file order, each as when that file is
// compiled alone.
TEST(YprefcDriver, MessagesOfManyFilesComeInFileOrder) {
  YprefcDir d;
  std::vector<std::string> names;
  for (int i = 0; i < 40; i++) {
    const std::string id = "s" + std::to_string(i);
    // The number has two digits so that byte order equals number order. Without the padding f10
    // would sort before f2.
    const std::string name = strprintf("f%02d.yschema.xml", i);
    names.push_back(name);
    switch (i % 5) {
    case 0: // refused by the vocabulary, after text holding a reference
      d.schemas(name, "<schema id='" + id + "'><key name='k' type='s'><summary>a &amp; b\n" +
                          "</summary><default>'x'</default></key></schema>\n<schema id='" + id +
                          "x' extends='missing'/>");
      break;
    case 1: // a syntax error after a complete schema
      d.write(name, "<schemalist><schema id='" + id + "'/>\n<schema id='" + id + "y'</schemalist>");
      break;
    case 2: // a warning, then an error
      d.schemas(name, "<schema id='" + id + "' path='/apps/" + id + "/'/><key/>");
      break;
    case 3: // not readable as a file
      make_dirs(d.path(name));
      break;
    default: // fine
      d.schemas(name, "<schema id='" + id + "'>" + int_key("k", i) + "</schema>");
    }
  }
  std::string alone;
  // Each file is compiled on its own and the messages are joined in name order. No schema here
  // refers to one in another file, and no file defines missing, so the messages must be the same
  // in a joint run.
  for (const std::string &name : names)
    alone += d.run({"--dry-run", "--schema-file=" + d.path(name)}).err;
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, alone);
  // Guards against two empty outputs passing as equal. File 38 is one of the unreadable ones (38 %
  // 5 is 3), near the end of the order.
  EXPECT_NE(alone.find("f38.yschema.xml"), std::string::npos);
  EXPECT_NE(alone.find("Error on line 4 char 1: <schema id='s35x'> extends not yet existing"),
            std::string::npos)
      << alone;
  // --strict stops at the first failing file, with the messages before it.
  RunResult strict = d.run({"--strict", d.dir.path()});
  EXPECT_EQ(strict.status, 1);
  // File 0 already fails, so its messages are all that --strict should print. Their last sentence
  // is cut off and replaced by the one about stopping.
  const std::string first = d.run({"--dry-run", "--schema-file=" + d.path(names[0])}).err;
  EXPECT_EQ(strict.err, first.substr(0, first.size() - std::string(ignored).size()) +
                            "--strict was specified; exiting.\n");
}

// Many files, each with an enumeration and a schema using it: every schema reaches the
// cache with its own default, whatever buffers are reused from file to file.
TEST(YprefcDriver, EveryFileOfManyReachesTheCache) {
  YprefcDir d;
  constexpr int n_files = 70;
  for (int i = 0; i < n_files; i++) {
    const std::string id = "s" + std::to_string(i);
    d.schemas(strprintf("f%02d.yschema.xml", i),
              "<enum id='" + id + ".e'><value nick='v" + id + "' value='" + std::to_string(i) +
                  "'/></enum><schema id='" + id + "'>" + int_key("k", i) + "<key name='e' enum='" +
                  id + ".e'><default>'v" + id + "'</default></key></schema>");
  }
  RunResult r = d.run();
  ASSERT_EQ(r.status, 0) << r.err;
  YvdbFile f = d.open_cache();
  EXPECT_EQ(f.root().list("")->size(), size_t(n_files));
  for (int i = 0; i < n_files; i++) {
    const std::string id = "s" + std::to_string(i);
    auto table = f.root().get_table(id);
    ASSERT_TRUE(table) << id;
    auto k = table->get_variant("k");
    ASSERT_TRUE(k) << id;
    EXPECT_EQ(k->child(0).get_int32(), i) << id;
    auto e = table->get_variant("e");
    ASSERT_TRUE(e) << id;
    EXPECT_EQ(e->child(0).get_string(), "v" + id) << id;
  }
}

TEST(YprefcDriver, CommandLine) {
  YprefcDir d;
  d.schemas("a.yschema.xml", "<schema id='a'/>");
  // An empty err leaves the text open: a failing case must then still print something, and a
  // passing one may print nothing or a message.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{}, 1, "You should give exactly one directory name\n"},
      {{d.dir.path(), d.dir.path()}, 1, "You should give exactly one directory name\n"},
      {{d.path("missing")}, 1, ""},
      {{"--no-such-option", d.dir.path()}, 1, ""},
      {{"--schema-file=" + d.path("a.yschema.xml")},
       1,
       "No target directory: give a DIRECTORY argument or --targetdir\n"},
      {{"--dry-run", "--schema-file=" + d.path("a.yschema.xml")}, 0, ""},
  };
  for (const auto &c : cases) {
    // Builds the command line directly, so that the case with no arguments really reaches the
    // program with none.
    std::vector<std::string> argv{program("yprefc")};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run(argv);
    EXPECT_EQ(r.status, c.status) << str_join(c.args, " ");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err) << str_join(c.args, " ");
    } else if (c.status) {
      EXPECT_FALSE(r.err.empty());
    }
    // Output that is empty passes. Any other must end with a line break.
    EXPECT_EQ(r.err.empty() ? '\n' : r.err.back(), '\n');
  }
  // One of the cases succeeds, but it is a dry run, so no case may leave a cache.
  EXPECT_FALSE(file_exists(d.cache()));
}

TEST(YprefcDriver, SchemaFileOptionUsesCommandLineOrderAndFirstArgument) {
  YprefcDir d;
  make_dirs(d.path("out"));
  // z is named first on the command line and a needs its schema. Sorted by name, a would come
  // first and fail.
  d.schemas("z.yschema.xml", "<schema id='base'/>");
  d.schemas("a.yschema.xml", "<schema id='derived' extends='base'/>");
  // Lies beside the schema files, while the run is only given the out directory. It sets a key
  // that base does not have, and the error output is expected to stay empty.
  d.write("v.yschema.override", "[base]\nk=1\n");
  // With --schema-file the first plain argument is the target directory and a further one is
  // accepted. Without that option two directories are an error, as the CommandLine test shows.
  RunResult r = d.run({"--schema-file=" + d.path("z.yschema.xml"),
                       "--schema-file=" + d.path("a.yschema.xml"), d.path("out"), "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto f = YvdbFile::open(d.path("out/yschemas.compiled"));
  // The result must be checked before it is dereferenced on the next line.
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*f->root().list(""), (std::vector<std::string>{"base", "derived"}));
}

TEST(YprefcDriver, TargetDirAndDryRun) {
  YprefcDir d;
  make_dirs(d.path("target"));
  d.schemas("a.yschema.xml", "<schema id='a'><child name='c' schema='missing'/></schema>");
  RunResult dry = d.run({"--dry-run", d.dir.path()});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, ""); // the undefined reference is found only while writing
  EXPECT_FALSE(file_exists(d.cache()));
  // Schemas are read from one directory and the cache goes to another, so none may appear beside
  // the sources. The undefined child schema is only a warning, and the status stays 0.
  RunResult r = d.run({"--targetdir=" + d.path("target"), d.dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "warning: undefined reference to <schema id='missing'/>\n");
  EXPECT_TRUE(file_exists(d.path("target/yschemas.compiled")));
  EXPECT_FALSE(file_exists(d.cache()));

  // A target directory that does not exist is not created. The run fails and names it.
  RunResult bad = d.run({"--targetdir=" + d.path("nowhere"), d.dir.path()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("nowhere"), std::string::npos) << bad.err;
}

TEST(YprefcDriver, KeyTooLongForTheCacheIsAnError) {
  YprefcDir d;
  // 70000 characters exceed the 65535 that the error message names. --allow-any-name lifts the
  // checks on key names, so the long name gets as far as the cache writer.
  d.schemas("a.yschema.xml", "<schema id='a'>" + int_key(std::string(70000, 'k'), 1) + "</schema>");
  RunResult r = d.run({"--allow-any-name", d.dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("65535"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.back(), '\n');
  EXPECT_FALSE(file_exists(d.cache()));
}

TEST(YprefcDriver, DeprecatedPathWarnsEvenIfTheFileFails) {
  YprefcDir d;
  // The second schema repeats the id and makes the whole file fail. The warning about the path
  // must still be printed, and ahead of the error.
  d.schemas("a.yschema.xml", "<schema id='a' path='/apps/foo/'/><schema id='a'/>");
  RunResult r = d.run();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err.rfind("warning: Schema 'a' has path '/apps/foo/'.  Paths starting with "
                        "'/apps/', '/desktop/' or '/system/' are deprecated.\n",
                        0),
            0u)
      << r.err;
  EXPECT_NE(r.err.find("<schema id='a'> already specified.  "), std::string::npos);
}

TEST(YprefcDriver, HelpListsTheVisibleOptions) {
  RunResult r = run({program("yprefc"), "--help"});
  EXPECT_EQ(r.status, 0);
  for (const char *text :
       {"DIRECTORY", "Compile all YPrefs schema files into a schema cache.", "--targetdir",
        "where to store the yschemas.compiled file", "--strict", "Abort on any errors in schemas",
        "--dry-run", "Do not write the yschema.compiled file", "--allow-any-name",
        "Do not enforce key name restrictions"})
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  // --schema-file works but is left out of the help text.
  EXPECT_EQ(r.out.find("schema-file"), std::string::npos);
  // The loop above has shown that all of these are present. A missing option would give npos, the
  // largest value, and could pass a less-than check unnoticed.
  EXPECT_LT(r.out.find("--targetdir"), r.out.find("--strict"));
  EXPECT_LT(r.out.find("--dry-run"), r.out.find("--allow-any-name"));
}

TEST(YprefcDriver, FailedWriteLeavesThePreviousCache) {
  YprefcDir d;
  d.schemas("a.yschema.xml", "<schema id='a'>" + int_key("k", 1) + "</schema>");
  ASSERT_EQ(d.run().status, 0);
  const std::string old = read_file(d.cache());
  // The first cache stays under the size limit applied below. The hundred keys that follow are
  // there to push the next one over it.
  ASSERT_LT(old.size(), 1024u);
  std::string many;
  for (int i = 0; i < 100; i++)
    many += int_key("k" + std::to_string(i), i);
  // Replaces the same schema file, so the directory gains no second one and the file count at the
  // end holds.
  d.schemas("a.yschema.xml", "<schema id='a'>" + many + "</schema>");
  // Writes past 1 KiB fail with EFBIG (the signal is ignored), as on a full disk.
  RunResult r = run({"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$1\"",
                     program("yprefc"), d.dir.path()});
  // The ignored signal and the size limit both carry over through exec, so the compiler sees a
  // failed write and can report it instead of being killed. The program and the directory are
  // passed as $0 and $1, which keeps the shell from parsing their paths.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.empty());
  EXPECT_EQ(read_file(d.cache()), old);
  // No temporary file is left behind.
  int entries = 0;
  for (const auto &e : std::filesystem::directory_iterator(d.dir.path()))
    entries += e.is_regular_file();
  // The two regular files are the schema and the old cache. A leftover temporary file would make
  // it three.
  EXPECT_EQ(entries, 2);
}

} // namespace
} // namespace ylem::test
