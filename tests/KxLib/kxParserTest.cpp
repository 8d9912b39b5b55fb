#include <gtest/gtest.h>

#include "kxParser.h"

namespace {

bool IsDigit(WideChar c) { return c >= u'0' && c <= u'9'; }

TEST(Scanners, ReturnTheFirstIndexOrOnePastTheRange) {
  const WideString text = u"12ab 34";
  const struct {
    int32_t From, To, While, Until, BackWhile;  // BackWhile scans High = To down to Low = From
  } cases[] = {
      {1, 7, 3, 1, 5},  // the last digits run down to the blank at 5
      {3, 4, 3, 5, 4},  // no digit in "ab"
      {6, 7, 8, 6, 5},  // all digits
      {5, 4, 5, 5, 4},  // an empty range
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SkipCharsWhile(text, c.From, c.To, IsDigit), c.While) << c.From << ".." << c.To;
    EXPECT_EQ(SkipCharsUntil(text, c.From, c.To, IsDigit), c.Until) << c.From << ".." << c.To;
    EXPECT_EQ(SkipCharsBackWhile(text, c.From, c.To, IsDigit), c.BackWhile) << c.From << ".." << c.To;
  }
  EXPECT_TRUE(IsBlankChar(u'\t'));
  EXPECT_TRUE(IsBlankChar(u' '));
  EXPECT_FALSE(IsBlankChar(u'\r'));
  EXPECT_FALSE(IsBlankChar(0xA0));
  // Scanning past the text is a programming error, not a read out of bounds.
  EXPECT_THROW(SkipCharsWhile(text, 1, 8, IsDigit), EAbort);
  EXPECT_THROW(SkipCharsBackWhile(text, 0, 3, IsDigit), EAbort);
}

class TTestParser : public TStringParser {
public:
  explicit TTestParser(const WideString& text) {
    FText = text;
    FLength = static_cast<int32_t>(text.size());
  }
};

TEST(TStringParser, FindsCharactersOfASet) {
  TOwned<TTestParser> p = MakeOwned<TTestParser>(u"a:b=c:d");
  EXPECT_EQ(p->FindChar(1, 7, u"=:"), 2);
  EXPECT_EQ(p->FindChar(3, 7, u":"), 6);
  EXPECT_EQ(p->FindChar(1, 7, u"x"), 8);
  EXPECT_EQ(p->FindChar(1, 7, u""), 8);
  EXPECT_EQ(p->FindCharBack(1, 7, u":"), 6);
  EXPECT_EQ(p->FindCharBack(1, 5, u":"), 2);
  EXPECT_EQ(p->FindCharBack(3, 5, u":"), 2);
  EXPECT_EQ(p->FindCharBack(1, 7, u""), 0);
  EXPECT_EQ(p->SkipWhile(1, p->Length(), [](WideChar c) { return c != u'='; }), 4);
}

}  // namespace
