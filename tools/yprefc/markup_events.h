// One document's markup parse, recorded: the element and text callbacks it makes, in
// order, and how the parse ends. Recording needs nothing but the document, so it can
// run ahead on another thread; replaying hands the same calls, with the same errors,
// to the schema vocabulary in file order.
#pragma once

#include "ylem/error.h"
#include "ylem/markup.h"

#include <cstdint>
#include <forward_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace yprefc {

class MarkupEvents {
public:
  // Parses DATA with FLAGS and keeps what it reports in place of what was recorded
  // before. The record refers to DATA, which must stay unchanged while it is used.
  void record(std::string_view data, ylem::MarkupParseFlags flags);

  // What replay calls; an error ends the replay and gets the position of the markup
  // that made the call put before it, as the parser does with prefix_error_position.
  struct Handlers {
    // CONTAINER is the element ELEMENT opens in, empty at the top level.
    ylem::Status (*start_element)(void *user_data, std::string_view element,
                                  std::string_view container,
                                  std::span<const std::string_view> attribute_names,
                                  std::span<const std::string_view> attribute_values);
    ylem::Status (*end_element)(void *user_data, std::string_view element);
    // ELEMENT is the innermost open element.
    ylem::Status (*text)(void *user_data, std::string_view element, std::string_view text);
  };
  // Makes the recorded calls until one fails; then the parse's own result.
  ylem::Status replay(const Handlers &handlers, void *user_data) const;

private:
  enum class Kind : unsigned char { start, end, text };
  struct Event {
    Kind kind;
    std::string_view piece;                         // the element started or ended, or the text
    uint32_t first_attribute = 0, n_attributes = 0; // in names_ and values_
  };

  // PIECE itself when it lies in the document, else a copy that stays put.
  std::string_view keep(std::string_view piece);
  // Line and character of the markup that made event INDEX, found by parsing again:
  // counting them for every event would cost more than the rest of the recording.
  std::pair<int, int> position_of(size_t index) const;

  static ylem::Status on_start(ylem::MarkupParseContext &context, std::string_view element,
                               std::span<const std::string_view> names,
                               std::span<const std::string_view> values, void *user_data);
  static ylem::Status on_end(ylem::MarkupParseContext &context, std::string_view element,
                             void *user_data);
  static ylem::Status on_text(ylem::MarkupParseContext &context, std::string_view text,
                              void *user_data);

  std::string_view data_;
  ylem::MarkupParseFlags flags_ = ylem::MarkupParseFlags::none;
  std::vector<Event> events_;
  std::vector<std::string_view> names_, values_;
  std::forward_list<std::string> copies_; // pieces with references resolved
  ylem::Status result_ = ylem::ok();
};

} // namespace yprefc
