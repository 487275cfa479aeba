#include "run/SearchRun.h"

#include <algorithm>

namespace lexidrift {

TSelection MatchSelection(std::int32_t hypothesis, std::int32_t searchLength, std::int32_t textLength) {
    TSelection s;
    if (hypothesis >= 1) {
        s.Start = hypothesis - 1;
        s.Length = searchLength;
    } else {
        // The search string hangs over the start of the document: select the
        // part of its span that lies inside.
        s.Start = 0;
        s.Length = std::max(0, hypothesis + searchLength - 1);
    }
    s.Start = std::clamp(s.Start, 0, std::max(0, textLength));
    s.Length = std::clamp(s.Length, 0, std::max(0, textLength - s.Start));
    return s;
}

double ClusterPercent(std::int32_t largestClusterSize, std::int32_t population) {
    return static_cast<double>(static_cast<long double>(WrapMul(100, largestClusterSize)) /
                               static_cast<long double>(population));
}

TSearchRun::TSearchRun(const SearchSettings& settings, TRunInput& input) : Settings(settings), Input(input) {}

TSearchRun::TSearchRun(const SearchSettings& settings, TRunHost& host) : TSearchRun(settings, static_cast<TRunInput&>(host)) {
    AddDisplay(host);
    AddControls(host);
    AddEvents(host);
    AddErrors(host);
    AddResult(host);
}

void TSearchRun::ReleaseNetwork() {
    if (!Running) FNetwork.reset();
}

void TSearchRun::StartSearchClick() {
    if (Running) {
        HaltRequested = true;
        return;
    }
    if (!PrepareRun()) return;
    for (TRunControls* c : FControls) c->RunStarted();
    Running = true;
    FLastEnd = TEnd::Stopped;
    FShouldStopCalls = 0;
    for (;;) {
        if (HaltRequested) {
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
            EndRun();
            throw;
        }
        if (stop) break;
        try {
            FNetwork->Iterate();
            UpdateDisplays();
            for (TRunEvents* e : FEvents) e->ProcessEvents();
        } catch (const std::exception& e) {
            HaltRequested = true;
            FLastEnd = TEnd::Error;
            for (TRunErrors* r : FErrors) r->ShowApplicationError(e.what());
        } catch (...) {
            HaltRequested = true;
            FLastEnd = TEnd::Error;
            for (TRunErrors* r : FErrors) r->ShowApplicationError("unknown error");
        }
    }
    EndRun();
    ShowBestMatch();
}

void TSearchRun::WarnAtEdit(TSettingEdit edit, const std::string& message) {
    for (TRunErrors* r : FErrors) r->WarnAtEdit(edit, message);
}

void TSearchRun::EndRun() {
    Running = false;
    HaltRequested = false;
    for (TRunControls* c : FControls) c->RunEnded();
}

bool TSearchRun::PrepareRun() {
    if (Input.SearchString().empty()) return false;
    const std::string memo = Input.MemoText();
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

bool TSearchRun::SetUpNetwork() {
    try {
        FNetwork = CreateNetwork(Settings);
    } catch (const EConvertError&) {
        // A size that is no integer: the warning names the edit to mend (for
        // a lattice the width's, whichever of its two texts is wrong).
        if (NetworkChoice(Settings).Network == TNetworkClass::LatticeSDN)
            WarnAtEdit(TSettingEdit::ELWidth, InvalidLatticeMessage);
        else
            WarnAtEdit(TSettingEdit::EPopulation, InvalidPopulationMessage);
        return false;
    }
    ApplyContextMode();
    FNetwork->AutoDetect = Settings.TerminationMode == tmAutoDetect;
    FNetwork->SetThreshold(IntSetting(Settings.Threshold));
    FNetwork->SetTolerance(IntSetting(Settings.NoiseTolerance));
    FNetwork->SetSteadyState(IntSetting(Settings.SteadyState));
    FNetwork->WeakHalting = Settings.WeakHalting;
    FModel.SetText(Input.SearchString());
    FDocument.Text = Input.MemoText();
    FNetwork->SetModel(&FModel);
    FNetwork->SetSearchSpace(&FDocument);
    FNetwork->Reset();
    return true;
}

void TSearchRun::ApplyContextMode() { FNetwork->SetContextMode(Settings.ContextMode); }

bool TSearchRun::ShouldStop() {
    ++FShouldStopCalls;
    const std::int32_t max = IntSetting(Settings.MaxIterations);
    const bool met = Settings.TerminationMode == tmGoToMaxIterations ? FNetwork->Iteration >= max
                                                                      : FNetwork->HasConverged();
    return met && Settings.TerminationMode != tmRunContinuously;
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
    if (DocumentChanged) {
        DocumentChanged = false;
        FDocument.Text = Input.MemoText();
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

void TSearchRun::SelectAgentMatch(const TAgent& agent) {
    const auto& textAgent = static_cast<const TTextAgent&>(agent);
    const TSelection s = MatchSelection(textAgent.Hypothesis, static_cast<std::int32_t>(Input.SearchString().size()),
                                        static_cast<std::int32_t>(Input.MemoText().size()));
    for (TRunResult* r : FResults) r->SelectInMemo(s.Start, s.Length);
}

}  // namespace lexidrift
