// lexidrift.experiment: a convergence experiment as `lexidrift-cli
// experiment` runs it, the averaged curve or the sweep as NumPy arrays.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "cli/ExperimentInputs.h"
#include "cli/ParallelTrials.h"
#include "common/Random.h"
#include "experiments/Experiment.h"
#include "python/Commands.h"
#include "python/Interrupt.h"
#include "python/Keywords.h"
#include "python/Records.h"

namespace lexidrift::python {

namespace {

// The sweep's bounds (the prompts' answers) and the experiments' settings.
std::vector<cli::TOptionSpec> BoundKeywords() {
    return cli::Join({cli::BoundOptions(),
                      {cli::SettingOption("trials"), cli::SettingOption("experiment-max-iterations"),
                       cli::SettingOption("generate")}});
}

// Between trials: Ctrl-C stops, as on the command line, and so does an
// exception of the progress callback, which hears of the trials done of all
// the experiment's trials at most ten times a second, and at the end.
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
    void SetProgress(std::int32_t position) override {
        Report(static_cast<std::int64_t>(Point - 1) * Trials + position, static_cast<std::int64_t>(Points) * Trials);
    }
    void SetOverallProgress(std::int64_t done, std::int64_t total) override { Report(done, total); }

private:
    void Report(std::int64_t done, std::int64_t total) {
        if (Callback.is_none()) return;
        const auto now = std::chrono::steady_clock::now();
        if (done < total && now < NextReport) return;
        NextReport = now + std::chrono::milliseconds(100);
        Call.WithGil([&] { Callback(done, total); });
    }

    TEngineCall& Call;
    py::object Callback;
    std::int32_t Points;
    std::int32_t Point = 0;
    std::int32_t Trials = 1;
    std::chrono::steady_clock::time_point NextReport{};
};

long double PercentOfPopulation(long double measure, std::int32_t population) {
    return population > 0 ? measure * 100.0L / static_cast<long double>(population) : 0.0L;
}

TExperimentRecord Record(const TExperimentResult& r, std::uint32_t startingSeed, std::uint32_t finalSeed,
                         TStreamsMode streams) {
    TExperimentRecord record;
    auto& f = record.Fields;
    static const char* parameters[] = {"average-activity", "population", "search-space", "model-size",
                                       "model-instantiation"};
    f["parameter"] = parameters[r.Kind];
    f["complete"] = r.Completed();
    f["end"] = cli::EndName(r.End);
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
            percent[i] = static_cast<double>(PercentOfPopulation(r.Data[i], r.Population));
        }
        f["iteration"] = ToArray(std::move(iteration));
        f["average"] = ToArray(std::move(average));
        f["percent"] = ToArray(std::move(percent));
        f["population"] = r.Population;
        f["convergence_point"] = r.Convergence ? py::object(py::int_(*r.Convergence)) : py::object(py::none());
        f["final_percent"] =
            r.Convergence ? py::object(py::float_(static_cast<double>(r.FinalValue))) : py::object(py::none());
    }
    f["streams"] = cli::StreamsName(streams);
    f["starting_seed"] = startingSeed;
    f["final_seed"] = finalSeed;
    return record;
}

}  // namespace

// Where the trials run: in this process or in worker processes. A shard
// and the seed list are files for other machines, which the command line
// writes.
std::vector<cli::TOptionSpec> ParallelKeywords() {
    std::vector<cli::TOptionSpec> kept;
    for (const auto& option : cli::ParallelOptions())
        if (std::string(option.Name) == "streams" || std::string(option.Name) == "jobs") kept.push_back(option);
    return kept;
}

std::vector<cli::TOptionSpec> ExperimentKeywords() {
    return cli::Join({BoundKeywords(), cli::GeneratorOptions(), cli::NetworkOptions(), ParallelKeywords()});
}

py::object Experiment(py::object parameter, py::object document, py::object search, py::object seed,
                      py::object progressCallback, py::kwargs kwargs) {
    if (!progressCallback.is_none() && !PyCallable_Check(progressCallback.ptr()))
        throw py::type_error("progress: expected a callable, not " +
                             std::string(py::str(py::type::handle_of(progressCallback).attr("__name__"))));
    cli::TParsedOptions options;
    AddOption(options, cli::SettingOption("parameter"), parameter);
    const cli::TParsedOptions settingsOptions = KeywordOptions("experiment", kwargs, ExperimentKeywords());
    options.Given.insert(options.Given.end(), settingsOptions.Given.begin(), settingsOptions.Given.end());
    AddOption(options, {"seed", "N", "starting random state"}, seed);

    SearchSettings settings;
    cli::ApplySettingsFlags(options, settings);
    const cli::TParallelPlan plan = cli::ReadParallelPlan(options);

    std::string documentBytes, searchBytes;
    if (!document.is_none()) {
        if (options.Has("generate") && settings.GenerateSearchSpace)
            throw py::value_error("generate=True makes its own search space: leave out document or give generate=False");
        settings.GenerateSearchSpace = false;
        documentBytes = LatinBytes("document", document);
        if (!search.is_none()) searchBytes = LatinBytes("search", search);
    } else if (settings.GenerateSearchSpace && !search.is_none()) {
        throw py::value_error("search needs a document (a generated search space has its own search string)");
    }

    const TParameterToVary kind = settings.ParameterToVary;
    const TSweepBounds bounds = cli::ReadSweepBounds(options, kind);
    const std::uint32_t startingSeed = cli::StartingSeed(options);
    const std::int32_t points = IsSweep(kind) ? bounds.Points : 1;

    std::optional<TExperimentRecord> record;
    std::vector<std::string> messages;
    TExperimentResult::TEnd end;
    {
        TEngineCall call;
        // The experiment as a worker process runs it: the same steps, silent
        // sinks. Workers are children forked here, which run only this.
        const cli::TWorkerFlow workerFlow = [&](TTrialStreams& streams) {
            return cli::RunWorkerExperiment(settings, startingSeed, kind, bounds, documentBytes, searchBytes, streams);
        };
        std::unique_ptr<cli::TCommandStreams> streams;
        if (plan.Mode == TStreamsMode::PerTrial)
            streams = std::make_unique<cli::TCommandStreams>(startingSeed, points, IntSetting(settings.Trials), plan,
                                                             workerFlow);
        ProcessRandom().SetState(startingSeed);
        TChartSink chart;
        TInterruptProgress progress(call, progressCallback, points);
        cli::TBoundsAnswers prompt(kind, bounds);
        cli::TCollectedMessages collected;
        cli::TGivenMainForm mainForm(documentBytes, searchBytes);
        TExperiment experiment(settings, TExperimentSinks{chart, progress, prompt, collected, mainForm});
        experiment.SetTrialStreams(streams.get());
        const TExperimentResult& result = experiment.DoStatsClick();
        if (streams) streams->Finish();
        const std::uint32_t finalSeed = ProcessRandom().State();
        call.Finish();

        end = result.End;
        messages = collected.Lines;
        if (end != TExperimentResult::TEnd::NoSearchSpace) record = Record(result, startingSeed, finalSeed, plan.Mode);
        // Stopped by Ctrl-C or the callback; a callback may also have raised
        // at the very end, after the last question whether to stop.
        if (call.Raised()) {
            if (!record || !call.RaisedKeyboardInterrupt()) call.RaiseHandlerError();
            const std::size_t done = IsSweep(kind) ? result.Points.size() : 0;
            RaiseInterrupted("experiment interrupted; " + std::to_string(done) + " of " +
                                 std::to_string(IsSweep(kind) ? bounds.Points : 1) + " points finished",
                             py::cast(std::move(*record)));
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
