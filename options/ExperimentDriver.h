#pragma once
// The desktop's side of the convergence experiments: one object that owns the
// experiment and connects it to the windows - the statistics graph as its
// chart, the progress window, the main window's document, and the boxes of
// the options window for its prompts and messages.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "experiments/Experiment.h"
#include "experiments/ExperimentSinks.h"
#include "settings/Settings.h"

namespace lexidrift {

class TDialogs;

class TExperimentDriver : public TBoundsPrompt, public TMessageSink {
public:
    // Any of chart, progress and main form may be absent: the experiment then
    // shows, or finds, nothing there. The boxes open over `boxParent`.
    TExperimentDriver(const SearchSettings& settings, TDialogs& dialogs, QWidget* boxParent,
                      TChartSink* chart, TProgressSink* progress, TMainFormSource* mainForm);
    ~TExperimentDriver() override;

    // The click of "Draw Me a Graph!": errors end the experiment inside and
    // come back as an error box; the points computed so far stay in the graph.
    // Hiding the progress window afterwards is the caller's.
    void DoStatsClick();
    TExperiment& Experiment() { return *FExperiment; }

    // TBoundsPrompt: the input box "Boundary conditions".
    std::optional<std::int32_t> AskBoundaryCondition(const std::string& prompt, std::int32_t defaultValue,
                                                     std::int32_t minimum, std::int32_t maximum) override;
    // TMessageSink
    void ShowInformation(const std::string& message) override;
    void ShowError(const std::string& message) override;

private:
    TDialogs& FDialogs;
    QPointer<QWidget> FBoxParent;
    std::unique_ptr<TExperiment> FExperiment;
};

}  // namespace lexidrift
