/*
 * Fixes how numbers become text and how they are rounded, with tables aimed at the edges of int64
 * and double. Text for doubles is the shortest that reads back as the same value. Both rounding
 * functions send exact ties to the even neighbour, and the sign of a zero result is kept.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/numbers.h"

namespace kasanemi {
namespace {

// The minimum has no positive counterpart in int64, so an implementation that negates first would
// overflow.
TEST(CoreNumbers, NumberTextHasNoDecimalPoint) {
  const struct {
    std::int64_t value;
    std::string expected;
  } cases[] = {
      {0, "0"},
      {12, "12"},
      {-7, "-7"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.expected);
}

// Fixed notation covers 0.0001 up to just below 1e16, and whole values get ".0". The double before
// 1e16 is 9999999999999998, so these two rows sit on either side of the switch.
TEST(CoreNumbers, DecimalTextMatchesShortestRepr) {
  const struct {
    double value;
    std::string expected;
  } cases[] = {
      {12.0, "12.0"},
      {0.1, "0.1"},
      {1234.5, "1234.5"},
      {-0.0, "-0.0"},
      {1.0 / 3.0, "0.3333333333333333"},
      {100000.0, "100000.0"},  // fixed notation although "1e+05" is shorter
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {0.0001, "0.0001"},
      {1e-05, "1e-05"},
      {2.5e-05, "2.5e-05"},
      {1.5e300, "1.5e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(decimal_text(c.value), c.expected) << c.expected;
}

// Negative digits round to the left of the point. 1149.5 to hundreds is 1100; passing through 1150
// would make a tie and give 1200. 500 to thousands is a true tie and goes to 0.
TEST(CoreNumbers, RoundToUsesTheExactBinaryValueAndTiesToEven) {
  const struct {
    double value;
    int digits;
    double expected;
  } cases[] = {
      {0.15, 1, 0.1},     // 0.1499999...
      {1.05, 1, 1.1},     // 1.0500000...04
      {2.675, 2, 2.67},   // 2.67499999...
      {99.95, 1, 100.0},  // 99.9500000...03, carries into a new digit
      {0.25, 1, 0.2},     // exact tie
      {0.125, 2, 0.12},   // exact tie
      {0.375, 2, 0.38},   // exact tie
      {2.5, 0, 2.0},          {123.456, -1, 120.0}, {1250.0, -2, 1200.0},
      {1251.0, -2, 1300.0},   {1149.5, -2, 1100.0},  // no double rounding through 1150
      {-1350.0, -2, -1400.0}, {499.0, -3, 0.0},     {500.0, -3, 0.0},
      {501.0, -3, 1000.0},    {5e-324, 323, 0.0},   {1.5, 400, 1.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to(c.value, c.digits), c.expected) << c.value << " to " << c.digits;
  }
  // -0.0 equals 0.0 in a comparison, so only the sign bit shows that the minus survived.
  EXPECT_TRUE(std::signbit(round_to(-0.04, 1)));
  EXPECT_TRUE(std::isinf(round_to(std::numeric_limits<double>::infinity(), 2)));
}

// The long fractions are the doubles next to 2.5 on each side: one step off the tie must go to the
// nearer number, not the even one.
TEST(CoreNumbers, RoundHalfEvenGoesToTheEvenNeighbour) {
  const struct {
    double value;
    double expected;
  } cases[] = {
      {0.5, 0.0},
      {1.5, 2.0},
      {2.5, 2.0},
      {3.5, 4.0},
      {-1.5, -2.0},
      {-2.5, -2.0},
      {2.4999999999999996, 2.0},
      {2.5000000000000004, 3.0},
      {7.0, 7.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_half_even(c.value), c.expected) << c.value;
  EXPECT_TRUE(std::signbit(round_half_even(-0.5)));
}

}  // namespace
}  // namespace kasanemi
