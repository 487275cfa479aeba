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
// On the kernel path an iteration only counts: the cluster count and the
// largest size are all that halting, the graph, the trace and the
// experiments read. The records, the best agent and the grouped list are
// built from the arrays when someone asks, in the same order and with the
// same representatives as the full analysis; until the next test phase the
// arrays still hold the hypotheses and flags the analysis saw.

#include <algorithm>
#include <bit>
#include <numeric>

#include "engine/SDNCycle.h"

namespace lexidrift {

namespace {
// Counting keeps a bucket per possible key, and the buckets stay allocated
// between iterations; only those of keys that occur are touched, so the range
// costs memory, not time. It is counted while it spans at most this many
// buckets per agent plus a floor that even a small population may use; a
// wider range (a document replaced mid-run) is sorted instead.
constexpr std::size_t CountingBucketsPerAgent = 4;
// The full analysis: 65536 buckets of a count and a first agent, 512 KiB.
constexpr std::size_t GroupingBucketFloor = std::size_t{1} << 16;
// The counting-only pass: 2^21 keys, of one 32-bit count in each of its
// interleaved tables.
constexpr std::size_t CountingKeyFloor = std::size_t{1} << 21;
}  // namespace

void TSDN::ClearClusters() {
    Clusters.clear();
    ClustersPending = false;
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
    if (ClustersPending) return PendingLargest;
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

    if (range > static_cast<std::int64_t>(CountingBucketsPerAgent * n + GroupingBucketFloor)) {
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
    if (!ClustersPending) return;
    ClustersPending = false;
    Clusters.clear();
    const std::size_t n = Agents.size();
    Keys.assign(AHypothesis.begin(), AHypothesis.end());
    ActiveScratch.resize(n);
    std::int32_t low = INT32_MAX, high = INT32_MIN;
    for (std::size_t i = 0; i < n; ++i) {
        low = std::min(low, Keys[i]);
        high = std::max(high, Keys[i]);
        ActiveScratch[i] = AContact[i] != NoContact;
    }
    if (n == 0) return;
    GroupKeys(low, high, ActiveScratch.data());
    SortClustersByCount();
}

void TSDN::CountClusters() {
    // Only the active agents' keys are counted. Four interleaved sub-counts
    // keep a run of agents at one key from forming a chain of dependent
    // increments; inactive agents count into spare slots past the keys.
    const std::size_t n = Agents.size();
    const std::int32_t* contact = AContact.data();
    std::int64_t low = KeyLow, high = KeyHigh;
    if (!KeyRangeKnown) {
        low = INT32_MAX;
        high = INT32_MIN;
        for (std::size_t i = 0; i < n; ++i) {
            if (contact[i] == NoContact) continue;
            low = std::min<std::int64_t>(low, contact[i]);
            high = std::max<std::int64_t>(high, contact[i]);
        }
    }
    PendingClusterCount = 0;
    PendingLargest = 0;
    ClustersPending = true;
    if (high < low) return;
    const std::int64_t range = high - low + 1;
    if (range > static_cast<std::int64_t>(CountingBucketsPerAgent * n + CountingKeyFloor)) {
        // Far more possible keys than agents: sort the active keys.
        TouchedKeys.clear();
        for (std::size_t i = 0; i < n; ++i)
            if (contact[i] != NoContact) TouchedKeys.push_back(contact[i]);
        std::sort(TouchedKeys.begin(), TouchedKeys.end());
        for (std::size_t i = 0; i < TouchedKeys.size();) {
            std::size_t j = i;
            while (j < TouchedKeys.size() && TouchedKeys[j] == TouchedKeys[i]) ++j;
            ++PendingClusterCount;
            PendingLargest = std::max(PendingLargest, static_cast<std::int32_t>(j - i));
            i = j;
        }
        return;
    }
    // Eight interleaved tables keep the agents of one key from forming a
    // chain of dependent increments; a wide range, whose keys rarely repeat
    // within a few agents, gets one table (4 bytes a key, not 32).
    const std::size_t Ways = range <= static_cast<std::int64_t>(CountingBucketsPerAgent * n + GroupingBucketFloor) ? 8 : 1;
    const auto stride = static_cast<std::size_t>(range);
    if (CountTable.size() < Ways * stride) CountTable.assign(Ways * stride, 0);
    TouchedKeys.resize(2 * n + 17);
    std::int32_t* __restrict table = CountTable.data();
    std::int32_t* __restrict others = TouchedKeys.data();
    std::int32_t* __restrict touched = others + n + 16;
    const auto base = static_cast<std::uint32_t>(low);
    // The key of the last largest cluster is counted in a register (once a
    // search converges most active agents hold it); the other active keys
    // are gathered into a list without a branch and counted in the table,
    // by the test kernel when it could.
    const auto usual = static_cast<std::uint32_t>(UsualKey);
    std::int32_t usualCount = 0;
    std::size_t otherCount;
    if (KeysCollected && KeyRangeKnown && CollectedKeys.Out == others) {
        otherCount = CollectedKeys.Written;
        usualCount = CollectedKeys.UsualCount;
    } else {
        const bool usualValid =
            usual != static_cast<std::uint32_t>(NoContact) && usual - base < static_cast<std::uint32_t>(range);
        otherCount = CurrentKernels().CompactKeys(contact, static_cast<std::int32_t>(n), usual, usualValid, base, others,
                                                  usualCount);
    }
    KeysCollected = false;
    std::size_t touchedCount = 0;
    // A wide range's table outgrows the caches: ask for the entries a few
    // keys ahead (the list of keys is known).
    const bool ahead = Ways == 1 && stride > (std::size_t{1} << 16);
    for (std::size_t t = 0; t < otherCount; ++t) {
#if defined(__GNUC__)
        if (ahead && t + 16 < otherCount) __builtin_prefetch(table + static_cast<std::uint32_t>(others[t + 16]), 1);
#endif
        const auto slot = static_cast<std::uint32_t>(others[t]);
        std::int32_t* cell = table + (t & (Ways - 1)) * stride + slot;
        const std::int32_t before = *cell;
        *cell = before + 1;
        touched[touchedCount] = static_cast<std::int32_t>(slot);
        touchedCount += static_cast<std::size_t>(before == 0);
    }
    if (usualCount > 0) {
        const std::uint32_t slot = usual - base;
        table[slot] += usualCount;
        touched[touchedCount++] = static_cast<std::int32_t>(slot);
    }
    std::int32_t clusters = 0, largest = 0;
    std::uint32_t largestSlot = 0;
    for (std::size_t t = 0; t < touchedCount; ++t) {
        const auto slot = static_cast<std::size_t>(touched[t]);
        std::int32_t total = 0;
        for (std::size_t w = 0; w < Ways; ++w) {
            total += table[w * stride + slot];
            table[w * stride + slot] = 0;
        }
        clusters += total > 0;
        if (total > largest) {
            largest = total;
            largestSlot = static_cast<std::uint32_t>(slot);
        }
    }
    PendingClusterCount = clusters;
    PendingLargest = largest;
    UsualKey = largest > 0 ? static_cast<std::int32_t>(largestSlot + base) : NoContact;
}

TKeyCollection* TSDN::PrepareKeyCollection() {
    // Only for the counting pass CountClusters will take, with the same
    // range, base and usual key.
    KeysCollected = false;
    const std::size_t n = Agents.size();
    const std::int64_t range = KeyHigh - KeyLow + 1;
    if (!KeyRangeKnown || range < 1 || range > static_cast<std::int64_t>(CountingBucketsPerAgent * n + CountingKeyFloor))
        return nullptr;
    TouchedKeys.resize(2 * n + 17);
    const auto base = static_cast<std::uint32_t>(KeyLow);
    const auto usual = static_cast<std::uint32_t>(UsualKey);
    const bool usualValid =
        usual != static_cast<std::uint32_t>(NoContact) && usual - base < static_cast<std::uint32_t>(range);
    CollectedKeys = {usual, usualValid, base, TouchedKeys.data(), 0, 0};
    return &CollectedKeys;
}

void TSDN::AnalyseClusters() {
    ClearClusters();
    SortedStale = true;
    if (Agents.empty()) {
        Keys.clear();
        return;
    }
    if (EnterArrays()) {
        CountClusters();
        return;
    }
    GroupByKey();
    SortClustersByCount();
}

}  // namespace lexidrift
