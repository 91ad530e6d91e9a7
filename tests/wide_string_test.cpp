// The reference-counted wide string of the platform layer.

#include "platform/wide_string.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using platform::WideString;

std::u16string Chars(const WideString& s) {
  std::u16string out;
  for (int32_t i = 0; i < s.Length(); ++i) out += s.At(i);
  EXPECT_EQ(std::u16string(s.Text()), out) << "Text() and At() disagree";
  return out;
}

TEST(WideString, CopiesAreReleasedOnTheirOwn) {
  auto* original = new WideString(u"caf\u00e9 \U0001F512");
  WideString copy = *original;
  WideString assigned;
  assigned = copy;
  delete original;
  EXPECT_EQ(Chars(copy), u"caf\u00e9 \U0001F512");
  copy.Format(12);  // changing one copy leaves the other alone
  EXPECT_EQ(Chars(assigned), u"caf\u00e9 \U0001F512");
  EXPECT_EQ(Chars(copy), u"12");
  const WideString& same = assigned;
  assigned = same;  // self-assignment keeps the text
  EXPECT_EQ(Chars(assigned), u"caf\u00e9 \U0001F512");
  WideString moved = std::move(assigned);
  EXPECT_EQ(Chars(moved), u"caf\u00e9 \U0001F512");
  EXPECT_EQ(Chars(WideString()), u"");
  EXPECT_EQ(Chars(WideString(u"")), u"");
}

TEST(WideString, FormatsAsPercentD) {
  for (int32_t value : {0, 7, -1, 100, 10239, INT32_MAX, INT32_MIN}) {
    WideString s;
    s.Format(value);
    const std::string expected = std::to_string(value);
    EXPECT_EQ(Chars(s), std::u16string(expected.begin(), expected.end()));
  }
}

TEST(WideString, AssignsNarrowTextUpToItsEnd) {
  WideString s;
  s.AssignNarrow(
      "12\0"
      "34",
      5);
  EXPECT_EQ(Chars(s), u"12");
  s.AssignNarrow("123456", 4);
  EXPECT_EQ(Chars(s), u"1234");
  s.AssignNarrow("\x7f\x80\xff", 3);
  EXPECT_EQ(Chars(s), u"\u007f\u0080\u00ff");
  s.AssignNarrow("", 9);
  EXPECT_EQ(s.Length(), 0);
}

}  // namespace
