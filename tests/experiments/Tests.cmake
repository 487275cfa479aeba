# The convergence experiments: the measuring machinery and the five kinds
# driven through recording sinks.
lexidrift_test(experiment_tests
  experiments/AveragingTest.cpp
  experiments/ExperimentTest.cpp
)

# The command line's experiment command, run in-process.
if(TARGET lexidrift_cli_lib)
  lexidrift_test(experiment_cli_tests experiments/ExperimentCommandTest.cpp)
  target_link_libraries(experiment_cli_tests PRIVATE lexidrift_cli_lib)
endif()
