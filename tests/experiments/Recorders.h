/*
 * Plays every sink of an experiment and the main form at once, so one object can be passed
 * wherever any of them is wanted. Calls come in through the overrides and append their lines to
 * Log; a point is also kept whole in Points, and a series heading goes to Headings alone. Answers,
 * Document and Search feed data the other way, so a test fills them before the experiment asks for
 * them. Nothing here locks, so calls must not overlap between threads.
 */
#pragma once
// One recorder for every sink of an experiment: each call becomes a line of
// one log, so a test sees the order of chart, progress, prompt and message
// calls together.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "experiments/ExperimentSinks.h"

namespace lexidrift::testing {

// Keeps the value of a point, which its log line leaves out.
struct TRecordedPoint {
    int Series;
    std::string Label;
    double Value;
    TSeriesColour Colour;
};

class TRecorder : public TChartSink,
                  public TProgressSink,
                  public TBoundsPrompt,
                  public TMessageSink,
                  public TMainFormSource {
public:
    // Chart
    void ClearSeries() override { Log.push_back("ClearSeries"); }
    void SetTitle(const std::string& t) override { Log.push_back("SetTitle " + t); }
    void AddTitleLine(const std::string& l) override { Log.push_back("AddTitleLine " + l); }
    // The limits are cut toward zero for the log: 0.0 and 99.9 appear as "0..99", so a test cannot
    // see fractions here.
    void SetLeftAxis(bool automatic, const std::string& caption, double min, double max) override {
        Log.push_back(std::string("SetLeftAxis ") + (automatic ? "auto " : "fixed ") + caption + " " +
                      std::to_string(static_cast<int>(min)) + ".." + std::to_string(static_cast<int>(max)));
    }
    void SetBottomCaption(const std::string& c) override { Log.push_back("SetBottomCaption " + c); }
    void SetSeriesHeading(int series, const std::string& heading) override { Headings[series] = heading; }
    void AddPoint(int series, const std::string& label, double value, TSeriesColour colour) override {
        // Any colour other than Red is logged as blue; Points holds the colour as given.
        Log.push_back("AddPoint " + std::to_string(series) + " " + label +
                      (colour == TSeriesColour::Red ? " red" : " blue"));
        Points.push_back({series, label, value, colour});
        // Runs last, so the hook already finds the new point in Log and Points.
        if (OnPoint) OnPoint();
    }
    void Repaint() override { Log.push_back("Repaint"); }
    void ShowNormal() override { Log.push_back("ShowNormal"); }
    void ShowBeside() override { Log.push_back("ShowBeside"); }

    // Progress
    void ShowProgress() override { Log.push_back("ShowProgress"); }
    void HideProgress() override { Log.push_back("HideProgress"); }
    void ResetProgress() override { Log.push_back("ResetProgress"); }
    void SetProgressMax(std::int32_t max) override { Log.push_back("SetProgressMax " + std::to_string(max)); }
    void SetProgress(std::int32_t p) override { Log.push_back("SetProgress " + std::to_string(p)); }

    // Prompt: answers in order; nothing once they run out.
    std::optional<std::int32_t> AskBoundaryCondition(const std::string& prompt, std::int32_t def, std::int32_t min,
                                                     std::int32_t max) override {
        // Logged before the answers are looked at, so a prompt left unanswered still shows.
        Log.push_back("Ask " + prompt + " " + std::to_string(def) + " " + std::to_string(min) + ".." +
                      std::to_string(max));
        if (Answers.empty()) return std::nullopt;
        // Copied out first, since the erase would leave a reference dangling. An entry may itself
        // be nullopt, and none is checked against min and max.
        const auto a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
    }

    // Messages
    void ShowInformation(const std::string& m) override { Log.push_back("Information " + m); }
    void ShowError(const std::string& m) override { Log.push_back("Error " + m); }

    // Main form
    std::string DocumentText() const override { return Document; }
    std::string SearchString() const override { return Search; }
    void ShowMainNormal() override { Log.push_back("ShowMainNormal"); }

    // Matches at position 0 only and keeps log order. The prefix "SetProgress" also picks up
    // "SetProgressMax 3"; end it with a space to tell them apart.
    std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& l : Log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
    bool Has(const std::string& line) const {
        for (const auto& l : Log)
            if (l == line) return true;
        return false;
    }

    std::vector<std::string> Log;
    // What the experiment said each series holds (not in the log: it is no drawing).
    std::map<int, std::string> Headings;
    std::vector<TRecordedPoint> Points;
    std::vector<std::optional<std::int32_t>> Answers;
    std::function<void()> OnPoint;
    std::string Document;
    std::string Search;
};

}  // namespace lexidrift::testing
