/*
 * Tests the readers behind the run options. parse_f64, parse_f32 and parse_u32 accept whole
 * strings only. The arg_* helpers find an option in an argument vector and read the argument after
 * it. The number grammar admits signs, decimals with digits on one side only, exponents, and inf,
 * infinity and nan in any case, but no spaces, hex or trailing text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "options.hpp"

using namespace tessarin;

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
// NaN never compares equal, so the tables use this value to mean NaN and such results are checked
// with isnan instead.
constexpr double nan_marker = 12345.678;  // stands for "a NaN" in the tables

std::vector<std::string> argv_of(std::initializer_list<const char*> list) {
  std::vector<std::string> args = {"portfolio"};
  for (const char* a : list) args.emplace_back(a);
  return args;
}

}  // namespace

TEST(ParseF64, Grammar) {
  struct Case {
    const char* text;
    std::optional<double> want;
  };
  // Out-of-range exponents saturate to infinity or zero instead of failing, and a zero mantissa
  // stays zero however large its exponent. A non-ASCII digit is refused.
  const Case cases[] = {
      {"30", 30.0},       {"+30", 30.0},      {"-2.5", -2.5},      {"1.", 1.0},          {".5", 0.5},
      {"1e3", 1000.0},    {"1E+3", 1000.0},   {"2.5e-1", 0.25},    {"007", 7.0},         {"inf", inf},
      {"-Infinity", -inf}, {"INF", inf},      {"nan", nan_marker}, {"NaN", nan_marker},  {"-nan", nan_marker},
      {"1e400", inf},     {"-1e400", -inf},   {"1e-400", 0.0},     {"0e999999999999", 0.0},
      {"0.000e500", 0.0}, {"", std::nullopt}, {" 30", std::nullopt}, {"30 ", std::nullopt},
      {".", std::nullopt}, {"e5", std::nullopt}, {"1e", std::nullopt}, {"1e+", std::nullopt},
      {"+", std::nullopt}, {"--1", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt},
      {"infinit", std::nullopt}, {"nan(1)", std::nullopt}, {"1.2.3", std::nullopt}, {"١", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = parse_f64(c.text);
    if (!c.want) {
      EXPECT_FALSE(got) << '"' << c.text << '"';
    } else if (*c.want == nan_marker) {
      ASSERT_TRUE(got) << c.text;
      EXPECT_TRUE(std::isnan(*got)) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
}

TEST(ParseF32, RoundsToFloatAndOverflowsToInfinity) {
  EXPECT_EQ(parse_f32("0.1"), 0.1f);
  // 3.4028236e38 rounds above the largest float, so it becomes infinity. 16777217 is not
  // representable and rounds to the even neighbour, 16777216.
  EXPECT_EQ(parse_f32("3.4028236e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(parse_f32("1e-50"), 0.0f);
  EXPECT_EQ(parse_f32("16777217"), 16777216.0f);
  EXPECT_FALSE(parse_f32(" 1"));
}

TEST(ParseU32, Grammar) {
  struct Case {
    const char* text;
    std::optional<std::uint32_t> want;
  };
  // One past the 32-bit maximum is refused rather than wrapped, and any minus sign fails, even in
  // -0.
  const Case cases[] = {
      {"0", 0u},           {"+7", 7u},           {"0042", 42u},          {"4294967295", 4294967295u},
      {"4294967296", std::nullopt}, {"99999999999999999999", std::nullopt}, {"", std::nullopt},
      {"+", std::nullopt}, {"-", std::nullopt},  {"-1", std::nullopt},   {"-0", std::nullopt},
      {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_u32(c.text), c.want) << '"' << c.text << '"';
}

TEST(Readers, ValuedOptionTakesTheFirstOccurrenceWithAFollower) {
  const auto args = argv_of({"--json", "--stats", "--fps", "bad", "--fps", "30", "--last"});
  // --json takes --stats as its value, yet --stats still counts as a flag, because flags match any
  // argument, including the program name at index 0.
  EXPECT_EQ(arg_text(args, "--json"), "--stats");
  EXPECT_TRUE(arg_flag(args, "--stats"));
  // The first "--fps" has a value that does not parse: later ones are not looked at.
  EXPECT_EQ(arg_f64(args, "--fps"), std::nullopt);
  // An option with no argument after it has no value but still counts as a flag. Matching is exact
  // and case-sensitive.
  EXPECT_EQ(arg_text(args, "--last"), std::nullopt);
  EXPECT_TRUE(arg_flag(args, "--last"));
  EXPECT_TRUE(arg_flag(args, "portfolio"));
  EXPECT_FALSE(arg_flag(args, "--Stats"));
  EXPECT_FALSE(arg_flag(args, "--stat"));
  // An empty following argument is a value, not a missing one.
  EXPECT_EQ(arg_text(argv_of({"--x", "", "--y"}), "--x"), "");
}

TEST(Readers, Pair) {
  struct Case {
    const char* value;
    char separator;
    std::optional<std::array<float, 2>> want;
  };
  // A pair is two floats around exactly one separator, with whitespace trimmed from each part. The
  // separator is matched by case, and a third part fails.
  const Case cases[] = {
      {"800x600", 'x', std::array<float, 2>{800, 600}},
      {" 800 x 600 ", 'x', std::array<float, 2>{800, 600}},
      {"\t1.5x2e2", 'x', std::array<float, 2>{1.5f, 200}},
      {"800X600", 'x', std::nullopt},
      {"800x", 'x', std::nullopt},
      {"x600", 'x', std::nullopt},
      {"800x600x2", 'x', std::nullopt},
      {"12,34", ',', std::array<float, 2>{12, 34}},
      {"12;34", ',', std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(arg_pair(argv_of({"--opt", c.value}), "--opt", c.separator), c.want) << c.value;
  }
  EXPECT_EQ(arg_pair(argv_of({"--opt"}), "--opt", 'x'), std::nullopt);
}

TEST(Readers, List) {
  struct Case {
    const char* value;
    std::vector<float> want;
  };
  // A list splits on commas, trims each part and drops parts that are empty or do not parse, so a
  // bad entry shortens the result instead of rejecting it.
  const Case cases[] = {
      {"0,0,100,100", {0, 0, 100, 100}},
      {" 0 , 0 ,100 , 100 ", {0, 0, 100, 100}},
      {"0,0,abc,100,100", {0, 0, 100, 100}},
      {"0,0,100", {0, 0, 100}},
      {"", {}},
      {",,1,", {1}},
  };
  for (const Case& c : cases) EXPECT_EQ(arg_list(argv_of({"--move", c.value}), "--move"), c.want) << c.value;
  EXPECT_TRUE(arg_list(argv_of({"--move"}), "--move").empty());
}

TEST(ProcessArgs, HoldsTheProgramName) {
  // process_args returns the process's own arguments, and a second call gives back the same
  // storage.
  const auto args = process_args();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("options_tests"), std::string::npos);
  EXPECT_EQ(process_args().data(), args.data());
}
