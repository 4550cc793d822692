// yprefc: the rules of the schema vocabulary, keys, schemas, enumerations and
// names, one table row per rule; each row is a schema file and the message it
// must fail with (or none when it must pass).
#include "yprefc_fixture.h"

namespace ylem::test {
namespace {

// The error has three states: absent means the file must compile without output, empty means it
// must be refused with wording that is not checked, and any other text must be the exact end of
// the message. Swapping nullopt and "" therefore turns a row into its opposite.
struct Rule {
  const char *what;
  std::string file;                 // whole file contents
  std::optional<std::string> error; // expected message ("" any), nullopt: must compile
  // Passed ahead of the arguments that check adds. The default lets rows that need no option leave
  // the field out.
  std::vector<std::string> extra_args = {};
};

// attrs is pasted directly after the tag name, so it must begin with a space, as in "
// gettext-domain='demo'". The body goes in unescaped and has to be valid markup, unless breaking
// that is the point of the row.
std::string list(const std::string &body, const std::string &attrs = "") {
  return "<schemalist" + attrs + ">\n" + body + "\n</schemalist>\n";
}
std::string schema(const std::string &body, const std::string &attrs = "") {
  return list(one_schema(body, attrs));
}
// The key is always called k, which is why messages about it can be written out in the rows. Here
// attrs needs no leading space, as one is already in place.
std::string key(const std::string &attrs, const std::string &body) {
  return schema("<key name='k' " + attrs + ">" + body + "</key>");
}
// Nicks have at least two characters and the values differ, so this fragment passes the
// enumeration rules and a failing row fails for its own reason.
const std::string colours =
    "<enum id='colour'><value nick='red' value='0'/><value nick='green' value='1'/></enum>";
// Each value is a single bit, as flags require. The id differs from the enumeration's, so messages
// show which of the two was meant.
const std::string perms =
    "<flags id='perm'><value nick='read' value='1'/><value nick='write' value='2'/></flags>";
// The definitions come before the schema because a key can only name a type that has already been
// read; the other way round gives a "not (yet) defined" error.
std::string enum_key(const std::string &body) {
  return list(colours + perms + one_schema("<key name='k' enum='colour'>" + body + "</key>"));
}
// The same file as for enum_key except for the attribute, so that differences between the two
// kinds of key come from the rules alone.
std::string flags_key(const std::string &body) {
  return list(colours + perms + one_schema("<key name='k' flags='perm'>" + body + "</key>"));
}
// kind is used in both the opening and the closing tag, so it must be exactly "enum" or "flags".
// The same values can then be tried under both sets of rules.
std::string enum_values(const std::string &kind, const std::string &values) {
  return list("<" + kind + " id='e'>" + values + "</" + kind + ">");
}
// Type and default are fixed and valid, so the name is the only thing left that can be refused.
std::string key_named(const std::string &name) {
  return schema("<key name='" + name + "' type='i'><default>1</default></key>");
}
// A parent for the inheritance rows, with a key k limited to 0 to 5 and a child c. The id a
// appears in the expected messages, so changing it means changing those rows.
const std::string base =
    "<schema id='a'><key name='k' type='i'><default>1</default><range min='0' max='5'/></key>"
    "<child name='c' schema='a'/></schema>";

// Each row gets a directory of its own, so files cannot affect each other and any output belongs
// to that row. The expectations do not stop the loop: one broken rule still lets the rest of the
// table report, and r.what tells which row failed.
void check(const std::vector<Rule> &rules) {
  for (const Rule &r : rules) {
    YprefcDir d;
    d.write("test.yschema.xml", r.file);
    std::vector<std::string> args = r.extra_args;
    // A dry run is enough, since the rows look only at the status and the messages, never at a
    // cache.
    args.push_back("--dry-run");
    args.push_back(d.dir.path());
    RunResult res = d.run(args);
    // This holds for refused files too: without --strict a bad schema file is reported and
    // skipped, and the run itself succeeds.
    EXPECT_EQ(res.status, 0) << r.what;
    if (!r.error) {
      // The output must be completely empty, so a row that compiles with a warning fails as well.
      EXPECT_EQ(res.err, "") << r.what;
      continue;
    }
    // The row's text is followed by the fixed notice, which brings its own full stop. A message
    // that already ends in one, such as "are permitted.", is therefore expected with two. With an
    // empty error only the notice is left to compare.
    const std::string tail = *r.error + ".  This entire file has been ignored.\n";
    // The file has to be named, since a run may cover many. Only its presence is checked, not its
    // place in the output.
    EXPECT_NE(res.err.find(d.path("test.yschema.xml") + ": "), std::string::npos) << r.what;
    // The size is tested first because compare would throw if the subtraction wrapped around on a
    // short message.
    EXPECT_TRUE(res.err.size() >= tail.size() &&
                res.err.compare(res.err.size() - tail.size(), tail.size(), tail) == 0)
        << r.what << "\n  got: " << res.err << "\n  want end: " << tail;
    // The parser's position comes first.
    EXPECT_NE(res.err.find("line "), std::string::npos) << r.what;
  }
}

// What may stand where. Unknown plain elements are errors, but a prefixed element is skipped with
// all its content, so the <bogus/> inside ext:note goes unnoticed. Text inside a schema is refused
// unless it is blank, which lets files be indented.
TEST(YprefcRules, Grammar) {
  // The first row leaves out the list helper on purpose, to put a schema at the top level. The row
  // without a default can only fail once the key ends, as a default might still follow the
  // summary.
  check({
      {"schema at top level", "<schema id='a'/>", "Element <schema> not allowed at the top level"},
      {"key in schemalist", list("<key name='k' type='i'/>"),
       "Element <key> not allowed inside <schemalist>"},
      {"value in schema", schema("<value nick='aa' value='1'/>"),
       "Element <value> not allowed inside <schema>"},
      {"element in default", key("type='i'", "<default><choice value='x'/>1</default>"),
       "Element <choice> not allowed inside <default>"},
      {"summary ignored", key("type='i'", "<default>1</default><summary>x</summary>"),
       std::nullopt},
      {"summary with prefixed attribute",
       key("type='i'", "<default>1</default><summary xml:lang='de'>x</summary>"), std::nullopt},
      {"prefixed element skipped",
       key("type='i'", "<default>1</default><ext:note><bogus/>text</ext:note>"), std::nullopt},
      {"text in schema", schema("x"), "text may not appear inside <schema>"},
      {"blank lines in schema", schema("\n\n  \t\n"), std::nullopt},
      {"key without default", key("type='i'", "<summary>s</summary>"),
       "element <default> is required in <key>"},
      {"comments and processing instructions",
       "<?xml version='1.0'?><!-- c --><schemalist><!-- c --></schemalist>", std::nullopt},
  });
}

// Four attribute mistakes: one not allowed on summary, a missing name, id given twice, and one
// unknown to schema. The plain lang attribute is refused here, whereas xml:lang on the same
// element passes in the Grammar table, because prefixed names are ignored.
TEST(YprefcRules, GrammarAttributesUseTheCollector) {
  // The collector's own wording is the platform's; the file fails either way.
  for (std::string file :
       {key("type='i'", "<default>1</default><summary lang='de'>x</summary>"),
        schema("<key type='i'><default>1</default></key>"), list("<schema id='a' id='b'/>"),
        list("<schema id='a' colour='red'/>")}) {
    YprefcDir d;
    d.write("test.yschema.xml", file);
    RunResult res = d.run({"--dry-run", d.dir.path()});
    EXPECT_EQ(res.status, 0);
    // Looking for the notice alone keeps the test independent of the attribute wording, so it
    // cannot tell a wrong reason from the right one.
    EXPECT_NE(res.err.find("This entire file has been ignored."), std::string::npos) << file;
  }
}

// Translation settings and the text of a default. The l10n attribute needs a known category and a
// gettext domain, and the domain may come from the enclosing schemalist. A translation context
// makes sense only together with l10n.
TEST(YprefcRules, Defaults) {
  // The whole text must be one value of the key's type: "1 2" is refused because something follows
  // the 1, while the line breaks and spaces around 7 are harmless. Rows with an empty error leave
  // the wording to the value parser.
  check({
      {"bad l10n", key("type='s'", "<default l10n='bogus'>''</default>"),
       "unsupported l10n category: bogus"},
      {"l10n without domain", key("type='s'", "<default l10n='messages'>''</default>"),
       "l10n requested, but no gettext domain given"},
      {"l10n with schemalist domain",
       list(one_schema("<key name='k' type='s'><default l10n='time'>''</default></key>"),
            " gettext-domain='demo'"),
       std::nullopt},
      {"context without l10n", key("type='s'", "<default context='menu'>''</default>"),
       "translation context given for  value without l10n enabled"},
      {"default does not parse", key("type='i'", "<default>'x'</default>"), ""},
      {"default with trailing text", key("type='i'", "<default>1 2</default>"), ""},
      {"blank default around value", key("type='i'", "<default>\n  7\n</default>"), std::nullopt},
  });
}

// Ranges are for single numbers, so strings are refused and so are arrays, even arrays of
// integers. Both bounds are inclusive, and either may be left out, in which case the limit of the
// type applies.
TEST(YprefcRules, Ranges) {
  // For type y with min 10, a default of 5 is refused, while 10 and 255 pass; 255 is the largest
  // byte and so the implied maximum. The row with the range placed first shows that the order of
  // range and default does not matter to the check.
  check({
      {"range twice", key("type='i'", "<default>1</default><range/><range/>"),
       "<range/> already specified for this key"},
      {"range on string", key("type='s'", "<default>''</default><range/>"),
       "<range> not allowed for keys of type 's'"},
      {"range on array", key("type='ai'", "<default>[]</default><range/>"),
       "<range> not allowed for keys of type 'ai'"},
      {"min above max", key("type='i'", "<default>1</default><range min='5' max='2'/>"),
       "<range> specified minimum is greater than maxmimum"},
      {"default below range", key("type='y'", "<default>5</default><range min='10'/>"),
       "<default> is not contained in the specified range"},
      {"range after default at min", key("type='y'", "<range min='10'/><default>10</default>"),
       std::nullopt},
      {"default at implied max", key("type='y'", "<default>255</default><range min='10'/>"),
       std::nullopt},
      {"empty range on double", key("type='d'", "<default>1e300</default><range/>"), std::nullopt},
      {"bound does not parse", key("type='i'", "<default>1</default><range min='x'/>"), ""},
  });
}

// Choices restrict string keys, including arrays of strings, also inside a maybe type; an empty
// array contains nothing that could be outside them. Enumerated keys refuse choices, because their
// nicks already are the list. Aliases need such a list to point into, so a plain string key
// without choices cannot have them.
TEST(YprefcRules, ChoicesAndAliases) {
  // An alias must be new and its target a real member, so ruby cannot point to rouge, itself an
  // alias of red. An alias is no valid default either. A flags key does take choices, which add to
  // its nicks: ['exec', 'read'] passes with exec from the choice and read from the flags, but
  // fails without the choice. At 65 bytes a choice passes, at 66 it does not.
  check({
      {"choices on enum key",
       enum_key("<default>'red'</default><choices><choice value='x'/>"
                "</choices>"),
       "<choices> cannot be specified for keys tagged as having an enumerated type"},
      {"choices twice",
       key("type='s'", "<default>'a'</default><choices><choice value='a'/></choices>"
                       "<choices><choice value='b'/></choices>"),
       "<choices> already specified for this key"},
      {"choices on integer", key("type='i'", "<default>1</default><choices/>"),
       "<choices> not allowed for keys of type 'i'"},
      {"choices on maybe array of strings",
       key("type='mas'", "<default>just ['a']</default><choices><choice value='a'/></choices>"),
       std::nullopt},
      {"duplicate choice",
       key("type='s'", "<default>'a'</default><choices><choice value='a'/><choice value='a'/>"
                       "</choices>"),
       "<choice value='a'/> already given"},
      {"empty choices", key("type='s'", "<default>'a'</default><choices></choices>"),
       "<choices> must contain at least one <choice>"},
      {"array default outside choices",
       key("type='as'", "<default>['a', 'c']</default><choices><choice value='a'/>"
                        "<choice value='b'/></choices>"),
       "<default> contains string not in <choices>"},
      {"empty array default",
       key("type='as'", "<default>[]</default><choices><choice value='a'/>"
                        "</choices>"),
       std::nullopt},
      {"choices checked after default",
       key("type='s'", "<default>'z'</default><choices><choice value='a'/></choices>"),
       "<default> contains string not in <choices>"},
      {"aliases twice",
       enum_key("<default>'red'</default><aliases><alias value='rouge' target='red'/></aliases>"
                "<aliases><alias value='vert' target='green'/></aliases>"),
       "<aliases> already specified for this key"},
      {"aliases on plain key", key("type='s'", "<default>'a'</default><aliases/>"),
       "<aliases> can only be specified for keys with enumerated or flags types or after "
       "<choices>"},
      {"alias equal to nick",
       enum_key("<default>'red'</default><aliases><alias value='red' target='green'/></aliases>"),
       "<alias value='red'/> given when 'red' is already a member of the enumerated type"},
      {"alias equal to choice",
       key("type='s'", "<default>'a'</default><choices><choice value='a'/><choice value='b'/>"
                       "</choices><aliases><alias value='a' target='b'/></aliases>"),
       "<alias value='a'/> given when <choice value='a'/> was already given"},
      {"alias twice",
       enum_key("<default>'red'</default><aliases><alias value='rouge' target='red'/>"
                "<alias value='rouge' target='green'/></aliases>"),
       "<alias value='rouge'/> already specified"},
      {"alias of alias",
       enum_key("<default>'red'</default><aliases><alias value='rouge' target='red'/>"
                "<alias value='ruby' target='rouge'/></aliases>"),
       "alias target 'rouge' is not in enumerated type"},
      {"alias target not a choice",
       key("type='s'", "<default>'a'</default><choices><choice value='a'/></choices>"
                       "<aliases><alias value='x' target='zz'/></aliases>"),
       "alias target 'zz' is not in <choices>"},
      {"empty aliases", enum_key("<default>'red'</default><aliases></aliases>"),
       "<aliases> must contain at least one <alias>"},
      {"enum default not a nick", enum_key("<default>'blue'</default>"),
       "<default> is not a valid member of the specified enumerated type"},
      {"enum default is an alias",
       enum_key("<aliases><alias value='rouge' target='red'/></aliases>"
                "<default>'rouge'</default>"),
       "<default> is not a valid member of the specified enumerated type"},
      {"flags default", flags_key("<default>['read', 'exec']</default>"),
       "<default> contains string not in the specified flags type"},
      {"flags key with choices",
       flags_key("<choices><choice value='exec'/></choices>"
                 "<default>['exec', 'read']</default>"),
       std::nullopt},
      {"long choice",
       key("type='s'", "<default>'a'</default><choices><choice value='" + std::string(66, 'c') +
                           "'/></choices>"),
       ("<choice value='" + std::string(66, 'c') + "'/> is longer than 65 bytes")},
      {"choice of 65 bytes",
       key("type='s'", "<default>'" + std::string(65, 'c') + "'</default><choices><choice value='" +
                           std::string(65, 'c') + "'/></choices>"),
       std::nullopt},
      {"long alias",
       enum_key("<default>'red'</default><aliases><alias value='" + std::string(70, 'r') +
                "' target='red'/></aliases>"),
       ("<alias value='" + std::string(70, 'r') + "'/> is longer than 65 bytes")},
  });
}

// Enumerations and flags keep separate sets of ids, so both may define colour, while a repeat
// within one kind is refused. Nicks are 2 to 65 bytes long. Enumeration values must fit a signed
// 32-bit integer, flags values an unsigned one with at most one bit set.
TEST(YprefcRules, EnumerationsAndFlags) {
  // As flags, 4294967295 fits the type but has 32 bits set, so it fails on the bit rule; as an
  // enumeration value it is already out of range. Duplicates are found by number and reported as
  // written: 8 and then '010' clash because a leading 0 means octal, and the message quotes '010'.
  // A zero among flags is accepted but does not count as a value, so a type with nothing else is
  // still empty.
  check({
      {"enum twice",
       list("<enum id='e'><value nick='aa' value='1'/></enum>"
            "<enum id='e'><value nick='bb' value='1'/></enum>"),
       "<enum id='e'> already specified"},
      {"flags twice", list(perms + perms), "<flags id='perm'> already specified"},
      {"enum and flags share an id",
       list(colours + "<flags id='colour'><value nick='aa' "
                      "value='1'/></flags>"),
       std::nullopt},
      {"short nick", enum_values("enum", "<value nick='a' value='1'/>"),
       "nick must be a minimum of 2 characters"},
      {"long nick", enum_values("enum", "<value nick='" + std::string(66, 'n') + "' value='1'/>"),
       ("nick '" + std::string(66, 'n') + "' is longer than 65 bytes")},
      {"trailing characters", enum_values("enum", "<value nick='aa' value='5x'/>"),
       "invalid numeric value"},
      {"enum above int32", enum_values("enum", "<value nick='aa' value='2147483648'/>"),
       "invalid numeric value"},
      {"enum 2^32-1", enum_values("enum", "<value nick='aa' value='4294967295'/>"),
       "invalid numeric value"},
      {"flags 2^32-1", enum_values("flags", "<value nick='aa' value='4294967295'/>"),
       "flags values must have at most 1 bit set"},
      {"flags 2^31", enum_values("flags", "<value nick='aa' value='2147483648'/>"), std::nullopt},
      {"negative flags", enum_values("flags", "<value nick='aa' value='-1'/>"),
       "invalid numeric value"},
      {"negative enum", enum_values("enum", "<value nick='aa' value='-2147483648'/>"),
       std::nullopt},
      {"hex octal blank empty",
       enum_values("enum", "<value nick='aa' value='0x10'/><value nick='bb' value='010'/>"
                           "<value nick='cc' value=' 5'/><value nick='dd' value=''/>"),
       std::nullopt},
      {"hex equals decimal",
       enum_values("enum", "<value nick='aa' value='0x10'/>"
                           "<value nick='bb' value='16'/>"),
       "value='16' already specified"},
      {"octal equals decimal",
       enum_values("enum", "<value nick='aa' value='8'/>"
                           "<value nick='bb' value='010'/>"),
       "value='010' already specified"},
      {"duplicate nick",
       enum_values("enum", "<value nick='aa' value='1'/>"
                           "<value nick='aa' value='2'/>"),
       "<value nick='aa'/> already specified"},
      {"flags with two bits", enum_values("flags", "<value nick='aa' value='3'/>"),
       "flags values must have at most 1 bit set"},
      {"flags powers of two",
       enum_values("flags", "<value nick='aa' value='1'/><value "
                            "nick='bb' value='2'/><value nick='cc' "
                            "value='4'/><value nick='zz' value='0'/>"),
       std::nullopt},
      {"flags with only zero", enum_values("flags", "<value nick='aa' value='0'/>"),
       "<flags> must contain at least one <value>"},
      {"empty enum", enum_values("enum", ""), "<enum> must contain at least one <value>"},
  });
}

// A schema named by extends or list-of must already have been read, so the order in the file
// matters. Neither attribute may name a schema that has a fixed path.
TEST(YprefcRules, Schemas) {
  // Being a list is inherited: m only extends l, yet its path must end with ':/' because l is a
  // list. A list that extends another may narrow the item type but not change it, so l2 can hold b
  // only if b extends a. List schemas may have children but no keys of their own.
  check({
      {"schema twice", list("<schema id='demo'/><schema id='demo'/>"),
       "<schema id='demo'> already specified"},
      {"empty id", list("<schema id='a'/><schema id=''/>"), "empty schema ids are not permitted"},
      {"extends later schema", list("<schema id='b' extends='a'/><schema id='a'/>"),
       "<schema id='b'> extends not yet existing schema 'a'"},
      {"extends earlier schema", list("<schema id='a'/><schema id='b' extends='a'/>"),
       std::nullopt},
      {"list of missing", list("<schema id='b' list-of='x'/>"),
       "<schema id='b'> is list of not yet existing schema 'x'"},
      {"list of schema with path", list("<schema id='a' path='/a/'/><schema id='b' list-of='a'/>"),
       "Can not be a list of a schema with a path"},
      {"extends schema with path", list("<schema id='a' path='/a/'/><schema id='b' extends='a'/>"),
       "Can not extend a schema with a path"},
      {"list extending non-list",
       list("<schema id='a'/><schema id='e'/><schema id='c' extends='a' list-of='e'/>"),
       "<schema id='c'> is a list, extending <schema id='a'> which is not a list"},
      {"list of unrelated schema",
       list("<schema id='a'/><schema id='b'/><schema id='l1' list-of='a'/>"
            "<schema id='l2' extends='l1' list-of='b'/>"),
       "<schema id='l2' list-of='b'> extends <schema id='l1' list-of='a'> but 'b' does not "
       "extend 'a'"},
      {"list of subclass",
       list("<schema id='a'/><schema id='b' extends='a'/><schema id='l1' list-of='a'/>"
            "<schema id='l2' extends='l1' list-of='b'/>"),
       std::nullopt},
      {"path without slashes", list("<schema id='a' path='demo/'/>"),
       "a path, if given, must begin and end with a slash"},
      {"list path", list("<schema id='a'/><schema id='l' list-of='a' path='/demo/items/'/>"),
       "the path of a list must end with ':/'"},
      {"list path with colon",
       list("<schema id='a'/><schema id='l' list-of='a' "
            "path='/demo/items:/'/>"),
       std::nullopt},
      {"inherited list path",
       list("<schema id='a'/><schema id='l' list-of='a'/><schema id='m' extends='l' "
            "path='/demo/m/'/>"),
       "the path of a list must end with ':/'"},
      {"keys in list schema",
       list("<schema id='a'/><schema id='l' list-of='a'><key name='k' type='i'>"
            "<default>1</default></key></schema>"),
       "cannot add keys to a 'list-of' schema"},
      {"children in list schema",
       list("<schema id='a'/><schema id='l' list-of='a'><child name='c' schema='a'/></schema>"),
       std::nullopt},
  });
}

// A redeclared key is refused even with another type, and an inherited key can only be changed by
// an override. The check goes up the whole chain: c extends b, which merely overrides k, and the
// message still names a, where the key was declared.
TEST(YprefcRules, KeysChildrenOverrides) {
  // An override stays bound by the inherited range of 0 to 5, so 5 passes and 9 does not. Several
  // keys here have no default, yet the expected message is about their attributes, because those
  // are checked at the start tag and a missing default only at the end. A child and a key may
  // share the name c, but an override cannot reach the child through 'c/'.
  check({
      {"key twice",
       schema("<key name='k' type='i'><default>1</default></key>"
              "<key name='k' type='s'><default>''</default></key>"),
       "<key name='k'> already specified"},
      {"shadowing key",
       list(base + "<schema id='b' extends='a'><key name='k' type='i'>"
                   "<default>1</default></key></schema>"),
       "<key name='k'> shadows <key name='k'> in <schema id='a'>; use <override> to modify "
       "value"},
      {"shadowing through an override",
       list(base + "<schema id='b' extends='a'><override name='k'>2</override></schema>"
                   "<schema id='c' extends='b'><key name='k' type='i'><default>1</default>"
                   "</key></schema>"),
       "<key name='k'> shadows <key name='k'> in <schema id='a'>; use <override> to modify "
       "value"},
      {"two of type enum flags",
       list(colours + one_schema("<key name='k' type='s' "
                                 "enum='colour'/>")),
       "exactly one of 'type', 'enum' or 'flags' must be specified as an attribute to <key>"},
      {"none of type enum flags", schema("<key name='k'/>"),
       "exactly one of 'type', 'enum' or 'flags' must be specified as an attribute to <key>"},
      {"bad type", schema("<key name='k' type='q!'/>"), "invalid YVariant type string 'q!'"},
      {"undefined enum", schema("<key name='k' enum='nope'/>"),
       "<enum id='nope'> not (yet) "
       "defined."},
      {"undefined flags", schema("<key name='k' flags='nope'/>"),
       "<flags id='nope'> not (yet) defined."},
      {"child twice", schema("<child name='c' schema='x'/><child name='c' schema='y'/>"),
       "<child name='c'> already specified"},
      {"child and key share a name",
       schema("<child name='c' schema='x'/><key name='c' type='i'><default>1</default></key>"),
       std::nullopt},
      {"override without extends", schema("<override name='k'>1</override>"),
       "<override> given but schema isn't extending anything"},
      {"override of missing key",
       list(base + "<schema id='b' extends='a'><override "
                   "name='zz'>1</override></schema>"),
       "no <key name='zz'> to override"},
      {"override twice",
       list(base + "<schema id='b' extends='a'><override name='k'>2</override>"
                   "<override name='k'>3</override></schema>"),
       "<override name='k'> already specified"},
      {"override of a child entry",
       list(base + "<schema id='b' extends='a'><override name='c/'>'x'</override></schema>"),
       "no <key name='c/'> to override"},
      {"override outside inherited range",
       list(base + "<schema id='b' extends='a'><override name='k'>9</override></schema>"),
       "<override> is not contained in the specified range"},
      {"override inside inherited range",
       list(base + "<schema id='b' extends='a'><override name='k'>5</override></schema>"),
       std::nullopt},
      {"override needs its text",
       list(base + "<schema id='b' extends='a'><override "
                   "name='k'></override></schema>"),
       ""},
  });
}

// Key and child names follow the same rules: a lowercase letter first, then lowercase letters,
// digits and single hyphens, no hyphen at the end, and at most 1024 bytes. The two long names are
// all valid letters, so that length alone decides.
TEST(YprefcRules, Names) {
  // In "a--B" the double hyphen comes before the capital and is the one reported. --allow-any-name
  // lifts the character rules, as Any_Name-- shows, but not the ban on empty names or on the
  // entries a schema keeps for itself. That ban is for exact names and not for a leading dot, so
  // .other passes where .path does not.
  check({
      {"plain name", key_named("a"), std::nullopt},
      {"name with digit and hyphen", key_named("a-1"), std::nullopt},
      {"empty name", key_named(""), "empty names are not permitted"},
      {"upper case", key_named("A"), "invalid name 'A': names must begin with a lowercase letter"},
      {"digit first", key_named("1a"),
       "invalid name '1a': names must begin with a lowercase letter"},
      {"underscore", key_named("a_b"),
       "invalid name 'a_b': invalid character '_'; only lowercase letters, numbers and hyphen "
       "('-') are permitted."},
      {"double hyphen", key_named("a--b"),
       "invalid name 'a--b': two successive hyphens ('--') are not permitted."},
      {"first problem wins", key_named("a--B"),
       "invalid name 'a--B': two successive hyphens ('--') are not permitted."},
      {"trailing hyphen", key_named("a-"),
       "invalid name 'a-': the last character may not be a hyphen ('-')."},
      {"1024 bytes", key_named(std::string(1024, 'a')), std::nullopt},
      {"1025 bytes", key_named(std::string(1025, 'a')),
       ("invalid name '" + std::string(1025, 'a') + "': maximum length is 1024")},
      {"child name", schema("<child name='Bad' schema='x'/>"),
       "invalid name 'Bad': names must begin with a lowercase letter"},
      {"any name allowed", key_named("Any_Name--"), std::nullopt, {"--allow-any-name"}},
      {"empty still refused", key_named(""), "empty names are not permitted", {"--allow-any-name"}},
      {"meta name refused",
       key_named(".path"),
       "invalid name '.path': the name is reserved for the schema's own entries",
       {"--allow-any-name"}},
      {"meta name refused",
       key_named(".gettext-domain"),
       "invalid name '.gettext-domain': the name is reserved for the schema's own entries",
       {"--allow-any-name"}},
      {"other dotted name", key_named(".other"), std::nullopt, {"--allow-any-name"}},
  });
}

} // namespace
} // namespace ylem::test
