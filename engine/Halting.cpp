// The halting test: has the watched quantity reached the threshold and stayed
// within the tolerance band around the steady level over the last 13
// observations? All arithmetic is 32-bit signed with wrap-around, products
// before divisions, divisions truncating toward zero.

#include "common/WrapArithmetic.h"
#include "engine/SDNLib.h"

namespace lexidrift {

void TSDN::ClearHistory() {
    FHistory.fill(0);
    FHistoryCursor = 0;
}

bool TSDN::HasConverged() {
    const std::int32_t n = Population();
    const std::int32_t v = WeakHalting ? FActiveCount : LargestClusterSize();
    FHistory[static_cast<std::size_t>(FHistoryCursor)] = v;
    FHistoryCursor = WrapToRange(FHistoryCursor + 1, 0, HistorySize - 1);

    std::int32_t steady;
    if (AutoDetect) {
        std::int32_t sum = 0;
        for (const std::int32_t h : FHistory) sum = WrapAdd(sum, h);
        steady = sum / HistorySize;
    } else {
        steady = WrapMul(n, SteadyState) / 100;
    }
    const std::int32_t band = WrapMul(n, Tolerance) / 100;
    if (v < WrapMul(n, Threshold) / 100) return false;
    const std::int32_t lower = WrapSub(steady, band);
    const std::int32_t upper = WrapAdd(steady, band);
    for (const std::int32_t h : FHistory)
        if (h < lower || h > upper) return false;
    return true;
}

}  // namespace lexidrift
