#pragma once
// An experiment's chart drawn into a file (the command line's --plot). The
// command line knows only these two interfaces and is handed the chart files
// when it starts: a build with the desktop application hands it the
// statistics graph's chart code behind them (options/StatsPlot.h), a
// windowless build none.

#include <memory>
#include <string>

#include "experiments/ExperimentSinks.h"

namespace lexidrift {

// A chart sink that keeps what it is sent and can draw it into a file.
class TChartFile : public TChartSink {
public:
    // Draws the chart; the file's name ends in the format's extension.
    // Throws std::runtime_error when it cannot.
    virtual void Write(const std::string& file) const = 0;
    // The bytes of the file that Write would write for a file called
    // `name`, drawn in memory, for a caller that writes and checks them
    // itself. Throws std::runtime_error when it cannot.
    virtual std::string Encode(const std::string& name) const = 0;
};

// What makes chart files.
class TChartFiles {
public:
    virtual ~TChartFiles() = default;
    // Whether the file name asks for a format that the files are written in,
    // and which formats those are (for messages: ".png or .svg").
    virtual bool Writes(const std::string& path) const = 0;
    virtual std::string Formats() const = 0;
    // A chart file that passes every call on to `forward` too, when given.
    virtual std::unique_ptr<TChartFile> Make(TChartSink* forward) const = 0;
};

}  // namespace lexidrift
