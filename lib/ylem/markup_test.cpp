// Tests of the markup parser: event streams for well-formed input (whole and fed in
// pieces), errors for malformed input, callback errors, the element stack and positions.
#include "ylem/internal/markup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ylem {
namespace {

using F = MarkupParseFlags;

// Records the callbacks as one string: S(name a=v) T(text) E(name) P(passthrough).
struct Recorder {
  // Each callback appends its own bracketed entry, so the order and the number of calls can be
  // checked with one string comparison.
  std::string log;
  int errors_seen = 0;
  std::string fail_on; // start_element of this element returns an error
  // One entry per start_element call: the names from element_stack(), innermost first, each
  // followed by '/'. The element being started is included.
  std::vector<std::string> stacks;

  // Gets the recorder back from user_data. The callbacks are plain function pointers, so their
  // lambdas cannot capture it.
  static Recorder &of(void *p) { return *static_cast<Recorder *>(p); }

  // Without PASSTHROUGH that callback stays null, which lets the same recorder check that comments
  // and the like are skipped quietly when nobody listens.
  static MarkupParser parser(bool passthrough) {
    MarkupParser p;
    p.start_element = [](MarkupParseContext &ctx, std::string_view name,
                         std::span<const std::string_view> names,
                         std::span<const std::string_view> values, void *ud) -> Status {
      Recorder &r = of(ud);
      r.log += "S(" + std::string(name);
      for (size_t i = 0; i < names.size(); i++)
        r.log += " " + std::string(names[i]) + "=" + std::string(values[i]);
      r.log += ")";
      std::string stack;
      for (auto e : ctx.element_stack())
        stack += std::string(e) + "/";
      r.stacks.push_back(stack);
      // Tested after logging, so the log and the stacks include the element whose callback fails.
      if (name == r.fail_on)
        return Error(error_domain::markup, MarkupError::unknown_element, "boom");
      return ok();
    };
    p.end_element = [](MarkupParseContext &ctx, std::string_view name, void *ud) -> Status {
      // During end_element the element being closed must still be the innermost open one; it
      // leaves the stack only afterwards.
      EXPECT_EQ(ctx.element(), name);
      of(ud).log += "E(" + std::string(name) + ")";
      return ok();
    };
    p.text = [](MarkupParseContext &, std::string_view text, void *ud) -> Status {
      of(ud).log += "T(" + std::string(text) + ")";
      return ok();
    };
    if (passthrough)
      p.passthrough = [](MarkupParseContext &, std::string_view text, void *ud) -> Status {
        of(ud).log += "P(" + std::string(text) + ")";
        return ok();
      };
    // Counts calls instead of storing the error, as the tests need to know that a failure is
    // announced exactly once.
    p.error = [](MarkupParseContext &, const Error &, void *ud) { of(ud).errors_seen++; };
    return p;
  }
};

// Parses DOC in pieces of CHUNK bytes (0: all at once); returns the status.
Status parse_doc(std::string_view doc, F flags, Recorder &rec, size_t chunk = 0,
                 bool passthrough = false) {
  MarkupParser parser = Recorder::parser(passthrough);
  MarkupParseContext ctx(parser, flags, &rec);
  if (chunk == 0) {
    if (Status st = ctx.parse(doc); !st)
      return st;
  } else {
    // For an empty document this loop never calls parse(), so end_parse() alone has to report the
    // empty document. substr shortens the last piece when fewer than CHUNK bytes remain.
    for (size_t i = 0; i < doc.size(); i += chunk)
      if (Status st = ctx.parse(doc.substr(i, chunk)); !st)
        return st;
  }
  // Reached only if every piece was accepted. Faults that show only at the end, such as an element
  // left open, come out here.
  return ctx.end_parse();
}

// The events are written in the notation of Recorder and must match the log exactly, including how
// text is divided into callbacks.
struct GoodCase {
  const char *doc;
  F flags;
  bool passthrough;
  const char *events;
};

// The character references cover UTF-8 lengths of one, two and four bytes: &#65; gives A, &#233;
// gives C3 A9 and &#x10FFFF; gives F4 8F BF BF. In the ignore_qualified rows the unknown entity
// &bogus; causes no error, because it stands inside an ignored element. A document made only of an
// ignored element succeeds with no events. Line ends are kept as they are, so \r\n reaches the
// text callback unchanged.
const GoodCase kGood[] = {
    {"<a x=\"1\" y='2'>hi</a>", F::none, false, "S(a x=1 y=2)T(hi)E(a)"},
    {"<a q='say \"hi\"' r=\"it's\"/>", F::none, false, "S(a q=say \"hi\" r=it's)E(a)"},
    {"<a t=\"&lt;&amp;&#65;&#x42;&#x10FFFF;\">&gt;&quot;&apos;&#233;</a>", F::none, false,
     "S(a t=<&AB\xF4\x8F\xBF\xBF)T(>\"'\xC3\xA9)E(a)"},
    {"<a><b/><c  x = '1' /></a>", F::none, false, "S(a)S(b)E(b)S(c x=1)E(c)E(a)"},
    {"\n <?xml version=\"1.0\"?>\n<!DOCTYPE a [<!ENTITY e \"x>y\">]>\n<!-- c -->"
     "<a><!--x--><?pi z?></a>\n",
     F::none, false, "S(a)E(a)"},
    {"<?xml version=\"1.0\"?><!DOCTYPE a><a><!--x-->t<?pi z?></a>", F::none, true,
     "P(<?xml version=\"1.0\"?>)P(<!DOCTYPE a>)S(a)P(<!--x-->)T(t)P(<?pi z?>)E(a)"},
    {"<a> <![CDATA[ 'a<b' & ]]> </a>", F::treat_cdata_as_text, false,
     "S(a)T( )T( 'a<b' & )T( )E(a)"},
    {"<a><![CDATA[x]]></a>", F::none, true, "S(a)P(<![CDATA[x]]>)E(a)"},
    {"<a x:y=\"1\" z=\"2\"><n:b q='&bogus;'><c/>t&bogus;</n:b>u<n:e/></a>", F::ignore_qualified,
     false, "S(a z=2)T(u)E(a)"},
    {"<n:b/>", F::ignore_qualified, false, ""},
    {"<a x:y=\"1\"><n:b/></a>", F::none, false, "S(a x:y=1)S(n:b)E(n:b)E(a)"},
    {"<\xC3\xA9l\xC3\xA9ment attr\xC3\xAD='v\xE2\x82\xAC'>\xF0\x9F\x98\x80</\xC3\xA9l\xC3\xA9ment>",
     F::none, false,
     "S(\xC3\xA9l\xC3\xA9ment attr\xC3\xAD=v\xE2\x82\xAC)T(\xF0\x9F\x98\x80)"
     "E(\xC3\xA9l\xC3\xA9ment)"},
    {"<a>x > y</a ><b/>", F::none, false, "S(a)T(x > y)E(a)S(b)E(b)"},
    {"<a d='' e=\"\">\r\n</a>", F::none, false, "S(a d= e=)T(\r\n)E(a)"},
};

// One expected string serves all chunk sizes. As the log brackets each text callback separately,
// the parser must join text across piece boundaries rather than report one piece per parse() call.
TEST(MarkupParser, WellFormedDocumentsGiveTheirEventsWholeAndInPieces) {
  for (const GoodCase &c : kGood) {
    // 0 feeds the document whole. 1 puts a boundary between all bytes, hence inside every entity,
    // delimiter and multibyte character; the other sizes move the boundaries around.
    for (size_t chunk : {0, 1, 2, 3, 7}) {
      SCOPED_TRACE(std::string(c.doc) + " chunk " + std::to_string(chunk));
      // A new recorder for each run, since the log only ever grows.
      Recorder rec;
      Status st = parse_doc(c.doc, c.flags, rec, chunk, c.passthrough);
      ASSERT_TRUE(st.ok()) << st.error().message;
      EXPECT_EQ(rec.log, c.events);
      EXPECT_EQ(rec.errors_seen, 0);
    }
  }
}

// The document is a std::string, not a char pointer, because one case contains a NUL byte and
// needs an explicit length.
struct BadCase {
  std::string doc;
  MarkupError code;
  const char *message; // expected to be contained in the error message
};

// Code points that are not permitted fail with a different code depending on how they are written.
// As a reference, &#xD800; (a surrogate) and &#x110000; (past the last code point) are parse
// errors. As raw bytes, ED A0 80 and F4 90 80 80 encode the same two values and are bad_utf8. C0
// 80 is an overlong form of NUL, and E2 82 lacks its third byte. The last case passes length 8:
// three bytes for the open tag, the NUL, and four for the close tag.
const BadCase kBad[] = {
    {"", MarkupError::empty, "Document was empty or contained only whitespace"},
    {" \n\t ", MarkupError::empty, "Document was empty or contained only whitespace"},
    {"<!-- only a comment -->", MarkupError::empty, "empty"},
    {"<a>", MarkupError::parse, "elements still open — 'a' was the last element opened"},
    {"<a><b>text", MarkupError::parse, "'b' was the last element opened"},
    {"<a></b>", MarkupError::parse,
     "Element 'b' was closed, but the currently open element is 'a'"},
    {"</a>", MarkupError::parse, "Element 'a' was closed, no element is currently open"},
    {"<a>&foo;</a>", MarkupError::parse, "Entity name 'foo' is not known"},
    {"<a>&;</a>", MarkupError::parse, "Empty entity"},
    {"<a>&#0;</a>", MarkupError::parse, "'&#0;' does not encode a permitted character"},
    {"<a>&#xD800;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>&#x110000;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>&#99999999999;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>&#12a;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>&#x;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>&#1;</a>", MarkupError::parse, "does not encode a permitted character"},
    {"<a>fish &amp chips</a>", MarkupError::parse, "Character '&' must start an entity"},
    {"<a x='&unknown;'/>", MarkupError::parse, "Entity name 'unknown' is not known"},
    {"<a b=1/>", MarkupError::parse, "Value of attribute 'b' of element 'a' must be quoted"},
    {"<a b></a>", MarkupError::parse, "Attribute 'b' of element 'a' has no value"},
    {"<a b='<'/>", MarkupError::parse, "Character '<' is not allowed in the value"},
    {"<a b='1'c='2'/>", MarkupError::parse, "must be separated by white space"},
    {"<a / >", MarkupError::parse, "expected a '>' character to end the empty-element tag"},
    {"<a ?>", MarkupError::parse, "Odd character '?'"},
    {"<1/>", MarkupError::parse, "'1' is not a valid character following a '<'"},
    {"<a></ a>", MarkupError::parse, "following the characters '</'"},
    {"<a></a x>", MarkupError::parse, "the allowed character is '>'"},
    {"<!foo><a/>", MarkupError::parse, "'<!' must begin a comment"},
    {"text<a/>", MarkupError::parse, "Text is not allowed outside"},
    {"<a/>junk", MarkupError::parse, "Text is not allowed outside"},
    {"<a/><![CDATA[x]]>", MarkupError::parse, "CDATA section is not allowed outside"},
    {"<a><!-- x", MarkupError::parse, "Document ended unexpectedly inside a comment"},
    {"<a><![CDATA[x", MarkupError::parse, "Document ended unexpectedly inside a CDATA section"},
    {"<a><?pi", MarkupError::parse, "inside a processing instruction"},
    {"<!DOCTYPE a [ <!ENTITY x '>'>", MarkupError::parse, "inside a DOCTYPE declaration"},
    {"<a x='1", MarkupError::parse, "Document ended unexpectedly inside an attribute value"},
    {"<a x='1'", MarkupError::parse, "Document ended unexpectedly inside an element opening tag"},
    {"<a></a", MarkupError::parse, "inside the close tag"},
    {"<a/><", MarkupError::parse, "just after an open angle bracket"},
    {"<a>\xFF</a>", MarkupError::bad_utf8, "Invalid UTF-8"},
    {"<a>\xC0\x80</a>", MarkupError::bad_utf8, "Invalid UTF-8"},
    {"<a>\xED\xA0\x80</a>", MarkupError::bad_utf8, "Invalid UTF-8"},
    {"<a>\xF4\x90\x80\x80</a>", MarkupError::bad_utf8, "Invalid UTF-8"},
    {"<a x='\xE2\x82'/>", MarkupError::bad_utf8, "Invalid UTF-8"},
    {"<a>\xC3", MarkupError::bad_utf8, "Invalid UTF-8"},
    {std::string("<a>\0</a>", 8), MarkupError::bad_utf8, "NUL"},
};

TEST(MarkupParser, MalformedDocumentsFailWithClearErrorsWholeAndInPieces) {
  for (const BadCase &c : kBad) {
    // Kept outside the chunk loop, as it carries the message of the whole parse over to the runs
    // in pieces. This needs 0 to stay first in the chunk list.
    std::string first_message;
    for (size_t chunk : {0, 1, 3}) {
      SCOPED_TRACE("«" + c.doc + "» chunk " + std::to_string(chunk));
      Recorder rec;
      Status st = parse_doc(c.doc, F::none, rec, chunk);
      ASSERT_FALSE(st.ok());
      EXPECT_TRUE(st.error().matches(error_domain::markup, c.code))
          << st.error().code << " " << st.error().message;
      EXPECT_NE(st.error().message.find(c.message), std::string::npos) << st.error().message;
      // Holds both for errors from parse() and for those that only end_parse() finds: the error
      // callback runs once.
      EXPECT_EQ(rec.errors_seen, 1);
      // Feeding in pieces must not change what is reported, position included.
      if (chunk == 0)
        first_message = st.error().message;
      else
        EXPECT_EQ(st.error().message, first_message);
    }
  }
}

// Characters are counted, not bytes. In the second case two é take four bytes but two places, so
// the '&' is at char 3. In the third, two spaces and a three-byte € come before the bad byte,
// which is therefore char 4. The unquoted value in the last case is reported at the value itself:
// after a space, 'c' and '=', the '2' is char 4.
TEST(MarkupParser, ParserErrorsCarryLineAndCharacter) {
  struct {
    const char *doc;
    const char *message;
  } cases[] = {
      {"<a>\n  <b>\n</a>",
       "Error on line 3 char 1: Element 'a' was closed, but the currently open element is 'b'"},
      {"<a>\n\xC3\xA9\xC3\xA9&x;</a>", "Error on line 2 char 3: Entity name 'x' is not known"},
      {"<a>\n\n  \xE2\x82\xAC\xFF</a>", "Error on line 3 char 4: Invalid UTF-8 encoded text"},
      {"<a\n b='1'\n c=2/>", "Error on line 3 char 4: Value of attribute 'c'"},
  };
  for (auto &c : cases) {
    Recorder rec;
    Status st = parse_doc(c.doc, F::none, rec);
    ASSERT_FALSE(st.ok()) << c.doc;
    // Compares only the start of the message, so a case may leave out the rest of the wording but
    // must give the position in full.
    EXPECT_EQ(st.error().message.substr(0, std::string(c.message).size()), c.message);
  }
}

TEST(MarkupParser, CallbackErrorEndsTheParseWithOptionalPositionPrefix) {
  const char *doc = "<a>\n  <bad x='1'>text</bad><after/>\n</a>";
  for (bool prefix : {false, true}) {
    Recorder rec;
    rec.fail_on = "bad";
    MarkupParser parser = Recorder::parser(false);
    MarkupParseContext ctx(parser, prefix ? F::prefix_error_position : F::none, &rec);
    Status st = ctx.parse(doc);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().matches(error_domain::markup, MarkupError::unknown_element));
    EXPECT_EQ(st.error().message, prefix ? "Error on line 2 char 3: boom" : "boom");
    EXPECT_EQ(rec.log, "S(a)T(\n  )S(bad x=1)"); // nothing after the failing callback
    EXPECT_EQ(rec.errors_seen, 1);
    // The context stays failed.
    Status again = ctx.parse("<more/>");
    ASSERT_FALSE(again.ok());
    // Equal messages also show that the position prefix is not added a second time when the stored
    // error is returned again.
    EXPECT_EQ(again.error().message, st.error().message);
    EXPECT_FALSE(ctx.end_parse().ok());
  }
}

// The first half checks the stack seen inside callbacks, the second half the accessors called
// between two parse() calls.
TEST(MarkupParser, ElementStackInnermostFirstAndIgnoredElementsHidden) {
  Recorder rec;
  // The c inside x:skip must vanish along with its parent, while the later c is reported as a
  // direct child of b.
  ASSERT_TRUE(parse_doc("<a><b><x:skip><c/></x:skip><c/></b></a>", F::ignore_qualified, rec).ok());
  EXPECT_EQ(rec.log, "S(a)S(b)S(c)E(c)E(b)E(a)");
  // Three entries for three reported elements; x:skip appears in none of them.
  EXPECT_EQ(rec.stacks, (std::vector<std::string>{"a/", "b/a/", "c/b/a/"}));

  MarkupParser parser = Recorder::parser(false);
  MarkupParseContext ctx(parser, F::none, &rec);
  // Stops with both elements open. This is no error until end_parse(), and the stack can be
  // queried in between.
  ASSERT_TRUE(ctx.parse("<a><b>").ok());
  EXPECT_EQ(ctx.element(), "b");
  EXPECT_EQ(ctx.element_depth(), 2u);
  EXPECT_EQ(ctx.element_at(1), "a");
  // The depth is 2, so index 2 is the first one out of range and gives an empty view.
  EXPECT_EQ(ctx.element_at(2), "");
  ASSERT_TRUE(ctx.parse("</b></a>").ok());
  EXPECT_EQ(ctx.element(), "");
  EXPECT_TRUE(ctx.end_parse().ok());
}

TEST(MarkupParser, PositionDuringCallbacksIsStartOfTheMarkup) {
  struct Seen {
    std::vector<std::pair<int, int>> at;
  } seen;
  MarkupParser p;
  // Only starts and text record a position; end_element stays null, so the closing tags add
  // nothing to the list.
  p.start_element = [](MarkupParseContext &ctx, std::string_view, std::span<const std::string_view>,
                       std::span<const std::string_view>, void *ud) -> Status {
    static_cast<Seen *>(ud)->at.push_back(ctx.position());
    return ok();
  };
  p.text = [](MarkupParseContext &ctx, std::string_view, void *ud) -> Status {
    static_cast<Seen *>(ud)->at.push_back(ctx.position());
    return ok();
  };
  MarkupParseContext ctx(p, F::none, &seen);
  // Fed in two pieces so that the second position is counted across the boundary.
  ASSERT_TRUE(ctx.parse("<r>\n \xC3\xA9 <k/>\n").ok());
  ASSERT_TRUE(ctx.parse("  <k/></r>").ok());
  ASSERT_TRUE(ctx.end_parse().ok());
  // In order: the r tag, the text after it, the first k, the text after that, the second k. The
  // first k is at 2:4 because a space, é and a space precede it. Its tag takes chars 4 to 7, so
  // the next text begins at 2:8. That text is a line end from the first piece plus two spaces from
  // the second, yet it is reported once, from its start. The second k then follows the two spaces
  // at 3:3.
  std::vector<std::pair<int, int>> expected = {{1, 1}, {1, 4}, {2, 4}, {2, 8}, {3, 3}};
  EXPECT_EQ(seen.at, expected);
}

// Lines are counted over whole pieces a word at a time: newlines at every place in a
// word, runs of them, and pieces that end inside a line or right after a newline.
TEST(MarkupParser, LinesAreCountedAtEveryPlaceInAWord) {
  std::string doc = "<r>";
  int line = 1;
  for (int gap = 0; gap < 20; gap++) {
    doc += std::string(size_t(gap), ' ') + "\n";
    line++;
    if (gap % 3 == 0) {
      doc += "\n\n\n\n\n\n\n\n\n";
      line += 9;
    }
    doc += "<k>\xC3\xA9</k>";
  }
  doc += "\n  <k></r>";
  line++;
  const std::string expected = "Error on line " + std::to_string(line) +
                               " char 6: Element 'r' was closed, but the currently open "
                               "element is 'k'";
  for (size_t piece : {size_t(0), size_t(1), size_t(5), size_t(8), size_t(13), size_t(64)}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    MarkupParser p;
    MarkupParseContext ctx(p, F::none, nullptr);
    Status st = ok();
    for (size_t at = 0; at < doc.size() && st.ok(); at += piece ? piece : doc.size())
      st = ctx.parse(std::string_view(doc).substr(at, piece ? piece : doc.size()));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, expected);
  }
}

// A parser that called itself for each open element would risk running out of stack at this depth.
// No callbacks are set, so the null user data is never used.
TEST(MarkupParser, DeepNestingDoesNotRecurse) {
  std::string doc;
  const int depth = 200000;
  for (int i = 0; i < depth; i++)
    doc += "<d>";
  for (int i = 0; i < depth; i++)
    doc += "</d>";
  MarkupParser p;
  MarkupParseContext ctx(p, F::none, nullptr);
  ASSERT_TRUE(ctx.parse(doc).ok());
  EXPECT_TRUE(ctx.end_parse().ok());
}

// The attribute collector.

TEST(MarkupCollectAttributes, CollectsDeclaredAttributes) {
  std::vector<std::string_view> names = {"name", "flag", "maybe"};
  std::vector<std::string_view> values = {"n1", "Yes", "0"};
  std::string name;
  bool flag = false, absent_bool = true;
  std::optional<bool> maybe;
  // The targets of absent attributes start with a value, here and for absent_bool and
  // absent_optional, so the checks below fail unless the collector really overwrites them.
  std::optional<std::string> alias = "stale";
  std::optional<bool> absent_optional = true;
  Status st = markup_collect_attributes(
      "file", names, values,
      {MarkupCollect::string("name", &name), MarkupCollect::boolean("flag", &flag),
       MarkupCollect::optional_boolean("maybe", &maybe),
       MarkupCollect::optional_string("alias", &alias),
       MarkupCollect::optional_boolean("compressed", &absent_bool),
       MarkupCollect::optional_boolean("other", &absent_optional)});
  ASSERT_TRUE(st.ok()) << st.error().message;
  EXPECT_EQ(name, "n1");
  EXPECT_TRUE(flag);
  // Only an optional that holds false equals false; an empty one does not, so this also proves
  // that the attribute was found.
  EXPECT_EQ(maybe, false);
  EXPECT_FALSE(alias.has_value());
  EXPECT_FALSE(absent_bool);
  EXPECT_FALSE(absent_optional.has_value());
}

TEST(MarkupCollectAttributes, BooleanSpellings) {
  struct {
    const char *text;
    std::optional<bool> value;
  } cases[] = {{"true", true},
               {"TRUE", true},
               {"t", true},
               {"yes", true},
               {"Y", true},
               {"1", true},
               {"false", false},
               {"F", false},
               {"no", false},
               {"n", false},
               {"0", false},
               {"", std::nullopt},
               {"2", std::nullopt},
               {"truth", std::nullopt},
               {" true", std::nullopt}};
  for (auto &c : cases) {
    std::vector<std::string_view> names = {"b"}, values = {c.text};
    // Starts as the opposite of the expected value, so a collector that reports success without
    // storing anything is caught.
    bool out = !c.value.value_or(false);
    Status st = markup_collect_attributes("e", names, values, {MarkupCollect::boolean("b", &out)});
    // Has to stop the test on a mismatch, as the last branch below reads st.error(), which needs a
    // failed status.
    ASSERT_EQ(st.ok(), c.value.has_value()) << c.text;
    if (c.value)
      EXPECT_EQ(out, *c.value) << c.text;
    else
      EXPECT_TRUE(st.error().matches(error_domain::markup, MarkupError::invalid_content));
  }
}

// All cases share one declaration, a required name and an optional flag. In the first and last
// case name is matched before the second attribute fails, so they show that a value already
// accepted is not stored either.
TEST(MarkupCollectAttributes, RejectsUnknownMissingRepeatedAndMalformed) {
  struct {
    std::vector<std::string_view> names, values;
    MarkupError code;
    const char *message;
  } cases[] = {
      {{"name", "lang"},
       {"x", "en"},
       MarkupError::unknown_attribute,
       "Attribute 'lang' is not allowed on element 'key'"},
      {{"flag"},
       {"true"},
       MarkupError::missing_attribute,
       "Element 'key' requires attribute 'name'"},
      {{"name", "name"},
       {"x", "y"},
       MarkupError::invalid_content,
       "Attribute 'name' is given more than once on element 'key'"},
      {{"name", "flag"},
       {"x", "maybe"},
       MarkupError::invalid_content,
       "Value 'maybe' of attribute 'flag' on element 'key' is not a valid boolean (use 'true' "
       "or 'false')"},
  };
  for (auto &c : cases) {
    std::string name = "untouched";
    // Starts as true because a successful collection without the attribute would set it to false.
    bool flag = true;
    Status st = markup_collect_attributes(
        "key", c.names, c.values,
        {MarkupCollect::string("name", &name), MarkupCollect::optional_boolean("flag", &flag)});
    ASSERT_FALSE(st.ok()) << c.message;
    EXPECT_TRUE(st.error().matches(error_domain::markup, c.code)) << st.error().message;
    EXPECT_EQ(st.error().message, c.message);
    // Nothing is stored from a failed collection.
    EXPECT_EQ(name, "untouched");
    EXPECT_TRUE(flag);
  }
}

} // namespace
} // namespace ylem
