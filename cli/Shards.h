#pragma once
// Shard files: one share of a per-trial experiment's trials (--shard K/M),
// each trial's counts exactly as measured, with everything needed to check
// that shards belong together and to rerun the rest of the experiment.
//
//     # lexidrift-cli VERSION experiment shard
//     # shard=K/M
//     # ... the reproduction header of the experiment's output ...
//     # argument="--parameter"            one line per recorded argument
//     # document_bytes="..."              a document read from a file, quoted
//     # points=P
//     # trials_per_point=T
//     # iterations=M
//     point,trial,end_seed,counts
//     0,2,3735928559,1 3 7 12 ...        M counts, separated by spaces
//     1,0,2863311530,error "the error's text"   a trial that failed
//     # end: complete                    or "# end: error: ..." or "# end: interrupted"
//     # checksum=fnv1a64:0123456789abcdef
//
// Every '#' line but the shard, end and checksum lines must be the same in
// all shards of one set.

#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/CsvHeader.h"
#include "front/ParallelTrials.h"
#include "cli/Front.h"

namespace lexidrift::cli {

// The last line of every shard (of experiments and of studies): a checksum
// of its lines before it, each ended by "\n" (so a shard that passed through
// an editor's CRLF keeps it), that refuses a shard changed after its run —
// a count edited within its range, a bad disk, a copy mended by hand. It is
// no signature: who changes a shard on purpose can write a new checksum,
// which is why every field keeps its own range check too.
class TShardChecksum {
public:
    void Add(const std::string& line);  // one line, without its end
    std::string Text() const;           // "fnv1a64:" and 16 hex digits

private:
    std::uint64_t Hash = 14695981039346656037ull;
};

inline const std::string ShardChecksumLine = "# checksum=";

// A shard's text (every line ended by '\n') with its checksum line added.
std::string SealShard(const std::string& text);

struct TShardContent {
    TShardId Shard;
    TArgs Arguments;
    std::optional<std::string> Document;
    std::int32_t Points = 0;
    std::int32_t TrialsPerPoint = 0;
    std::int32_t Iterations = 0;
    std::vector<TTrialOutcome> Trials;
    std::string End;  // "complete", "error: ...", "interrupted"
};

void WriteShard(std::ostream& out, const TReproduction& repro, const TShardContent& shard);

struct TShardFile {
    std::string Path;
    TShardContent Content;
    std::vector<std::string> Identity;  // the '#' lines that all shards of a set share
};

// Reads and checks one file; a file that is not a whole shard raises TRunFailure naming it.
TShardFile ReadShard(const std::string& path);
TShardFile ReadShard(std::istream& in, const std::string& path);

// Checks that the files are one complete set of shards of one experiment
// and returns every trial by global index. A missing, repeated, unfinished
// or foreign shard raises TRunFailure naming it.
std::map<std::int64_t, TTrialOutcome> CheckShardSet(const std::vector<TShardFile>& shards);

// Arguments that route a run's output (where it goes, how many workers,
// which shard), never what is run: files that say what to run (shards,
// study files) must not carry them.
bool RoutingArgument(const std::string& argument);

// Reads the text that QuotedText wrote.
std::string UnquoteText(const std::string& quoted);

// Streams that take every trial from a set of shards instead of running it.
class TShardStreams : public TPerTrialStreams {
public:
    TShardStreams(std::uint32_t start, std::map<std::int64_t, TTrialOutcome> trials, TRandomSource& random)
        : TPerTrialStreams(start, random), Trials(std::move(trials)) {}
    TDataArray AverageTrials(TSDN& network, const SearchSettings& settings, TProgressSink& progress,
                             std::int32_t point, std::int32_t t, std::int32_t m) override;

private:
    std::map<std::int64_t, TTrialOutcome> Trials;
};

// What `merge` hands to the experiment command: the trials and the document.
struct TMergeInput {
    std::map<std::int64_t, TTrialOutcome> Trials;
    std::optional<std::string> Document;
};

// The experiment command with the trials of merged shards.
int ExperimentFromShards(const TArgs& args, std::ostream& out, std::ostream& err, const TMergeInput& merged);

// An experiment's arguments by what they mean: each option with the last
// value it was given (a switch with ""), whatever their order or spelling
// ("--trials 3" or "--trials=3"). Nothing when they do not parse as the
// experiment's options; such arguments are only alike when equal word for word.
std::optional<std::map<std::string, std::string>> ExperimentArgumentsByMeaning(const TArgs& args);

}  // namespace lexidrift::cli
