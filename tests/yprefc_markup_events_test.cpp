// yprefc's recorded markup: replaying a document's recorded callbacks makes the calls,
// and ends with the errors, that parsing it with the callbacks directly does.
#include "../tools/yprefc/markup_events.cpp"

#include <gtest/gtest.h>

namespace ylem::test {
namespace {

using yprefc::MarkupEvents;

// What the callbacks were told, one line a call, and which call fails.
struct Log {
  std::string calls;
  // Zero-based index of the call to refuse: 0 refuses the first, and an index that no call reaches
  // refuses none.
  size_t fail_at;
  size_t made = 0;

  // The line is logged before the refusal is decided, so a refused call still shows in the log and
  // both sides must agree on it too.
  Status call(std::string line) {
    calls += line + "\n";
    // The refused call is counted as well: with fail_at 2, the third call sees made at 2, returns
    // the error and leaves made at 3.
    if (made++ == fail_at)
      return Error(error_domain::markup, MarkupError::invalid_content, "refused " + line);
    return ok();
  }
};

// Each pair brings its own leading space, so an element without attributes adds nothing. The loop
// runs over names, so values must be at least as long.
std::string attributes(std::span<const std::string_view> names,
                       std::span<const std::string_view> values) {
  std::string out;
  for (size_t i = 0; i < names.size(); i++)
    out += " " + std::string(names[i]) + "=" + std::string(values[i]);
  return out;
}

// The container is looked up in the context, one level above the element being started; a replayed
// start gets it as an argument. Both must build the same wording, or the logs would differ for no
// other reason.
Status direct_start(MarkupParseContext &context, std::string_view element,
                    std::span<const std::string_view> names,
                    std::span<const std::string_view> values, void *user_data) {
  return static_cast<Log *>(user_data)->call("start " + std::string(element) + " in " +
                                             std::string(context.element_at(1)) +
                                             attributes(names, values));
}
Status direct_end(MarkupParseContext &, std::string_view element, void *user_data) {
  return static_cast<Log *>(user_data)->call("end " + std::string(element));
}
Status direct_text(MarkupParseContext &context, std::string_view text, void *user_data) {
  return static_cast<Log *>(user_data)->call("text " + std::string(text) + " in " +
                                             std::string(context.element()));
}

Status replayed_start(void *user_data, std::string_view element, std::string_view container,
                      std::span<const std::string_view> names,
                      std::span<const std::string_view> values) {
  return static_cast<Log *>(user_data)->call("start " + std::string(element) + " in " +
                                             std::string(container) + attributes(names, values));
}
Status replayed_end(void *user_data, std::string_view element) {
  return static_cast<Log *>(user_data)->call("end " + std::string(element));
}
Status replayed_text(void *user_data, std::string_view element, std::string_view text) {
  return static_cast<Log *>(user_data)->call("text " + std::string(text) + " in " +
                                             std::string(element));
}

constexpr auto flags = MarkupParseFlags::treat_cdata_as_text | MarkupParseFlags::ignore_qualified;

// Only the message is compared, not the domain or the code.
std::string outcome(const Status &st) {
  return st ? "ok" : st.error().message;
}

TEST(YprefcMarkupEvents, ReplayMatchesTheParse) {
  const char *documents[] = {
      "<a x='1' y=\"&lt;2&gt;\">\n  text &amp; more<b/>\n<c z='3'>&#233;t\xC3\xA9</c></a>\n",
      "<?xml version='1.0'?>\n<!-- note --><a><![CDATA[<raw>]]>\n\n   <q:x><k/>hidden</q:x>"
      "after<b q:attr='1' n='2'/></a>",
      // Errors of the parser's own, after some calls.
      "<a>\n<b>one</b>\n  <c>two</b></a>",
      "<a><b x='1' x2=2/></a>",
      "<a>text &bogus; more</a>",
      "<a><b/>",
      "   ",
      "<a/>\n trailing",
      "<a>\xC3\xA9\xFF</a>",
  };
  for (const char *doc : documents) {
    const std::string_view data(doc);
    MarkupEvents events;
    // One recording serves all the runs below, so a replay, even a refused one, must leave it
    // reusable. Nothing is checked here: an error in the document has to come out of replay.
    events.record(data, flags);
    // Every call in turn refused, and none (a fail_at past the last call).
    for (size_t fail_at = 0; fail_at < 40; fail_at++) {
      Log direct{{}, fail_at}, replayed{{}, fail_at};
      constexpr MarkupParser parser = {direct_start, direct_end, direct_text, nullptr, nullptr};
      // The direct parse needs the extra flag to put positions in its messages. The recording is
      // made without it, yet its replay must give the same positions.
      MarkupParseContext context(parser, flags | MarkupParseFlags::prefix_error_position, &direct);
      Status st = context.parse(data);
      // end_parse is called only after a parse that succeeded, so the first error is the one
      // compared.
      if (st)
        st = context.end_parse();
      constexpr MarkupEvents::Handlers handlers = {replayed_start, replayed_end, replayed_text};
      Status rst = events.replay(handlers, &replayed);
      EXPECT_EQ(replayed.calls, direct.calls) << doc << " failing at " << fail_at;
      EXPECT_EQ(outcome(rst), outcome(st)) << doc << " failing at " << fail_at;
      // No call was refused in this run, so higher indexes would only repeat it. With five calls,
      // fail_at 4 leaves made at 5 and goes on; fail_at 5 stops here.
      if (direct.made <= fail_at)
        break;
    }
  }
}

// The calls are numbered start a, blank text, start b, text, end b, text, start c. The text in b
// starts at char 6 and its source t&amp;x is seven characters long, so the end tag is at char 13.
// On the last line the two-byte letter counts as one character, which puts c at char 3.
TEST(YprefcMarkupEvents, RefusedCallGetsThePositionOfItsMarkup) {
  MarkupEvents events;
  events.record("<a>\n  <b>t&amp;x</b>\n\xC3\xA9 <c/></a>", flags);
  struct Case {
    size_t fail_at;
    const char *message;
  } cases[] = {
      {0, "Error on line 1 char 1: refused start a in "},
      {2, "Error on line 2 char 3: refused start b in a"},
      {3, "Error on line 2 char 6: refused text t&x in b"},
      {4, "Error on line 2 char 13: refused end b"},
      {6, "Error on line 3 char 3: refused start c in a"},
  };
  for (const Case &c : cases) {
    Log log{{}, c.fail_at};
    constexpr MarkupEvents::Handlers handlers = {replayed_start, replayed_end, replayed_text};
    Status st = events.replay(handlers, &log);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message, c.message);
  }
}

} // namespace
} // namespace ylem::test
