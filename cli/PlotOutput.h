#pragma once
// `lexidrift-cli experiment --plot FILE.png|FILE.svg`: the chart of the
// experiment drawn into a file by the statistics graph's own chart code,
// offscreen. Only a build with the desktop application can draw; without it
// the flag is refused before the experiment starts.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "cli/CliOptions.h"
#include "options/ExperimentSinks.h"
#ifdef LEXIDRIFT_PLOT
#include "options/StatsPlot.h"
#endif

namespace lexidrift::cli {

class TPlotOutput {
public:
    // No path: Chart() is `chart` itself and Write() does nothing.
    TPlotOutput(const std::optional<std::string>& path, TChartSink& chart) : FPath(path), FChart(chart) {
        if (!FPath) return;
#ifdef LEXIDRIFT_PLOT
        if (!IsPlotFileName(*FPath)) throw TUsageError("--plot: " + Quoted(*FPath) + " must end in .png or .svg");
        FPlot = std::make_unique<TChartPlot>(&chart);
#else
        throw TUsageError("--plot needs the build with the desktop application (Qt)");
#endif
    }

    // The sink the experiment draws into; it passes every call on to `chart`.
    TChartSink& Chart() {
#ifdef LEXIDRIFT_PLOT
        if (FPlot) return *FPlot;
#endif
        return FChart;
    }

    // Draws into `file` (the output's temporary file, whose name ends in
    // the plot's own name); failures are named by the plot's path.
    void Write(const std::string& file) const {
#ifdef LEXIDRIFT_PLOT
        if (!FPlot) return;
        try {
            FPlot->Write(file);
        } catch (const std::exception&) {
            throw TRunFailure("cannot write the plot '" + *FPath + "'");
        }
#else
        (void)file;
#endif
    }

private:
    std::optional<std::string> FPath;
    TChartSink& FChart;
#ifdef LEXIDRIFT_PLOT
    std::unique_ptr<TChartPlot> FPlot;
#endif
};

}  // namespace lexidrift::cli
