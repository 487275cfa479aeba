#pragma once
// The options window "Search Options": four pages that show and edit the
// settings record, the rules that grey out what does not apply, the
// generate-and-copy command and the convergence experiments.

#include <QWidget>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "settings/Checks.h"
#include "settings/Settings.h"
#include "options/MainWindowLink.h"
#include "winlib/Dialogs.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QTabWidget;
class QFrame;

namespace lexidrift {

class TStatsGraph;
class TProgressForm;
class TBuiltForm;
struct TFormRow;
class TExperimentDriver;

class TStatsForm : public QWidget, public TEditWindow {
public:
    // The window shows and edits `settings` (none: a record of its own, with
    // the defaults), which must outlive it.
    explicit TStatsForm(SearchSettings* settings = nullptr, QWidget* parent = nullptr);
    ~TStatsForm() override;

    SearchSettings& Settings() { return FSettings; }
    const SearchSettings& Settings() const { return FSettings; }

    // The windows and the main window that the commands work with; set once
    // at start-up. Without a main window the commands that need it do nothing.
    void SetMainWindow(TMainWindowLink* mainWindow);
    void SetGraphWindows(TStatsGraph* graph, TProgressForm* progress);
    void SetDialogs(TDialogs* dialogs);
    TDialogs& Dialogs() const { return *FDialogs; }

    // Page rules.
    void PStatisticsShow();
    void PNetworkShow();
    void PDocumentsShow();
    void PTerminationShow();

    // The main window's runs: the whole window is disabled during one, and
    // afterwards enabled with its page rules applied again. Each is painted
    // at once (no events are processed meanwhile).
    void RunStarted();
    void RunEnded();
    // EnableTree of the whole window.
    void EnableAll(bool enabled);
    // Re-applies the page rules after everything was enabled.
    void RefreshPages();

    // TEditWindow: the exit checks talk to the window through these.
    std::string EditText(TSettingEdit edit) const override;
    void SetEditText(TSettingEdit edit, const std::string& text) override;
    void ShowNormal() override;
    void FocusEdit(TSettingEdit edit) override;
    void ShowWarning(const std::string& message) override;

    // The experiments of the Statistics page, with this window's boxes.
    TExperimentDriver& ExperimentDriver();

    // Commands and handlers.
    void CSetRadiusChange();
    void BCreateAndCopyClick();
    void DoStatsClick();
    // The exit check of one edit, as its focus-lost handler runs it.
    void EditExit(TSettingEdit edit);

    QLineEdit* Edit(TSettingEdit edit) const { return FEdits[static_cast<int>(edit)]; }

    // Controls, named as in the window's design.
    QTabWidget* PageControl = nullptr;
    QWidget* PStatistics = nullptr;
    QWidget* PNetwork = nullptr;
    QWidget* PDocuments = nullptr;
    QWidget* PTermination = nullptr;

    QLabel* Label11 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* CAverageOnly = nullptr;
    QRadioButton* CAgentPop = nullptr;
    QRadioButton* CSearchSize = nullptr;
    QRadioButton* CModelSize = nullptr;
    QRadioButton* CModelInstantiation = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QPushButton* BDrawGraph = nullptr;

    QRadioButton* CFullNetwork = nullptr;
    QRadioButton* CLatticeNetwork = nullptr;
    QLabel* Label18 = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Label19 = nullptr;
    QRadioButton* CNoContext = nullptr;
    QRadioButton* CContextFree = nullptr;
    QRadioButton* CContextSensitive = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label23 = nullptr;
    QRadioButton* CDiffusion = nullptr;
    QRadioButton* CRecruitment = nullptr;
    QRadioButton* CCombination = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;
    QLabel* Label17 = nullptr;
    QLabel* Label14 = nullptr;
    QSlider* CSetRadius = nullptr;
    QLabel* LCommRadius = nullptr;

    QCheckBox* CGenDocument = nullptr;
    QFrame* DocPanel = nullptr;
    QLabel* Label21 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* BCreateAndCopy = nullptr;

    QLabel* Label1 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QRadioButton* CAutoDetect = nullptr;
    QRadioButton* CManual = nullptr;
    QRadioButton* CUseMax = nullptr;
    QRadioButton* BContinuous = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QRadioButton* CStrongHalting = nullptr;
    QRadioButton* CWeakHalting = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label20 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildStatisticsPage();
    void BuildNetworkPage();
    void BuildDocumentsPage();
    void BuildTerminationPage();
    // Builds a page from its table and takes the setting edits on it.
    TBuiltForm BuildPage(QWidget* page, std::span<const TFormRow> rows);
    void BindChoices();
    void FitTabs();
    // Runs a user action in the guard of every event handler (Guarded).
    void Guarded(const std::function<void()>& action) { lexidrift::Guarded(*FDialogs, this, action); }

    SearchSettings FOwnSettings;
    SearchSettings& FSettings;
    std::array<QLineEdit*, SettingEditCount> FEdits{};
    TMainWindowLink* FMainWindow = nullptr;
    TStatsGraph* FGraph = nullptr;
    TProgressForm* FProgress = nullptr;
    TDialogs* FDialogs;
    // The experiment context lives as long as the window: its search space
    // and model outlive a click. Rebuilt when the windows it talks to change.
    std::unique_ptr<TExperimentDriver> FExperiment;
    // Set while an exit check or a whole-window enabling runs: the focus
    // moves that they cause are no exits of the user.
    bool FCheckingExit = false;
    bool FEnabling = false;
};

// The control's own enabled flag, whatever its containers say (the page
// rules set it on controls inside a disabled panel too).
bool OwnEnabled(const QWidget* control);

}  // namespace lexidrift
