// Recording and replaying the markup callbacks of one document.
#include "markup_events.h"

#include "ylem/i18n.h"
#include "ylem/strings.h"

#include <functional>

using namespace ylem;

namespace yprefc {

// Compares addresses, not text: a piece counts as part of the document only if its whole range
// lies within data_. std::less_equal is used because it orders pointers into unrelated buffers,
// for which a plain <= gives no specified result.
std::string_view MarkupEvents::keep(std::string_view piece) {
  const std::less_equal<const char *> not_after;
  if (not_after(data_.data(), piece.data()) &&
      not_after(piece.data() + piece.size(), data_.data() + data_.size()))
    return piece;
  // A forward_list never moves its elements, so views of earlier copies stay valid as more are
  // added; in a vector, growth could move short strings together with their characters.
  return copies_.emplace_front(piece);
}

Status MarkupEvents::on_start(MarkupParseContext &, std::string_view element,
                              std::span<const std::string_view> names,
                              std::span<const std::string_view> values, void *user_data) {
  auto &self = *static_cast<MarkupEvents *>(user_data);
  // The attributes are found by index because names_ and values_ may reallocate as they grow. With
  // 3 attributes already recorded, an element with 2 gets first_attribute 3 and n_attributes 2, so
  // the index must be taken before the loop appends.
  self.events_.push_back(
      Event{Kind::start, self.keep(element), uint32_t(self.names_.size()), uint32_t(names.size())});
  for (size_t i = 0; i < names.size(); i++) {
    self.names_.push_back(self.keep(names[i]));
    self.values_.push_back(self.keep(values[i]));
  }
  return ok();
}

Status MarkupEvents::on_end(MarkupParseContext &, std::string_view element, void *user_data) {
  auto &self = *static_cast<MarkupEvents *>(user_data);
  self.events_.push_back(Event{Kind::end, self.keep(element)});
  return ok();
}

Status MarkupEvents::on_text(MarkupParseContext &, std::string_view text, void *user_data) {
  auto &self = *static_cast<MarkupEvents *>(user_data);
  self.events_.push_back(Event{Kind::text, self.keep(text)});
  return ok();
}

void MarkupEvents::record(std::string_view data, MarkupParseFlags flags) {
  // Set before the parse starts, since keep() tests each piece against it.
  data_ = data;
  flags_ = flags;
  events_.clear();
  names_.clear();
  values_.clear();
  copies_.clear();
  constexpr MarkupParser recorder = {on_start, on_end, on_text, nullptr, nullptr};
  MarkupParseContext context(recorder, flags, this);
  // A parse error is stored, not reported here: the events made before it remain, and replay()
  // delivers them first.
  result_ = context.parse(data);
  if (result_)
    result_ = context.end_parse();
}

namespace {

// The events still to pass before the one wanted, and its position once found.
struct EventCount {
  size_t left;
  std::pair<int, int> position{0, 0};
};

// Stops the parse at the event wanted, with its position.
Status count_event(MarkupParseContext &context, void *user_data) {
  auto &c = *static_cast<EventCount *>(user_data);
  // For index 2, the first two callbacks lower the count to 1 and then 0, and the third finds 0
  // and takes the position.
  if (c.left-- > 0)
    return ok();
  c.position = context.position();
  // This error serves only to stop the parse; position_of() discards it.
  return Error(error_domain::markup, MarkupError::parse, "found");
}
Status count_start(MarkupParseContext &context, std::string_view, std::span<const std::string_view>,
                   std::span<const std::string_view>, void *user_data) {
  return count_event(context, user_data);
}
Status count_end_or_text(MarkupParseContext &context, std::string_view, void *user_data) {
  return count_event(context, user_data);
}

} // namespace

// The count matches indexes in events_ because the counter handles the same three kinds of
// callback as the recorder, one event each, and parses the same data with the same flags.
std::pair<int, int> MarkupEvents::position_of(size_t index) const {
  constexpr MarkupParser counter = {count_start, count_end_or_text, count_end_or_text, nullptr,
                                    nullptr};
  EventCount count{index};
  MarkupParseContext context(counter, flags_, &count);
  (void)context.parse(data_);
  return count.position;
}

Status MarkupEvents::replay(const Handlers &handlers, void *user_data) const {
  // Open elements, innermost last: the events of ignored elements were never made, so
  // every open element is one of these (and text and ends come only inside one).
  std::vector<std::string_view> open;
  const auto innermost = [&] { return open.empty() ? std::string_view{} : open.back(); };
  for (size_t i = 0; i < events_.size(); i++) {
    const Event &e = events_[i];
    Status st = ok();
    switch (e.kind) {
    case Kind::start:
      // Called before the element is pushed, so innermost() still names its container.
      st = handlers.start_element(user_data, e.piece, innermost(),
                                  {names_.data() + e.first_attribute, e.n_attributes},
                                  {values_.data() + e.first_attribute, e.n_attributes});
      open.push_back(e.piece);
      break;
    case Kind::end:
      st = handlers.end_element(user_data, e.piece);
      if (!open.empty())
        open.pop_back();
      break;
    case Kind::text:
      st = handlers.text(user_data, innermost(), e.piece);
      break;
    }
    if (!st) {
      // The document is parsed a second time only here, once a handler has failed.
      const auto [line, column] = position_of(i);
      return std::move(st).error().prefixed(
          strprintf(_("Error on line %d char %d: "), line, column));
    }
  }
  return result_;
}

} // namespace yprefc
