// The markup parser: a single-pass, non-recursive scanner over the input buffer that
// hands out views into it wherever no entity has to be resolved.
#include "ylem/internal/markup.h"

#include <cstdint>
#include <cstring>

#include "ylem/internal/ascii_words.h"
#include "ylem/internal/i18n.h"
#include "ylem/internal/strings.h"

namespace ylem {

namespace {

// Character classes of ASCII bytes; every byte >= 0x80 counts as a name character
// (the input is validated UTF-8, so it is part of a non-ASCII character).
enum : unsigned char { kSpace = 1, kNameStart = 2, kName = 4 };

// Built at compile time, so that classifying a byte while scanning costs one table lookup and one
// mask.
struct CharTable {
  unsigned char cls[256] = {};
  constexpr CharTable() {
    for (int c = 0; c < 256; c++) {
      bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      bool digit = c >= '0' && c <= '9';
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
        cls[c] |= kSpace;
      // ':' belongs to the name characters, so a qualified name such as "x:b" is scanned as one
      // name and the colon is looked for afterwards.
      if (alpha || c == '_' || c == ':' || c >= 0x80)
        cls[c] |= kNameStart | kName;
      // These may continue a name but not begin one: "h1" is a name, "1h" is not.
      if (digit || c == '-' || c == '.')
        cls[c] |= kName;
    }
  }
};
constexpr CharTable kChars;

// The cast matters where char is signed: a byte such as 0xC3 would otherwise give a negative
// index.
inline bool is_space(char c) {
  return kChars.cls[static_cast<unsigned char>(c)] & kSpace;
}
inline bool is_name_start(char c) {
  return kChars.cls[static_cast<unsigned char>(c)] & kNameStart;
}
inline bool is_name(char c) {
  return kChars.cls[static_cast<unsigned char>(c)] & kName;
}

// The newlines in P[0..N), eight bytes at a time: a parse counts them over all it reads.
size_t count_newlines(const char *p, size_t n) {
  using namespace ascii_words;
  size_t count = 0, i = 0;
  // Each newline leaves a one in its byte; the multiply sums the bytes into the top one
  // (a portable count, where the machine may have no population-count instruction).
  for (; i + 8 <= n; i += 8)
    count += size_t(((zero_bytes(load(p + i) ^ (ones * '\n')) >> 7) * ones) >> 56);
  for (; i < n; i++)
    count += p[i] == '\n';
  return count;
}

// An empty view counts as blank and gives true.
bool all_space(std::string_view s) {
  for (char c : s)
    if (!is_space(c))
      return false;
  return true;
}

// Validates UTF-8 in D[0..N). Returns the length of the prefix that is known good;
// *BAD is set when the byte there is invalid (rather than a sequence cut off by N).
// NUL bytes count as invalid: no caller can represent them in names or texts.
size_t utf8_valid_prefix(const char *d, size_t n, bool *bad) {
  const auto *s = reinterpret_cast<const unsigned char *>(d);
  size_t i = 0;
  *bad = false;
  while (i < n) {
    // Plain ASCII runs dominate markup; check eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      // memcpy reads the eight bytes at whatever alignment they have. The test below only asks
      // whether some byte is unusual, so the byte order of the machine plays no part.
      std::memcpy(&w, s + i, 8);
      // Any high bit, or any zero byte, leaves the fast path.
      if ((w & 0x8080808080808080ull) || ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull))
        break;
      i += 8;
    }
    if (i >= n)
      break;
    unsigned c = s[i];
    if (c < 0x80) {
      // Ordinary ASCII gets here when fewer than eight bytes are left or when the block holds an
      // unusual byte. After each character the outer loop tries the fast path again.
      if (c == 0) {
        *bad = true;
        return i;
      }
      i++;
      continue;
    }
    // A length of 0 means that the byte cannot begin a sequence. Otherwise lo and hi bound the
    // second byte.
    const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(c));
    if (lead.len == 0) {
      *bad = true;
      return i;
    }
    // Nothing is accepted until the whole sequence has been checked, so i stays on its lead byte.
    // If the input ends in E2 82, the first two bytes of a three-byte character, the result stops
    // before E2 with *BAD false, and the next piece can bring the last byte.
    for (size_t k = 1; k < lead.len; k++) {
      if (i + k >= n)
        return i; // cut off: may complete with the next piece
      unsigned b = s[i + k];
      // The second byte is held to the range that came with the lead byte, later ones to the
      // general 80..BF.
      if (b < (k == 1 ? lead.lo : 0x80) || b > (k == 1 ? lead.hi : 0xBF)) {
        *bad = true;
        return i;
      }
    }
    i += lead.len;
  }
  return n;
}

// Decides which code points a numeric reference may name: tab, newline and carriage return, but no
// other control below 0x20, no surrogate, neither FFFE nor FFFF, and nothing above 10FFFF. "&#0;"
// is therefore refused.
bool permitted_char(uint32_t c) {
  if (c == 0x9 || c == 0xA || c == 0xD)
    return true;
  if (c < 0x20)
    return false;
  if (c >= 0xD800 && c <= 0xDFFF)
    return false;
  if (c == 0xFFFE || c == 0xFFFF)
    return false;
  return c <= 0x10FFFF;
}

} // namespace

struct MarkupParseContext::State {
  MarkupParser parser;
  MarkupParseFlags flags;
  void *user_data;
  MarkupParseContext *self = nullptr;

  std::string buf;          // bytes of an unfinished token carried to the next parse()
  size_t buf_validated = 0; // how much of buf is known to be valid UTF-8
  size_t text_hint = 0;     // bytes at buf's start known to hold no '<' (unfinished text)

  std::vector<std::string> stack; // open elements, outermost first; capacity reused
  // Number of open elements. The stack may be longer: entries at depth and beyond are old names,
  // kept for their memory.
  size_t depth = 0;
  size_t ignore_depth = 0; // depth of the outermost ignored (qualified) element, or 0

  // Set once by fail(). From then on parse() and end_parse() return this error again and do no
  // more work.
  std::optional<Error> error;
  // Also set by ignored elements. It lets end_parse() tell a document without elements from one
  // that is complete.
  bool seen_element = false;
  bool ended = false;

  // The data being parsed and the offset of the markup being reported.
  const char *data = nullptr;
  size_t mark = 0;
  // Position of data[0], and a cache of a later position to keep position() cheap.
  int base_line = 1, base_col = 1;
  // Offset that cache_line and cache_col belong to. It must go back to 0 whenever the base
  // position changes, which rebase() sees to.
  size_t cache_off = 0;
  int cache_line = 1, cache_col = 1;

  // Attributes of the current tag, index by index. They are views into the input or, for values
  // with references, into decoded, and the next start tag clears them.
  std::vector<std::string_view> names, values;
  // Holds resolved attribute values. It grows but does not shrink, so the strings' memory serves
  // later tags too.
  std::vector<std::string> decoded;
  // Holds the resolved form of a text while its callback runs; the next text with a reference
  // overwrites it.
  std::string scratch;

  void advance(size_t from, size_t to, int &line, int &col) const {
    const char *p = data + from, *end = data + to;
    // Columns count from the last newline only: the lines before it are just counted.
    const char *last_line = end;
    while (last_line > p && last_line[-1] != '\n')
      last_line--;
    if (last_line > p) {
      line += int(count_newlines(p, size_t(last_line - p)));
      col = 1;
      p = last_line;
    }
    for (const char *q = p; q < end; q++)
      col += (static_cast<unsigned char>(*q) & 0xC0) != 0x80;
  }

  std::pair<int, int> position_at(size_t off) {
    // No buffer is being parsed, so the offset refers to nothing. The base, where the unconsumed
    // input begins, is the answer.
    if (!data)
      return {base_line, base_col};
    // The cache can only be moved forwards. For an earlier offset the count starts again from the
    // base.
    if (off < cache_off) {
      cache_off = 0;
      cache_line = base_line;
      cache_col = base_col;
    }
    advance(cache_off, off, cache_line, cache_col);
    cache_off = off;
    return {cache_line, cache_col};
  }

  // Makes DATA[0..CONSUMED) history: the position of data[CONSUMED] becomes the base.
  void rebase(size_t consumed) {
    auto [l, c] = position_at(consumed);
    base_line = l;
    base_col = c;
    cache_off = 0;
    cache_line = l;
    cache_col = c;
  }

  // Errors end up here. The error is stored before the error callback runs, so the context already
  // counts as failed by then.
  Status fail(Error e) {
    error = e;
    if (parser.error)
      parser.error(*self, *error, user_data);
    return e;
  }

  // An error of the parser's own, always with its position.
  Status syntax_error(size_t off, MarkupError code, std::string message) {
    auto [l, c] = position_at(off);
    return fail(Error(error_domain::markup, code,
                      strprintf(_("Error on line %d char %d: %s"), l, c, message.c_str())));
  }

  // Passes success through. An error from a callback becomes the parser's own final error, and
  // with prefix_error_position it first gets the position of the markup being reported, taken from
  // mark. Errors found by the parser itself have their position from syntax_error() and do not
  // come this way.
  Status callback_result(Status st) {
    if (st.ok())
      return st;
    Error e = std::move(st).error();
    if (flags & MarkupParseFlags::prefix_error_position) {
      auto [l, c] = position_at(mark);
      e = e.prefixed(strprintf(_("Error on line %d char %d: "), l, c));
    }
    return fail(std::move(e));
  }

  bool ignoring() const { return ignore_depth != 0; }

  // Copies the name, since the view points into input that is gone after this parse(). A string
  // left over at this depth is reused: after "<a><b></b>", opening "c" overwrites the old "b".
  void push(std::string_view name) {
    if (depth == stack.size())
      stack.emplace_back(name);
    else
      stack[depth].assign(name.data(), name.size());
    depth++;
  }

  // Resolves entities and character references of RAW (at offset OFF) into OUT.
  Status decode(std::string_view raw, size_t off, std::string &out) {
    out.clear();
    size_t i = 0;
    while (i < raw.size()) {
      size_t amp = raw.find('&', i);
      if (amp == std::string_view::npos) {
        out.append(raw.data() + i, raw.size() - i);
        break;
      }
      out.append(raw.data() + i, amp - i);
      // The limit of 32 also stops a stray '&' from taking in text up to some later ';'. The error
      // points at the '&' itself.
      size_t semi = raw.find(';', amp + 1);
      // An entity name is short; a far-away ';' means this '&' was meant literally.
      if (semi == std::string_view::npos || semi - amp > 32)
        return syntax_error(off + amp, MarkupError::parse,
                            _("Character '&' must start an entity or character reference "
                              "ending in ';' (write \"&amp;\" for a literal '&')"));
      std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
      if (!ent.empty() && ent[0] == '#') {
        uint32_t cp = 0;
        // Only a small 'x' selects hexadecimal. "&#x41;" starts at index 2 and gives 4 * 16 + 1 =
        // 65, the same as "&#65;", while "&#X41;" fails at the 'X'.
        bool hex = ent.size() > 1 && ent[1] == 'x';
        size_t k = hex ? 2 : 1;
        // A reference without digits, "&#;" or "&#x;", fails here, before the loop.
        bool ok = k < ent.size();
        for (; ok && k < ent.size(); k++) {
          char ch = ent[k];
          int v;
          if (ch >= '0' && ch <= '9')
            v = ch - '0';
          else if (hex && ch >= 'a' && ch <= 'f')
            v = ch - 'a' + 10;
          else if (hex && ch >= 'A' && ch <= 'F')
            v = ch - 'A' + 10;
          else {
            ok = false;
            break;
          }
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
          // Checked after each digit, so cp cannot overflow: the largest value that goes on to
          // another digit is 0x10FFFF, and 0x10FFFF * 16 + 15 still fits into 32 bits.
          if (cp > 0x10FFFF)
            ok = false;
        }
        // The message quotes the whole reference. ENT lacks the '&' and the ';', hence the size
        // plus 2.
        if (!ok || !permitted_char(cp))
          return syntax_error(off + amp, MarkupError::parse,
                              strprintf(_("Character reference '%.*s' does not encode a "
                                          "permitted character"),
                                        static_cast<int>(ent.size() + 2), raw.data() + amp));
        utf8_append(out, cp);
      } else if (ent == "lt") {
        out.push_back('<');
      } else if (ent == "gt") {
        out.push_back('>');
      } else if (ent == "amp") {
        out.push_back('&');
      } else if (ent == "quot") {
        out.push_back('"');
      } else if (ent == "apos") {
        out.push_back('\'');
      } else if (ent.empty()) {
        return syntax_error(off + amp, MarkupError::parse, _("Empty entity '&;' seen"));
      } else {
        return syntax_error(off + amp, MarkupError::parse,
                            strprintf(_("Entity name '%.*s' is not known"),
                                      static_cast<int>(ent.size()), ent.data()));
      }
      // Goes on behind the ';' in RAW, so what was written to OUT is not looked at again:
      // "&amp;lt;" gives "&lt;" and not "<".
      i = semi + 1;
    }
    return ok();
  }

  Status emit_text(size_t start, std::string_view raw, bool resolve) {
    // Content of an ignored element is dropped before anything else, so its references are not
    // even checked.
    if (ignoring())
      return ok();
    // Comes before the test for a text callback: stray text between or around elements is an error
    // even when nobody listens for text, while blank space there is dropped.
    if (depth == 0) {
      if (all_space(raw))
        return ok();
      size_t off = start;
      // Stops at the first character that is not blank, for the error position. RAW has such a
      // character, so the loop ends. For a CDATA section START is its '<', and the loop stops
      // there at once.
      while (is_space(data[off]))
        off++;
      return syntax_error(off, MarkupError::parse,
                          _("Text is not allowed outside the document's elements"));
    }
    if (!parser.text)
      return ok();
    mark = start;
    // Only text with a '&' is copied and resolved. Otherwise the callback gets a view straight
    // into the input.
    if (resolve && std::memchr(raw.data(), '&', raw.size())) {
      Status st = decode(raw, start, scratch);
      if (!st)
        return st;
      return callback_result(parser.text(*self, scratch, user_data));
    }
    return callback_result(parser.text(*self, raw, user_data));
  }

  // RAW is the markup with its delimiters, unresolved. Unlike text it is allowed outside the
  // elements, as for a comment before the first tag.
  Status emit_passthrough(size_t start, std::string_view raw) {
    if (ignoring() || !parser.passthrough)
      return ok();
    mark = start;
    return callback_result(parser.passthrough(*self, raw, user_data));
  }

  // done: the token was taken and the offset moved past it. incomplete: more input is needed and
  // the token will be scanned again from its first byte. failed: the error is already stored.
  enum class Step { done, incomplete, failed };

  // A syntax error at OFF ends the step.
  Step failed(size_t off, std::string message) {
    (void)syntax_error(off, MarkupError::parse, std::move(message));
    return Step::failed;
  }

  // Parses D[0..N) as far as whole tokens go; *CONSUMED is where the first unfinished
  // token starts.
  Step run(const char *d, size_t n, size_t *consumed);
  Step start_tag(const char *d, size_t n, size_t &p);
  // One attribute of the tag of ELEMENT from D[Q] (its name's first byte) through its
  // closing quote, Q moved past it. It is kept in names and values unless SKIP or
  // qualified and dropped; NENTS counts the kept values that hold a reference.
  Step attribute(const char *d, size_t n, size_t &q, std::string_view element, bool skip,
                 size_t &nents);
  // Resolves the references of the NENTS kept values that hold one (into decoded).
  bool resolve_attribute_entities(const char *d, size_t nents);
  Step end_tag(const char *d, size_t n, size_t &p);
  // Reports the end of the innermost open element NAME and pops it.
  Step close_element(std::string_view name);
  Step declaration(const char *d, size_t n, size_t &p);
  static bool find_close(const char *d, size_t n, size_t from, std::string_view term,
                         size_t *close);

  Error unexpected_end(std::string_view rest);
};

// Finds TERM in D[FROM..N); false when it is not there yet.
bool MarkupParseContext::State::find_close(const char *d, size_t n, size_t from,
                                           std::string_view term, size_t *close) {
  // FROM may equal N but must not pass it, or N - FROM would wrap round. The callers make sure
  // that the opening delimiter is there in full before they search behind it.
  size_t k = std::string_view(d + from, n - from).find(term);
  if (k == std::string_view::npos)
    return false;
  *close = from + k;
  return true;
}

// Takes turns between text up to the next '<' and the markup that starts there, choosing the
// scanner by the character after the '<'. D[0..N) is valid UTF-8, as parse() passes only the
// checked prefix, so the scanners need not look at the encoding.
MarkupParseContext::State::Step MarkupParseContext::State::run(const char *d, size_t n,
                                                               size_t *consumed) {
  data = d;
  size_t p = 0;
  Step step = Step::done;
  while (p < n) {
    if (d[p] != '<') {
      // The hint holds only for text at the start of the buffer. If "abc" came first and "de<b>"
      // follows, the search in "abcde<b>" starts at offset 3 and finds the '<' at 5. Without it,
      // each new piece would search the old text again.
      size_t from = p + (p == 0 ? text_hint : 0);
      const void *lt = std::memchr(d + from, '<', n - from);
      if (!lt) {
        // The hint counts from the start of the unfinished text, because parse() moves that to the
        // start of buf.
        if (p == 0)
          text_hint = n;
        else
          text_hint = n - p;
        step = Step::incomplete;
        break;
      }
      text_hint = 0;
      size_t end = static_cast<size_t>(static_cast<const char *>(lt) - d);
      // Text is reported only when the '<' after it has been seen, so it arrives in one call even
      // if the input came in several pieces.
      if (!emit_text(p, std::string_view(d + p, end - p), true).ok())
        return Step::failed;
      p = end;
      continue;
    }
    text_hint = 0;
    // A '<' at the very end does not show yet what kind of markup it starts.
    if (p + 1 >= n) {
      step = Step::incomplete;
      break;
    }
    char c = d[p + 1];
    if (c == '/')
      step = end_tag(d, n, p);
    else if (c == '!' || c == '?')
      step = declaration(d, n, p);
    else if (is_name_start(c))
      step = start_tag(d, n, p);
    else
      return failed(p + 1,
                    strprintf(_("'%c' is not a valid character following a '<' character; it "
                                "may not begin an element name"),
                              c));
    if (step != Step::done)
      break;
  }
  *consumed = p;
  return step == Step::failed ? Step::failed : (p < n ? Step::incomplete : Step::done);
}

// Scans the whole tag with its own offset q and acts only after that. Until then P does not move,
// nothing is pushed and nothing is reported, so a tag that is cut off can simply be scanned again
// with more input.
MarkupParseContext::State::Step MarkupParseContext::State::start_tag(const char *d, size_t n,
                                                                     size_t &p) {
  size_t start = p;
  size_t q = p + 1;
  while (q < n && is_name(d[q]))
    q++;
  // A name that reaches the end may go on in the next piece: "<ab" can still become "<abc>".
  if (q >= n)
    return Step::incomplete;
  std::string_view name(d + start + 1, q - start - 1);
  names.clear();
  values.clear();
  size_t nents = 0;
  bool self_closing = false;
  bool drop_qualified = flags & MarkupParseFlags::ignore_qualified;
  // In an ignored element the attributes are still checked for syntax, but not kept.
  bool skip_attrs = ignoring() || (drop_qualified && name.find(':') != std::string_view::npos);
  for (;;) {
    // Records white space before the next item. An attribute needs it, so a="1"b="2" fails, while
    // '>' and '/>' may follow a value directly.
    bool spaced = false;
    while (q < n && is_space(d[q])) {
      q++;
      spaced = true;
    }
    if (q >= n)
      return Step::incomplete;
    char c = d[q];
    if (c == '>') {
      q++;
      break;
    }
    // The '>' must follow the '/' at once; "/ >" is an error.
    if (c == '/') {
      if (q + 1 >= n)
        return Step::incomplete;
      if (d[q + 1] != '>')
        return failed(q + 1, strprintf(_("Odd character '%c', expected a '>' character to end "
                                         "the empty-element tag '%.*s'"),
                                       d[q + 1], static_cast<int>(name.size()), name.data()));
      q += 2;
      self_closing = true;
      break;
    }
    if (!is_name_start(c))
      return failed(q, strprintf(_("Odd character '%c', expected an attribute name, '>' or '/>' "
                                   "in the tag of element '%.*s'"),
                                 c, static_cast<int>(name.size()), name.data()));
    if (!spaced)
      return failed(q, strprintf(_("Attributes of element '%.*s' must be separated by white "
                                   "space"),
                                 static_cast<int>(name.size()), name.data()));
    if (Step step = attribute(d, n, q, name, skip_attrs, nents); step != Step::done)
      return step;
  }
  // Done after the last attribute, when the number of values with a reference is known and decoded
  // can be sized once.
  if (nents && !resolve_attribute_entities(d, nents))
    return Step::failed;

  p = q;
  seen_element = true;
  // Pushed before the callback, so element() and element_depth() called from start_element already
  // include the new element.
  push(name);
  // Set after the push, so it is at least 1 and 0 can mean "not ignoring". In
  // "<a><x:b><c/></x:b></a>" x:b sets it to 2, c at depth 3 leaves it alone, and the end of x:b at
  // depth 2 clears it.
  if (!ignoring() && drop_qualified && name.find(':') != std::string_view::npos)
    ignore_depth = depth;
  mark = start;
  if (!ignoring() && parser.start_element &&
      !callback_result(parser.start_element(*self, name, names, values, user_data)).ok())
    return Step::failed;
  // For "<a/>" the end is reported right after the start, with mark still at the same '<'.
  if (self_closing)
    return close_element(name);
  return Step::done;
}

// Moves Q through the caller's tag. When the input ends in the middle, Q is left wherever it got
// to, which does no harm because start_tag() begins again from the '<'.
MarkupParseContext::State::Step MarkupParseContext::State::attribute(const char *d, size_t n,
                                                                     size_t &q,
                                                                     std::string_view element,
                                                                     bool skip, size_t &nents) {
  size_t an = q;
  while (q < n && is_name(d[q]))
    q++;
  std::string_view aname(d + an, q - an);
  // White space is allowed on both sides of the '='.
  while (q < n && is_space(d[q]))
    q++;
  if (q >= n)
    return Step::incomplete;
  if (d[q] != '=')
    return failed(q, strprintf(_("Attribute '%.*s' of element '%.*s' has no value; expected '='"),
                               static_cast<int>(aname.size()), aname.data(),
                               static_cast<int>(element.size()), element.data()));
  q++;
  while (q < n && is_space(d[q]))
    q++;
  if (q >= n)
    return Step::incomplete;
  char quote = d[q];
  if (quote != '"' && quote != '\'')
    return failed(q, strprintf(_("Value of attribute '%.*s' of element '%.*s' must be quoted"),
                               static_cast<int>(aname.size()), aname.data(),
                               static_cast<int>(element.size()), element.data()));
  q++;
  // Only the same kind of quote ends the value, so "it's" may stand in double quotes. While the
  // closing quote has not arrived the attribute is incomplete.
  const void *close = std::memchr(d + q, quote, n - q);
  if (!close)
    return Step::incomplete;
  size_t vend = static_cast<size_t>(static_cast<const char *>(close) - d);
  std::string_view raw(d + q, vend - q);
  if (const void *lt = std::memchr(raw.data(), '<', raw.size()))
    return failed(static_cast<size_t>(static_cast<const char *>(lt) - d),
                  strprintf(_("Character '<' is not allowed in the value of attribute '%.*s'"),
                            static_cast<int>(aname.size()), aname.data()));
  q = vend + 1;
  bool drop_qualified = flags & MarkupParseFlags::ignore_qualified;
  if (skip || (drop_qualified && aname.find(':') != std::string_view::npos))
    return Step::done;
  // Must use the same test as resolve_attribute_entities(), which fills one decoded string for
  // each value counted here.
  if (std::memchr(raw.data(), '&', raw.size()))
    nents++;
  names.push_back(aname);
  values.push_back(raw);
  return Step::done;
}

bool MarkupParseContext::State::resolve_attribute_entities(const char *d, size_t nents) {
  // Has to happen before the loop stores views: growing decoded later would move its strings and
  // leave earlier values pointing at freed memory.
  if (decoded.size() < nents)
    decoded.resize(nents);
  size_t k = 0;
  for (auto &v : values) {
    if (!std::memchr(v.data(), '&', v.size()))
      continue;
    // V still points into the input here, so its distance from D is the offset that an error
    // position needs.
    if (!decode(v, static_cast<size_t>(v.data() - d), decoded[k]).ok())
      return false;
    // From here on the value is a view of the resolved string. Values without a reference go on
    // pointing into the input.
    v = decoded[k++];
  }
  return true;
}

MarkupParseContext::State::Step MarkupParseContext::State::close_element(std::string_view name) {
  // Called before the element is popped, so element() still names it in end_element. An ignored
  // element is not reported, since ignore_depth is cleared only below.
  if (!ignoring() && parser.end_element &&
      !callback_result(parser.end_element(*self, name, user_data)).ok())
    return Step::failed;
  // True only for the element that began the ignoring, not for those inside it. Depth is at least
  // 1 here, so an ignore_depth of 0 never matches.
  if (ignore_depth == depth)
    ignore_depth = 0;
  depth--;
  return Step::done;
}

MarkupParseContext::State::Step MarkupParseContext::State::end_tag(const char *d, size_t n,
                                                                   size_t &p) {
  size_t start = p;
  size_t q = p + 2;
  while (q < n && is_name(d[q]))
    q++;
  // Blank space may stand between the name and the '>', as in "</a >", but not in front of the
  // name: "</ a>" leaves the name empty and fails below.
  size_t name_end = q;
  while (q < n && is_space(d[q]))
    q++;
  if (q >= n)
    return Step::incomplete;
  std::string_view name(d + start + 2, name_end - start - 2);
  // The scan above also accepts digits, '-' and '.' in first place, so the first character needs
  // its own test, as for "</1a>".
  if (name.empty() || !is_name_start(name[0]))
    return failed(start + 2,
                  strprintf(_("'%c' is not a valid character following the characters '</'; "
                              "it may not begin an element name"),
                            d[start + 2]));
  if (d[q] != '>')
    return failed(q, strprintf(_("'%c' is not a valid character following the close element name "
                                 "'%.*s'; the allowed character is '>'"),
                               d[q], static_cast<int>(name.size()), name.data()));
  // Has to come before the comparison below, which reads stack[depth - 1].
  if (depth == 0)
    return failed(start, strprintf(_("Element '%.*s' was closed, no element is currently open"),
                                   static_cast<int>(name.size()), name.data()));
  // Applies inside ignored elements as well, since they are pushed too. "<a><b></a>" fails here
  // because "b" is the open element.
  if (stack[depth - 1] != name)
    return failed(start,
                  strprintf(_("Element '%.*s' was closed, but the currently open element is "
                              "'%s'"),
                            static_cast<int>(name.size()), name.data(), stack[depth - 1].c_str()));
  p = q + 1;
  // Makes position() in end_element give the start of the close tag.
  mark = start;
  return close_element(name);
}

// Comments, CDATA sections, processing instructions and doctype declarations.
MarkupParseContext::State::Step MarkupParseContext::State::declaration(const char *d, size_t n,
                                                                       size_t &p) {
  size_t start = p;
  std::string_view rest(d + p, n - p);
  // Compares only as many bytes as both have, so a REST that is just the beginning of PREFIX
  // matches too: "<![CD" passes for "<![CDATA[". The length tests after each use then ask for more
  // input.
  auto starts = [&](std::string_view prefix) {
    return rest.substr(0, prefix.size()) == prefix.substr(0, rest.size());
  };
  size_t close;
  if (d[p + 1] == '?') {
    // The search starts behind "<?", so the '?' of the opening cannot also serve for the end:
    // "<?>" is still open.
    if (!find_close(d, n, p + 2, "?>", &close))
      return Step::incomplete;
    p = close + 2;
    return emit_passthrough(start, std::string_view(d + start, p - start)).ok() ? Step::done
                                                                                : Step::failed;
  }
  // With fewer than four bytes a comment cannot be told from the others yet. Something like "<!x"
  // fits none of the three and falls through to the error at the end.
  if (rest.size() < 4 && (starts("<!--") || starts("<![CDATA[") || starts("<!DOCTYPE")))
    return Step::incomplete;
  if (rest.substr(0, 4) == "<!--") {
    // Starting behind "<!--" keeps its dashes from counting as part of the end, so "<!-->" is not
    // a whole comment.
    if (!find_close(d, n, p + 4, "-->", &close))
      return Step::incomplete;
    p = close + 3;
    return emit_passthrough(start, std::string_view(d + start, p - start)).ok() ? Step::done
                                                                                : Step::failed;
  }
  if (starts("<![CDATA[")) {
    if (rest.size() < 9)
      return Step::incomplete;
    if (!find_close(d, n, p + 9, "]]>", &close))
      return Step::incomplete;
    p = close + 3;
    // Only the content goes to the text callback, with references left as they are: "&lt;" stays
    // four characters. Outside the elements emit_text() accepts blank content and refuses the
    // rest.
    if (flags & MarkupParseFlags::treat_cdata_as_text) {
      if (!emit_text(start, std::string_view(d + start + 9, close - start - 9), false).ok())
        return Step::failed;
      return Step::done;
    }
    if (depth == 0 && !ignoring())
      return failed(start, _("A CDATA section is not allowed outside the document's elements"));
    return emit_passthrough(start, std::string_view(d + start, p - start)).ok() ? Step::done
                                                                                : Step::failed;
  }
  if (starts("<!DOCTYPE")) {
    if (rest.size() < 9)
      return Step::incomplete;
    // Skipped whole: quoted literals and an internal subset in brackets may hold '>'.
    size_t q = p + 9;
    // Depth of '[' not yet closed; a '>' ends the declaration only at 0. In <!DOCTYPE a [<!ENTITY
    // b ">">]> the first '>' is jumped over with its quotes, the second is met at depth 1, and the
    // last one ends it.
    int brackets = 0;
    for (;;) {
      if (q >= n)
        return Step::incomplete;
      char c = d[q];
      if (c == '"' || c == '\'') {
        const void *e = std::memchr(d + q + 1, c, n - q - 1);
        if (!e)
          return Step::incomplete;
        q = static_cast<size_t>(static_cast<const char *>(e) - d) + 1;
        continue;
      }
      if (c == '[')
        brackets++;
      else if (c == ']' && brackets > 0)
        brackets--;
      else if (c == '>' && brackets == 0)
        break;
      q++;
    }
    p = q + 1;
    return emit_passthrough(start, std::string_view(d + start, p - start)).ok() ? Step::done
                                                                                : Step::failed;
  }
  return failed(start, _("'<!' must begin a comment, a CDATA section or a DOCTYPE declaration"));
}

// Why the document stopped in the middle of REST, the unfinished last token.
Error MarkupParseContext::State::unexpected_end(std::string_view rest) {
  auto err = [&](const char *what) {
    // REST starts at offset 0 of the buffer, so the error names the place where the unfinished
    // token begins and not the end of the document.
    auto [l, c] = position_at(0);
    return Error(
        error_domain::markup, MarkupError::parse,
        strprintf(_("Error on line %d char %d: Document ended unexpectedly %s"), l, c, what));
  };
  if (rest.empty() || rest[0] != '<')
    return err(_("inside text"));
  if (rest.size() == 1)
    return err(_("just after an open angle bracket '<'"));
  switch (rest[1]) {
  case '/':
    return err(_("inside the close tag of an element"));
  case '?':
    return err(_("inside a processing instruction"));
  case '!':
    // Both sides are cut to the shorter length, so a very short rest matches as well: "<!" is
    // reported as a comment and "<![" as a CDATA section.
    if (rest.substr(0, 4) == std::string_view("<!--").substr(0, rest.size()))
      return err(_("inside a comment"));
    if (rest.substr(0, 9) == std::string_view("<![CDATA[").substr(0, rest.size()))
      return err(_("inside a CDATA section"));
    return err(_("inside a DOCTYPE declaration"));
  default: {
    // An element tag: inside an attribute value when a quote is left open.
    char open = 0;
    // Follows the quotes through the tag: <a b="x ends with one open and is reported as inside a
    // value, <a b="x" as inside the opening tag. The other kind of quote within a value is
    // skipped.
    for (char c : rest.substr(1)) {
      if (open) {
        if (c == open)
          open = 0;
      } else if (c == '"' || c == '\'') {
        open = c;
      }
    }
    return err(open ? _("inside an attribute value") : _("inside an element opening tag"));
  }
  }
}

MarkupParseContext::MarkupParseContext(const MarkupParser &parser, MarkupParseFlags flags,
                                       void *user_data)
    : s_(std::make_unique<State>()) {
  s_->parser = parser;
  s_->flags = flags;
  s_->user_data = user_data;
  // Callbacks receive the context through this pointer, so it must stay the address of the object
  // that owns the state.
  s_->self = this;
}

MarkupParseContext::~MarkupParseContext() = default;

// Checks the encoding of the new bytes, runs the scanner over the valid part and keeps what is
// left of an unfinished token for the next call. Pieces may be cut at any byte, even within a
// character.
Status MarkupParseContext::parse(std::string_view text) {
  State &s = *s_;
  if (s.error)
    return *s.error;
  if (s.ended)
    return s.fail(Error(error_domain::markup, MarkupError::parse,
                        _("Markup was passed to a parser that has already ended")));
  if (text.empty())
    return ok();

  const char *d;
  size_t n, checked;
  // With nothing carried over, the caller's text is parsed in place and not copied. Otherwise it
  // is joined to the carried bytes, so that the unfinished token is in one piece.
  if (s.buf.empty()) {
    d = text.data();
    n = text.size();
    checked = 0;
  } else {
    s.buf.append(text);
    d = s.buf.data();
    n = s.buf.size();
    // Bytes checked in an earlier call are not checked again. A character that was cut off lies
    // behind this point and is looked at afresh from its first byte.
    checked = s.buf_validated;
  }
  bool bad = false;
  size_t valid = checked + utf8_valid_prefix(d + checked, n - checked, &bad);

  size_t consumed = 0;
  // Runs before a bad byte is reported: the markup in front of it still reaches the callbacks, and
  // a syntax error found there is the one returned.
  State::Step step = s.run(d, valid, &consumed);
  if (step == State::Step::failed) {
    s.data = nullptr;
    s.buf.clear();
    return *s.error;
  }
  if (bad) {
    // The position is worked out from the buffer, so this comes before data is reset and buf is
    // cleared.
    Status st = s.syntax_error(valid, MarkupError::bad_utf8,
                               d[valid] == '\0' ? _("Document contains a NUL byte")
                                                : _("Invalid UTF-8 encoded text"));
    s.data = nullptr;
    s.buf.clear();
    return st;
  }
  s.rebase(consumed);
  size_t hint = s.text_hint;
  // If the carried buffer was parsed, its consumed front is cut off. If it was the caller's text,
  // only the unfinished tail is copied, because the text need not outlive this call.
  if (d == s.buf.data()) {
    s.buf.erase(0, consumed);
  } else {
    s.buf.assign(d + consumed, n - consumed);
  }
  // For example, of 10 bytes 8 are valid and 5 consumed: buf keeps 5 bytes, of which the first 3
  // are known to be good.
  s.buf_validated = valid - consumed;
  s.text_hint = s.buf.empty() ? 0 : hint;
  s.data = nullptr;
  return ok();
}

Status MarkupParseContext::end_parse() {
  State &s = *s_;
  if (s.error)
    return *s.error;
  // Ending twice is harmless after a success; after a failure the stored error is returned above.
  if (s.ended)
    return ok();
  s.ended = true;
  std::string_view rest = s.buf;
  if (!rest.empty()) {
    // The leftover bytes begin at the base position, so with data set again error offsets into buf
    // give the right line and column.
    s.data = s.buf.data();
    // What follows the checked part is a character cut off by the end of input. During parsing it
    // could still be completed; now it is an error.
    if (s.buf_validated < rest.size())
      return s.syntax_error(s.buf_validated, MarkupError::bad_utf8,
                            _("Invalid UTF-8 encoded text"));
    if (rest[0] != '<') {
      // Trailing text: blank space at the top level is fine; inside an element the
      // open element is the error.
      if (s.depth == 0) {
        // At depth 0 emit_text() either drops blank space or fails, so no text callback is called
        // and references need no resolving.
        Status st = s.emit_text(0, rest, false);
        if (!st)
          return st;
      }
      // The text has been dealt with. Clearing REST lets the checks below go on to the empty
      // document and the open elements.
      rest = {};
    }
  }
  // A document with nothing but comments also counts as empty, as no element was seen. An
  // unfinished token such as "<a" is left to the more exact error below.
  if (!s.seen_element && rest.empty())
    return s.fail(Error(error_domain::markup, MarkupError::empty,
                        _("Document was empty or contained only whitespace")));
  if (!rest.empty())
    return s.fail(s.unexpected_end(rest[0] == '<' ? rest : std::string_view{}));
  if (s.depth > 0)
    return s.fail(make_error(error_domain::markup, static_cast<int>(MarkupError::parse),
                             _("Document ended unexpectedly with elements still open — '%s' "
                               "was the last element opened"),
                             s.stack[s.depth - 1].c_str()));
  return ok();
}

// The innermost open element, or an empty view when there is none. It points into the stack, so it
// must not be kept after the element is closed, when its string may be reused.
std::string_view MarkupParseContext::element() const {
  return s_->depth ? std::string_view(s_->stack[s_->depth - 1]) : std::string_view{};
}

std::vector<std::string_view> MarkupParseContext::element_stack() const {
  std::vector<std::string_view> out;
  out.reserve(s_->depth);
  // Walks the stack backwards, so the innermost element comes first: inside "<a><b>" the result is
  // "b", "a".
  for (size_t i = s_->depth; i > 0; i--)
    out.emplace_back(s_->stack[i - 1]);
  return out;
}

std::size_t MarkupParseContext::element_depth() const {
  return s_->depth;
}

std::string_view MarkupParseContext::element_at(std::size_t i) const {
  if (i >= s_->depth)
    return {};
  return s_->stack[s_->depth - 1 - i];
}

// During a callback this is the start of the markup being reported. Between successful calls to
// parse() it is the start of the input not yet consumed, because data is null then.
std::pair<int, int> MarkupParseContext::position() const {
  return s_->position_at(s_->mark);
}

void *MarkupParseContext::user_data() const {
  return s_->user_data;
}

MarkupParseFlags MarkupParseContext::flags() const {
  return s_->flags;
}

} // namespace ylem
