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

TSearchRun::TSearchRun(const SearchSettings& settings, TRunHost& host) : Settings(settings), Host(host) {}

void TSearchRun::ReleaseNetwork() {
    if (!Running) FNetwork.reset();
}

void TSearchRun::StartSearchClick() {
    if (Running) {
        HaltRequested = true;
        return;
    }
    if (!PrepareRun()) return;
    Host.DisableControls();
    Host.RefreshWindows();
    Host.SetRunCaption(true);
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
            Host.ProcessEvents();
        } catch (const std::exception& e) {
            HaltRequested = true;
            FLastEnd = TEnd::Error;
            Host.ShowApplicationError(e.what());
        } catch (...) {
            HaltRequested = true;
            FLastEnd = TEnd::Error;
            Host.ShowApplicationError("unknown error");
        }
    }
    EndRun();
    ShowBestMatch();
}

void TSearchRun::EndRun() {
    Running = false;
    HaltRequested = false;
    Host.RestoreControls();
    Host.SetRunCaption(false);
    Host.RefreshWindows();
}

bool TSearchRun::PrepareRun() {
    if (Host.SearchString().empty()) return false;
    const std::string memo = Host.MemoText();
    if (memo.empty()) return false;
    if (!SetUpNetwork()) return false;
    if (Host.ShowLattice()) Host.PrepareAgentImage(*FNetwork);
    if (Host.ShowActivity()) Host.PrepareActivityGraph();
    if (Host.ShowClusters()) Host.PrepareClusterImage(ClusterRows(static_cast<std::int32_t>(memo.size())));
    Host.ClearActivityGraph();
    return true;
}

bool TSearchRun::SetUpNetwork() {
    try {
        FNetwork = CreateNetwork(Settings);
    } catch (const EConvertError&) {
        // A size that is no integer: the warning names the edit to mend (for
        // a lattice the width's, whichever of its two texts is wrong).
        if (NetworkChoice(Settings).Network == TNetworkClass::LatticeSDN)
            Host.WarnAtEdit(TSettingEdit::ELWidth, InvalidLatticeMessage);
        else
            Host.WarnAtEdit(TSettingEdit::EPopulation, InvalidPopulationMessage);
        return false;
    }
    ApplyContextMode();
    FNetwork->AutoDetect = Settings.TerminationMode == tmAutoDetect;
    FNetwork->SetThreshold(IntSetting(Settings.Threshold));
    FNetwork->SetTolerance(IntSetting(Settings.NoiseTolerance));
    FNetwork->SetSteadyState(IntSetting(Settings.SteadyState));
    FNetwork->WeakHalting = Settings.WeakHalting;
    FModel.SetText(Host.SearchString());
    FDocument.Text = Host.MemoText();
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
    Host.IterationDone(*FNetwork);
    if (Host.ShowLattice()) Host.DrawAgents(*FNetwork);
    if (Host.ShowActivity())
        Host.AddActivityPoints(FNetwork->Iteration, FNetwork->ActivityPercent(),
                               ClusterPercent(FNetwork->LargestClusterSize(), FNetwork->Population()));
    if (Host.ShowClusters()) Host.DrawClusters(*FNetwork);
    if (DocumentChanged) {
        DocumentChanged = false;
        FDocument.Text = Host.MemoText();
    }
}

void TSearchRun::ShowBestMatch() {
    const TAgent* best = FNetwork ? FNetwork->BestAgent() : nullptr;
    if (!best) {
        // Nothing was active in the last iteration: the memo's selection stays.
        Host.NoBestMatch();
        return;
    }
    SelectAgentMatch(*best);
}

void TSearchRun::SelectAgentMatch(const TAgent& agent) {
    const auto& textAgent = static_cast<const TTextAgent&>(agent);
    const TSelection s = MatchSelection(textAgent.Hypothesis, static_cast<std::int32_t>(Host.SearchString().size()),
                                        static_cast<std::int32_t>(Host.MemoText().size()));
    Host.SelectInMemo(s.Start, s.Length);
}

}  // namespace lexidrift
