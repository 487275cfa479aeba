#pragma once
// The spread of a sample of per-trial values: what an error bar, a box and a
// confidence interval are drawn from. Every figure is computed from the
// values in the order given (trial order), so the same trials give the same
// bytes wherever they were run.

#include <cstdint>
#include <span>

namespace lexidrift {

struct TSpread {
    std::int32_t N = 0;             // values summarised
    std::int32_t NotConverged = 0;  // trials that gave no value (censored), not in N
    // NaN where the sample is too small: everything for N = 0; the standard
    // deviation, standard error and interval for N = 1.
    double Mean = 0;
    double StdDev = 0;    // sample standard deviation (divisor N - 1)
    double StdError = 0;  // StdDev / sqrt(N)
    double Lower = 0;     // Mean -+ t(0.975, N - 1) x StdError (Student's t)
    double Upper = 0;
    double Median = 0;
    double Q1 = 0;  // quartiles by linear interpolation between order statistics,
    double Q3 = 0;  // position (N - 1) x p from 0 (as NumPy's default percentile)
};

TSpread Summarise(std::span<const double> values, std::int32_t notConverged = 0);

// The two-sided 95 % quantile of Student's t with `df` degrees of freedom,
// t such that P(T <= t) = 0.975; NaN for df below 1.
double StudentT975(std::int32_t df);

// P(T <= t) for Student's t with `df` degrees of freedom.
double StudentTCdf(double t, double df);

}  // namespace lexidrift
