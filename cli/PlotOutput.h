#pragma once
// `lexidrift-cli experiment --plot FILE` (and study's): the chart drawn
// into a file by the chart files the program was given (the statistics
// graph's own chart code, offscreen). Without chart files the flag is refused
// before the experiment starts.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "front/SettingsFlags.h"
#include "experiments/ChartFile.h"
#include "experiments/ExperimentSinks.h"
#include "cli/Front.h"
#include "cli/SafeOutput.h"

namespace lexidrift::cli {

// The chart files the program is given at its start (lexidrift-cli's main
// gives those it was built with); none until then.
void GiveChartFiles(const TChartFiles* files);
const TChartFiles* GivenChartFiles();

// Refuses a --plot path that the chart files cannot write (or any, without
// chart files), as TPlotOutput does, without making a chart.
inline void CheckPlotPath(const std::string& path, const TChartFiles* files = GivenChartFiles()) {
    if (!files) throw TUsageError("--plot needs the build with the desktop application (Qt)");
    if (!files->Writes(path)) throw TUsageError("--plot: " + Quoted(path) + " must end in " + files->Formats());
}

class TPlotOutput {
public:
    // No path: Chart() is `chart` itself and Write() does nothing.
    TPlotOutput(const std::optional<std::string>& path, TChartSink& chart,
                const TChartFiles* files = GivenChartFiles())
        : FPath(path), FChart(chart) {
        if (!FPath) return;
        CheckPlotPath(*FPath, files);
        FPlot = files->Make(&chart);
    }

    // The sink the experiment draws into; it passes every call on to `chart`.
    TChartSink& Chart() { return FPlot ? *FPlot : FChart; }

    // Draws the chart in memory and writes it into `file`, whose checks
    // report a full disk as for any other output.
    void Write(TOutputFile& file) const {
        if (!FPlot) return;
        std::string bytes;
        try {
            bytes = FPlot->Encode(*FPath);
        } catch (const std::exception&) {
            throw TRunFailure("cannot write the plot '" + *FPath + "'");
        }
        file.Stream().write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::optional<std::string> FPath;
    TChartSink& FChart;
    std::unique_ptr<TChartFile> FPlot;
};

}  // namespace lexidrift::cli
