// lexidrift.experiment: a convergence experiment, the experiment session of
// `lexidrift-cli experiment`, the averaged curve or the sweep as NumPy arrays.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "front/ExperimentSession.h"
#include "studies/ExperimentTrials.h"
#include "common/DocumentLimit.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

namespace {

// The sweep's bounds (the prompts' answers) and the experiments' settings.
std::vector<front::TOptionSpec> BoundKeywords() {
    return front::Join({front::BoundOptions(),
                      {front::SettingOption("trials"), front::SettingOption("experiment-max-iterations"),
                       front::SettingOption("generate")}});
}

// Between trials: Ctrl-C stops, as on the command line, and so does an
// exception of the progress callback, which hears of the trials done of all
// the experiment's trials at most ten times a second, and at the end. The
// callback may take its time: worker processes go on beside it.
class TInterruptProgress : public TProgressSink {
public:
    TInterruptProgress(TEngineCall& call, py::object callback, std::int32_t points)
        : Call(call), Callback(std::move(callback)), Points(points) {}

    bool StopRequested() const override { return Call.InterruptRaised(); }
    void ResetProgress() override {
        ++Point;
        Trials = 1;
    }
    void SetProgressMax(std::int32_t max) override { Trials = max < 1 ? 1 : max; }
    // Trials that finish out of point order are counted over the whole
    // experiment; once they are, the point's own count would go back.
    void SetProgress(std::int32_t position) override {
        if (!Overall)
            Report(static_cast<std::int64_t>(Point - 1) * Trials + position,
                   static_cast<std::int64_t>(Points) * Trials);
    }
    void SetOverallProgress(std::int64_t done, std::int64_t total) override {
        Overall = true;
        Report(done, total);
    }
    void OfferAside(TWorkAside* aside) override { Aside = aside; }

private:
    void Report(std::int64_t done, std::int64_t total) {
        if (Callback.is_none()) return;
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now < NextReport) return;
        NextReport = now + std::chrono::milliseconds(100);
        const TWorkAsideScope beside(Aside);
        Call.WithGil([&] { Callback(done, total); });
    }

    TEngineCall& Call;
    py::object Callback;
    std::int32_t Points;
    std::int32_t Point = 0;
    std::int32_t Trials = 1;
    bool Overall = false;
    TWorkAside* Aside = nullptr;
    std::chrono::steady_clock::time_point NextReport{};
};

TExperimentRecord Record(const TExperimentResult& r, std::uint32_t startingSeed, std::uint32_t finalSeed,
                         TStreamsMode streams) {
    TExperimentRecord record;
    auto& f = record.Fields;
    f["parameter"] = ChoiceName(ParameterChoices, r.Kind);
    f["complete"] = r.Completed();
    f["end"] = front::EndName(r.End);
    f["error"] = r.Error.empty() ? py::object(py::none()) : py::object(py::str(r.Error));
    py::list title;
    for (const auto& line : r.TitleLines) title.append(line);
    f["title"] = title;
    if (IsSweep(r.Kind)) {
        std::vector<std::int32_t> values;
        std::vector<double> convergence;
        for (const auto& p : r.Points) {
            values.push_back(p.Value);
            convergence.push_back(p.Convergence);
        }
        f["value"] = ToArray(std::move(values));
        f["convergence"] = ToArray(std::move(convergence));
        if (r.Bounds) {
            f["initial"] = r.Bounds->Initial;
            f["step"] = r.Bounds->Step;
            f["points"] = r.Bounds->Points;
        }
    } else {
        std::vector<std::int32_t> iteration(r.Data.size());
        std::vector<double> average(r.Data.size()), percent(r.Data.size());
        for (std::size_t i = 0; i < r.Data.size(); ++i) {
            iteration[i] = static_cast<std::int32_t>(i + 1);
            average[i] = static_cast<double>(r.Data[i]);
            percent[i] = static_cast<double>(front::PercentOfPopulation(r.Data[i], r.Population));
        }
        f["iteration"] = ToArray(std::move(iteration));
        f["average"] = ToArray(std::move(average));
        f["percent"] = ToArray(std::move(percent));
        f["population"] = r.Population;
        f["convergence_point"] = r.Convergence ? py::object(py::int_(*r.Convergence)) : py::object(py::none());
        f["final_percent"] =
            r.Convergence ? py::object(py::float_(static_cast<double>(r.FinalValue))) : py::object(py::none());
    }
    f["streams"] = front::StreamsName(streams);
    f["starting_seed"] = startingSeed;
    f["final_seed"] = finalSeed;
    return record;
}

// Every trial as experiment --trials-output writes it, each point's spread
// of levels and convergence iterations, and every trial's two curves as
// points x trials x iterations arrays over the kept counts (-1 where a trial
// did not run).
void AddTrials(TExperimentRecord& record, TExperimentTrials& kept, const front::TExperimentSession& session,
               const TExperimentResult& result) {
    std::vector<std::int32_t> point, trial;
    std::vector<std::uint32_t> seed;
    std::vector<std::uint8_t> converged;
    std::vector<double> convergence, level;
    for (std::size_t i = 0; i < kept.Trials.size(); ++i) {
        point.push_back(kept.Trials[i].Point);
        trial.push_back(kept.Trials[i].Trial);
        seed.push_back(kept.Trials[i].Seed);
        const auto& c = kept.Measures[i].Convergence;
        converged.push_back(c ? 1 : 0);
        convergence.push_back(c ? static_cast<double>(*c) : std::nan(""));
        level.push_back(kept.Levels[i]);
    }
    py::dict trials;
    trials["point"] = ToArray(std::move(point));
    trials["trial"] = ToArray(std::move(trial));
    trials["trial_seed"] = ToArray(std::move(seed));
    trials["converged"] = ToBoolArray(std::move(converged));
    trials["convergence"] = ToArray(std::move(convergence));
    trials["final_level"] = ToArray(std::move(level));
    record.Fields["trials"] = trials;

    py::dict summary;
    std::vector<std::int32_t> notConverged;
    for (const TSpread& s : kept.Convergence) notConverged.push_back(s.NotConverged);
    AddSpread(summary, "level", kept.Level);
    AddSpread(summary, "convergence", kept.Convergence);
    summary["not_converged"] = ToArray(std::move(notConverged));
    // Each point's generated target as a study's cell gives it (0, 0 and
    // NaN for a given document).
    std::vector<std::int32_t> position, targetKept;
    std::vector<double> quality;
    for (std::size_t i = 0; i < kept.Level.size(); ++i) {
        const TGroundTruth* truth =
            i < result.Targets.size() && result.Targets[i] ? &*result.Targets[i] : nullptr;
        position.push_back(truth ? truth->Target.Position : 0);
        targetKept.push_back(truth ? truth->Target.Kept : 0);
        quality.push_back(truth ? truth->TargetQuality() : std::nan(""));
    }
    summary["target_position"] = ToArray(std::move(position));
    summary["target_kept"] = ToArray(std::move(targetKept));
    summary["target_quality"] = ToArray(std::move(quality));
    record.Fields["summary"] = summary;

    // Average Activity: each iteration's spread of the trials, as the
    // command line's --spread columns.
    if (!kept.Iterations.empty()) {
        std::vector<double> sd;
        std::vector<std::int32_t> n;
        for (const TSpread& s : kept.Iterations) {
            sd.push_back(s.StdDev);
            n.push_back(s.N);
        }
        record.Fields["sd"] = ToArray(std::move(sd));
        record.Fields["n"] = ToArray(std::move(n));
    }

    TKeptCurves curves = StackCurves(kept, session, result);
    const std::vector<py::ssize_t> shape{curves.Points, curves.Trials, curves.Iterations};
    record.Fields["largest_cluster"] = Shaped(std::move(curves.Largest), shape);
    record.Fields["active_count"] = Shaped(std::move(curves.Active), shape);
}

}  // namespace

// Where the trials run: in this process or in worker processes. A shard
// and the seed list are files for other machines, which the command line
// writes.
std::vector<front::TOptionSpec> ParallelKeywords() {
    std::vector<front::TOptionSpec> kept;
    for (const auto& option : front::ParallelOptions())
        if (std::string(option.Name) == "streams" || std::string(option.Name) == "jobs") kept.push_back(option);
    return kept;
}

std::vector<front::TOptionSpec> ExperimentKeywords() {
    return front::Join({BoundKeywords(), front::GeneratorOptions(), front::NetworkOptions(), ParallelKeywords()});
}

py::object Experiment(py::object parameter, py::object document, py::object search, py::object seed,
                      bool keepTrials, py::object progressCallback, py::kwargs kwargs) {
    if (!progressCallback.is_none() && !PyCallable_Check(progressCallback.ptr()))
        throw py::type_error("progress: expected a callable, not " +
                             std::string(py::str(py::type::handle_of(progressCallback).attr("__name__"))));
    const front::TOptionSpec parameterOption = front::SettingOption("parameter");
    front::TExperimentRequest request;
    SearchSettings& settings = request.Settings;
    if (!parameter.is_none())
        ApplySetting(TKeyword{parameterOption, parameter}, settings);
    bool generateGiven = false;
    std::vector<TKeyword> bounds;
    TStreamsMode streamsMode = TStreamsMode::Sequential;
    std::optional<std::int64_t> jobs;
    for (const TKeyword& keyword : ReadKeywords("experiment", kwargs, ExperimentKeywords())) {
        if (ApplySetting(keyword, settings))
            generateGiven = generateGiven || keyword.Is("generate");
        else if (keyword.Is("streams"))
            streamsMode = front::StreamsMode(OptionText("streams", keyword.Value, keyword.Option));
        else if (keyword.Is("jobs"))
            jobs = CountOf("jobs", keyword.Value, front::NaturalCount);
        else
            bounds.push_back(keyword);  // read once the kind is known
    }
    request.Seed = SeedOf(seed);
    request.Plan = front::CheckParallelPlan(streamsMode, jobs, std::nullopt, false);
    request.KeepTrials = keepTrials;

    switch (front::SourceConflict(!document.is_none(), !search.is_none(), generateGiven, settings)) {
        case front::TSourceConflict::GenerateWithDocument:
            throw py::value_error("generate=True makes its own search space: leave out document or give generate=False");
        case front::TSourceConflict::SearchWithoutDocument:
            throw py::value_error("search needs a document (a generated search space has its own search string)");
        case front::TSourceConflict::None: break;
    }
    if (!document.is_none()) {
        CheckDocumentLength(document);
        request.Document = front::TGivenDocument{LatinBytes("document", document), "text"};
        if (!search.is_none()) request.Search = LatinBytes("search", search);
    }

    const TParameterToVary kind = settings.ParameterToVary;
    request.Bounds = front::DefaultSweepBounds();
    for (const TKeyword& bound : bounds) {
        const std::string flag = bound.Option.Name;
        // A number no prompt could take in (beyond 32 bits) is refused as
        // its text would be.
        const std::int64_t number = py::isinstance<py::str>(bound.Value) ? 0 : IntegerOf(KeywordOf(flag), bound.Value);
        const bool text = py::isinstance<py::str>(bound.Value) || number != static_cast<std::int32_t>(number);
        const std::int32_t value = text ? front::ReadSweepBound(flag, py::str(bound.Value), kind)
                                        : front::CheckSweepBound(flag, number, kind);
        (flag == "initial" ? request.Bounds.Initial : flag == "step" ? request.Bounds.Step : request.Bounds.Points) =
            value;
    }
    front::CheckSweepFitsNetwork(settings, request.Bounds);
    const std::int32_t points = IsSweep(kind) ? request.Bounds.Points : 1;
    const std::int32_t boundPoints = request.Bounds.Points;
    const std::string trials = settings.Trials;  // the request moves into the session
    const TStreamsMode mode = request.Plan.Mode;

    std::optional<TExperimentRecord> record;
    std::vector<std::string> messages;
    TExperimentResult::TEnd end;
    {
        TEngineCall call;
        front::TExperimentSession session(std::move(request));
        TChartSink chart;
        TInterruptProgress progress(call, progressCallback, points);
        const front::TExperimentOutcome& outcome = session.Run(chart, progress);
        const TExperimentResult& result = *outcome.Result;
        call.Finish();

        end = result.End;
        messages = outcome.Messages;
        if (end != TExperimentResult::TEnd::NoSearchSpace) {
            record = Record(result, outcome.StartingSeed, outcome.FinalSeed, mode);
            // As the command line's header: a given document switches the
            // generated search space off.
            record->Fields["settings"] = SettingsRecord(session.Request().Settings);
        }
        if (record && keepTrials) {
            TExperimentTrials kept = MeasureExperimentTrials(session, result);
            AddTrials(*record, kept, session, result);
        }
        // Stopped by Ctrl-C or the callback; a callback may also have raised
        // at the very end, after the last question whether to stop.
        if (call.Raised()) {
            if (!record || !call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
            // Interrupted even when the Ctrl-C came in the last report,
            // after every trial: the user asked for a halt.
            if (end == TExperimentResult::TEnd::Completed) {
                record->Fields["complete"] = false;
                record->Fields["end"] = front::EndName(TExperimentResult::TEnd::Stopped);
            }
            // An Average Activity is one point: what it holds is trials.
            const std::string done =
                IsSweep(kind) ? std::to_string(result.Points.size()) + " of " + std::to_string(boundPoints) +
                                    " points finished"
                              : std::to_string(result.FinishedTrials) + " of " +
                                    (TryParseInt(trials) ? std::to_string(*TryParseInt(trials)) : trials) +
                                    " trials finished";
            RaiseInterrupted("experiment interrupted; " + done, py::cast(std::move(*record)));
        }
    }
    std::string text;
    for (const auto& m : messages) text += (text.empty() ? "" : "; ") + m;
    if (end == TExperimentResult::TEnd::NoSearchSpace) throw py::value_error(text);
    if (end == TExperimentResult::TEnd::Error) {
        const std::string warning = "the experiment ended with an error: " + text;
        if (PyErr_WarnEx(PyExc_RuntimeWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
    }
    return py::cast(std::move(*record));
}

}  // namespace lexidrift::python
