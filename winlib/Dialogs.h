#pragma once
// The modal boxes and dialogs that the windows open, and the guard that every
// event handler runs in. The boxes go through one interface so that tests
// answer them without a modal event loop; the application uses QtDialogs().

#include <QFont>
#include <QString>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace lexidrift {

class TDialogs {
public:
    virtual ~TDialogs() = default;
    // An information box with one "OK" button.
    virtual void Information(QWidget* parent, const std::string& message) = 0;
    // A warning box with one "OK" button.
    virtual void Warning(QWidget* parent, const std::string& message) = 0;
    // An error that abandoned the user's action (a text that is no number, a
    // file that cannot be read).
    virtual void Error(QWidget* parent, const std::string& message) = 0;

    // The questions. A dialogs object that does not ask one (a test's) is
    // answered as if the user cancelled.
    // A confirmation box with "Yes" and "No"; true for "Yes".
    virtual bool Confirm(QWidget* /*parent*/, const std::string& /*message*/) { return false; }
    // A warning with Retry and Cancel; true for Retry.
    virtual bool RetryCancel(QWidget* /*parent*/, const std::string& /*message*/) { return false; }
    // An input box with OK and Cancel; nothing when cancelled.
    virtual std::optional<std::string> InputBox(QWidget* /*parent*/, const std::string& /*caption*/,
                                                const std::string& /*prompt*/, const std::string& /*text*/) {
        return std::nullopt;
    }
    // The open-file dialog; nothing when cancelled.
    virtual std::optional<QString> OpenFileName(QWidget* /*parent*/) { return std::nullopt; }
    // The font dialog starting from `initial`; nothing when cancelled.
    virtual std::optional<QFont> ChooseFont(QWidget* /*parent*/, const QFont& /*initial*/) { return std::nullopt; }
};

// The title of the window system's message boxes: the main window's carry the
// application's name, the options window's say what kind of box they are
// ("Warning", "Information", "Error").
enum class TBoxTitles { ApplicationName, Kind };

// The real boxes and dialogs of the window system.
TDialogs& QtDialogs(TBoxTitles titles);

inline constexpr const char* UnexpectedErrorMessage = "Unexpected error";

// Runs a user action. An error that escapes it abandons the action and is
// shown in an error box: no error may leave an event handler into the window
// system's loop, also one that is no std::exception.
void Guarded(TDialogs& dialogs, QWidget* parent, const std::function<void()>& action);

}  // namespace lexidrift
