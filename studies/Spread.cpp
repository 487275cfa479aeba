#include "studies/Spread.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace lexidrift {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The continued fraction of the regularised incomplete beta function
// (modified Lentz), which converges fast for x < (a + 1) / (a + b + 2).
double BetaFraction(double a, double b, double x) {
    constexpr double Tiny = 1e-300;
    constexpr double Epsilon = 1e-16;
    double c = 1.0;
    double d = 1.0 - (a + b) * x / (a + 1.0);
    if (std::fabs(d) < Tiny) d = Tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < Tiny) d = Tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < Tiny) c = Tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 + aa * d;
        if (std::fabs(d) < Tiny) d = Tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < Tiny) c = Tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < Epsilon) break;
    }
    return h;
}

// I_x(a, b).
double RegularisedBeta(double a, double b, double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * BetaFraction(a, b, x) / a;
    return 1.0 - front * BetaFraction(b, a, 1.0 - x) / b;
}

// Linear interpolation between the order statistics at position (n - 1) x p.
double Quantile(const std::vector<double>& sorted, double p) {
    const double h = static_cast<double>(sorted.size() - 1) * p;
    const std::size_t lo = static_cast<std::size_t>(std::floor(h));
    if (lo + 1 >= sorted.size()) return sorted.back();
    return sorted[lo] + (h - static_cast<double>(lo)) * (sorted[lo + 1] - sorted[lo]);
}

}  // namespace

double StudentTCdf(double t, double df) {
    const double tail = 0.5 * RegularisedBeta(df / 2.0, 0.5, df / (df + t * t));
    return t >= 0 ? 1.0 - tail : tail;
}

double StudentT975(std::int32_t df) {
    if (df < 1) return NaN;
    // The quantile lies between the normal's 1.96 and Cauchy's 12.71; the
    // distribution function rises monotonically, so bisection finds it to
    // the last bits in a fixed number of steps.
    double lo = 1.9, hi = 12.8;
    for (int i = 0; i < 200 && hi - lo > 1e-15 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (StudentTCdf(mid, df) < 0.975 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TSpread Summarise(std::span<const double> values, std::int32_t notConverged) {
    TSpread s;
    s.N = static_cast<std::int32_t>(values.size());
    s.NotConverged = notConverged;
    if (values.empty()) {
        s.Mean = s.StdDev = s.StdError = s.Lower = s.Upper = s.Median = s.Q1 = s.Q3 = NaN;
        return s;
    }
    // Sums in extended precision in the given order; the squares about the
    // mean rather than about 0, so a large level with a small spread keeps
    // its digits.
    long double sum = 0;
    for (const double v : values) sum += v;
    const long double mean = sum / static_cast<long double>(values.size());
    s.Mean = static_cast<double>(mean);
    if (values.size() > 1) {
        long double squares = 0;
        for (const double v : values) squares += (v - mean) * (v - mean);
        s.StdDev = static_cast<double>(std::sqrt(squares / static_cast<long double>(values.size() - 1)));
        s.StdError = s.StdDev / std::sqrt(static_cast<double>(values.size()));
        const double half = StudentT975(s.N - 1) * s.StdError;
        s.Lower = s.Mean - half;
        s.Upper = s.Mean + half;
    } else {
        s.StdDev = s.StdError = s.Lower = s.Upper = NaN;
    }
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    s.Median = Quantile(sorted, 0.5);
    s.Q1 = Quantile(sorted, 0.25);
    s.Q3 = Quantile(sorted, 0.75);
    return s;
}

}  // namespace lexidrift
