# The convergence experiments: averaged trials, the convergence point and the
# five experiment kinds. Part of the windowless core.
set(LEXIDRIFT_EXPERIMENT_SOURCES
  options/Averaging.cpp
  options/Experiment.cpp
)
