#pragma once
// The spread of an experiment's trials drawn into its chart, when its trials
// were kept: Average Activity gets the 95 % interval of the trials' measure
// at every iteration as a band around the averaged curve; a sweep gets, beside
// the averaged curve's convergence points, the mean of the trials' own
// convergence iterations with its 95 % interval. The averaged curve and its
// points are drawn as without the trials; only this is added.

#include "experiments/ExperimentSinks.h"
#include "studies/ExperimentTrials.h"

namespace lexidrift {

void DrawExperimentBands(const TExperimentResult& result, const TExperimentTrials& trials, TChartSink& chart);

}  // namespace lexidrift
