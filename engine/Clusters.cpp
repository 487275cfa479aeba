// Cluster analysis: group the agents by hypothesis, keep the groups with at
// least one active agent, largest first.
//
// Grouping is a counting pass, not a comparison sort: the keys of text agents
// lie in 1 - M .. L and the counts in 1 .. N, so the whole analysis is linear
// in the population. The order among agents of equal key and among clusters
// of equal count is free; here a group's representative is its first agent in
// population order, and the grouped list, built only when someone asks for it,
// is the population sorted stably by key, so the two agree. A key range far
// wider than the population (possible only after the document was replaced
// mid-run) falls back to a comparison sort on precomputed keys.
//
// On the kernel path an iteration only counts (AgentArrays.cpp): the cluster
// count and the largest size are all that halting, the graph, the trace and
// the experiments read. The records, the best agent and the grouped list are
// built from what the counted analysis saw when someone asks, in the same
// order and with the same representatives as the full analysis, also from
// inside a phase of a derived network after the test kernel has run.

#include <algorithm>
#include <bit>
#include <numeric>

#include "engine/SDNCycle.h"

namespace lexidrift {

void TSDN::ClearClusters() {
    Clusters.clear();
    Arrays.DropAnalysis();
}

const TAgentCluster* TSDN::ClusterAt(std::int32_t index) const {
    if (index < 0 || index >= ClusterCount()) return nullptr;
    EnterObjects();
    return &Clusters[static_cast<std::size_t>(index)];
}

TAgent* TSDN::BestAgent() const {
    if (ClusterCount() == 0) return nullptr;
    EnterObjects();
    return Clusters.front().Agent;
}

std::int32_t TSDN::LargestClusterSize() const {
    if (Arrays.ClustersPending()) return Arrays.PendingLargest();
    return Clusters.empty() ? 0 : Clusters.front().Count;
}

const std::vector<TAgent*>& TSDN::SortedAgents() const {
    EnterObjects();
    if (!SortedStale) return FSortedAgents;
    FSortedAgents.assign(Agents.begin(), Agents.end());
    if (Keys.size() == Agents.size()) {
        std::vector<std::size_t> order(Agents.size());
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return Keys[a] < Keys[b]; });
        for (std::size_t i = 0; i < order.size(); ++i) FSortedAgents[i] = Agents[order[i]];
    }
    SortedStale = false;
    return FSortedAgents;
}

void TSDN::GroupByKey() {
    const std::size_t n = Agents.size();
    Keys.resize(n);
    std::int32_t low = INT32_MAX, high = INT32_MIN;
    // Right after the test phase of the hot loop, the key (the next
    // hypothesis, which equals the one just tested) and the Active flag of
    // every agent are already in the compact copies.
    const bool copies = PassiveCopiesUsable();
    if (copies) {
        std::copy(HypothesisOf.begin(), HypothesisOf.end(), Keys.begin());
        for (const std::int32_t key : Keys) {
            low = std::min(low, key);
            high = std::max(high, key);
        }
    } else if (Uniform()) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t key = static_cast<const TTextAgent*>(Agents[i])->NextHypothesis;
            Keys[i] = key;
            low = std::min(low, key);
            high = std::max(high, key);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t key = Agents[i]->HypothesisKey();
            Keys[i] = key;
            low = std::min(low, key);
            high = std::max(high, key);
        }
    }
    if (!copies) {
        ActiveScratch.resize(n);
        for (std::size_t i = 0; i < n; ++i) ActiveScratch[i] = Agents[i]->Active ? 1 : 0;
    }
    GroupKeys(low, high, copies ? ActiveOf.data() : ActiveScratch.data());
}

void TSDN::GroupKeys(std::int64_t low, std::int64_t high, const std::uint8_t* active) const {
    const std::size_t n = Agents.size();
    const std::int64_t range = high - low + 1;

    if (range > static_cast<std::int64_t>(analysis::CountingBucketsPerAgent * n + analysis::GroupingBucketFloor)) {
        std::vector<std::size_t> order(n);
        std::iota(order.begin(), order.end(), std::size_t{0});
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) { return Keys[a] < Keys[b]; });
        std::size_t i = 0;
        while (i < n) {
            const std::int32_t key = Keys[order[i]];
            TAgent* rep = Agents[order[i]];
            std::int32_t count = 0;
            while (i < n && Keys[order[i]] == key) count += active[order[i++]];
            if (count > 0) Clusters.push_back({rep, count});
        }
        return;
    }

    // The buckets are kept between iterations all 0 (counts) and -1 (first
    // agent), and only the buckets of keys that occur are touched and reset,
    // so a long document costs no more per agent than a short one. A bit per
    // bucket remembers which were touched, so the clusters still come out in
    // ascending hypothesis order.
    const auto buckets = static_cast<std::size_t>(range);
    if (Buckets.size() < buckets) {
        Buckets.resize(buckets, 0);
        FirstOfKey.resize(buckets, -1);
    }
    TouchedBits.assign((buckets + 63) / 64, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const auto b = static_cast<std::size_t>(static_cast<std::int64_t>(Keys[i]) - low);
        if (FirstOfKey[b] < 0) {
            FirstOfKey[b] = static_cast<std::int32_t>(i);
            TouchedBits[b / 64] |= std::uint64_t{1} << (b % 64);
        }
        Buckets[b] += active[i];
    }
    for (std::size_t w = 0; w < TouchedBits.size(); ++w) {
        for (std::uint64_t bits = TouchedBits[w]; bits != 0; bits &= bits - 1) {
            const std::size_t b = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            if (Buckets[b] > 0) Clusters.push_back({Agents[static_cast<std::size_t>(FirstOfKey[b])], Buckets[b]});
            Buckets[b] = 0;
            FirstOfKey[b] = -1;
        }
    }
}

void TSDN::SortClustersByCount() const {
    // Largest first. Counts lie in 1 .. N.
    std::int32_t maxCount = 0;
    for (const auto& c : Clusters) maxCount = std::max(maxCount, c.Count);
    CountBuckets.assign(static_cast<std::size_t>(maxCount) + 2, 0);
    // Bucket k collects count maxCount - k, so ascending buckets give
    // descending counts.
    for (const auto& c : Clusters) ++CountBuckets[static_cast<std::size_t>(maxCount - c.Count) + 1];
    for (std::size_t b = 1; b < CountBuckets.size(); ++b) CountBuckets[b] += CountBuckets[b - 1];
    ClusterScratch.resize(Clusters.size());
    for (const auto& c : Clusters)
        ClusterScratch[static_cast<std::size_t>(CountBuckets[static_cast<std::size_t>(maxCount - c.Count)]++)] = c;
    Clusters.swap(ClusterScratch);
}

void TSDN::MaterialiseClusters() const {
    if (!Arrays.Materialise(Keys, ActiveScratch)) return;
    Clusters.clear();
    std::int32_t low = INT32_MAX, high = INT32_MIN;
    for (const std::int32_t key : Keys) {
        low = std::min(low, key);
        high = std::max(high, key);
    }
    if (Keys.empty()) return;
    GroupKeys(low, high, ActiveScratch.data());
    SortClustersByCount();
}

void TSDN::AnalyseClusters() {
    ClearClusters();
    SortedStale = true;
    if (Agents.empty()) {
        Keys.clear();
        return;
    }
    // The arrays hold the state: let them count; else group the objects.
    if (EnterArrays()) {
        Arrays.Count();
        return;
    }
    GroupByKey();
    SortClustersByCount();
}

}  // namespace lexidrift
