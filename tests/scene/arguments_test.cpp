/*
 * Checks the command-line readers against tables of argument lists, the process's own argument
 * list, and the capacity rule of the painter buffer. Each table row pairs an argument list with
 * the expected result, and a failing row prints its whole list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classes/app_arguments.hpp"

namespace portfolio {
namespace {

using Args = std::vector<std::string>;

// Only the exact lowercase value counts, given as a separate word or after "=". A list with "high"
// before "--quality=low" is still expected not to select low quality.
TEST(QualityOption, OnlyTheValueLowSelectsLowQuality) {
  struct Case { Args args; bool low; };
  const Case cases[] = {
      {{"portfolio", "--quality", "low"}, true},
      {{"portfolio", "--quality=low"}, true},
      {{"portfolio", "--quality", "LOW"}, false},
      {{"portfolio", "--quality="}, false},
      {{"portfolio", "--quality"}, false},
      {{"portfolio", "--quality", "high", "--quality=low"}, false},
      {{"portfolio"}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(low_quality_selected(c.args), c.low) << testing::PrintToString(c.args);
}

// Accepts an optional leading "+". Rejects "-", a lone sign, trailing letters, a missing value,
// and anything above 18446744073709551615, the largest 64-bit unsigned value.
TEST(FocusOption, ReadsAnUnsignedDecimal) {
  struct Case { Args args; std::optional<std::uint64_t> focus; };
  const Case cases[] = {
      {{"p", "--focus", "3"}, 3},
      {{"p", "--focus", "+3"}, 3},
      {{"p", "--focus", "-3"}, std::nullopt},
      {{"p", "--focus", "x"}, std::nullopt},
      {{"p", "--focus", "+"}, std::nullopt},
      {{"p", "--focus", "3a"}, std::nullopt},
      {{"p", "--focus", "18446744073709551616"}, std::nullopt},
      {{"p", "--focus", "18446744073709551615"}, 18446744073709551615ull},
      {{"p", "--focus"}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(focus_selected(c.args), c.focus) << testing::PrintToString(c.args);
}

TEST(ProcessArguments, StartWithTheProgram) {
  const auto args = process_arguments();
  ASSERT_FALSE(args.empty());
  // The first entry is the running binary's path, so it contains the test executable's name.
  EXPECT_NE(args[0].find("scene_tests"), std::string::npos);
}

}  // namespace
}  // namespace portfolio

#include "classes/app.hpp"

namespace portfolio {
namespace {

// In every case shown the second argument acts as the least capacity. A larger need rounds up to
// the next power of two: 16385 gives 32768, and 100000 gives 131072.
TEST(PainterBuffer, GrowsToPowersOfTwoOnly) {
  EXPECT_EQ(painter_capacity_for(16384, 16384), 16384u);
  EXPECT_EQ(painter_capacity_for(16385, 16384), 32768u);
  EXPECT_EQ(painter_capacity_for(10, 16384), 16384u);
  EXPECT_EQ(painter_capacity_for(100000, 16384), 131072u);
}

}  // namespace
}  // namespace portfolio
