// A windowless build of lexidrift-cli draws no charts: --plot is refused.

#include "experiments/ChartFile.h"

namespace lexidrift {

const TChartFiles* BuiltInChartFiles() { return nullptr; }

}  // namespace lexidrift
