/*
 * Turns a study's parsed options into a TStudyRequest, reporting a bad design as the same usage
 * error as a bad flag. The option table feeds the parser, the parsed values are then read into a
 * request that starts from its own defaults, and a given document is added to it afterwards. The
 * check comes last because it judges the request as a whole. No state is kept between calls:
 * everything travels in the request.
 */
#include "studies/StudyOptions.h"

#include "front/SettingsFlags.h"
#include "front/Workers.h"
#include "settings/SettingTable.h"
#include "settings/Settings.h"

namespace lexidrift {

// The defaults and ranges in these texts are only words. The values in force come from the
// initialisers of TStudyRequest and its rule, and from the bounds passed to ReadCount and Share
// below, so a change to one needs the same change to the other: "default 10" here matches Trials =
// 10 there.
std::vector<front::TOptionSpec> StudyOptions() {
    return front::Join(
        {{
             {"vary", "SETTING=VALUES",
              "a factor: a settings flag (or target-kept) and its values: a list a,b,c, a range START:STEP:STOP, "
              "a log-spaced range log:START:STOP:COUNT; once per factor"},
             {"trials", "N", "trials a cell, 1..100000 (default 10)"},
             {"iterations", "N", "iterations a trial, 1..1000000 (default 200)"},
             {"convergence", "band|passage",
              "per-trial convergence: the first iteration from which the trial stays within its tail level +- "
              "noise-tolerance percent of the population (band, the default), or the first reaching "
              "passage-share of its tail level (passage)"},
             {"passage-share", "X", "the share of the tail level for convergence passage, above 0 to 1 (default 0.9)"},
             {"tail", "X", "the share of the last iterations whose mean is a trial's level, above 0 to 1 (default 0.5)"},
             {"target-kept", "K", "a generated target keeps exactly K letters of the model"},
             {"watch-position", "P",
              "the position (from 1) whose first holder target_found reports, in every cell; target (the "
              "default): a generated document's target"},
             {"max-cells", "N", "refuse designs of more cells than N (default 1000)"},
         },
         front::GeneratorOptions(), front::NetworkOptions(),
         {
             {"seed", "N", "starting random state, decimal or 0x hex (default: the desktop's first-run state)"},
             {"jobs", "N", "worker processes (0: one per core; default 1)"},
         }});
}

namespace {
double Share(const front::TParsedOptions& options, const char* flag, double fallback) {
    const auto v = options.Value(flag);
    if (!v) return fallback;
    const auto x = TryParseReal(*v);
    // The range is tested in the positive and then negated so that a NaN, which fails both
    // comparisons, is refused as well. 0 is refused and 1 accepted.
    if (!x || !(*x > 0 && *x <= 1))
        throw front::TUsageError(std::string("--") + flag + ": " + front::Quoted(*v) +
                                 " is no share above 0 and at most 1");
    return *x;
}
}  // namespace

TStudyRequest ReadStudyRequest(const front::TParsedOptions& options) {
    TStudyRequest request;
    // --trials is the study's own count (up to StudyMaxTrials), not the
    // window's averaged-trials setting with its lower cap; the setting only
    // records it, so the header still says how many trials each cell ran.
    for (const auto& [name, value] : options.Given)
        if (name != "trials")
            if (const TSettingFlag* flag = FindSettingFlag(name)) front::ApplySettingFlag(*flag, value, request.Base);
    // Factors are added only after the loop above, so AddFactor gets the base with all the given
    // settings applied, wherever --vary stood among the options.
    try {
        for (const auto& [name, value] : options.Given)
            if (name == "vary") request.Design.AddFactor(value, request.Base);
    } catch (const EDesignError& e) {
        throw front::TUsageError(e.what());
    }
    if (request.Design.Factors().empty()) throw front::TUsageError("--vary: a study needs at least one factor");
    if (const auto v = options.Value("trials"))
    {
        request.Trials = static_cast<std::int32_t>(front::ReadCount("trials", *v, {1, StudyMaxTrials}));
        // Stored only once ReadCount has accepted the text. The lookup result is used unchecked,
        // so the settings table must keep a flag named trials.
        SettingText(request.Base, FindSettingFlag("trials")->SettingEdit) = *v;
    }
    if (const auto v = options.Value("iterations"))
        request.Iterations = static_cast<std::int32_t>(front::ReadCount("iterations", *v, {1, StudyMaxIterations}));
    if (const auto v = options.Value("max-cells")) request.Limits.MaxCells = front::ReadCount("max-cells", *v, {1, 1000000000});
    if (const auto v = options.Value("convergence")) {
        const auto kind = RuleKind(*v);
        if (!kind) throw front::TUsageError("--convergence: " + front::Quoted(*v) + " is neither band nor passage");
        request.Rule.Kind = *kind;
    }
    // Both shares are read and checked whichever rule was chosen, so a bad passage-share is
    // refused under band too. The rule's present value serves as the fallback.
    request.Rule.Share = Share(options, "passage-share", request.Rule.Share);
    request.Rule.TailShare = Share(options, "tail", request.Rule.TailShare);
    if (const auto v = options.Value("target-kept"))
        request.TargetKept = static_cast<std::int32_t>(front::ReadCount("target-kept", *v, {0, 1000}));
    if (const auto v = options.Value("watch-position")) {
        // The word target sets the flag and leaves WatchPosition empty; a number does the reverse.
        // With the option absent neither is set.
        request.WatchTarget = *v == "target";
        if (!request.WatchTarget)
            request.WatchPosition = static_cast<std::int32_t>(front::ReadCount("watch-position", *v, front::PositiveCount));
    }
    request.Seed = front::StartingSeed(options);
    if (const auto v = options.Value("jobs")) {
        const std::int64_t jobs = front::ReadCount("jobs", *v, {0, 4096});
        // 0 asks for one worker per core and is replaced here, so the request carries the actual
        // count.
        request.Workers = jobs == 0 ? front::CoreCount() : static_cast<std::int32_t>(jobs);
    }
    return request;
}

void GiveStudyDocument(TStudyRequest& request, std::string document, std::string search) {
    // Refused before either member is assigned, so a failed call leaves the request as it was.
    if (search.empty()) throw front::TUsageError("--search: a given document needs a search string");
    request.Document = std::move(document);
    request.Search = std::move(search);
}

void CheckStudyRequest(const TStudyRequest& request) {
    try {
        // Only EDesignError is translated; other exceptions pass through unchanged.
        CheckStudy(request);
    } catch (const EDesignError& e) {
        throw front::TUsageError(e.what());
    }
}

}  // namespace lexidrift
