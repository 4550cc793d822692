// Fuzz target for the markup parser: the input is parsed whole and, from a split point
// taken from its first byte, in two pieces; both must agree on success and events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ylem/internal/markup.h"

namespace {

// The callbacks reach this through user_data and append to it; each parse gets its own, and the
// two strings are compared at the end.
struct Trace {
  std::string events;
};

// The lambdas capture nothing, as they must convert to plain function pointers. The error callback
// stays null.
ylem::MarkupParser recording_parser() {
  ylem::MarkupParser p;
  p.start_element = [](ylem::MarkupParseContext &ctx, std::string_view name,
                       std::span<const std::string_view> names,
                       std::span<const std::string_view> values, void *ud) -> ylem::Status {
    auto &t = static_cast<Trace *>(ud)->events;
    t += "<";
    t += name;
    for (size_t i = 0; i < names.size(); i++) {
      t += " ";
      t += names[i];
      t += "=";
      t += values[i];
    }
    (void)ctx.element_stack();
    (void)ctx.position();
    // Exercise the collector on whatever arrives.
    std::optional<std::string> a;
    // Any attribute name other than a or b makes the collector fail; its status is dropped and so
    // never affects the trace.
    bool b = false;
    (void)ylem::markup_collect_attributes(name, names, values,
                                          {ylem::MarkupCollect::optional_string("a", &a),
                                           ylem::MarkupCollect::optional_boolean("b", &b)});
    return ylem::ok();
  };
  p.end_element = [](ylem::MarkupParseContext &, std::string_view name, void *ud) -> ylem::Status {
    auto &t = static_cast<Trace *>(ud)->events;
    t += "</";
    t += name;
    return ylem::ok();
  };
  p.text = [](ylem::MarkupParseContext &, std::string_view text, void *ud) -> ylem::Status {
    auto &t = static_cast<Trace *>(ud)->events;
    // Written once per callback, so text delivered in a different number of pieces also makes the
    // traces differ.
    t += "T";
    t += text;
    return ylem::ok();
  };
  p.passthrough = [](ylem::MarkupParseContext &, std::string_view text, void *ud) -> ylem::Status {
    static_cast<Trace *>(ud)->events += text;
    return ylem::ok();
  };
  return p;
}

// SPLIT may be 0 or the full length; one of the two parse calls then gets an empty piece.
bool run(std::string_view doc, size_t split, ylem::MarkupParseFlags flags, Trace &trace) {
  ylem::MarkupParser p = recording_parser();
  ylem::MarkupParseContext ctx(p, flags, &trace);
  if (!ctx.parse(doc.substr(0, split)).ok())
    return false;
  if (!ctx.parse(doc.substr(split)).ok())
    return false;
  return ctx.end_parse().ok();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  // The low three bits move up to bits 1 to 3, where the declared flags lie. For example, 0x05
  // becomes 0x0A, which is treat_cdata_as_text with ignore_qualified.
  auto flags = static_cast<ylem::MarkupParseFlags>((data[0] & 0x7) << 1);
  std::string_view doc(reinterpret_cast<const char *>(data + 1), size - 1);
  // The upper five bits give 0 to 31 as a fraction of the length, so the split never exceeds
  // doc.size(). A first byte of 0x7D gives 15, and with 62 bytes the split is 15 * 62 / 31 = 30.
  size_t split = doc.empty() ? 0 : (data[0] >> 3) * doc.size() / 31;
  Trace whole, pieces;
  bool ok_whole = run(doc, doc.size(), flags, whole);
  bool ok_pieces = run(doc, split, flags, pieces);
  // Events are compared only after success; for failing input only the failure itself has to
  // agree.
  if (ok_whole != ok_pieces || (ok_whole && whole.events != pieces.events))
    std::abort();
  return 0;
}
