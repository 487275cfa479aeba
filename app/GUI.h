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
#include "winlib/Dialogs.h"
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

    explicit TMainGUI(QWidget* parent = nullptr);
    ~TMainGUI() override;

    // Start-up, once the windows created after this one exist. Until then (and
    // without an options window) the run reads a settings record of its own
    // with the defaults.
    void SetAuxiliaryWindows(const TAuxiliaryWindows& windows);
    void SetDialogs(TDialogs* dialogs) { FDialogs = dialogs ? dialogs : &QtDialogs(TBoxTitles::ApplicationName); }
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
    // Runs a user action in the guard of every event handler (Guarded).
    void Guarded(const std::function<void()>& action) { lexidrift::Guarded(*FDialogs, this, action); }
    void FormClose();

    SearchSettings FOwnSettings;
    SearchSettings* FSettings = &FOwnSettings;
    std::unique_ptr<TSearchRun> FRun;
    TDialogs* FDialogs;
    // A close asked for during a run: the run is halted first, and the window
    // closes once its loop has ended and no longer touches the network.
    bool FCloseAfterRun = false;
};

}  // namespace lexidrift
