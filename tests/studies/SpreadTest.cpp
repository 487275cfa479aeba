// The spread of per-trial values, against figures computed independently:
// NumPy (mean, std with ddof=1, percentile's default linear interpolation)
// and the two-sided 95 % points of Student's t from the tables (df 49
// from integrating the density by Simpson's rule to 1e-15).

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "studies/Spread.h"

namespace lexidrift {
namespace {

TEST(Spread, StudentQuantilesMatchTheTables) {
    const struct {
        int df;
        double t;
    } table[] = {{1, 12.706204736174698}, {2, 4.302652729749464}, {3, 3.182446305284263},
                 {9, 2.262157162798205},  {29, 2.045229642132703}, {49, 2.009575237129234},
                 {100, 1.983971518523552}, {1000, 1.962339080826408}};
    for (const auto& row : table) EXPECT_NEAR(StudentT975(row.df), row.t, 1e-10 * row.t) << "df " << row.df;
    EXPECT_TRUE(std::isnan(StudentT975(0)));
    // The distribution function itself: symmetric, one half at 0.
    EXPECT_DOUBLE_EQ(StudentTCdf(0, 7), 0.5);
    EXPECT_NEAR(StudentTCdf(-2.262157162798205, 9), 0.025, 1e-12);
}

TEST(Spread, SampleMatchesNumPy) {
    // numpy: x.mean(), x.std(ddof=1), ... / sqrt(n), median, percentile 25 and 75.
    const std::vector<double> x{12, 15, 9, 20, 17, 11, 14, 30, 8, 16};
    const TSpread s = Summarise(x, 3);
    EXPECT_EQ(s.N, 10);
    EXPECT_EQ(s.NotConverged, 3);
    EXPECT_DOUBLE_EQ(s.Mean, 15.2);
    EXPECT_NEAR(s.StdDev, 6.37355648144913, 1e-13);
    EXPECT_NEAR(s.StdError, 2.0154955277107964, 1e-13);
    EXPECT_NEAR(s.Lower, 15.2 - 2.262157162798205 * 2.0154955277107964, 1e-9);
    EXPECT_NEAR(s.Upper, 15.2 + 2.262157162798205 * 2.0154955277107964, 1e-9);
    EXPECT_DOUBLE_EQ(s.Median, 14.5);
    EXPECT_DOUBLE_EQ(s.Q1, 11.25);
    EXPECT_DOUBLE_EQ(s.Q3, 16.75);

    // Levels close together: the spread keeps its digits.
    const std::vector<double> y{0.8181, 0.8202, 0.8150, 0.8177};
    const TSpread t = Summarise(y);
    EXPECT_NEAR(t.Mean, 0.81775, 1e-15);
    EXPECT_NEAR(t.StdDev, 0.002136195996001656, 1e-15);
    EXPECT_NEAR(t.Q1, 0.817025, 1e-15);
    EXPECT_NEAR(t.Q3, 0.818625, 1e-15);
    EXPECT_NEAR(t.Median, 0.8179, 1e-15);
    EXPECT_NEAR(t.Upper - t.Mean, 3.182446305284263 * 0.002136195996001656 / 2, 1e-12);
}

TEST(Spread, SmallSamplesHaveNoSpread) {
    const TSpread none = Summarise({}, 4);
    EXPECT_EQ(none.N, 0);
    EXPECT_EQ(none.NotConverged, 4);
    for (const double v : {none.Mean, none.StdDev, none.Lower, none.Median, none.Q3}) EXPECT_TRUE(std::isnan(v));
    const std::vector<double> one{7};
    const TSpread single = Summarise(one);
    EXPECT_EQ(single.Mean, 7);
    EXPECT_EQ(single.Median, 7);
    EXPECT_EQ(single.Q1, 7);
    EXPECT_TRUE(std::isnan(single.StdDev));
    EXPECT_TRUE(std::isnan(single.Upper));
    // Equal values: no spread, an interval of width 0.
    const std::vector<double> same{3, 3, 3};
    const TSpread flat = Summarise(same);
    EXPECT_EQ(flat.StdDev, 0);
    EXPECT_EQ(flat.Lower, 3);
    EXPECT_EQ(flat.Upper, 3);
}

}  // namespace
}  // namespace lexidrift
