// The checks that run when an edit of the settings is left, through a window
// that records what it is asked to do.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/Checks.h"

using namespace lexidrift;

namespace {

// An options window backed by the settings record, as the real one is: every
// edit shows the record's text and every change goes into it at once.
class TRecordingWindow : public TEditWindow {
public:
    // The window keeps a reference, not a copy, so the settings must outlive it. A field changed
    // after the window is built is therefore still seen by EditText, which
    // ValidateGivesTheValueBack relies on.
    explicit TRecordingWindow(SearchSettings& settings) : Settings(settings) {}
    std::string EditText(TSettingEdit edit) const override { return SettingText(Settings, edit); }
    void SetEditText(TSettingEdit edit, const std::string& text) override {
        // The record is written as well as the log, so a test can check both the call the window
        // received and the text left behind.
        SettingText(Settings, edit) = text;
        Log.push_back(std::string("set ") + SettingEditName(edit) + " " + text);
    }
    void ShowNormal() override { Log.push_back("show"); }
    void FocusEdit(TSettingEdit edit) override { Log.push_back(std::string("focus ") + SettingEditName(edit)); }
    void ShowWarning(const std::string& message) override { Log.push_back("warn " + message); }

    SearchSettings& Settings;
    std::vector<std::string> Log;
};

using E = TSettingEdit;

// One row per text typed into one edit, with the full warning expected for it.
struct TExitCase {
    E Edit;
    const char* Text;
    const char* Warning;  // nullptr: accepted silently
};

// The texts that do not convert get this longer wording, without a full stop. Numbers that convert
// but fall outside the limits get the "should lie between" wording, with one. Messages are
// compared whole, so that difference matters.
const char* const PopulationInteger = "Error: this value should be an integer between the limits of 1 and 32768";
const char* const RealUnit = "Error: this value should be a real value between the limits of 0 and 1";
const char* const RealRange = "Error: this value should lie between 0 and 1.";

// Each row ends in one of three ways: "12a" does not convert, "32769" converts but exceeds 32768,
// and "32768" is still accepted because the limits are inclusive. Blanks are allowed before a
// number but not after it.
const TExitCase ExitCases[] = {
    {E::EPopulation, "0", "Error: this value should lie between 1 and 32768."},
    {E::EPopulation, "32769", "Error: this value should lie between 1 and 32768."},
    {E::EPopulation, "32768", nullptr},
    {E::EPopulation, "", PopulationInteger},
    {E::EPopulation, "12a", PopulationInteger},
    {E::EPopulation, "100 ", PopulationInteger},
    {E::EPopulation, " 250", nullptr},
    {E::EPopulation, "$FA", nullptr},
    {E::ELWidth, "201", "Error: this value should lie between 1 and 200."},
    {E::ELHeight, "x", "Error: this value should be an integer between the limits of 1 and 200"},
    {E::EThresh, "0", "Error: this value should lie between 1 and 100."},
    {E::ESteadyState, "101", "Error: this value should lie between 1 and 100."},
    {E::Edit1, "2000", "Error: this value should lie between 1 and 1000."},
    {E::EMaxIterations, "0", "Error: this value should lie between 1 and 1000."},
    {E::ETrials, "10001", "Error: this value should lie between 1 and 10000."},
    {E::ESearchSpace, "50001", "Error: this value should lie between 1 and 50000."},
    {E::EModelSize, "1000", nullptr},
    {E::EModelSize, "1001", "Error: this value should lie between 1 and 1000."},
    {E::EModelInstantiation, "1", nullptr},
    {E::EModelInstantiation, "1.0", nullptr},
    {E::EModelInstantiation, "0", nullptr},
    {E::EModelInstantiation, "1.00000001", nullptr},  // rounds to 1 in single precision
    {E::EModelInstantiation, "1.5", RealRange},
    {E::EModelInstantiation, "1e1", RealRange},
    {E::EModelInstantiation, "abc", RealUnit},
    {E::ENoiseLevel, "-0.1", RealRange},
    {E::ENoiseFreq, "0.2 ", RealUnit},
    {E::ENTolerance, "abc", nullptr},  // no check at all
};

TEST(EditChecks, WarnWithTheExactMessageAndKeepTheText) {
    for (const auto& c : ExitCases) {
        SCOPED_TRACE(std::string(SettingEditName(c.Edit)) + " '" + c.Text + "'");
        // Each row starts from default settings. This matters for the threshold and steady state
        // rows, where the other edit takes part once the edit's own check has passed; the rows
        // here stop before that.
        SearchSettings settings;
        // The text goes straight into the record rather than through SetEditText, so the log holds
        // nothing but what the check itself asks for.
        SettingText(settings, c.Edit) = c.Text;
        TRecordingWindow window(settings);
        const bool ok = CheckEditOnExit(window, settings, c.Edit);
        EXPECT_EQ(ok, c.Warning == nullptr);
        if (c.Warning) {
            // The order is part of the expectation: the window is shown, then the edit gets the
            // focus, and the message comes last. Comparing the whole log also catches an extra or
            // missing call.
            const std::vector<std::string> expected = {"show", std::string("focus ") + SettingEditName(c.Edit),
                                                       std::string("warn ") + c.Warning};
            EXPECT_EQ(window.Log, expected);
        } else {
            EXPECT_TRUE(window.Log.empty());
        }
        // A refused text stays as typed, neither corrected nor reset: "100 " keeps its trailing
        // blank.
        EXPECT_EQ(SettingText(settings, c.Edit), c.Text);
    }
}

TEST(EditChecks, ValidateGivesTheValueBack) {
    SearchSettings settings;
    TRecordingWindow window(settings);
    // "$" marks hexadecimal, so $FA is 15 * 16 + 10 = 250.
    settings.Population = "$FA";
    EXPECT_EQ(ValidateIntEdit(window, E::EPopulation, 1, 32768), 250);
    settings.NoiseLevel = "0.7";
    // The result has to equal 0.7 rounded to single precision; the double 0.7 is a different
    // number and would compare unequal.
    EXPECT_EQ(ValidateRealEdit(window, E::ENoiseLevel, 0, 1), 0.7f);
    EXPECT_TRUE(window.Log.empty());
}

// Both texts before the check, its result, the complete log it should leave, and both texts
// afterwards.
struct TPairCase {
    const char* Name;
    E Edit;
    const char* Threshold;
    const char* SteadyState;
    bool Ok;
    std::vector<std::string> Log;
    const char* ThresholdAfter;
    const char* SteadyStateAfter;
};

TEST(EditChecks, ThresholdAndSteadyStateKeepTheirOrder) {
    // The two edits are treated differently when the order breaks. Leaving the threshold at 80
    // with a steady state of 75 raises the steady state to 80 silently, while leaving the steady
    // state at 3 with a threshold of 5 warns and changes neither.
    const TPairCase cases[] = {
        {"ThresholdPullsSteadyStateUp", E::EThresh, "80", "75", true, {"set ESteadyState 80"}, "80", "80"},
        {"ThresholdBelowChangesNothing", E::EThresh, "50", "75", true, {}, "50", "75"},
        {"EqualIsFine", E::EThresh, "75", "75", true, {}, "75", "75"},
        {"SteadyStateBelowThresholdWarns", E::ESteadyState, "5", "3", false,
         {"show", "focus ESteadyState", "warn Steady state must be greater than or equal to threshold"}, "5", "3"},
        {"SteadyStateEqualToThreshold", E::ESteadyState, "5", "5", true, {}, "5", "5"},
        // A failed own check skips the comparison, so the other edit is not read.
        {"OwnCheckFirst", E::EThresh, "0", "abc", false,
         {"show", "focus EThresh", "warn Error: this value should lie between 1 and 100."}, "0", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SearchSettings settings;
        settings.Threshold = c.Threshold;
        settings.SteadyState = c.SteadyState;
        TRecordingWindow window(settings);
        EXPECT_EQ(CheckEditOnExit(window, settings, c.Edit), c.Ok);
        EXPECT_EQ(window.Log, c.Log);
        EXPECT_EQ(settings.Threshold, c.ThresholdAfter);
        EXPECT_EQ(settings.SteadyState, c.SteadyStateAfter);
    }
}

// The edit being left holds a number that passes its own check, so the comparison goes on to read
// the other edit, whose text does not convert. The error then reaches the caller instead of
// becoming a warning.
TEST(EditChecks, BadTextInTheOtherEditRaisesAndChangesNothing) {
    const std::pair<E, const char*> cases[] = {{E::EThresh, "80"}, {E::ESteadyState, "3"}};
    for (const auto& [edit, text] : cases) {
        SearchSettings settings;
        // The edit under test gets the good text and the other one the bad: first "80" against
        // "12a", then "abc" against "3".
        settings.Threshold = edit == E::EThresh ? text : "abc";
        settings.SteadyState = edit == E::ESteadyState ? text : "12a";
        const SearchSettings before = settings;
        TRecordingWindow window(settings);
        EXPECT_THROW(CheckEditOnExit(window, settings, edit), EConvertError);
        // The error has to come before any request to the window, so neither a warning nor a
        // changed steady state is left behind.
        EXPECT_TRUE(window.Log.empty());
        EXPECT_EQ(settings.Threshold, before.Threshold);
        EXPECT_EQ(settings.SteadyState, before.SteadyState);
    }
}

}  // namespace
