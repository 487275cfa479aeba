#pragma once
// The module's functions, one per command of lexidrift-cli, and the keyword
// tables their docstrings are built from.

#include <pybind11/pybind11.h>

#include <vector>

#include "cli/CliOptions.h"

namespace lexidrift::python {

namespace py = pybind11;

std::vector<cli::TOptionSpec> RunKeywords();
std::vector<cli::TOptionSpec> GenerateKeywords();
std::vector<cli::TOptionSpec> ExperimentKeywords();

py::object Run(py::object document, py::object search, py::object seed, py::object limit, py::kwargs kwargs);
py::object Generate(py::object seed, py::kwargs kwargs);
py::object Experiment(py::object parameter, py::object document, py::object search, py::object seed,
                      py::object progress, py::kwargs kwargs);

}  // namespace lexidrift::python
