#include "options/ExperimentDriver.h"

#include "winlib/Dialogs.h"

namespace lexidrift {

namespace {

// Stand-ins while a window is not connected: they show and keep nothing.
TChartSink NoChart;
TProgressSink NoProgress;
class TNoMainForm : public TMainFormSource {
public:
    std::string DocumentText() const override { return {}; }
    std::string SearchString() const override { return {}; }
} NoMainForm;

}  // namespace

TExperimentDriver::TExperimentDriver(const SearchSettings& settings, TDialogs& dialogs, QWidget* boxParent,
                                     TChartSink* chart, TProgressSink* progress, TMainFormSource* mainForm)
    : FDialogs(dialogs), FBoxParent(boxParent) {
    FExperiment = std::make_unique<TExperiment>(
        settings, TExperimentSinks{chart ? *chart : NoChart, progress ? *progress : NoProgress, *this, *this,
                                   mainForm ? *mainForm : NoMainForm});
}

TExperimentDriver::~TExperimentDriver() = default;

void TExperimentDriver::DoStatsClick() {
    // Runs on this thread inside the click; the progress window is where the
    // window's events arrive between trials.
    FExperiment->DoStatsClick();
}

std::optional<std::int32_t> TExperimentDriver::AskBoundaryCondition(const std::string& prompt,
                                                                    std::int32_t defaultValue, std::int32_t minimum,
                                                                    std::int32_t maximum) {
    for (;;) {
        const auto entered = FDialogs.InputBox(FBoxParent, "Boundary conditions", prompt, std::to_string(defaultValue));
        if (!entered) return std::nullopt;
        const auto value = TryParseInt(*entered);
        if (value && minimum <= *value && *value <= maximum) return value;
        // A number outside the limits would end the experiment with nothing
        // to show for the click: the user is told the limits and may retry.
        const std::string message =
            value ? "Boundary condition error: " + *entered + " is not between " + std::to_string(minimum) +
                        " and " + std::to_string(maximum) + "."
                  : "Boundary condition error: " + *entered + " is an invalid integer number.";
        if (!FDialogs.RetryCancel(FBoxParent, message)) return std::nullopt;
    }
}

void TExperimentDriver::ShowInformation(const std::string& message) { FDialogs.Information(FBoxParent, message); }

void TExperimentDriver::ShowError(const std::string& message) { FDialogs.Error(FBoxParent, message); }

}  // namespace lexidrift
