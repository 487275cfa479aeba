#pragma once
// TMainGUI: the application's main window. It holds the document in the memo,
// the search string, the three display switches and the "Run"/"Halt" and
// "Options" buttons, and it owns the run: the very loop of TSearchRun runs
// inside the click of "Run". The window is the run's input and its listener
// for the controls, the events, the errors and the result; its displays are
// one more listener (TWindowDisplays).

#include <QFont>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings/Settings.h"
#include "options/MainWindowLink.h"
#include "run/SearchRun.h"
#include "winlib/Dialogs.h"
#include "winlib/Placement.h"

class QAction;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace lexidrift {

class TMemoEdit;
class TImageForm;
class TGraphForm;
class TStatsForm;
class TWindowDisplays;

// The windows created after the main window, as its run and its commands
// reach them; start-up connects them once. Any of them may be absent.
struct TMainWindowPeers {
    TGraphForm* ActivityGraph = nullptr;  // the activity display
    QWidget* Progress = nullptr;          // repainted with this window when a run starts and ends
    TStatsForm* Options = nullptr;        // the "Options" button shows it; warnings at its edits
    const TWindowPlacement* Placement = nullptr;  // where shown windows go
};

class TMainGUI : public QMainWindow,
                 public TRunInput,
                 public TRunControls,
                 public TRunEvents,
                 public TRunErrors,
                 public TRunResult,
                 public TMainWindowLink {
public:
    // The version in the title is the one that --version prints.
    static inline const char* const Caption = "Lexidrift V" LEXIDRIFT_VERSION " by Corvane";
    static constexpr int OuterWidth = 356;
    static constexpr int OuterHeight = 422;
    static inline const char* const QuitQuestion = "Are you sure you want to quit?";

    // The run reads `settings` (none: a record of the window's own, with the
    // defaults), which must outlive the window.
    explicit TMainGUI(SearchSettings* settings = nullptr, QWidget* parent = nullptr);
    ~TMainGUI() override;

    // Start-up, once the windows created after this one exist. Until then
    // shown windows go beside this window and its two images.
    void Connect(const TMainWindowPeers& peers);
    void SetDialogs(TDialogs* dialogs) { FDialogs = dialogs ? dialogs : &QtDialogs(TBoxTitles::ApplicationName); }
    // Called when the window has closed (the application then ends).
    std::function<void()> Closed;

    SearchSettings& Settings() { return *FSettings; }
    TSearchRun& Run() { return *FRun; }
    bool IsRunning() const { return FRun->IsRunning(); }

    // The memo's text as the document sees it, and the way to replace it.
    std::string MemoText() const override;
    void SetMemoText(const std::string& text);

    // Where shown windows go: beside the visible ones.
    const TWindowPlacement& Placement() const { return FPeers.Placement ? *FPeers.Placement : FOwnPlacement; }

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

    // The run's input and listeners.
    std::string SearchString() const override;
    void RunStarted() override;
    void RunEnded() override;
    void ProcessEvents() override;
    void WarnAtEdit(TSettingEdit edit, const std::string& message) override;
    void ShowApplicationError(const std::string& detail) override;
    void SelectInMemo(std::int32_t start, std::int32_t length) override;
    void NoBestMatch() override;
    static inline const char* const NoMatchMessage =
        "No match found: no agent was active in the last iteration.";

    // TMainWindowLink
    std::string DocumentText() const override { return MemoText(); }
    void ShowMainNormal() override;
    void SetDocumentAndSearchString(const std::string& document, const std::string& searchString) override;

    // Controls, named as in the window's design.
    TMemoEdit* Memo = nullptr;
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

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildMenu();
    // Shows why a run cannot start with a character beyond Latin-1; true then.
    bool RefuseBeyondLatin1();
    // Runs a user action in the guard of every event handler (Guarded).
    void Guarded(const std::function<void()>& action) { lexidrift::Guarded(*FDialogs, this, action); }
    void FormClose();

    // Repaints this window and the auxiliary ones at once: no events are
    // processed until the run's first display step.
    void RefreshWindows();

    SearchSettings FOwnSettings;
    SearchSettings* FSettings;
    TMainWindowPeers FPeers;
    TWindowPlacement FOwnPlacement;
    std::unique_ptr<TSearchRun> FRun;
    std::unique_ptr<TWindowDisplays> FDisplays;
    TDialogs* FDialogs;
    // A close asked for during a run: the run is halted first, and the window
    // closes once its loop has ended and no longer touches the network.
    bool FCloseAfterRun = false;
};

}  // namespace lexidrift
