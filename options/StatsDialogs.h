#pragma once
// The modal boxes that the options window and its experiments open. They all
// go through one interface so that tests can answer them without a modal
// event loop; the application uses QtDialogs().

#include <optional>
#include <string>

class QWidget;

namespace lexidrift {

class TStatsDialogs {
public:
    virtual ~TStatsDialogs() = default;
    // A warning box with one "OK" button.
    virtual void Warning(QWidget* parent, const std::string& message) = 0;
    // An information box with one "OK" button.
    virtual void Information(QWidget* parent, const std::string& message) = 0;
    // An error that abandoned the user's action (a text that is no number).
    virtual void Error(QWidget* parent, const std::string& message) = 0;
    // An input box with OK and Cancel; nothing when cancelled.
    virtual std::optional<std::string> InputBox(QWidget* parent, const std::string& caption,
                                                const std::string& prompt, const std::string& text) = 0;
    // A warning with Retry and Cancel; true for Retry.
    virtual bool RetryCancel(QWidget* parent, const std::string& message) = 0;
};

// The real boxes of the window system.
TStatsDialogs& QtDialogs();

}  // namespace lexidrift
