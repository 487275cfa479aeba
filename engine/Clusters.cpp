// Cluster analysis: group the agents by hypothesis, keep the groups with at
// least one active agent, largest first.
//
// Both sorts are counting sorts. The keys of text agents lie in 1 - M .. L
// and the counts in 1 .. N, so grouping is linear in the population; a key
// range far wider than the population (possible only after the document was
// replaced mid-run) falls back to a comparison sort on precomputed keys.

#include <algorithm>
#include <utility>

#include "engine/SDNCycle.h"

namespace lexidrift {

void TSDN::ClearClusters() { Clusters.clear(); }

const TAgentCluster* TSDN::ClusterAt(std::int32_t index) const {
    if (index < 0 || index >= ClusterCount()) return nullptr;
    return &Clusters[static_cast<std::size_t>(index)];
}

TAgent* TSDN::BestAgent() const { return Clusters.empty() ? nullptr : Clusters.front().Agent; }

std::int32_t TSDN::LargestClusterSize() const { return Clusters.empty() ? 0 : Clusters.front().Count; }

void TSDN::CountingSortByKey() {
    const std::size_t n = FSortedAgents.size();
    Keys.resize(n);
    if (Uniform()) {
        // Every agent is a text agent of one class: read the key directly.
        for (std::size_t i = 0; i < n; ++i)
            Keys[i] = static_cast<const TTextAgent*>(FSortedAgents[i])->NextHypothesis;
    } else {
        for (std::size_t i = 0; i < n; ++i) Keys[i] = FSortedAgents[i]->HypothesisKey();
    }
    const auto [minIt, maxIt] = std::minmax_element(Keys.begin(), Keys.end());
    const std::int64_t low = *minIt;
    const std::int64_t range = static_cast<std::int64_t>(*maxIt) - low + 1;

    SortScratch.resize(n);
    if (range > static_cast<std::int64_t>(4 * n + 65536)) {
        std::vector<std::pair<std::int32_t, TAgent*>> pairs(n);
        for (std::size_t i = 0; i < n; ++i) pairs[i] = {Keys[i], FSortedAgents[i]};
        std::sort(pairs.begin(), pairs.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::size_t i = 0; i < n; ++i) {
            Keys[i] = pairs[i].first;
            FSortedAgents[i] = pairs[i].second;
        }
        return;
    }
    Buckets.assign(static_cast<std::size_t>(range) + 1, 0);
    for (std::size_t i = 0; i < n; ++i) ++Buckets[static_cast<std::size_t>(Keys[i] - low) + 1];
    for (std::size_t b = 1; b < Buckets.size(); ++b) Buckets[b] += Buckets[b - 1];
    std::vector<std::int32_t>& sortedKeys = KeyScratch;
    sortedKeys.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<std::size_t>(Buckets[static_cast<std::size_t>(Keys[i] - low)]++);
        SortScratch[slot] = FSortedAgents[i];
        sortedKeys[slot] = Keys[i];
    }
    FSortedAgents.swap(SortScratch);
    Keys.swap(sortedKeys);
}

void TSDN::SortClustersByCount() {
    // Largest first. Counts lie in 1 .. N.
    std::int32_t maxCount = 0;
    for (const auto& c : Clusters) maxCount = std::max(maxCount, c.Count);
    Buckets.assign(static_cast<std::size_t>(maxCount) + 2, 0);
    // Bucket k collects count maxCount - k, so ascending buckets give
    // descending counts.
    for (const auto& c : Clusters) ++Buckets[static_cast<std::size_t>(maxCount - c.Count) + 1];
    for (std::size_t b = 1; b < Buckets.size(); ++b) Buckets[b] += Buckets[b - 1];
    ClusterScratch.resize(Clusters.size());
    for (const auto& c : Clusters)
        ClusterScratch[static_cast<std::size_t>(Buckets[static_cast<std::size_t>(maxCount - c.Count)]++)] = c;
    Clusters.swap(ClusterScratch);
}

void TSDN::AnalyseClusters() {
    ClearClusters();
    const std::size_t n = FSortedAgents.size();
    if (n == 0) return;
    CountingSortByKey();
    std::size_t i = 0;
    while (i < n) {
        TAgent* rep = FSortedAgents[i];
        const std::int32_t key = Keys[i];
        std::int32_t count = 0;
        while (i < n && Keys[i] == key) {
            if (FSortedAgents[i]->Active) ++count;
            ++i;
        }
        if (count > 0) Clusters.push_back({rep, count});
    }
    SortClustersByCount();
}

}  // namespace lexidrift
