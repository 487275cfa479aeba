#include "options/Stats.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFocusEvent>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabBar>
#include <QTimer>
#include <QTabWidget>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "winlib/Accessible.h"
#include "winlib/Activation.h"
#include "winlib/WinLib.h"
#include "generator/Generator.h"
#include "settings/SettingTable.h"
#include "options/DrawStats.h"
#include "options/ExperimentDriver.h"
#include "options/Progress.h"

namespace lexidrift {

namespace {

int DecimalDigits(int value) {
    int digits = 1;
    for (int v = value < 0 ? -value : value; v >= 10; v /= 10) ++digits;
    return digits;
}

}  // namespace

bool OwnEnabled(const QWidget* control) { return !control->testAttribute(Qt::WA_ForceDisabled); }

TStatsForm::TStatsForm(SearchSettings* settings, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      FSettings(settings ? *settings : FOwnSettings),
      FDialogs(&QtDialogs(TBoxTitles::ApplicationName)) {
    setObjectName(QStringLiteral("StatsForm"));
    setWindowTitle(QStringLiteral("Search Options"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    setFixedSize(293, 282);
    move(446, 216);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setAccessibleName(QStringLiteral("Option pages"));
    SetAccessibleRole(this, QAccessible::Window);
    CloseOnEscape(this);
    PageControl->setGeometry(0, 0, 293, 282);
    PageControl->setUsesScrollButtons(false);
    PageControl->tabBar()->setAttribute(Qt::WA_Hover);  // tabs light up under the mouse
    auto makePage = [this](const char* name, const char* caption) {
        auto* page = new QWidget;
        page->setObjectName(QString::fromLatin1(name));
        PageControl->addTab(page, QString::fromUtf8(caption));
        page->setAccessibleName(QString::fromUtf8(caption));
        page->installEventFilter(this);
        return page;
    };
    PStatistics = makePage("PStatistics", "Statistics");
    PNetwork = makePage("PNetwork", "Network");
    PDocuments = makePage("PDocuments", "Search Space");
    PTermination = makePage("PTermination", "Termination");
    BuildStatisticsPage();
    BuildNetworkPage();
    BuildDocumentsPage();
    BuildTerminationPage();
    PageControl->setCurrentWidget(PNetwork);
    FitTabs();

    for (QLineEdit* edit : FEdits) edit->installEventFilter(this);
    BindChoices();
}

TStatsForm::~TStatsForm() = default;

void TStatsForm::FitTabs() {
    // The tab bar keeps one row; where the platform's font is wider than the
    // design's, the tab captions get a smaller size so that all four show.
    QTabBar* tabs = PageControl->tabBar();
    QFont tabFont = tabs->font();
    for (qreal size = tabFont.pointSizeF(); tabs->sizeHint().width() > PageControl->width() && size > 5.5;) {
        size -= 0.5;
        tabFont.setPointSizeF(size);
        tabs->setFont(tabFont);
    }
}

void TStatsForm::SetGraphWindows(TStatsGraph* graph, TProgressForm* progress) {
    FGraph = graph;
    FProgress = progress;
    FExperiment.reset();
}

void TStatsForm::SetMainWindow(TMainWindowLink* mainWindow) {
    FMainWindow = mainWindow;
    FExperiment.reset();
}

void TStatsForm::SetDialogs(TDialogs* dialogs) {
    FDialogs = dialogs ? dialogs : &QtDialogs(TBoxTitles::Kind);
    FExperiment.reset();
}

TExperimentDriver& TStatsForm::ExperimentDriver() {
    if (!FExperiment)
        FExperiment = std::make_unique<TExperimentDriver>(FSettings, *FDialogs, this, FGraph, FProgress, FMainWindow);
    return *FExperiment;
}

void TStatsForm::BindChoices() {
    // Every change goes into the record at once, so that the record always
    // equals what the window shows, also when a text is no number.
    for (int i = 0; i < SettingEditCount; ++i) {
        const auto edit = static_cast<TSettingEdit>(i);
        connect(FEdits[i], &QLineEdit::textChanged, this,
                [this, edit](const QString& text) { SettingText(FSettings, edit) = text.toStdString(); });
    }
    // Each choice is one exclusive group. Qt's automatic exclusivity gathers
    // every radio button below the parent, so on the Network page the network
    // kind would share a group with the buttons of the two panels: a click
    // could then uncheck the checked kind, or leave both checked. Explicit
    // groups hold exactly the buttons of one choice, as the settings table
    // names them, and each button sets its choice in the record.
    for (const TSettingFlag& flag : SettingFlags()) {
        if (flag.Kind != TSettingFlag::Choice || !flag.Choices.front().Radio) continue;
        auto* buttons = new QButtonGroup(this);
        buttons->setExclusive(true);
        for (const TChoiceName& choice : flag.Choices) {
            auto* radio = findChild<QRadioButton*>(QString::fromLatin1(choice.Radio));
            if (!radio) throw std::logic_error(std::string("the options window has no radio button ") + choice.Radio);
            buttons->addButton(radio);
            connect(radio, &QRadioButton::toggled, this, [this, set = flag.SetChoice, value = choice.Value](bool on) {
                if (on) set(FSettings, value);
            });
        }
    }
    connect(CGenDocument, &QCheckBox::toggled, this, [this](bool checked) { FSettings.GenerateSearchSpace = checked; });
    connect(CSetRadius, &QSlider::valueChanged, this, [this] { CSetRadiusChange(); });

    // The page rules that also run on clicks.
    for (QRadioButton* radio : {CFullNetwork, CLatticeNetwork})
        connect(radio, &QRadioButton::clicked, this, [this] { PNetworkShow(); });
    for (QRadioButton* radio : {CAutoDetect, CManual, CUseMax, BContinuous})
        connect(radio, &QRadioButton::clicked, this, [this] { PTerminationShow(); });
    connect(CGenDocument, &QCheckBox::clicked, this, [this] { PDocumentsShow(); });

    connect(BDrawGraph, &QPushButton::clicked, this, [this] { DoStatsClick(); });
    connect(BCreateAndCopy, &QPushButton::clicked, this, [this] { BCreateAndCopyClick(); });
}

// ---- page rules -------------------------------------------------------------

void TStatsForm::PNetworkShow() {
    const bool full = FSettings.NetworkKind == nkFullyConnected;
    for (QWidget* control : {static_cast<QWidget*>(Edit(TSettingEdit::EPopulation)), static_cast<QWidget*>(Label18)})
        control->setEnabled(full);
    for (QWidget* control : std::initializer_list<QWidget*>{Label14, Label15, Label16, Label17,
                                                            Edit(TSettingEdit::ELWidth), Edit(TSettingEdit::ELHeight),
                                                            CSetRadius, LCommRadius})
        control->setEnabled(!full);
    const bool criteria = FSettings.TerminationMode != tmGoToMaxIterations;
    for (QWidget* control : std::initializer_list<QWidget*>{Label9, Edit(TSettingEdit::EThresh),
                                                            Edit(TSettingEdit::ENTolerance), Label11})
        control->setEnabled(criteria);
}

void TStatsForm::PTerminationShow() {
    const TTerminationMode mode = FSettings.TerminationMode;
    for (QWidget* control : {static_cast<QWidget*>(Label12), static_cast<QWidget*>(Edit(TSettingEdit::ESteadyState))})
        control->setEnabled(mode == tmDefineSteadyState);
    const bool criteria = mode == tmAutoDetect || mode == tmDefineSteadyState;
    for (QWidget* control : std::initializer_list<QWidget*>{Label2, Edit(TSettingEdit::EThresh), Label13,
                                                            Edit(TSettingEdit::ENTolerance), CStrongHalting,
                                                            CWeakHalting})
        control->setEnabled(criteria);
    for (QWidget* control : {static_cast<QWidget*>(Label20), static_cast<QWidget*>(Edit(TSettingEdit::Edit1))})
        control->setEnabled(mode == tmGoToMaxIterations);
}

void TStatsForm::PDocumentsShow() { EnableTree(DocPanel, FSettings.GenerateSearchSpace); }

void TStatsForm::PStatisticsShow() {
    for (QRadioButton* radio : {CSearchSize, CModelSize, CModelInstantiation})
        radio->setEnabled(FSettings.GenerateSearchSpace);
}

void TStatsForm::RefreshPages() {
    // The network rule runs last, so it decides for the controls that two
    // rules set.
    PStatisticsShow();
    PDocumentsShow();
    PTerminationShow();
    PNetworkShow();
}

// ---- the window -------------------------------------------------------------

void TStatsForm::EnableAll(bool enabled) {
    // Disabling the focused edit moves the focus on; that is no exit by the user.
    FEnabling = true;
    EnableTree(this, enabled);
    FEnabling = false;
}

void TStatsForm::RunStarted() {
    EnableAll(false);
    repaint();
}

void TStatsForm::RunEnded() {
    EnableAll(true);
    RefreshPages();
    repaint();
}

bool TStatsForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (watched == PStatistics)
            PStatisticsShow();
        else if (watched == PNetwork)
            PNetworkShow();
        else if (watched == PDocuments)
            PDocumentsShow();
        else if (watched == PTermination)
            PTerminationShow();
    } else if (event->type() == QEvent::FocusOut) {
        // Only a move of the focus inside the window is an exit; a window that
        // loses activation or hides keeps its edit focused.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !FCheckingExit &&
            !FEnabling && isVisible()) {
            for (int i = 0; i < SettingEditCount; ++i) {
                if (watched != FEdits[i]) continue;
                const auto edit = static_cast<TSettingEdit>(i);
                if (FEdits[i]->isVisible()) {
                    EditExit(edit);
                } else {
                    // Its page is being replaced by another: check once the
                    // change is over, so that a warning can bring it back.
                    QTimer::singleShot(0, this, [this, edit] {
                        if (isVisible()) EditExit(edit);
                    });
                }
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TStatsForm::closeEvent(QCloseEvent* event) {
    hide();
    event->accept();
}

// ---- exit checks --------------------------------------------------------------

void TStatsForm::EditExit(TSettingEdit edit) {
    FCheckingExit = true;
    Guarded([&] { CheckEditOnExit(*this, FSettings, edit); });
    FCheckingExit = false;
}

std::string TStatsForm::EditText(TSettingEdit edit) const { return Edit(edit)->text().toStdString(); }

void TStatsForm::SetEditText(TSettingEdit edit, const std::string& text) {
    Edit(edit)->setText(QString::fromStdString(text));
}

void TStatsForm::ShowNormal() { lexidrift::ShowNormal(this); }

void TStatsForm::FocusEdit(TSettingEdit edit) {
    ShowNormal();
    // The edit may sit on a page that is not shown.
    for (QWidget* page : {PStatistics, PNetwork, PDocuments, PTermination})
        if (page->isAncestorOf(Edit(edit))) PageControl->setCurrentWidget(page);
    ActivateNow(this);
    Edit(edit)->setFocus(Qt::OtherFocusReason);
}

void TStatsForm::ShowWarning(const std::string& message) {
    // A warning follows FocusEdit: the box belongs to the edit that has the
    // focus. When the box closes, a window manager gives the keyboard to a
    // window of its choosing (openbox: the main window), so this window takes
    // it back for the edit, and the user's next key goes into the edit.
    const QPointer<QWidget> focused = focusWidget();
    FDialogs->Warning(this, message);
    if (focused && isVisible()) {
        ActivateNow(this);
        focused->setFocus(Qt::OtherFocusReason);
    }
}

// ---- radius label -------------------------------------------------------------

void TStatsForm::CSetRadiusChange() {
    const int p = CSetRadius->value();
    FSettings.Radius = p;
    const int x = static_cast<int>(std::trunc(static_cast<double>(p * (CSetRadius->width() - 20)) /
                                              (CSetRadius->maximum() - CSetRadius->minimum())));
    LCommRadius->move(x + CSetRadius->x() + 10 - 4 * DecimalDigits(p), LCommRadius->y());
    LCommRadius->setText(QString::number(p));
}

// ---- commands -------------------------------------------------------------------

void TStatsForm::BCreateAndCopyClick() {
    Guarded([this] {
        const TSearchSpaceText space = CreateSearchSpace(GeneratorArguments(FSettings));
        if (FMainWindow) FMainWindow->SetDocumentAndSearchString(space.Document, space.Model);
    });
}

void TStatsForm::DoStatsClick() {
    Guarded([this] { ExperimentDriver().DoStatsClick(); });
    // Also when an error escaped the experiment: a progress bar stopped half
    // way helps nobody.
    if (FProgress) FProgress->HideProgress();
    // The result in front, with the keyboard, not hidden behind other windows.
    if (FGraph && FGraph->isVisible()) {
        FGraph->raise();
        ActivateNow(FGraph);
    } else if (isVisible()) {
        // No result to look at (cancelled before any): the keyboard comes
        // back here, where the experiment was started, not to the window
        // the window manager picks when the progress window closes.
        ActivateNow(this);
    }
}

}  // namespace lexidrift
