/*
 * Drives one search from the settings to a selection in the memo. A click prepares the network
 * from the settings and the input, then loops: test for a halt, test the stop rule, iterate,
 * update the displays, let events in. Everything runs on the caller's stack, so a halt can only
 * come from a listener called inside the loop, which sets a flag that the next pass reads.
 * FRunning guards the listener lists and the network while the loop uses them.
 */
#include "run/SearchRun.h"

#include <algorithm>

#include "common/WrapArithmetic.h"

namespace lexidrift {

// Hypotheses count from 1 and selections from 0. With a search string of 3 and a text of 6,
// hypothesis 5 gives start 4 and length 3, which the final clamp cuts to 2.
TSelection MatchSelection(std::int32_t hypothesis, std::int32_t searchLength, std::int32_t textLength) {
    TSelection s;
    if (hypothesis >= 1) {
        s.Start = hypothesis - 1;
        s.Length = searchLength;
    } else {
        // The search string hangs over the start of the document: select the
        // part of its span that lies inside.
        s.Start = 0;
        // For hypothesis -1 and a search string of 4, the span covers positions -1 to 2, of which
        // 1 and 2 lie inside: -1 + 4 - 1 = 2.
        s.Length = std::max(0, hypothesis + searchLength - 1);
    }
    s.Start = std::clamp(s.Start, 0, std::max(0, textLength));
    // Uses the start as clamped above, so start plus length cannot pass the end of the text.
    s.Length = std::clamp(s.Length, 0, std::max(0, textLength - s.Start));
    return s;
}

// The multiplication comes first, so no fraction is lost: 50 agents of 200 give 5000 / 200 = 25.
double ClusterPercent(std::int32_t largestClusterSize, std::int32_t population) {
    return static_cast<double>(static_cast<long double>(WrapMul(100, largestClusterSize)) /
                               static_cast<long double>(population));
}

TSearchRun::TSearchRun(const SearchSettings& settings, TRunInput& input, TRandomSource& random)
    : FSettings(settings), FInput(input), FRandom(random) {}

// The cast picks the constructor that takes a plain input; without it this one would delegate to
// itself. The host is kept by reference and by pointer, so it must outlive the run.
TSearchRun::TSearchRun(const SearchSettings& settings, TRunHost& host, TRandomSource& random)
    : TSearchRun(settings, static_cast<TRunInput&>(host), random) {
    AddDisplay(host);
    AddControls(host);
    AddEvents(host);
    AddErrors(host);
    AddResult(host);
}

// Ignored during a run because the loop still dereferences the network. Afterwards ShowBestMatch
// finds no network and reports no match.
void TSearchRun::ReleaseNetwork() {
    if (!FRunning) FNetwork.reset();
}

void TSearchRun::StartSearchClick() {
    if (FRunning) {
        FHaltRequested = true;
        return;
    }
    // A refused preparation returns before any control hears RunStarted, so no RunEnded is owed,
    // and LastEnd keeps its earlier value.
    if (!PrepareRun()) return;
    for (TRunControls* c : FControls) c->RunStarted();
    FRunning = true;
    FLastEnd = TEnd::Stopped;
    for (;;) {
        // Tested before the stop rule, so a requested halt wins when both apply. Errors leave
        // through this same flag, and the inner test keeps them from being recorded as Halted.
        if (FHaltRequested) {
            if (FLastEnd != TEnd::Error) FLastEnd = TEnd::Halted;
            break;
        }
        bool stop;
        try {
            stop = ShouldStop();
        } catch (...) {
            // A maximum-iterations text that is no integer: the run cannot go
            // on; end it in order and let the caller report the error.
            FLastEnd = TEnd::Error;
            // The controls must be released before the exception leaves, or they would stay
            // disabled and the next click would only request a halt.
            EndRun();
            throw;
        }
        if (stop) break;
        try {
            FNetwork->Iterate();
            UpdateDisplays();
            for (TRunEvents* e : FEvents) e->ProcessEvents();
        } catch (const std::exception& e) {
            FHaltRequested = true;
            FLastEnd = TEnd::Error;
            for (TRunErrors* r : FErrors) r->ShowApplicationError(e.what());
        } catch (...) {
            FHaltRequested = true;
            FLastEnd = TEnd::Error;
            for (TRunErrors* r : FErrors) r->ShowApplicationError("unknown error");
        }
    }
    // The run is idle before the match is reported, so result listeners see IsRunning as false.
    // This point is also reached after an error in an iteration.
    EndRun();
    ShowBestMatch();
}

void TSearchRun::WarnAtEdit(TSettingEdit edit, const std::string& message) {
    for (TRunErrors* r : FErrors) r->WarnAtEdit(edit, message);
}

void TSearchRun::EndRun() {
    FRunning = false;
    FHaltRequested = false;
    for (TRunControls* c : FControls) c->RunEnded();
}

// Empty input is refused quietly, before the old network is replaced. The network has to exist
// before the displays are prepared, since the agent image is built from it.
bool TSearchRun::PrepareRun() {
    if (FInput.SearchString().empty()) return false;
    const std::string memo = FInput.MemoText();
    if (memo.empty()) return false;
    if (!SetUpNetwork()) return false;
    const std::int32_t rows = ClusterRows(static_cast<std::int32_t>(memo.size()));
    for (TRunDisplay* d : FDisplays) {
        if (d->ShowLattice()) d->PrepareAgentImage(*FNetwork);
        if (d->ShowActivity()) d->PrepareActivityGraph();
        if (d->ShowClusters()) d->PrepareClusterImage(rows);
        d->ClearActivityGraph();
    }
    return true;
}

// Only the creation of the network turns a conversion error into a warning; the old network then
// stays in place. Errors from the percentages below propagate, while FRunning is still false.
bool TSearchRun::SetUpNetwork() {
    try {
        FNetwork = CreateNetwork(FSettings, FRandom);
    } catch (const EConvertError&) {
        // A size that is no integer: the warning names the edit to mend (for
        // a lattice the width's, whichever of its two texts is wrong).
        if (NetworkChoice(FSettings).Network == TNetworkClass::LatticeSDN)
            WarnAtEdit(TSettingEdit::ELWidth, InvalidLatticeMessage);
        else
            WarnAtEdit(TSettingEdit::EPopulation, InvalidPopulationMessage);
        return false;
    }
    ApplyContextMode();
    FNetwork->AutoDetect = FSettings.TerminationMode == tmAutoDetect;
    FNetwork->SetThreshold(IntSetting(FSettings.Threshold));
    FNetwork->SetTolerance(IntSetting(FSettings.NoiseTolerance));
    FNetwork->SetSteadyState(IntSetting(FSettings.SteadyState));
    FNetwork->WeakHalting = FSettings.WeakHalting;
    FModel.SetText(FInput.SearchString());
    FDocument.Text = FInput.MemoText();
    // The network receives the addresses of these members, so UpdateDisplays can later replace the
    // document's text in place.
    FNetwork->SetModel(&FModel);
    FNetwork->SetSearchSpace(&FDocument);
    FNetwork->Reset();
    return true;
}

void TSearchRun::ApplyContextMode() { FNetwork->SetContextMode(FSettings.ContextMode); }

// The maximum is converted on each call in every mode, so an edit during the run takes effect at
// the next pass. With a maximum of 100 the run continues at iteration 99 and stops at 100.
bool TSearchRun::ShouldStop() {
    const std::int32_t max = IntSetting(FSettings.MaxIterations);
    const bool met = FSettings.TerminationMode == tmGoToMaxIterations ? FNetwork->Iteration >= max
                                                                      : FNetwork->HasConverged();
    return met && FSettings.TerminationMode != tmRunContinuously;
}

void TSearchRun::UpdateDisplays() {
    for (TRunDisplay* d : FDisplays) {
        d->IterationDone(*FNetwork);
        if (d->ShowLattice()) d->DrawAgents(*FNetwork);
        if (d->ShowActivity())
            d->AddActivityPoints(FNetwork->Iteration, FNetwork->ActivityPercent(),
                                 ClusterPercent(FNetwork->LargestClusterSize(), FNetwork->Population()));
        if (d->ShowClusters()) d->DrawClusters(*FNetwork);
    }
    // The text is exchanged here, between iterations, so that it does not change under a running
    // one. A change made during ProcessEvents therefore waits until the next iteration is done.
    if (FDocumentChanged) {
        FDocumentChanged = false;
        FDocument.Text = FInput.MemoText();
    }
}

void TSearchRun::ShowBestMatch() {
    const TAgent* best = FNetwork ? FNetwork->BestAgent() : nullptr;
    if (!best) {
        // Nothing was active in the last iteration: the memo's selection stays.
        for (TRunResult* r : FResults) r->NoBestMatch();
        return;
    }
    SelectAgentMatch(*best);
}

// The cast is unchecked and relies on the network holding text agents. Lengths come from the input
// as it is now, so the selection fits the text currently in the memo.
void TSearchRun::SelectAgentMatch(const TAgent& agent) {
    const auto& textAgent = static_cast<const TTextAgent&>(agent);
    const TSelection s = MatchSelection(textAgent.Hypothesis, static_cast<std::int32_t>(FInput.SearchString().size()),
                                        static_cast<std::int32_t>(FInput.MemoText().size()));
    for (TRunResult* r : FResults) r->SelectInMemo(s.Start, s.Length);
}

}  // namespace lexidrift
