/*
 * Stores the trials of one part of an experiment as a text file, reads such files back and
 * combines a full set as if the experiment had run in one piece. WriteShard produces the header,
 * the rows and an end line, and SealShard adds a checksum; ReadShard takes the same format apart
 * and refuses what deviates from it. CheckShardSet then tests that the files belong together and
 * maps global trial numbers, point * trials per point + trial, to outcomes. AverageTrials looks
 * its trials up by that number instead of running them, and sets the random generator to the
 * recorded end states. Global numbers agree only while both sides use the same number of trials
 * per point.
 */
#include "cli/Shards.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <sstream>

#include "common/Random.h"

namespace lexidrift::cli {

namespace {

// WriteShard and ReadShard share these texts, so changing one makes existing shard files
// unreadable.
const std::string ShardLine = "# shard=";
const std::string EndLine = "# end: ";
const std::string ColumnsLine = "point,trial,end_seed,counts";

// The caller must have tested the prefix with StartsWith first; substr throws std::out_of_range
// when the line is shorter than the prefix.
std::string LineValue(const std::string& line, const std::string& prefix) { return line.substr(prefix.size()); }

// Searching backwards from position 0 compares only the start of the text and does not scan the
// rest of a long line.
bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Takes a global number apart again: with 10 trials per point, 23 is trial 3 of point 2. `trials`
// must not be 0, since it is the divisor.
std::string TrialName(std::int64_t global, std::int32_t trials) {
    return "trial t=" + std::to_string(global % trials) + " of point p=" + std::to_string(global / trials);
}

// A number exactly as a shard writes it: decimal digits only (no sign, no
// space, no leading zero), at most `maximum`. Anything else is no shard's.
std::int64_t ParseWhole(const std::string& text, const std::string& path, const std::string& what,
                        std::int64_t maximum = std::numeric_limits<std::int32_t>::max()) {
    // Ten digits are enough for both limits in use, 2147483647 and 4294967295, and keep the sum
    // below far from the end of 64 bits. "0" passes, "007" does not.
    bool canonical = !text.empty() && text.size() <= 10 && (text.size() == 1 || text[0] != '0');
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') canonical = false;
        // Stops adding digits once the text is known to be bad, so a very long text cannot
        // overflow `value`.
        if (canonical) value = value * 10 + (c - '0');
    }
    // Because the limit is enforced here, the callers' casts to 32 bits lose nothing.
    if (!canonical || value > maximum)
        throw TRunFailure(path + ": not a shard file (" + what + " " + Quoted(text) + ")");
    return value;
}

}  // namespace

// A shard never records these, so a shard that does was made by hand, and
// merge would obey them.
bool RoutingArgument(const std::string& argument) {
    // Matches the flag alone or followed by "=", so "--jobs" and "--jobs=4" are found but a longer
    // name that merely starts with "--jobs" is not.
    for (const char* flag : {"--output", "--trials-output", "--plot", "--jobs", "--shard", "--list-seeds", "--help"}) {
        const std::string f = flag;
        if (argument == f || StartsWith(argument, f + "=")) return true;
    }
    return argument == "-h";
}

namespace {

// Two shards of one experiment: their records say the same, except how
// the command line was worded (the order of its options, "--x=v" or
// "--x v", a flag given again before its last value). The recorded
// settings, document, search and seeds must be the same line for line.
bool OneExperiment(const TShardFile& a, const TShardFile& b) {
    // Identity leaves out the shard line, so shards made by identically worded commands are equal
    // here and need no closer look.
    if (a.Identity == b.Identity) return true;
    const auto wording = [](const std::string& line) {
        return StartsWith(line, "# command: ") || StartsWith(line, "# argument=");
    };
    std::vector<std::string> x, y;
    std::copy_if(a.Identity.begin(), a.Identity.end(), std::back_inserter(x), [&](const auto& l) { return !wording(l); });
    std::copy_if(b.Identity.begin(), b.Identity.end(), std::back_inserter(y), [&](const auto& l) { return !wording(l); });
    // The remaining lines are compared in order, so the same settings written in another order
    // count as different.
    if (x != y) return false;
    const auto p = ExperimentArgumentsByMeaning(a.Content.Arguments);
    const auto q = ExperimentArgumentsByMeaning(b.Content.Arguments);
    // If either list of arguments has no form by meaning, the two must agree word for word.
    if (!p || !q) return a.Content.Arguments == b.Content.Arguments;
    return *p == *q;
}

}  // namespace

// Undoes the escapes of the quoted texts that WriteShard puts into a shard. Malformed text throws
// std::invalid_argument, which ReadShard reports as a bad shard file.
std::string UnquoteText(const std::string& quoted) {
    // The length test comes first, because a lone quotation mark would be both the front and the
    // back of the text.
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"')
        throw std::invalid_argument("not a quoted text: " + quoted);
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        char c = quoted[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // The last character is the closing quotation mark, so an escape needs one more character
        // before it. In "ab\" the backslash is at index 3 of 5 characters, and 3 + 2 reaches the
        // end.
        if (i + 2 >= quoted.size()) throw std::invalid_argument("a quoted text ends in a backslash");
        c = quoted[++i];
        switch (c) {
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'x': {
                // Here `i` is on the 'x', and two digits must fit before the closing mark. "\x4"
                // has 5 characters with the 'x' at index 2, so it is refused.
                if (i + 3 >= quoted.size()) throw std::invalid_argument("a cut \\x escape");
                const std::string hex = quoted.substr(i + 1, 2);
                std::size_t used = 0;
                const int value = std::stoi(hex, &used, 16);
                // std::stoi stops quietly at the first character that is no hex digit; for "4g" it
                // uses one character, and the count reveals that.
                if (used != 2) throw std::invalid_argument("a bad \\x escape");
                out += static_cast<char>(value);
                // Steps over the two digits; the loop's own increment then moves past the last
                // one.
                i += 2;
                break;
            }
            default: throw std::invalid_argument(std::string("an unknown escape \\") + c);
        }
    }
    return out;
}

// The cast to unsigned char keeps bytes from 128 up from being sign-extended into the upper bits
// of the hash. Hashing a line end after the text makes the lines "ab", "c" differ from "a", "bc".
// Callers pass the line without its end, so one stored with a carriage return and one without give
// the same sum.
void TShardChecksum::Add(const std::string& line) {
    // FNV-1a, 64 bits: every byte of the line, then its end.
    for (const char c : line) Hash = (Hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    Hash = (Hash ^ static_cast<unsigned char>('\n')) * 1099511628211ull;
}

std::string TShardChecksum::Text() const {
    // Sixteen hex digits and the terminating zero. The padding to full width gives equal hashes
    // equal text, which ReadShard compares.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(Hash));
    return std::string("fnv1a64:") + hex;
}

// `text` must end with a line end, or the checksum line would be joined to the last line. The
// checksum line itself is not part of the sum.
std::string SealShard(const std::string& text) {
    TShardChecksum sum;
    for (std::size_t at = 0; at < text.size();) {
        // Without a further line end, find returns npos and min turns it into the end of the text.
        // For "a\nb\n" the loop adds "a" and "b" and no empty third line, just as std::getline
        // splits it in ReadShard.
        const auto end = std::min(text.find('\n', at), text.size());
        sum.Add(text.substr(at, end - at));
        at = end + 1;
    }
    return text + ShardChecksumLine + sum.Text() + '\n';
}

// The text is collected in memory first because the checksum covers all of it; only the sealed
// result goes to `target`.
void WriteShard(std::ostream& target, const TReproduction& repro, const TShardContent& shard) {
    std::ostringstream out;
    out << "# lexidrift-cli " << LEXIDRIFT_VERSION << " experiment shard\n";
    out << ShardLine << shard.Shard.Text() << '\n';
    WriteReproductionHeader(out, repro);
    // Quoting keeps an argument that contains a line end on one line, which the line-by-line
    // format depends on.
    for (const auto& a : shard.Arguments) out << "# argument=" << QuotedText(a) << '\n';
    // Written whenever a document is present, even an empty one, so that reading can tell an empty
    // document from none.
    if (shard.Document) out << "# document_bytes=" << QuotedText(*shard.Document) << '\n';
    out << "# points=" << shard.Points << '\n';
    out << "# trials_per_point=" << shard.TrialsPerPoint << '\n';
    out << "# iterations=" << shard.Iterations << '\n';
    out << ColumnsLine << '\n';
    for (const TTrialOutcome& t : shard.Trials) {
        out << t.Point << ',' << t.Trial << ',' << t.Curve.EndSeed << ',';
        // A failed trial keeps its place and its end seed, and its message takes the place of the
        // counts; AverageTrials needs both to repeat the failure.
        if (t.Failed) {
            out << "error " << QuotedText(t.Error) << '\n';
            continue;
        }
        // The counts are separated by exactly one space. ReadShard expects as many of them as the
        // header's iterations.
        for (std::size_t i = 0; i < t.Curve.Counts.size(); ++i) out << (i ? " " : "") << t.Curve.Counts[i];
        out << '\n';
    }
    // CheckShardSet accepts "complete" or a text that begins with "error" here; any other text
    // marks the shard as unfinished.
    out << EndLine << shard.End << '\n';
    target << SealShard(out.str());
}

TShardFile ReadShard(const std::string& path) {
    // Binary mode leaves line ends as they are in the file, so the removal of carriage returns
    // below works alike on every platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw TRunFailure("cannot read " + Quoted(path));
    return ReadShard(in, path);
}

// Goes through the file once, with flags for the parts already seen: first line, header, columns,
// rows, end line, checksum. The iterations must be known before the first row, because each row of
// counts is compared with them. Nothing is returned unless the whole file passes.
TShardFile ReadShard(std::istream& in, const std::string& path) {
    TShardFile file;
    file.Path = path;
    TShardContent& c = file.Content;
    bool shardSeen = false, columnsSeen = false, endSeen = false, first = true;
    TShardChecksum sum;
    std::optional<std::string> sealed;  // the checksum the shard says it has
    // The first bytes tell a shard from anything else before a line is
    // read: /dev/zero or a large binary file holds no line end for gigabytes.
    const std::string magic = "# lexidrift-cli ";
    std::string start(magic.size(), '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A short file fills only part of the buffer; cutting it to the bytes really read separates an
    // empty file from one with the wrong start.
    start.resize(static_cast<std::size_t>(in.gcount()));
    if (start.empty()) throw TRunFailure(path + ": empty, not a shard file");
    if (start != magic) throw TRunFailure(path + ": not a shard file of lexidrift-cli experiment --shard");
    try {
        for (std::string line; std::getline(in, line);) {
            // The opening bytes were already taken from the stream, so they are put back in front;
            // the checksum and Identity need the whole line.
            if (first) line = start + line;
            // A shard that passed through a Windows editor or mail keeps its meaning.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // Comes before the checksum is updated, so neither the checksum line nor blank lines
            // after the end are counted. A second checksum line is refused like any other extra
            // line.
            if (endSeen) {
                // Blank lines after the end are what editors add.
                if (line.empty()) continue;
                if (!sealed && StartsWith(line, ShardChecksumLine)) {
                    sealed = LineValue(line, ShardChecksumLine);
                    continue;
                }
                throw TRunFailure(path + ": not a shard file (lines after its end)");
            }
            // The end line is still counted, since `endSeen` is set only further down. SealShard
            // sums up the same lines.
            sum.Add(line);
            if (first) {
                if (!StartsWith(line, magic) || line.find(" experiment shard") == std::string::npos)
                    throw TRunFailure(path + ": not a shard file of lexidrift-cli experiment --shard");
                first = false;
                file.Identity.push_back(line);
                continue;
            }
            // Kept out of Identity on purpose: it differs between the shards of one set, and
            // OneExperiment would see it as a difference.
            if (StartsWith(line, ShardLine)) {
                const std::string text = LineValue(line, ShardLine);
                const auto slash = text.find('/');
                if (slash == std::string::npos)
                    throw TRunFailure(path + ": not a shard file (shard " + Quoted(text) + ")");
                c.Shard.Index = static_cast<std::int32_t>(ParseWhole(text.substr(0, slash), path, "shard"));
                c.Shard.Count = static_cast<std::int32_t>(ParseWhole(text.substr(slash + 1), path, "shard"));
                // Indexes start at 0, so a set of four runs from 0/4 to 3/4 and 4/4 is refused.
                if (c.Shard.Count < 1 || c.Shard.Index >= c.Shard.Count)
                    throw TRunFailure(path + ": not a shard file (shard " + Quoted(text) + ")");
                shardSeen = true;
                continue;
            }
            if (StartsWith(line, EndLine)) {
                c.End = LineValue(line, EndLine);
                endSeen = true;
                continue;
            }
            if (StartsWith(line, "#")) {
                // Comment lines with no case of their own below are recorded too, so a differing
                // setting is noticed when shards are compared.
                file.Identity.push_back(line);
                if (StartsWith(line, "# argument=")) {
                    std::string argument = UnquoteText(LineValue(line, "# argument="));
                    if (RoutingArgument(argument))
                        throw TRunFailure(path + ": not a shard file (it records the argument " + Quoted(argument) +
                                          ", which no shard records)");
                    c.Arguments.push_back(std::move(argument));
                }
                else if (StartsWith(line, "# document_bytes="))
                    c.Document = UnquoteText(LineValue(line, "# document_bytes="));
                else if (StartsWith(line, "# points="))
                    c.Points = static_cast<std::int32_t>(ParseWhole(LineValue(line, "# points="), path, "points"));
                else if (StartsWith(line, "# trials_per_point="))
                    c.TrialsPerPoint = static_cast<std::int32_t>(
                        ParseWhole(LineValue(line, "# trials_per_point="), path, "trials"));
                else if (StartsWith(line, "# iterations="))
                    c.Iterations =
                        static_cast<std::int32_t>(ParseWhole(LineValue(line, "# iterations="), path, "iterations"));
                continue;
            }
            if (line == ColumnsLine) {
                columnsSeen = true;
                continue;
            }
            if (!columnsSeen) throw TRunFailure(path + ": not a shard file (a row before the columns)");
            // point,trial,end_seed,counts  or  point,trial,end_seed,error "text"
            const auto a = line.find(',');
            // A failed search is handed on as npos, so a row with fewer than three commas ends
            // with `d` at npos. Only the first three commas divide the row, and an error message
            // may contain more.
            const auto b = a == std::string::npos ? a : line.find(',', a + 1);
            const auto d = b == std::string::npos ? b : line.find(',', b + 1);
            if (d == std::string::npos) throw TRunFailure(path + ": not a shard file (row " + Quoted(line) + ")");
            TTrialOutcome t;
            t.Point = static_cast<std::int32_t>(ParseWhole(line.substr(0, a), path, "point"));
            t.Trial = static_cast<std::int32_t>(ParseWhole(line.substr(a + 1, b - a - 1), path, "trial"));
            // An end seed uses all 32 bits, so it needs the larger limit; the default one would
            // refuse seeds above 2147483647.
            t.Curve.EndSeed = static_cast<std::uint32_t>(ParseWhole(line.substr(b + 1, d - b - 1), path, "end seed",
                                                                    std::numeric_limits<std::uint32_t>::max()));
            const std::string fourth = line.substr(d + 1);
            if (StartsWith(fourth, "error ")) {
                t.Failed = true;
                t.Error = UnquoteText(fourth.substr(6));
            } else {
                // Separated by one space each, as written.
                const std::string counts = line.substr(d + 1);
                // The loop also runs when `at` equals the size, so that an empty list or a
                // trailing space yields an empty number, which ParseWhole refuses. For "10 12"
                // `at` goes 0, 3, 6 and two counts are stored.
                for (std::size_t at = 0; at <= counts.size();) {
                    const auto space = std::min(counts.find(' ', at), counts.size());
                    t.Curve.Counts.push_back(
                        static_cast<std::int32_t>(ParseWhole(counts.substr(at, space - at), path, "count")));
                    at = space + 1;
                }
                // The message may be needed before a valid number of trials was read; the divisor
                // 1 then keeps TrialName from dividing by zero.
                if (static_cast<std::int32_t>(t.Curve.Counts.size()) != c.Iterations)
                    throw TRunFailure(path + ": " + TrialName(static_cast<std::int64_t>(t.Point) * c.TrialsPerPoint + t.Trial,
                                                             c.TrialsPerPoint > 0 ? c.TrialsPerPoint : 1) +
                                      " has " + std::to_string(t.Curve.Counts.size()) + " counts instead of " +
                                      std::to_string(c.Iterations));
            }
            c.Trials.push_back(std::move(t));
        }
    } catch (const std::invalid_argument& e) {
        // UnquoteText knows nothing of the file, so the path is added here.
        throw TRunFailure(path + ": not a shard file (" + e.what() + ")");
    }
    // From here on the trials per point are at least 1, which CheckShardSet relies on when it
    // names trials.
    if (!shardSeen || !columnsSeen || c.TrialsPerPoint < 1 || c.Iterations < 1)
        throw TRunFailure(path + ": not a shard file (its header is incomplete)");
    // The missing end and the missing checksum are tested before the sums are compared, so a file
    // that was cut off is reported as cut short and not as changed.
    if (!endSeen) throw TRunFailure(path + ": cut short (no end line): run its shard again");
    if (!sealed) throw TRunFailure(path + ": cut short (no checksum line after its end): run its shard again");
    if (*sealed != sum.Text())
        throw TRunFailure(path + ": changed after its run (its lines do not match its checksum): run its shard again");
    return file;
}

// Tests the set as a whole before any trial is taken from it: same count, same experiment, no
// index twice, none missing. The files may come in any order, since the map sorts them by index.
std::map<std::int64_t, TTrialOutcome> CheckShardSet(const std::vector<TShardFile>& shards) {
    if (shards.empty()) throw TUsageError("give the shard files to merge");
    const TShardFile& first = shards.front();
    const std::int32_t count = first.Content.Shard.Count;
    std::map<std::int32_t, const TShardFile*> byIndex;
    for (const TShardFile& s : shards) {
        const TShardContent& c = s.Content;
        if (c.Shard.Count != count)
            throw TRunFailure(s.Path + " is shard " + c.Shard.Text() + " but " + first.Path + " is shard " +
                              first.Content.Shard.Text() + ": they are not of one set");
        if (!OneExperiment(s, first)) {
            // Finds the first line where the two records part, for the message. One record may
            // simply be shorter, and then "(nothing)" is shown for it.
            std::size_t i = 0;
            while (i < s.Identity.size() && i < first.Identity.size() && s.Identity[i] == first.Identity[i]) ++i;
            const std::string theirs = i < s.Identity.size() ? Quoted(s.Identity[i]) : "(nothing)";
            const std::string ours = i < first.Identity.size() ? Quoted(first.Identity[i]) : "(nothing)";
            throw TRunFailure(s.Path + " does not belong with " + first.Path + ": it has " + theirs + " where " +
                              first.Path + " has " + ours);
        }
        // emplace leaves an existing entry alone, so on a duplicate `at` still points to the file
        // given first and both paths can be named.
        const auto [at, inserted] = byIndex.emplace(c.Shard.Index, &s);
        if (!inserted)
            throw TRunFailure("shard " + c.Shard.Text() + " is given twice: " + at->second->Path + " and " + s.Path);
    }
    // Reports the lowest missing index, so a set with several gaps names one of them and the
    // number of files given.
    for (std::int32_t k = 0; k < count; ++k)
        if (!byIndex.count(k))
            throw TRunFailure("shard " + TShardId{k, count}.Text() + " is missing (" + std::to_string(shards.size()) +
                              " of " + std::to_string(count) + " shards given)");

    std::map<std::int64_t, TTrialOutcome> trials;
    for (const auto& [index, file] : byIndex) {
        const TShardContent& c = file->Content;
        const bool complete = c.End == "complete";
        if (!complete && !StartsWith(c.End, "error"))
            throw TRunFailure(file->Path + " is unfinished (" + c.End + "): run shard " + c.Shard.Text() + " again");
        // The shard's trials in global order, all of them unless an error ended its run.
        const std::int64_t total = static_cast<std::int64_t>(c.Points) * c.TrialsPerPoint;
        // Trials are dealt out in turn: shard k of n holds the global numbers k, k+n, k+2n and so
        // on. With 2 points of 4 trials and 3 shards, shard 1 holds 1, 4 and 7.
        std::int64_t expected = index;
        for (const TTrialOutcome& t : c.Trials) {
            const std::int64_t g = static_cast<std::int64_t>(t.Point) * c.TrialsPerPoint + t.Trial;
            // The trial number is tested as well because the global number alone is ambiguous:
            // with 10 trials per point, trial 10 of point 0 gives the same 10 as trial 0 of point
            // 1.
            if (t.Trial >= c.TrialsPerPoint || g != expected)
                throw TRunFailure(file->Path + " holds " + TrialName(g, c.TrialsPerPoint) + " where " +
                                  (expected < total ? TrialName(expected, c.TrialsPerPoint) : "nothing") +
                                  " belongs");
            // Cannot meet an existing key: the numbers of one shard all leave its own index as
            // remainder when divided by `count`.
            trials.emplace(g, t);
            expected += count;
        }
        // Only a shard that calls itself complete must reach the end; one that an error ended may
        // lack its later trials.
        if (complete && expected < total)
            throw TRunFailure(file->Path + " lacks " + TrialName(expected, c.TrialsPerPoint) + " and those after it");
    }
    return trials;
}

// Gives the average curve of one point from recorded trials. The generator is left as the last
// trial left it, so whatever draws next continues from the same state as after a real run.
TDataArray TShardStreams::AverageTrials(TSDN& network, const SearchSettings&, TProgressSink&, std::int32_t point,
                                        std::int32_t t, std::int32_t m) {
    // A negative `m` would become a huge size in the cast, so it counts as 0.
    TDataArray data(static_cast<std::size_t>(m > 0 ? m : 0), 0.0L);
    for (std::int32_t trial = 0; trial < t; ++trial) {
        // Must be the same formula as in CheckShardSet. With 10 trials, trial 3 of point 2 is
        // number 23; another `t` would lead to other trials or to none.
        const std::int64_t g = static_cast<std::int64_t>(point) * t + trial;
        const auto found = Trials.find(g);
        if (found == Trials.end())
            throw std::runtime_error("no shard holds " + TrialName(g, t) + " (were the shards made with other settings?)");
        // Repeats a recorded failure at the trial where it happened, with the generator in the
        // recorded state and the original message. The trials of this point added so far are
        // dropped.
        if (found->second.Failed) {
            Random().SetState(found->second.Curve.EndSeed);
            throw std::runtime_error(found->second.Error);
        }
        // `data` has one element per iteration, so a curve of another length is refused before it
        // is added.
        if (static_cast<std::int32_t>(found->second.Curve.Counts.size()) != m)
            throw std::runtime_error("the shards' trials have another number of iterations");
        // No run counts more active agents than the point's population.
        for (const std::int32_t count : found->second.Curve.Counts)
            if (count > network.Population())
                throw TRunFailure("a shard's " + TrialName(g, t) + " counts " + std::to_string(count) +
                                  " active agents of a population of " + std::to_string(network.Population()) +
                                  ": the shard was changed after its run");
        // Only adds to the sums; the division by the number of trials follows after the loop.
        AddCurve(data, found->second.Curve);
    }
    // With no trials there is nothing to divide by and no last trial to look up, so the zeros are
    // returned and the generator stays untouched.
    if (t < 1) return data;
    data = Averaged(std::move(data), t);
    // The loop has already found this trial, so at() does not throw here.
    Random().SetState(Trials.at(static_cast<std::int64_t>(point) * t + t - 1).Curve.EndSeed);
    return data;
}

}  // namespace lexidrift::cli
