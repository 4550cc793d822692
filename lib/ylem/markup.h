// Callback-driven parser for the XML subset the tools read (elements, attributes,
// entities, character references, comments, processing instructions, CDATA), and the
// attribute collector that element callbacks use.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ylem/internal/error.h"

namespace ylem {

enum class MarkupParseFlags : unsigned {
  none = 0,
  // CDATA sections reach the text callback like other text (else the passthrough one).
  treat_cdata_as_text = 1u << 1,
  // Errors from callbacks get "Error on line L char C: " put before their message.
  prefix_error_position = 1u << 2,
  // Elements and attributes with a ':' in their name are not reported; an ignored
  // element takes its whole content with it.
  ignore_qualified = 1u << 3,
};
constexpr MarkupParseFlags operator|(MarkupParseFlags a, MarkupParseFlags b) {
  return static_cast<MarkupParseFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool operator&(MarkupParseFlags a, MarkupParseFlags b) {
  return (static_cast<unsigned>(a) & static_cast<unsigned>(b)) != 0;
}

class MarkupParseContext;

// The callbacks; any may be null. Views passed to a callback are valid only during the
// call. An error returned by a callback ends the parse and is what parse() returns.
struct MarkupParser {
  Status (*start_element)(MarkupParseContext &context, std::string_view element_name,
                          std::span<const std::string_view> attribute_names,
                          std::span<const std::string_view> attribute_values,
                          void *user_data) = nullptr;
  Status (*end_element)(MarkupParseContext &context, std::string_view element_name,
                        void *user_data) = nullptr;
  // Text with entities and character references resolved; may arrive in several pieces.
  Status (*text)(MarkupParseContext &context, std::string_view text, void *user_data) = nullptr;
  // Comments, processing instructions, doctype and (without treat_cdata_as_text) CDATA
  // sections, verbatim including their delimiters.
  Status (*passthrough)(MarkupParseContext &context, std::string_view passthrough_text,
                        void *user_data) = nullptr;
  // Told about every error that ends the parse, the parser's own and the callbacks'.
  void (*error)(MarkupParseContext &context, const Error &error, void *user_data) = nullptr;
};

class MarkupParseContext {
public:
  MarkupParseContext(const MarkupParser &parser, MarkupParseFlags flags, void *user_data);
  ~MarkupParseContext();
  MarkupParseContext(const MarkupParseContext &) = delete;
  MarkupParseContext &operator=(const MarkupParseContext &) = delete;

  // Feeds the next piece of the document; pieces may split the markup anywhere. After an
  // error every further call fails with the same error.
  Status parse(std::string_view text);
  // Checks that the document is complete: something was parsed and nothing is open.
  Status end_parse();

  // The innermost open element (during start_element, the one being started), or empty.
  std::string_view element() const;
  // The open elements, innermost first.
  std::vector<std::string_view> element_stack() const;
  std::size_t element_depth() const;
  // Open element I counted from the innermost (0); empty when out of range.
  std::string_view element_at(std::size_t i) const;

  // Line and character (both from 1) of the parser's current place; during a callback,
  // the start of the markup being reported.
  std::pair<int, int> position() const;

  void *user_data() const;
  MarkupParseFlags flags() const;

private:
  struct State;
  std::unique_ptr<State> s_;
};

// One declared attribute for markup_collect_attributes. Targets are written only when
// the collection succeeds as a whole.
struct MarkupCollect {
  enum class Kind { string, optional_string, boolean, optional_boolean, optional_boolean_default };
  Kind kind;
  std::string_view name;
  void *target;

  // Required string attribute.
  static MarkupCollect string(std::string_view name, std::string *out) {
    return {Kind::string, name, out};
  }
  // Optional string attribute; nullopt when absent.
  static MarkupCollect optional_string(std::string_view name, std::optional<std::string> *out) {
    return {Kind::optional_string, name, out};
  }
  // Required boolean attribute.
  static MarkupCollect boolean(std::string_view name, bool *out) {
    return {Kind::boolean, name, out};
  }
  // Optional boolean attribute; nullopt when absent.
  static MarkupCollect optional_boolean(std::string_view name, std::optional<bool> *out) {
    return {Kind::optional_boolean, name, out};
  }
  // Optional boolean attribute; false when absent.
  static MarkupCollect optional_boolean(std::string_view name, bool *out) {
    return {Kind::optional_boolean_default, name, out};
  }
};

// Matches the attributes of ELEMENT_NAME against the declared ones. Booleans accept
// (case-insensitively) true/false, yes/no, t/f, y/n, 1/0. Fails with
// MarkupError::unknown_attribute on an undeclared attribute, missing_attribute on an
// absent required one, invalid_content on a repeated one or a malformed boolean.
Status markup_collect_attributes(std::string_view element_name,
                                 std::span<const std::string_view> attribute_names,
                                 std::span<const std::string_view> attribute_values,
                                 std::span<const MarkupCollect> collect);
inline Status markup_collect_attributes(std::string_view element_name,
                                        std::span<const std::string_view> attribute_names,
                                        std::span<const std::string_view> attribute_values,
                                        std::initializer_list<MarkupCollect> collect) {
  return markup_collect_attributes(element_name, attribute_names, attribute_values,
                                   std::span<const MarkupCollect>(collect.begin(), collect.size()));
}

} // namespace ylem
