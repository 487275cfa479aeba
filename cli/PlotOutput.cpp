/*
 * Keeps one unowned, process-wide pointer to the chart files, null until set.
 */
#include "cli/PlotOutput.h"

namespace lexidrift::cli {

namespace {
const TChartFiles* Given = nullptr;
}  // namespace

void GiveChartFiles(const TChartFiles* files) { Given = files; }
const TChartFiles* GivenChartFiles() { return Given; }

}  // namespace lexidrift::cli
