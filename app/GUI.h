#pragma once
// TMainGUI: the application's main window. It holds the document in the memo,
// the search string, the three display switches and the "Run"/"Halt" and
// "Options" buttons, and it is the window side of the run: the very loop of
// TSearchRun runs inside the click of "Run", with this window as its host.

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "run/SearchRun.h"
#include "options/WindowLinks.h"
#include "options/Checks.h"
#include "options/Settings.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace lexidrift {

class TImageForm;
class TGraphForm;

// The modal boxes and dialogs of the main window. They go through one
// interface so that tests answer them without a modal event loop; the
// application uses QtMainDialogs().
class TMainDialogs {
public:
    virtual ~TMainDialogs() = default;
    // An information box with one "OK" button.
    virtual void Information(QWidget* parent, const std::string& message) = 0;
    // A warning box with one "OK" button.
    virtual void Warning(QWidget* parent, const std::string& message) = 0;
    // An error that abandoned the user's action (a text that is no number, a
    // file that cannot be read).
    virtual void Error(QWidget* parent, const std::string& message) = 0;
    // A confirmation box with "Yes" and "No"; true for "Yes".
    virtual bool Confirm(QWidget* parent, const std::string& message) = 0;
    // The open-file dialog; nothing when cancelled.
    virtual std::optional<QString> OpenFileName(QWidget* parent) = 0;
    // The font dialog starting from `initial`; nothing when cancelled.
    virtual std::optional<QFont> ChooseFont(QWidget* parent, const QFont& initial) = 0;
};

TMainDialogs& QtMainDialogs();

// The document is a string of single-byte characters and the memo shows each
// byte as the character of the same code (Latin-1), so that positions and
// selections in the memo are document positions.
//
// A text control makes one line break of "\r\n" and of a lone "\r"; text put
// into the memo gets the same treatment first ("\r\n" and "\r" become "\n"),
// so the memo's text and the document stay equal, one position per line
// break.
std::string NormaliseLineBreaks(const std::string& text);
QString MemoStringOf(const std::string& document);
// The memo's raw text back as bytes: a line or paragraph break is "\n", a
// character beyond Latin-1 (typed or pasted) is "?" - one byte per position.
std::string DocumentOf(const QString& memoText);

// The windows created after the main window that the run and the
// arrangement reach; any of them may be absent.
struct TAuxiliaryWindows {
    TGraphForm* ActivityGraph = nullptr;
    QWidget* Progress = nullptr;
    QWidget* Options = nullptr;                  // the options window, for the arrangement
    TOptionsWindowLink* OptionsLink = nullptr;   // enabling and repainting it
    TEditWindow* OptionsEdits = nullptr;         // warnings at its edits
    SearchSettings* Settings = nullptr;          // its settings record
};

class TMainGUI : public QMainWindow, public TRunHost, public TMainWindowLink {
public:
    static inline const char* const Caption = "Lexidrift V1.12 by Corvane";
    static constexpr int OuterWidth = 356;
    static constexpr int OuterHeight = 422;
    static inline const char* const QuitQuestion = "Are you sure you want to quit?";
    // A text put into the memo with a longer run of characters without a
    // space or line break wraps anywhere rather than at word boundaries.
    static constexpr std::size_t LongestWordWrapped = 2000;

    explicit TMainGUI(QWidget* parent = nullptr);
    ~TMainGUI() override;

    // Start-up, once the windows created after this one exist. Until then (and
    // without an options window) the run reads a settings record of its own
    // with the defaults.
    void SetAuxiliaryWindows(const TAuxiliaryWindows& windows);
    void SetDialogs(TMainDialogs* dialogs) { FDialogs = dialogs ? dialogs : &QtMainDialogs(); }
    // Called when the window has closed (the application then ends).
    std::function<void()> Closed;

    SearchSettings& Settings() { return *FSettings; }
    TSearchRun& Run() { return *FRun; }
    bool IsRunning() const { return FRun->IsRunning(); }

    // The memo's text as the document sees it, and the way to replace it.
    std::string MemoText() const override;
    void SetMemoText(const std::string& text);

    // Places a hidden auxiliary window beside the visible ones and shows it;
    // a visible (also a minimised) window is left as it is.
    void ShowBeside(QWidget* window);

    // Event handlers.
    void FormCreate();
    void StartSearchClick();
    void MemoChange();
    void Loadtextfile1Click();
    void Clearsearchspace1Click();
    void Quit1Click();
    void ChooseFont1Click();
    // A character typed in ESearch: a carriage return (Enter) starts a run as
    // "Run" does; the character still reaches the edit.
    void ESearchKeyPress(QChar key);
    void BShowStatsClick();
    // Selects the agent's match in the memo (also the agent image's click).
    void SelectAgentMatch(const TAgent& agent);

    // TRunHost
    std::string SearchString() const override;
    bool ShowLattice() const override;
    bool ShowActivity() const override;
    bool ShowClusters() const override;
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override;
    void PrepareAgentImage(const TSDN& network) override;
    void PrepareActivityGraph() override;
    void PrepareClusterImage(std::int32_t rows) override;
    void ClearActivityGraph() override;
    void DisableControls() override;
    void RestoreControls() override;
    void SetRunCaption(bool running) override;
    void RefreshWindows() override;
    void DrawAgents(const TSDN& network) override;
    void AddActivityPoints(std::int32_t iteration, double activity, double cluster) override;
    void DrawClusters(const TSDN& network) override;
    void ProcessEvents() override;
    void ShowApplicationError(const std::string& detail) override;
    void SelectInMemo(std::int32_t start, std::int32_t length) override;

    // TMainWindowLink
    std::string DocumentText() const override { return MemoText(); }
    void ShowMainNormal() override;
    void SetDocumentAndSearchString(const std::string& document, const std::string& searchString) override;

    // Controls, named as in the window's design.
    QPlainTextEdit* Memo = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* ESearch = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Bevel1 = nullptr;
    QLabel* Label2 = nullptr;
    QCheckBox* CShowActivity = nullptr;
    QCheckBox* CShowLattice = nullptr;
    QCheckBox* CShowClusters = nullptr;
    QPushButton* StartSearch = nullptr;
    QPushButton* BShowStats = nullptr;
    QMenu* Files = nullptr;
    QAction* Loadtextfile1 = nullptr;
    QAction* Clearsearchspace1 = nullptr;
    QAction* Quit1 = nullptr;
    QMenu* Options1 = nullptr;
    QAction* ChooseFont1 = nullptr;
    // The font dialog's font: the last one chosen.
    QFont FontDialogFont;

    TImageForm* ActivityImage = nullptr;
    TImageForm* ClusterImage = nullptr;
    TAuxiliaryWindows Windows;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    // Runs a user action; an error that escapes it abandons the action and is
    // shown in a message box, as for every event handler.
    void Guarded(const std::function<void()>& action);
    void FormClose();

    SearchSettings FOwnSettings;
    SearchSettings* FSettings = &FOwnSettings;
    std::unique_ptr<TSearchRun> FRun;
    TMainDialogs* FDialogs;
    // A close asked for during a run: the run is halted first, and the window
    // closes once its loop has ended and no longer touches the network.
    bool FCloseAfterRun = false;
};

}  // namespace lexidrift
