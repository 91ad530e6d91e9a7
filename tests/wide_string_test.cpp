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

// Short texts live in the string itself, long ones in a shared heap block:
// copies behave the same either way.
TEST(WideString, CopiesAreReleasedOnTheirOwn) {
  for (const std::u16string& text :
       {std::u16string(u"caf\u00e9 \U0001F512"),
        std::u16string(u"/a/path/long enough for the heap/caf\u00e9 \U0001F512.sealed")}) {
    auto* original = new WideString(text.c_str());
    WideString copy = *original;
    WideString assigned;
    assigned = copy;
    delete original;
    EXPECT_EQ(Chars(copy), text);
    copy.Format(12);  // changing one copy leaves the other alone
    EXPECT_EQ(Chars(assigned), text);
    EXPECT_EQ(Chars(copy), u"12");
    const WideString& same = assigned;
    assigned = same;  // self-assignment keeps the text
    EXPECT_EQ(Chars(assigned), text);
    WideString moved = std::move(assigned);
    EXPECT_EQ(Chars(moved), text);
    copy = moved;
    moved.AssignNarrow("x", 1);
    EXPECT_EQ(Chars(copy), text);
  }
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
  const std::string longText(40, 'z');
  s.AssignNarrow(longText.c_str(), 100);
  EXPECT_EQ(Chars(s), std::u16string(40, u'z'));
  s.AssignNarrow("", 9);
  EXPECT_EQ(s.Length(), 0);
}

}  // namespace
