#pragma once
// Shared pieces of the options window tests: boxes answered from a script,
// a main window that records what it is given.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "options/MainWindowLink.h"
#include "winlib/Dialogs.h"

namespace lexidrift::testing {

class TScriptedDialogs : public TDialogs {
public:
    // Every box as "kind: text", in order.
    std::vector<std::string> Shown;
    // Answers of the input boxes, in order; nothing stands for Cancel.
    std::deque<std::optional<std::string>> Inputs;
    std::deque<bool> Retries;
    std::vector<std::string> InputDefaults;

    void Warning(QWidget*, const std::string& message) override { Shown.push_back("warning: " + message); }
    void Information(QWidget*, const std::string& message) override { Shown.push_back("information: " + message); }
    void Error(QWidget*, const std::string& message) override { Shown.push_back("error: " + message); }
    std::optional<std::string> InputBox(QWidget*, const std::string& caption, const std::string& prompt,
                                        const std::string& text) override {
        Shown.push_back("input " + caption + ": " + prompt);
        InputDefaults.push_back(text);
        if (Inputs.empty()) return std::nullopt;
        auto answer = Inputs.front();
        Inputs.pop_front();
        return answer;
    }
    bool RetryCancel(QWidget*, const std::string& message) override {
        Shown.push_back("retry/cancel: " + message);
        if (Retries.empty()) return false;
        const bool retry = Retries.front();
        Retries.pop_front();
        return retry;
    }
};

class TRecordingMainWindow : public TMainWindowLink {
public:
    std::string Document, Search;
    int ShownNormal = 0;
    std::string DocumentText() const override { return Document; }
    std::string SearchString() const override { return Search; }
    void ShowMainNormal() override { ++ShownNormal; }
    void SetDocumentAndSearchString(const std::string& document, const std::string& searchString) override {
        Document = document;
        Search = searchString;
    }
};

}  // namespace lexidrift::testing
