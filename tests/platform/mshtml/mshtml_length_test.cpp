// Lengths as markup and style declarations give them: how they read (pixels,
// percentages, what does not read) and what they come to in the size that contains
// them.
#include <gtest/gtest.h>

#include <optional>

#include "platform/mshtml/LayoutInternal.h"

using namespace mshtml;

namespace {

TEST(MshtmlLength, ReadsPixelsPercentagesAndNothingElse) {
  const struct {
    const char16_t* Text;
    std::optional<Length> Want;
  } cases[] = {
      {u"120", Length::Pixels(120)},
      {u" 120px ", Length::Pixels(120)},
      {u"12pt", Length::Pixels(16)},
      {u"2em", Length::Pixels(32)},  // of the 16-pixel font given
      {u"1in", Length::Pixels(96)},
      {u"50%", Length::Percent(50)},
      {u"12.5%", Length::Percent(12)},
      {u"0%", Length::Pixels(0)},  // nothing, whatever it is of
      {u"200000%", Length::Percent(100000)},
      {u"999999999px", Length::Pixels(kMaxLength)},
      {u"auto", std::nullopt},  // the declarations that take auto say so themselves
      {u"", std::nullopt},
      {u"px", std::nullopt},
      {u"12xy", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::u16string text = c.Text;
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(ParseLength(c.Text, 16), c.Want);
  }
  EXPECT_EQ(ParsePixels(u"30", 16), 30);
  EXPECT_EQ(ParsePixels(u"30%", 16), std::nullopt);
  EXPECT_EQ(ParsePixels(u"wide", 16), std::nullopt);
}

TEST(MshtmlLength, ResolvesAgainstWhatContainsIt) {
  const struct {
    Length In;
    Integer Available;
    std::optional<Integer> Want;
  } cases[] = {
      {Length::Pixels(40), 500, 40},
      {Length::Pixels(40), 0, 40},
      {Length::Percent(50), 301, 150},
      {Length::Percent(50), 0, 0},
      {Length::Percent(100000), kMaxLength, kMaxLength},  // kept within the bound
      {Length::Percent(10), -50, 0},
      {Length::Auto(), 500, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.In.Resolve(c.Available), c.Want) << c.In.Value() << " of " << c.Available;
  EXPECT_TRUE(Length().IsAuto());
  EXPECT_NE(Length::Pixels(5), Length::Percent(5));
}

}  // namespace
