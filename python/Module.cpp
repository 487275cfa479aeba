// The Python module `lexidrift`: the same engine, settings, checks and draws
// as lexidrift-cli, with results as NumPy arrays.

#include <stdexcept>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "engine/Kernels.h"
#include "front/SettingsFlags.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace py = pybind11;
using namespace lexidrift::python;

namespace {

// Shown by help(lexidrift) as it stands, since a raw literal processes no escapes. It ends at the
// first closing parenthesis followed directly by a double quote, so text added here or in the
// docstrings below must not contain that pair. In the example two bytes precede the match, so
// selection_start counts from 0, whereas run() counts its hypotheses from 1.
const char* ModuleDoc = R"(Stochastic diffusion search over text: Lexidrift's engine from Python.

lexidrift.run(), lexidrift.generate() and lexidrift.experiment() do what the
commands `lexidrift-cli run`, `generate` and `experiment` do, draw for draw:
the same settings (the command line's flags as keyword arguments, "-" written
"_"), the same checks with the same messages (a refused value raises
ValueError), the same random draws from the same seeds. Results are read-only
records whose arrays are NumPy arrays; as_dict() gives a plain dict.

    >>> import lexidrift
    >>> r = lexidrift.run(b"xxabcdefghijxx", b"abcdefghij", population=100)
    >>> r.end, r.match, r.selection_start
    ('converged', b'abcdefghij', 2)

The engine works without the GIL, so other Python threads go on meanwhile,
and calls from several threads run side by side: each has a random source of
its own, started at its seed, and gives what it gives alone. Ctrl-C
halts a run after the iteration under way, or an experiment after the trial
under way, as on the command line, and raises lexidrift.Interrupted, a
KeyboardInterrupt whose attribute `result` holds what was finished.
)";

// The seed, described once for every function.
std::string SeedDoc() {
    // Spliced into a parameter list, so it has to end in a newline: in RunDoc() the entry for
    // limit follows directly. study() words its seed entry itself, so a changed seed rule has to
    // be written there too.
    return R"(seed : int or str, optional
    The random source's raw 32-bit starting state (a str as the command line
    takes it: decimal, or hexadecimal after 0x). The default is DEFAULT_SEED,
    the desktop application's state when its first run starts.
)";
}

// Joins the text written here, the shared seed entry and the list KeywordHelp() makes from
// RunKeywords(). An option added to that table shows up in the help by itself, while the named
// parameters and the result's fields are kept up by hand.
std::string RunDoc() {
    // The first line, the "--" and the blank line after it are a form CPython parses: it takes the
    // signature out of the docstring and offers it as __text_signature__. The name has to be the
    // function's own, and the arguments have to be kept in step by hand with the py::arg list in
    // m.def("run"). The other functions' docstrings open the same way.
    return R"(run(document=None, search=None, *, seed=None, limit=None, watch_position=None, **settings)
--

One stochastic diffusion search, iteration by iteration until its stop rule
holds or `limit` is reached, as `lexidrift-cli run` performs it.

Parameters
----------
document : bytes or str, optional
    The text searched, one byte per character (a str must be Latin-1; line
    breaks count as the characters they are). Without it, a document and its
    search string are generated with the search-space settings, as the
    command line does without --document.
search : bytes or str
    The search string; required with a document, and replaces the generated
    one without.
)" + SeedDoc() + R"(limit : int, optional
    Halt after this many iterations; required with termination='continuous'.
watch_position : int or 'target', optional
    A document position (a hypothesis, from 1) to watch, or 'target' for a
    generated document's target: the trace gains target_cluster (the agents
    holding it, active or not, after each iteration) and target_found says
    the first iteration after which an agent held it. Watching draws nothing:
    the run is the same with or without it.

Settings
--------
Keyword arguments: the command line's flags with "-" written "_". Each takes
the flag's text or the natural Python value (population=1000 or "1000",
model_instantiation=0.7 or "0.7"); None is the default. They are checked in
the order given, as the command line checks its flags.

)" + KeywordHelp(RunKeywords()) +
           R"(
Returns
-------
RunResult with iterations, end ('converged', 'max-iterations', 'limit' when
the limit stopped it, 'error'; 'interrupted' in Interrupted.result),
best_hypothesis, selection_start, selection_length and match (bytes; all
four None when no agent was active at the end), largest_cluster, cluster_count, active_count, population,
starting_seed, final_seed (pass it as the next seed to chain runs), error
(its text, or None), trace (dict of equal-length arrays: iteration,
active_count, activity_percent, largest_cluster, cluster_count; one element
per iteration), agents (dict of arrays: hypothesis, next_hypothesis,
active; one element per agent), settings (every setting as the command
line spells it, with its value's text, as its output headers record them),
watch_position and target_found (None without watch_position, target_found
also when no agent ever held it).

Raises
------
ValueError
    A refused setting, seed, limit, document or search string, with the
    command line's message.
TypeError
    An unknown keyword, or a value of a type the setting cannot take.
Interrupted
    Ctrl-C halted the run; its `result` is the RunResult so far.
)";
}

// Takes its settings from RunKeywords() as RunDoc() does, so both functions list the same
// keywords.
std::string RunManyDoc() {
    // As an example of the trace described below, two runs of 30 and 50 rows give arrays shaped 2
    // x 50, in which the first run's row holds -1 from column 30 on. A row has to be cut at its
    // entry in lengths before it is averaged, or the padding counts as data.
    return R"(run_many(document=None, search=None, *, seeds, jobs=None, limit=None, watch_position=None, **settings)
--

The run of run() once for every seed of `seeds`, on `jobs` threads at once,
each run equal to run(document, search, seed=s, limit=limit, **settings).
The results are in the order of the seeds whatever `jobs` is.

Parameters
----------
document : bytes or str, optional
    The text every run searches; without it, each run generates its document
    and search string from its own seed, as run() does.
search : bytes or str
    The search string; required with a document.
seeds : list[int | str]
    One run per seed (int or str, as run() takes `seed`), e.g.
    trial_seeds(seed, 0, n).
jobs : int, optional
    Runs at once, each on a thread of its own without the GIL; 0 is one per
    core. Default 1.
limit : int, optional
    Halt every run after this many iterations.
watch_position : int or 'target', optional
    As for run(); with 'target' each run watches its own generated target.

Settings
--------
Keyword arguments as for run():

)" + KeywordHelp(RunKeywords()) +
           R"(
Returns
-------
RunManyResult with runs (their number) and, one element per run: seeds,
end, iterations, best_hypothesis, selection_start, selection_length, match,
largest_cluster, cluster_count, active_count, population, final_seed and
error (lists where a run may give None); lengths (each run's trace rows)
and trace (dict: largest_cluster and active_count, int32 arrays shaped runs
x the longest run's rows, a run's row padded with -1 past its length; with
watch_position also target_cluster); watch_position and target_found
(lists, None without a watch or where no agent held the position).
settings (every setting as the command line spells it), limit, document,
search and jobs tell what the runs ran with.

Raises
------
ValueError, TypeError
    As run() does, before any run starts.
Interrupted
    Ctrl-C halted the runs under way (no further run starts); its `result`
    holds the runs that had started, their end 'interrupted' when halted.
)";
}

// Beside the seed there are just the settings from GenerateKeywords(). The bare * at the start of
// the signature says that nothing can be given by position.
std::string GenerateDoc() {
    return R"(generate(*, seed=None, **settings)
--

A document of distractors, filler blocks and a planted target, and its search
string, as `lexidrift-cli generate` (and the options window's "Generate and
copy to main window") makes them.

Parameters
----------
)" + SeedDoc() + R"(
Settings
--------
Keyword arguments, as for run().

)" + KeywordHelp(GenerateKeywords()) +
           R"(
Returns
-------
GenerateResult with document and model (bytes), starting_seed and
final_seed, and where the target and the distractors are:
target_position (the hypothesis, from 1), target_kept (letters of the
search string it keeps), target_letters (bytes), distractor_positions and
distractor_kept (lists, in document order); settings, as run()'s.
)";
}

// The fields under Returns depend on the parameter: 'average-activity' has curves over the
// iterations, a sweep has one convergence point per value. A new kind of experiment needs an entry
// in both places.
std::string ExperimentDoc() {
    // The default for parameter is written again in m.def("experiment"), where it takes effect, so
    // the two have to agree.
    return R"(experiment(parameter='average-activity', *, document=None, search=None, seed=None, keep_trials=False, progress=None, **settings)
--

A convergence experiment, as `lexidrift-cli experiment` (and the options
window's "Draw Me a Graph!") runs it. 'average-activity' averages the largest
cluster (with halting='weak', all activity) over the trials and finds its
convergence point; the sweeps ('population', 'search-space', 'model-size',
'model-instantiation') give the averaged convergence point for each of
`points` values from `initial` in steps of `step`. As in the window,
experiments ignore the context sensitivity, the stop rule and the run's
maximum iterations.

Parameters
----------
parameter : str
    average-activity|population|search-space|model-size|model-instantiation
document : bytes or str, optional
    Search this text at every point instead of a generated search space
    (implies generate=False).
search : bytes or str, optional
    The search string for `document`.
)" + SeedDoc() + R"(keep_trials : bool, optional
    Also give `trials` (one element per point and trial: point, trial,
    trial_seed, converged, convergence, final_level, as --trials-output
    writes them), `summary` (per point: the spread of the levels and of
    the convergence iterations, not_converged, and the point's generated
    target_position, target_kept and target_quality (0, 0 and NaN for a
    given document), as --spread writes them), every trial's curves `largest_cluster` and `active_count`
    (read-only int32 arrays points x trials x iterations over the kept
    counts, no copy; -1 for a trial not run; trials["trial_seed"] holds
    the seeds in the same point and trial order) and, for
    'average-activity', `sd` and `n` (each iteration's standard deviation
    of the trials' measure, in agents, and the trials it is made of).
progress : callable, optional
    Called as progress(done, total) with the trials finished of all the
    experiment's trials, at most ten times a second and once at the end, in
    the calling thread. An exception it raises stops the experiment after the
    trial under way and comes out of experiment() as it is. Worker processes
    go on while it runs; a stop asked in it hands out no trial after it.

Settings
--------
Keyword arguments, as for run(); streams='per-trial' gives every trial a
seed of its own, so that jobs=N can run the trials in N worker processes
with the same results.

)" + KeywordHelp(ExperimentKeywords()) +
           R"(
Returns
-------
ExperimentResult with parameter, complete, end ('completed', or 'error' with
the text in error), title (the chart's title lines), starting_seed and
final_seed; for 'average-activity' the arrays iteration, average (the
averaged, unscaled measure) and percent (of the population), population,
convergence_point and final_percent (None without a convergence point); for a
sweep the arrays value and convergence, and initial, step and points;
streams ('sequential' or 'per-trial'); settings, as run()'s.

Raises
------
ValueError
    A refused setting or bound, with the command line's message, or no
    search space ('There is no current search space or document on the main
    form').
Interrupted
    Ctrl-C (or a KeyboardInterrupt from `progress`, even from its last
    report) stopped the experiment; its `result`, `complete` False, holds the
    points finished (an Average Activity: the trials finished, averaged).
)";
}

// The factors are a dict of their own because each name maps to several values, while a keyword
// from StudyKeywords() carries one argument for the whole design.
std::string StudyDoc() {
    // The number of cells is the product of the factors' value counts. The lists of three and two
    // values shown under factors make 6 cells, so trials=10 means 60 trials and, with keep_trials,
    // arrays shaped 6 x 10 x iterations.
    return R"(study(factors, *, document=None, search=None, seed=None, keep_trials=False, progress=None, **settings)
--

A factorial design, as `lexidrift-cli study` runs it: every combination of
the factors' values (a cell) for `trials` trials of `iterations` iterations.
Trial t of cell c starts from trial_seeds(seed, c, n)[t], a generated
document of cell c from its own seed, so the results are the same for any
`jobs` and equal to the command line's.

Parameters
----------
factors : dict
    Setting name (a keyword, "-" or "_") to its values: a sequence
    ([100, 200, 500], ["passive", "active"]) or the command line's text
    ("0:0.1:0.6", "log:100:10000:5"). "target_kept" gives the generated
    target's exact kept count.
document : bytes or str, optional
    Search this text in every cell instead of generated documents.
search : bytes or str, optional
    The search string for `document`.
seed : int or str, optional
    The starting state; default DEFAULT_SEED.
keep_trials : bool, optional
    Also give every trial's counts: largest_cluster, active_count and
    target_cluster (the agents holding the watched position or generated
    target; -1 where a cell watches none), arrays shaped cells x trials x
    iterations.
progress : callable, optional
    Called as progress(done, total) with the trials finished, at most ten
    times a second and once at the end, in the calling thread; worker
    processes go on while it runs.

Settings
--------
The study's own keywords and the settings, as for run():

)" + KeywordHelp(StudyKeywords()) +
           R"(
Returns
-------
StudyResult with cells (a dict of arrays, one element per cell: cell, one
column per factor, agents, target_position, target_kept, target_quality,
trials, level_n/_mean/_sd/_se/_ci_low/_ci_high/_median/_q1/_q3 of the tail
levels in share of the population, not_converged and convergence_... of the
converged trials' convergence iterations), trials (a dict of arrays, one
element per trial: cell, the factors, trial, trial_seed, target_quality,
converged, convergence (NaN when not converged), final_level, target_found),
factors, settings, trials_per_cell, iterations, convergence_rule, tail,
starting_seed, complete, end and error. to_pandas() gives the cells (or
to_pandas("trials") the trials) as a pandas DataFrame, or the dict of NumPy
arrays when pandas is not installed.
)";
}

}  // namespace

// Runs when the module is first imported. The kernel check comes before anything is bound, and
// pybind11 turns an exception thrown in this body into an ImportError with its text. Further down,
// order matters twice: StudyResult has to exist before to_pandas is attached to it, and the
// docstring options have to be set before the functions they concern are defined.
PYBIND11_MODULE(lexidrift, m) {
    // A forced kernel set this processor cannot run: the import fails with
    // the one line the command line refuses to start with.
    if (const char* refusal = lexidrift::ForcedKernelsRefusal()) throw std::runtime_error(refusal);
    m.doc() = ModuleDoc;
    m.attr("__version__") = LEXIDRIFT_VERSION;
    // Comes from the same function that SeedOf() calls for None, so the constant and the default
    // have one source.
    m.attr("DEFAULT_SEED") = lexidrift::front::DefaultSeed();
    // Without this, refusals from the functions bound below would reach Python under pybind11's
    // general rules, with flags still spelled with dashes.
    RegisterErrorTranslation();
    RegisterInterrupted(m);

    // Each tag gives BindRecord() an instance of its own, so one template serves all five result
    // classes. The names are what users see in the docstrings, and the to_pandas code below looks
    // StudyResult up by its name.
    BindRecord<TRunTag>(m, "RunResult",
                        "The result of lexidrift.run(): see help(lexidrift.run) for its fields.");
    BindRecord<TGenerateTag>(m, "GenerateResult",
                             "The result of lexidrift.generate(): document, model, starting_seed, final_seed.");
    BindRecord<TExperimentTag>(m, "ExperimentResult",
                               "The result of lexidrift.experiment(): see help(lexidrift.experiment) for its fields.");

    BindRecord<TRunManyTag>(m, "RunManyResult",
                            "The result of lexidrift.run_many(): see help(lexidrift.run_many) for its fields.");
    BindRecord<TStudyTag>(m, "StudyResult",
                          "The result of lexidrift.study(): see help(lexidrift.study) for its fields.");
    // Added to the class once it is bound. py::is_method makes a call on a result pass that result
    // as the first argument, so py::arg("table") names the second one.
    m.attr("StudyResult").attr("to_pandas") = py::cpp_function(
        &StudyToPandas, py::name("to_pandas"), py::is_method(m.attr("StudyResult")), py::arg("table") = "cells",
        "The cells (or 'trials') as a pandas DataFrame; without pandas, the dict of NumPy arrays.");

    // Static, so that the pointers from c_str() stay valid after this function returns.
    static const std::string runDoc = RunDoc();
    static const std::string generateDoc = GenerateDoc();
    static const std::string experimentDoc = ExperimentDoc();
    // The options hold until this object goes out of scope at the end of the body, and so cover
    // the m.def calls below. Without them pybind11 would put a signature line of its own first,
    // and CPython would not find the handwritten one at the start of the docstring. to_pandas,
    // defined earlier, keeps the generated line.
    py::options options;
    options.disable_function_signatures();
    // Arguments before py::kw_only() can be given by position, those after it by name alone. A
    // name listed here is bound by pybind11 and stays out of the kwargs, so seed, limit and
    // watch_position do not arrive among the settings.
    m.def("run", &Run, py::arg("document") = py::none(), py::arg("search") = py::none(), py::kw_only(),
          py::arg("seed") = py::none(), py::arg("limit") = py::none(), py::arg("watch_position") = py::none(),
          runDoc.c_str());
    static const std::string runManyDoc = RunManyDoc();
    // seeds has no default, so a call without it is a TypeError before RunMany() is entered. It
    // may follow arguments with defaults because it is keyword-only.
    m.def("run_many", &RunMany, py::arg("document") = py::none(), py::arg("search") = py::none(), py::kw_only(),
          py::arg("seeds"), py::arg("jobs") = py::none(), py::arg("limit") = py::none(),
          py::arg("watch_position") = py::none(), runManyDoc.c_str());
    m.def("generate", &Generate, py::kw_only(), py::arg("seed") = py::none(), generateDoc.c_str());
    // document and search are keyword-only here, unlike in run(), since the one positional place
    // belongs to parameter.
    m.def("experiment", &Experiment, py::arg("parameter") = "average-activity", py::kw_only(),
          py::arg("document") = py::none(), py::arg("search") = py::none(), py::arg("seed") = py::none(),
          py::arg("keep_trials") = false, py::arg("progress") = py::none(), experimentDoc.c_str());
    static const std::string studyDoc = StudyDoc();
    // factors has no default and has to be given, by position or by name.
    m.def("study", &Study, py::arg("factors"), py::kw_only(), py::arg("document") = py::none(),
          py::arg("search") = py::none(), py::arg("seed") = py::none(), py::arg("keep_trials") = false,
          py::arg("progress") = py::none(), studyDoc.c_str());
    // For a study, point is the cell's number: with 5 trials a cell, trial_seeds(seed, 2, 5)[4] is
    // the starting state of the last trial of cell 2. The docstring is an ordinary literal, so the
    // line breaks of its signature form are written as escapes.
    m.def("trial_seeds", &TrialSeeds, py::arg("seed"), py::arg("point"), py::arg("n"),
          "trial_seeds(seed, point, n)\n--\n\nThe starting states of trials 0 .. n-1 of a point (or a study's "
          "cell), as per-trial\nexperiments and studies derive them from the starting seed: a uint32 array.");
}
