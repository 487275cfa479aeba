#pragma once
// The module's functions, one per command of lexidrift-cli, and the keyword
// tables their docstrings are built from.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include <vector>

#include "front/SettingsFlags.h"
#include "studies/Spread.h"

namespace lexidrift::python {

namespace py = pybind11;

std::vector<front::TOptionSpec> RunKeywords();
std::vector<front::TOptionSpec> GenerateKeywords();
std::vector<front::TOptionSpec> ExperimentKeywords();
std::vector<front::TOptionSpec> StudyKeywords();

py::object Run(py::object document, py::object search, py::object seed, py::object limit, py::object watch,
               py::kwargs kwargs);
// The run of `document` and `search` for every seed of `seeds`, on `jobs`
// threads (0: every core), results in the order of the seeds.
py::object RunMany(py::object document, py::object search, py::object seeds, py::object jobs, py::object limit,
                   py::object watch, py::kwargs kwargs);
py::object Generate(py::object seed, py::kwargs kwargs);
py::object Experiment(py::object parameter, py::object document, py::object search, py::object seed,
                      bool keepTrials, py::object progress, py::kwargs kwargs);
py::object Study(py::object factors, py::object document, py::object search, py::object seed, bool keepTrials,
                 py::object progress, py::kwargs kwargs);
// Columns PREFIX_n, _mean, _sd, _se, _ci_low, _ci_high, _median, _q1, _q3:
// one element per spread.
void AddSpread(py::dict& columns, const char* prefix, const std::vector<TSpread>& spreads);
py::array TrialSeeds(py::object seed, std::int64_t point, std::int64_t n);
py::object StudyToPandas(py::handle self, const std::string& table);

}  // namespace lexidrift::python
