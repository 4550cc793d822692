// The introspection XML parser, the writer and the record lookups.
#include <gtest/gtest.h>

#include "yiobus/internal/bus/introspection.h"

using namespace ylem::bus;

// Drives the parser, the writer and the lookups with XML texts kept in the tests. The demo
// document serves two tests, each parsing its own copy: one checks the records it yields, the
// other changes a name and sends the tree through the writer and back. A list of broken documents
// must each give an error with a text, and generated nesting tests the depth limit from both
// sides.
static const char *demo_xml =
    R"(<!DOCTYPE node PUBLIC "-//freedesktop//DTD D-BUS Object Introspection 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd">
<node name="/demo">
  <annotation name="n.A" value="1"/>
  <interface name="demo.Counter">
    <method name="Add">
      <arg name="a" type="i" direction="in"/>
      <arg name="b" type="i"/>
      <arg name="sum" type="i" direction="out"><annotation name="x.Y" value="z"/></arg>
    </method>
    <signal name="Changed"><arg name="what" type="s"/></signal>
    <property name="Count" type="u" access="read">
      <annotation name="outer" value="o"><annotation name="inner" value="i"/></annotation>
    </property>
    <property name="Mode" type="a{sv}" access="readwrite"/>
    <doc:doc><doc:summary>skipped</doc:summary></doc:doc>
  </interface>
  <interface name="demo.Empty"/>
  <node name="child"/>
  <node/>
</node>
)";

// The demo also carries a doc:doc element, which must not fail the parse, although
// MalformedDocumentsAreErrors has the unknown element bogus refused.
TEST(Introspection, ParsesTheRecordTree) {
  auto node = node_info_new_for_xml(demo_xml);
  // ASSERT and not EXPECT: the lines below dereference the result, so the test has to stop here on
  // a failed parse.
  ASSERT_TRUE(node) << node.error().message;
  EXPECT_EQ(node->path, "/demo");
  ASSERT_EQ(node->annotations.size(), 1u);
  ASSERT_EQ(node->interfaces.size(), 2u);
  const YBusInterfaceInfo *iface = node->lookup_interface("demo.Counter");
  ASSERT_TRUE(iface);
  const YBusMethodInfo *add = iface->lookup_method("Add");
  ASSERT_TRUE(add);
  ASSERT_EQ(add->in_args.size(), 2u);
  EXPECT_EQ(add->in_args[1].name, "b"); // no direction means "in"
  ASSERT_EQ(add->out_args.size(), 1u);
  EXPECT_EQ(add->out_args[0].annotations[0].value, "z");
  EXPECT_EQ(iface->signals[0].args[0].signature, "s");
  EXPECT_EQ(iface->properties[0].flags, Y_BUS_PROPERTY_INFO_FLAGS_READABLE);
  // The value the writer turns back into "readwrite"; 2 alone would come out as "write".
  EXPECT_EQ(iface->properties[1].flags, 3u);
  // The first index picks the annotation "outer" of Count, the second the one nested in it.
  EXPECT_EQ(iface->properties[0].annotations[0].annotations[0].key, "inner");
  EXPECT_FALSE(iface->lookup_method("Nope"));
  EXPECT_FALSE(node->lookup_interface("demo.Nope"));
  // Lists without members are absent, the same rule everywhere.
  const YBusInterfaceInfo *empty = node->lookup_interface("demo.Empty");
  EXPECT_FALSE(list_present(empty->methods));
  EXPECT_FALSE(list_present(empty->properties));
  ASSERT_EQ(node->nodes.size(), 2u);
  EXPECT_EQ(node->nodes[0].path, "child");
  // A node without a name attribute has no path at all, which differs from an empty path; the
  // writer then leaves the attribute out.
  EXPECT_FALSE(node->nodes[1].path.has_value());
  EXPECT_FALSE(list_present(node->nodes[0].interfaces));
}

TEST(Introspection, WriterOutputParsesBackToTheSameTree) {
  auto node = node_info_new_for_xml(demo_xml);
  ASSERT_TRUE(node);
  // Characters that would end the attribute value or start markup if they were written unescaped.
  node->interfaces[0].methods[0].in_args[0].name = "quote\"&<";
  std::string xml = node_info_to_xml(*node);
  auto again = node_info_new_for_xml(xml);
  ASSERT_TRUE(again) << again.error().message << "\n" << xml;
  // The trees are compared through their text: writing the reparsed tree must give the same bytes.
  EXPECT_EQ(node_info_to_xml(*again), xml);
  // Equal texts alone would not show a name that was altered on the first pass and stable
  // afterwards, so the name itself is checked too.
  EXPECT_EQ(again->interfaces[0].methods[0].in_args[0].name, "quote\"&<");
}

TEST(Introspection, MalformedDocumentsAreErrors) {
  // The entries cover document structure (no element, unclosed or mismatched tags, a wrong or
  // second root), misplaced elements and text, missing attributes, and bad values of access, type
  // and direction.
  const char *bad[] = {
      "",
      "<node>",
      "<node></nod>",
      "<interface name=\"a.b\"/>",
      "<node/><node/>",
      "<node><method name=\"M\"/></node>",
      "<node><interface/></node>",
      "<node><interface name=\"a.b\"><property name=\"p\" type=\"s\"/></interface></node>",
      "<node><interface name=\"a.b\"><property name=\"p\" type=\"s\" "
      "access=\"rw\"/></interface></node>",
      "<node><interface name=\"a.b\"><method name=\"M\"><arg "
      "type=\"q(\"/></method></interface></node>",
      "<node><interface name=\"a.b\"><method name=\"M\"><arg "
      "type=\"ss\"/></method></interface></node>",
      "<node><interface name=\"a.b\"><method name=\"M\"><arg type=\"s\" "
      "direction=\"up\"/></method></interface></node>",
      "<node><interface name=\"a.b\"><signal name=\"S\"><arg type=\"s\" "
      "direction=\"in\"/></signal></interface></node>",
      "<node><bogus/></node>",
      "<node>text</node>",
      "<node><annotation name=\"k\"/></node>",
  };
  for (const char *xml : bad) {
    auto node = node_info_new_for_xml(xml);
    EXPECT_FALSE(node) << xml;
    // EXPECT lets the loop go on to the next document, so error() must be read only where there is
    // one.
    if (!node) {
      EXPECT_FALSE(node.error().message.empty());
    }
  }
}

namespace {

// OPEN repeated DEPTH times inside the document's <node> after OUTER, each closed again.
std::string nested(const std::string &open, const std::string &close, size_t depth,
                   const std::string &outer = "", const std::string &outer_close = "") {
  // The document's own node is level 1, so DEPTH repeats without OUTER make DEPTH + 1 levels.
  std::string xml = "<node>" + outer;
  for (size_t i = 0; i < depth; ++i)
    xml += open;
  // The closing text is the same at each level, so plain repetition closes them in the right
  // order.
  for (size_t i = 0; i < depth; ++i)
    xml += close;
  return xml + outer_close + "</node>";
}

} // namespace

TEST(Introspection, NestingIsBounded) {
  const std::string node = "<node>", node_end = "</node>";
  const std::string ann = "<annotation name=\"k\" value=\"v\">", ann_end = "</annotation>";
  // Interface, method and argument are levels too: three below the document's node.
  const std::string member = "<interface name=\"a.b\"><method name=\"M\"><arg type=\"s\">";
  const std::string member_end = "</arg></method></interface>";
  // With a limit of 128, 127 repeats plus the document's node make 128 levels and pass, while 128
  // repeats make 129 and fail. Inside an argument four levels are already taken, so 124
  // annotations pass and 125 do not.
  const size_t limit = max_introspection_depth;
  struct Case {
    std::string xml;
    bool accepted;
  } cases[] = {
      {nested(node, node_end, limit - 1), true},
      {nested(node, node_end, limit), false},
      {nested(ann, ann_end, limit - 1), true},
      {nested(ann, ann_end, limit), false},
      {nested(ann, ann_end, limit - 4, member, member_end), true},
      {nested(ann, ann_end, limit - 3, member, member_end), false},
      // Far too deep for a recursive walk or destructor, had the tree been built.
      {nested(node, node_end, 3000000), false},
  };
  for (const auto &c : cases) {
    auto info = node_info_new_for_xml(c.xml);
    // The text is cut for the failure output, as the deepest case is about 39 MB long.
    EXPECT_EQ(bool(info), c.accepted) << c.xml.substr(0, 160) << " (" << c.xml.size() << " bytes)";
    if (info) {
      // The writer keeps the depth, so what it wrote parses again.
      EXPECT_TRUE(node_info_new_for_xml(node_info_to_xml(*info)));
    } else {
      // Checks that the depth limit refused the document and not some other error. The number is
      // spelled out, so a new limit needs a new text here.
      EXPECT_NE(info.error().message.find("is nested deeper than 128 levels"), std::string::npos)
          << info.error().message;
    }
  }
}
