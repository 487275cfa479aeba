# The convergence experiments: the measuring machinery and the five kinds
# driven through recording sinks.
lexidrift_test(experiment_tests
  experiments/AveragingTest.cpp
  experiments/ExperimentTest.cpp
)
