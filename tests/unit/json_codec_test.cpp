/*
 * Pins down the JSON that replies are written in and the way request fields are read. The encoding
 * tests compare exact text, including the newline at the end. The decoding tests pass a body with
 * a list of wanted names and kinds, check that the result holds fields, and then read them by
 * name. Several cases guard lifetimes: a text view may point into the body or into storage owned
 * by the fields.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>

#include "core/json_codec.hpp"

namespace orva::json {
namespace {

TEST(JsonEncode, EscapesMarkupSeparatorsAndBadBytes) {
  // Each byte of a broken sequence becomes its own U+FFFD: the cut E2 82 gives two, the encoded
  // surrogate ED A0 80 three. The "bad" literal is split after \xFF because the b of "byte" would
  // otherwise be read as another hex digit. The length 7 counts c, t, l, the control byte, the
  // tab, the quote and the backslash.
  const std::pair<std::string, std::string> cases[] = {
      {"a<b>&c", R"("a\u003cb\u003e\u0026c")"},
      {"line\xE2\x80\xA8para\xE2\x80\xA9", R"("line\u2028para\u2029")"},
      {"bad\xFF" "byte", "\"bad\xEF\xBF\xBD" "byte\""},
      {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"surrogate\xED\xA0\x80", "\"surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"ok \xC3\xA9 \xF0\x9F\x98\x80", "\"ok \xC3\xA9 \xF0\x9F\x98\x80\""},
      {std::string("ctl\x01\t\"\\", 7), R"("ctl\u0001\t\"\\")"},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(encode(boost::json::value(input)), expected + "\n");
  }
}

TEST(JsonEncode, NumbersStayJson) {
  const double infinity = std::numeric_limits<double>::infinity();
  // JSON has no infinity or NaN, so those become null. The last number is the largest unsigned
  // 64-bit value, which a signed or floating-point path would not keep exactly.
  const boost::json::array numbers{-0.0, 1.5e300, infinity, -infinity, std::nan(""), -1, 18446744073709551615u};
  const std::string encoded = encode(numbers);
  EXPECT_EQ(encoded, "[-0E0,1.5E300,null,null,null,-1,18446744073709551615]\n");
  // Boost reads an overlong number as infinity; its reply must still parse.
  const boost::json::value overlong = boost::json::parse("[92233720768547758071.5e300]");
  EXPECT_EQ(boost::json::parse(encode(overlong)), boost::json::parse("[null]"));
}

TEST(JsonEncode, SortedRepliesAndInsertionOrderedEntries) {
  boost::json::object entry{{"name", "n"}, {"path", "p"}, {"is_dir", false}};
  // Only the outer keys are sorted, to b, current_path, entries; the entry inside keeps name,
  // path, is_dir.
  auto reply = sortedObject(boost::json::object{{"entries", boost::json::array{entry}}, {"current_path", "C"}, {"b", nullptr}});
  EXPECT_EQ(encode(reply), R"({"b":null,"current_path":"C","entries":[{"name":"n","path":"p","is_dir":false}]})" "\n");
}

TEST(JsonDecode, FieldsByExactThenCaseInsensitiveName) {
  // Both PATH and path fit the wanted name and the exact one wins. Offset is found by ignoring
  // case, the unrequested extra is skipped, and text after the closing brace does no harm.
  auto fields = decodeRequest(R"({"PATH":"/x","path":"/y","Offset":5,"append":true,"extra":[1]} trailing junk)",
                              {{"path", FieldKind::text}, {"offset", FieldKind::integer}, {"append", FieldKind::boolean}});
  ASSERT_TRUE(fields) << fields.error();
  EXPECT_EQ(fields->text("path"), "/y");
  EXPECT_EQ(fields->integer("offset"), 5);
  EXPECT_TRUE(fields->boolean("append"));

  auto capitals = decodeRequest(R"({"PATH":"/x"})", {{"path", FieldKind::text}});
  ASSERT_TRUE(capitals);
  EXPECT_EQ(capitals->text("path"), "/x");
}

TEST(JsonDecode, AbsentAndNullLeaveZeroValues) {
  auto fields = decodeRequest(R"({"gateway":null})", {{"gateway", FieldKind::text}, {"n", FieldKind::integer}});
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->text("gateway"), "");
  EXPECT_EQ(fields->integer("n"), 0);
  // A body that is just null succeeds like an object without members.
  EXPECT_TRUE(decodeRequest("null", {{"gateway", FieldKind::text}}));
}

TEST(JsonDecode, TextViewsPointIntoTheBodyUnlessEscaped) {
  // The view holds the base64 text undecoded, and the member of the same name inside Nested must
  // not replace the outer one.
  const std::string body = R"({"content_b64":"QUJD","other":"x\u0041","Nested":{"content_b64":"no"}})";
  auto fields = decodeRequest(body, {{"content_b64", FieldKind::textView}, {"other", FieldKind::textView}});
  ASSERT_TRUE(fields) << fields.error();
  const std::string_view plain = fields->textView("content_b64");
  EXPECT_EQ(plain, "QUJD");
  // The pointer lies within body, so no copy was made and body has to outlive the view.
  EXPECT_TRUE(plain.data() >= body.data() && plain.data() < body.data() + body.size());
  // Escaped text is unescaped into the fields, and stays valid when they move.
  auto moved = std::move(*fields);
  EXPECT_EQ(moved.textView("other"), "xA");
  EXPECT_EQ(moved.textView("absent"), "");
  // A view is as strict about its type as text: a number is refused.
  EXPECT_FALSE(decodeRequest(R"({"content_b64":5})", {{"content_b64", FieldKind::textView}}));
}

// Short escaped texts sit inside their member; members read after them must not leave them
// pointing at memory the growing member list has given back.
TEST(JsonDecode, EscapedTextsSurviveTheMembersAfterThem) {
  // The two escaped texts come first and five unrequested members follow, so that the member list
  // grows after the texts are stored.
  const std::string body = R"({"path":"a\u0041","data":"\u2028b","x1":0,"x2":1,"x3":2,"x4":3,"x5":4,"append":false})";
  auto fields = decodeRequest(body, {{"path", FieldKind::text}, {"data", FieldKind::textView}, {"append", FieldKind::boolean}});
  ASSERT_TRUE(fields) << fields.error();
  EXPECT_EQ(fields->text("path"), "aA");
  EXPECT_EQ(fields->textView("data"), "\u2028b");
}

TEST(JsonDecode, Failures) {
  const std::pair<const char*, std::string> cases[] = {
      {"empty body", ""},
      {"blank body", "  \n"},
      {"not JSON", "gateway=x"},
      {"truncated", R"({"gateway":)"},
      {"number for text", R"({"gateway":42})"},
      {"text for integer", R"({"offset":"5"})"},
      {"fraction for integer", R"({"offset":1.5})"},
      {"integer for boolean", R"({"append":1})"},
      {"array at top", R"(["gateway"])"},
  };
  for (const auto& [name, body] : cases) {
    SCOPED_TRACE(name);
    // All cases ask for the same three fields, so a wrongly typed member always meets its declared
    // kind: 1.5 for an integer is refused, not cut to 1, and 1 does not pass for true.
    auto fields = decodeRequest(body, {{"gateway", FieldKind::text}, {"offset", FieldKind::integer},
                                       {"append", FieldKind::boolean}});
    EXPECT_FALSE(fields);
  }
}

}  // namespace
}  // namespace orva::json
