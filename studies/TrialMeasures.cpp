/*
 * Reduces one trial's curve to a level, the mean count over its tail, and the iteration from which
 * it counts as converged. The level comes first because both rules measure against it, and a level
 * of zero ends the work before either is tried. Nothing is kept between calls.
 */
#include "studies/TrialMeasures.h"

#include <cmath>

namespace lexidrift {

const char* RuleName(TConvergenceRule::TKind kind) { return kind == TConvergenceRule::Band ? "band" : "passage"; }

std::optional<TConvergenceRule::TKind> RuleKind(const std::string& name) {
    if (name == "band") return TConvergenceRule::Band;
    if (name == "passage") return TConvergenceRule::Passage;
    return std::nullopt;
}

std::int32_t TailLength(std::int32_t iterations, double tailShare) {
    if (iterations < 1) return 0;
    const double wanted = std::ceil(static_cast<double>(iterations) * tailShare);
    // The negated test also catches NaN, which must not reach the cast. 5 iterations at a share of
    // 0.5 give ceil(2.5) = 3.
    if (!(wanted >= 1)) return 1;
    return wanted >= iterations ? iterations : static_cast<std::int32_t>(wanted);
}

TTrialMeasure MeasureTrial(std::span<const std::int32_t> counts, std::int32_t population,
                           const TConvergenceRule& rule) {
    TTrialMeasure result;
    const std::int32_t m = static_cast<std::int32_t>(counts.size());
    const std::int32_t tail = TailLength(m, rule.TailShare);
    if (tail == 0) return result;
    long double sum = 0;
    for (std::int32_t i = m - tail; i < m; ++i) sum += counts[static_cast<std::size_t>(i)];
    const long double level = sum / tail;
    result.Level = static_cast<double>(level);
    if (!(level > 0)) return result;

    if (rule.Kind == TConvergenceRule::Passage) {
        const long double target = static_cast<long double>(rule.Share) * level;
        // With a share of at most 1, some tail count reaches the target, so an iteration is found.
        for (std::int32_t i = 0; i < m; ++i)
            if (counts[static_cast<std::size_t>(i)] >= target) {
                result.Convergence = i + 1;
                break;
            }
        return result;
    }
    // 64 bits: the product of a population and a percentage.
    const long double band =
        static_cast<long double>(static_cast<std::int64_t>(population) * rule.TolerancePercent / 100);
    // The band was rounded down to whole agents: a population of 40 at 2 percent gives 80 / 100 =
    // 0, and then only counts equal to the level are inside.
    const auto inside = [&](std::int32_t i) {
        const long double v = counts[static_cast<std::size_t>(i)];
        return level - band <= v && v <= level + band;
    };
    // Walk back from the end while the trial stays inside.
    std::int32_t from = m;
    while (from > 0 && inside(from - 1)) --from;
    // With m = 10 and a tail of 5, from must have come down to 5 or lower, so iteration 6 is the
    // latest possible answer.
    if (from <= m - tail) result.Convergence = from + 1;
    return result;
}

}  // namespace lexidrift
