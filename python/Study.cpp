// lexidrift.study: a factorial design run as `lexidrift-cli study` runs it
// (the same request, read by the same code), every trial a record, the
// cells' spread as NumPy arrays; and lexidrift.trial_seeds, the per-trial
// seed derivation that studies and per-trial experiments share.

#include <pybind11/numpy.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "experiments/TrialStreams.h"
#include "front/SettingsFlags.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"
#include "studies/StudyOptions.h"

namespace lexidrift::python {

namespace {

// Stands for "no value" in the float columns, where None would force the array to hold Python
// objects.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Ctrl-C and the progress callback between trials, as experiment() does.
class TCallProgress : public TStudyProgress {
public:
    // Holds the engine call by reference, so this object must not outlive it; Study() declares the
    // call first for that reason.
    TCallProgress(TEngineCall& call, py::object callback) : Call(call), Callback(std::move(callback)) {}
    bool StopRequested() override { return Call.InterruptRaised(); }
    void Progress(std::int64_t done, std::int64_t total) override {
        if (Callback.is_none()) return;
        const auto now = std::chrono::steady_clock::now();
        // Limits the callback to about ten calls a second, but lets the final one through whatever
        // the time. After a report at 0 ms, trials ending at 40 and 90 ms are silent and one at
        // 130 ms is reported.
        if (done < total && now < NextReport) return;
        // Counted from the time read before the callback runs, so a callback slower than 100 ms
        // does not delay the next report further.
        NextReport = now + std::chrono::milliseconds(100);
        // Worker processes go on while the callback takes its time.
        const TWorkAsideScope beside(Aside);
        // The callback is Python code called from within the engine call, so it has to go through
        // WithGil.
        Call.WithGil([&] { Callback(done, total); });
    }
    void OfferAside(TWorkAside* aside) override { Aside = aside; }

private:
    // The first report is not held back, because NextReport starts at the clock's epoch, and Aside
    // is null until OfferAside() has been called.
    TEngineCall& Call;
    py::object Callback;
    TWorkAside* Aside = nullptr;
    std::chrono::steady_clock::time_point NextReport{};
};

// A factor's values as the command line's list: a str as it is, each item
// of a sequence as its text (ints in decimal, floats in their shortest
// exact form), joined by commas.
std::string FactorValues(const std::string& name, py::handle values) {
    // Passed through untouched, so a str may already be a whole list such as "1,2,3". This has to
    // come before the sequence case, which would split it into characters.
    if (py::isinstance<py::str>(values)) return values.cast<std::string>();
    if (!py::isinstance<py::iterable>(values))
        throw py::type_error(name + ": expected a str or a sequence of values, not " +
                             std::string(py::str(py::type::handle_of(values).attr("__name__"))));
    std::string list;
    for (py::handle item : values) {
        std::string text;
        // The order of the tests matters. bool is an int to Python, so it goes first or True would
        // become "1"; integers, NumPy's included, go before floats because they also have
        // __float__ and 5 would become "5.0". The values [1, 0.5, True] give "1,0.5,yes".
        if (py::isinstance<py::bool_>(item)) text = item.cast<bool>() ? "yes" : "no";
        else if (py::isinstance<py::str>(item)) text = item.cast<std::string>();
        else if (py::isinstance<py::int_>(item) || py::hasattr(item, "__index__")) text = py::str(py::int_(py::reinterpret_borrow<py::object>(item)));
        else if (py::isinstance<py::float_>(item) || py::hasattr(item, "__float__")) text = py::repr(py::float_(py::reinterpret_borrow<py::object>(item)));
        else
            throw py::type_error(name + ": a value must be a str, an int or a float, not " +
                                 std::string(py::str(py::type::handle_of(item).attr("__name__"))));
        list += (list.empty() ? "" : ",") + text;
    }
    return list;
}

// A factor's column: numbers when every value is one, else str objects.
py::object FactorColumn(const std::vector<std::string>& values) {
    // The column is all numbers or all text. "10" and "20" give the floats 10.0 and 20.0; a single
    // value that strtod does not read to its last character, as in "10" and "abc", turns every
    // value back into its text.
    std::vector<double> numbers;
    for (const std::string& v : values) {
        char* end = nullptr;
        const double x = std::strtod(v.c_str(), &end);
        if (v.empty() || end != v.c_str() + v.size()) {
            py::list texts;
            for (const std::string& t : values) texts.append(t);
            // The object dtype keeps each text as an ordinary Python str instead of a fixed-width
            // NumPy string.
            return py::module_::import("numpy").attr("array")(texts, "object");
        }
        numbers.push_back(x);
    }
    return ToArray(std::move(numbers));
}


// Builds the settings fields, then a table with one row per cell, then one with one row per trial,
// and on request the full curves. The result is used up by it, while the request is only read.
TStudyRecord Record(const TStudyRequest& request, TStudyResult&& result, bool keepTrials) {
    TStudyRecord record;
    auto& f = record.Fields;
    f["complete"] = result.Complete();
    // The order decides the word: a complete study is "completed" whatever else is set, a stopped
    // one "interrupted", and what is left is an error.
    f["end"] = result.Complete() ? "completed" : result.Stopped ? "interrupted" : "error";
    f["error"] = result.Error.empty() ? py::object(py::none()) : py::object(py::str(result.Error));
    py::dict factors;
    for (const TFactor& factor : request.Design.Factors()) {
        py::list values;
        for (const std::string& v : factor.Values) values.append(v);
        // The values stay the text that the design holds, even for numeric factors; the columns
        // further down turn them into numbers where they can.
        factors[py::str(factor.Name)] = values;
    }
    f["factors"] = factors;
    f["settings"] = SettingsRecord(request.Base);
    f["trials_per_cell"] = request.Trials;
    f["iterations"] = request.Iterations;
    f["convergence_rule"] = RuleName(request.Rule.Kind);
    f["tail"] = request.Rule.TailShare;
    // Present only for the passage rule, so readers must check convergence_rule before they ask
    // for it.
    if (request.Rule.Kind == TConvergenceRule::Passage) f["passage_share"] = request.Rule.Share;
    f["starting_seed"] = request.Seed;

    const std::size_t cells = result.Cells.size();
    py::dict c;
    std::vector<std::int32_t> index, agents, position, kept, finished, notConverged;
    std::vector<double> quality;
    std::vector<TSpread> level, convergence;
    for (std::size_t i = 0; i < cells; ++i) {
        const TStudyCell& cell = result.Cells[i];
        index.push_back(static_cast<std::int32_t>(i));
        agents.push_back(cell.Population);
        // A cell without a known truth gets 0 for the position and the kept count, and NaN for the
        // quality.
        position.push_back(cell.Truth ? cell.Truth->Target.Position : 0);
        kept.push_back(cell.Truth ? cell.Truth->Target.Kept : 0);
        quality.push_back(cell.Truth ? cell.Truth->TargetQuality() : NaN);
        finished.push_back(cell.Finished);
        // Gathered on its own because AddSpread() writes only the statistics of a spread and has
        // no column for this count.
        notConverged.push_back(cell.Convergence.NotConverged);
        level.push_back(cell.Level);
        convergence.push_back(cell.Convergence);
    }
    c["cell"] = ToArray(std::move(index));
    // Relies on every cell listing its settings in the order of the design's factors, so that
    // setting k belongs to factor k.
    for (std::size_t k = 0; k < request.Design.Factors().size(); ++k) {
        std::vector<std::string> values;
        for (const TStudyCell& cell : result.Cells) values.push_back(cell.Settings[k].Value);
        c[py::str(request.Design.Factors()[k].Name)] = FactorColumn(values);
    }
    c["agents"] = ToArray(std::move(agents));
    c["target_position"] = ToArray(std::move(position));
    c["target_kept"] = ToArray(std::move(kept));
    c["target_quality"] = ToArray(std::move(quality));
    c["trials"] = ToArray(std::move(finished));
    AddSpread(c, "level", level);
    c["not_converged"] = ToArray(std::move(notConverged));
    AddSpread(c, "convergence", convergence);
    f["cells"] = c;

    py::dict t;
    std::vector<std::int32_t> cell, trial, found;
    std::vector<std::uint32_t> seeds;
    std::vector<std::uint8_t> converged;
    std::vector<double> time, final, tq;
    for (const TStudyTrial& r : result.Trials) {
        // The trial carries its cell as an index into the result's cells, which is where its
        // population and truth come from.
        const TStudyCell& of = result.Cells[static_cast<std::size_t>(r.Cell)];
        cell.push_back(r.Cell);
        trial.push_back(r.Trial);
        seeds.push_back(r.Seed);
        // The flag and the time are set from the same optional, so converged is False exactly
        // where the time is NaN.
        converged.push_back(r.Measure.Convergence ? 1 : 0);
        time.push_back(r.Measure.Convergence ? *r.Measure.Convergence : NaN);
        // The level as a share of the cell's agents, which makes cells of different sizes
        // comparable; a cell without agents gives 0 instead of a division by zero.
        final.push_back(of.Population > 0 ? r.Measure.Level / of.Population : 0.0);
        tq.push_back(of.Truth ? of.Truth->TargetQuality() : NaN);
        found.push_back(r.TargetFound.value_or(0));
    }
    // An explicit copy, unlike the moves around it: the loop below still needs the indices to look
    // up each trial's factor values.
    t["cell"] = ToArray(std::vector<std::int32_t>(cell));
    for (std::size_t k = 0; k < request.Design.Factors().size(); ++k) {
        std::vector<std::string> values;
        for (const std::int32_t i : cell) values.push_back(result.Cells[static_cast<std::size_t>(i)].Settings[k].Value);
        t[py::str(request.Design.Factors()[k].Name)] = FactorColumn(values);
    }
    t["trial"] = ToArray(std::move(trial));
    t["trial_seed"] = ToArray(std::move(seeds));
    t["target_quality"] = ToArray(std::move(tq));
    t["converged"] = ToBoolArray(std::move(converged));
    t["convergence"] = ToArray(std::move(time));  // NaN: not converged
    t["final_level"] = ToArray(std::move(final));
    t["target_found"] = ToArray(std::move(found));  // 0: never held
    f["trials"] = t;

    // The same flag is stored as the request's KeepCurves in Study(), so the curves copied here
    // were kept during the run. Without it the three fields are missing from the record.
    if (keepTrials) {
        // cells x trials x iterations, a finished study's every count; the
        // trials that an interrupted one did not run are -1.
        const std::size_t m = static_cast<std::size_t>(request.Iterations);
        const std::size_t per = static_cast<std::size_t>(request.Trials);
        // One count per iteration of every planned trial, three times over, so the memory grows
        // with the product of all three sizes: 2 cells of 3 trials with 10 iterations take 60
        // values in each array.
        std::vector<std::int32_t> largest(cells * per * m, -1), active(cells * per * m, -1),
            watched(cells * per * m, -1);
        for (TStudyTrial& r : result.Trials) {
            // Places a trial by its own cell and number, not by its place in the list, so gaps
            // left by missing trials stay -1. With 3 trials per cell and 10 iterations, trial 2 of
            // cell 1 starts at (1 * 3 + 2) * 10 = 50.
            const std::size_t at = (static_cast<std::size_t>(r.Cell) * per + static_cast<std::size_t>(r.Trial)) * m;
            std::copy(r.Largest.begin(), r.Largest.end(), largest.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(r.Active.begin(), r.Active.end(), active.begin() + static_cast<std::ptrdiff_t>(at));
            std::copy(r.Watched.begin(), r.Watched.end(), watched.begin() + static_cast<std::ptrdiff_t>(at));
        }
        // Must multiply out to the length of the vectors, since Shaped() derives its strides from
        // it and does not compare the two.
        const std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(cells), static_cast<py::ssize_t>(per),
                                             static_cast<py::ssize_t>(m)};
        f["largest_cluster"] = Shaped(std::move(largest), shape);
        f["active_count"] = Shaped(std::move(active), shape);
        // -1 also where a cell watches nothing (a given document without
        // watch_position).
        f["target_cluster"] = Shaped(std::move(watched), shape);
    }
    return record;
}

}  // namespace

// Turns a list of spreads into one column per statistic, with element i from spread i. The prefix
// keeps two sets apart in one dict: "level" gives level_n, level_mean, level_ci_low and so on.
void AddSpread(py::dict& columns, const char* prefix, const std::vector<TSpread>& spreads) {
    const std::string p = prefix;
    std::vector<std::int32_t> n;
    std::vector<double> mean, sd, se, low, high, median, q1, q3;
    for (const TSpread& s : spreads) {
        n.push_back(s.N);
        mean.push_back(s.Mean);
        sd.push_back(s.StdDev);
        se.push_back(s.StdError);
        low.push_back(s.Lower);
        high.push_back(s.Upper);
        median.push_back(s.Median);
        q1.push_back(s.Q1);
        q3.push_back(s.Q3);
    }
    columns[py::str(p + "_n")] = ToArray(std::move(n));
    columns[py::str(p + "_mean")] = ToArray(std::move(mean));
    columns[py::str(p + "_sd")] = ToArray(std::move(sd));
    columns[py::str(p + "_se")] = ToArray(std::move(se));
    columns[py::str(p + "_ci_low")] = ToArray(std::move(low));
    columns[py::str(p + "_ci_high")] = ToArray(std::move(high));
    columns[py::str(p + "_median")] = ToArray(std::move(median));
    columns[py::str(p + "_q1")] = ToArray(std::move(q1));
    columns[py::str(p + "_q3")] = ToArray(std::move(q3));
}

std::vector<front::TOptionSpec> StudyKeywords() {
    std::vector<front::TOptionSpec> kept;
    // These two have parameters of their own in study(): the factors dict becomes the "vary"
    // entries and seed is set directly. Leaving them in would give each a second way in.
    for (const auto& option : StudyOptions())
        if (option.Name != "vary" && option.Name != "seed") kept.push_back(option);
    return kept;
}

py::object Study(py::object factors, py::object document, py::object search, py::object seed, bool keepTrials,
                 py::object progressCallback, py::kwargs kwargs) {
    if (!py::isinstance<py::dict>(factors))
        throw py::type_error("factors: expected a dict of setting names and their values");
    // Checked up front, since otherwise the mistake would show only when the first progress report
    // is made, in the middle of the study.
    if (!progressCallback.is_none() && !PyCallable_Check(progressCallback.ptr()))
        throw py::type_error("progress: expected a callable");
    // The arguments are rewritten as parsed command line options, so that ReadStudyRequest() reads
    // and checks them just as it does flags.
    front::TParsedOptions options;
    for (const auto& [name, values] : py::reinterpret_borrow<py::dict>(factors)) {
        const std::string flag = FlagOf(py::str(name));
        // One "vary" entry per factor, the flag, an equals sign and the joined values, so [1, 2]
        // ends in "=1,2". A dict keeps its insertion order, so the factors are handed over in the
        // order the caller wrote them.
        options.Given.emplace_back("vary", flag + "=" + FactorValues(KeywordOf(flag), values));
    }
    for (const TKeyword& keyword : ReadKeywords("study", kwargs, StudyKeywords()))
        options.Given.emplace_back(keyword.Option.Name,
                                   OptionText(KeywordOf(keyword.Option.Name), keyword.Value, keyword.Option));
    TStudyRequest request = ReadStudyRequest(options);
    // Set after the options are read, because the seed is not among them.
    request.Seed = SeedOf(seed);
    if (!document.is_none()) {
        if (search.is_none()) throw py::value_error("search: a given document needs a search string");
        // Comes before the conversion, so a document that is too long is refused before its bytes
        // are made.
        CheckDocumentLength(document);
        GiveStudyDocument(request, LatinBytes("document", document), LatinBytes("search", search));
    } else if (!search.is_none()) {
        throw py::value_error("search needs a document (a generated document has its own search string)");
    }
    // Has to wait until the seed and the document are in place, so that it judges the request that
    // will really run.
    CheckStudyRequest(request);
    request.KeepCurves = keepTrials;

    TStudyResult result;
    // Kept outside the block because the engine call ends with it, while the choice between
    // returning and raising is made only once the record exists.
    bool raised = false, keyboard = false;
    {
        TEngineCall call;
        TCallProgress progress(call, progressCallback);
        result = RunStudy(request, progress);
        // The questions about what was raised are asked after Finish(), and the answers are saved
        // before the call goes away.
        call.Finish();
        raised = call.Raised();
        keyboard = raised && call.RaisedKeyboardInterrupt();
        // An error other than Ctrl-C leaves here and no record is built; after a KeyboardInterrupt
        // the code goes on, so that the finished trials can be handed over.
        if (raised && !keyboard) call.RaiseHandlerError();
    }
    // Both are read before the result is moved into the record.
    const bool stopped = result.Stopped;
    const std::size_t done = result.Trials.size();
    py::object record = py::cast(Record(request, std::move(result), keepTrials));
    // An interrupt that arrives when the last trial is already done still raises, even though the
    // study was not stopped; the record goes with it in either case.
    if (raised || stopped)
        RaiseInterrupted("study interrupted; " + std::to_string(done) + " trials finished", record);
    return record;
}

py::array TrialSeeds(py::object seed, std::int64_t point, std::int64_t n) {
    // The upper bound is the largest std::int32_t, so the narrowing casts in the loop cannot
    // change a value.
    if (point < 0 || point > 2147483647) throw py::value_error("point: from 0 to 2147483647");
    // Checked before the allocation: the largest n takes 400 MB at four bytes a seed, and a
    // negative one would turn into a huge size.
    if (n < 0 || n > 100000000) throw py::value_error("n: from 0 to 100000000");
    // Resolved once, so that all n seeds derive from the same start. Only the start, the point and
    // the trial number enter each of them; n sets just how many there are.
    const std::uint32_t start = SeedOf(seed);
    std::vector<std::uint32_t> seeds(static_cast<std::size_t>(n));
    for (std::int64_t t = 0; t < n; ++t)
        seeds[static_cast<std::size_t>(t)] =
            TrialSeed(start, static_cast<std::int32_t>(point), static_cast<std::int32_t>(t));
    return ToArray(std::move(seeds));
}

// to_pandas(table='cells'): the cells' (or 'trials') columns as a DataFrame
// when pandas is there, else the dict of NumPy arrays.
py::object StudyToPandas(py::handle self, const std::string& table) {
    // Guards the lookup below: only these two names are fields that hold a dict of columns of
    // equal length.
    if (table != "cells" && table != "trials") throw py::value_error("table: 'cells' or 'trials'");
    const TStudyRecord& r = RecordOf<TStudyRecord>(self, "StudyResult");
    py::dict columns(py::reinterpret_borrow<py::dict>(r.Fields[table.c_str()]));
    try {
        return py::module_::import("pandas").attr("DataFrame")(columns);
    } catch (const py::error_already_set& e) {
        // Only a failed import falls back to the dict; any other error, for instance one from
        // building the DataFrame, goes on to the caller.
        if (!e.matches(PyExc_ImportError)) throw;
    }
    return columns;
}

}  // namespace lexidrift::python
