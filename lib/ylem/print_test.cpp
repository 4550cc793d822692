// Tests of XML escaping and the escaping formatter.
#include "ylem/internal/print.h"

#include <gtest/gtest.h>

using namespace ylem;

// Checks the escaping of plain text against a table of inputs and results, and the escaping
// formatter against formats that mix flags, widths, lengths and star arguments. Whole strings are
// compared, so an escape too many fails just like a missing one.
TEST(MarkupEscape, EscapesMarkupCharactersAndControls) {
  struct Case {
    // std::string and not a C string, so that an input can hold a NUL. That case passes its
    // length, 9, explicitly.
    std::string in, out;
  } cases[] = {
      {"plain text", "plain text"},
      {"a & b < c > d", "a &amp; b &lt; c &gt; d"},
      {"'single' \"double\"", "&#39;single&#39; &quot;double&quot;"},
      {"tab\tnl\ncr\r", "tab\tnl\ncr\r"},
      {std::string("nul\0bell\x07", 9), "nul\\u0000bell\\u0007"},
      {"\x1b[0m\x7f", "\\u001b[0m&#x7f;"},
      {"\xc2\x85 next line, \xc2\xa0 nbsp", "&#x85; next line, \xc2\xa0 nbsp"},
      {"gr\xc3\xbc\xc3\x9f \xe2\x80\x9c", "gr\xc3\xbc\xc3\x9f \xe2\x80\x9c"},
      {"\xef\xbf\xbe\xef\xbf\xbf \xef\xbf\xbd", "\\ufffe\\uffff \xef\xbf\xbd"},
      // Not UTF-8: stray bytes, a cut sequence, an overlong form, a surrogate.
      {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
      {"a\xe2\x80", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xc0\xaf<", "\xef\xbf\xbd\xef\xbf\xbd&lt;"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(markup_escape_text(c.in), c.out) << c.in;
}

// Markup in the format stays as it is, while quotes and angle brackets from an argument can't end
// the attribute or open a tag.
TEST(MarkupPrintfEscaped, EscapesEveryArgumentButNotTheFormat) {
  EXPECT_EQ(markup_printf_escaped("<a href=\"%s\">%s</a>", "x\"><script>", "Tom & Jerry"),
            "<a href=\"x&quot;&gt;&lt;script&gt;\">Tom &amp; Jerry</a>");
  EXPECT_EQ(markup_printf_escaped("<n v='%d' u='%u' x='%#x' l='%ld' z='%zu' c='%c'/>", -5, 7u, 255,
                                  1234567890123L, static_cast<size_t>(3), '<'),
            "<n v='-5' u='7' x='0xff' l='1234567890123' z='3' c='&lt;'/>");
  // "%.3s" cuts "<<<<" to three characters before escaping, which gives three whole entities.
  // "%*d" takes 4 as the width and 9 as the value.
  EXPECT_EQ(markup_printf_escaped("%5.2f|%-4s|%.3s|%*d|%%", 3.14159, "&", "<<<<", 4, 9),
            " 3.14|&amp;   |&lt;&lt;&lt;|   9|%");
  // 9000000000 needs more than 32 bits, so reading it as an int would show.
  EXPECT_EQ(markup_printf_escaped("%lld %hhd", 9000000000LL, 65), "9000000000 65");
  EXPECT_EQ(markup_printf_escaped("no conversions <b>"), "no conversions <b>");
}
