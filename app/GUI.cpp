#include "app/GUI.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>
#include <limits>

#include "app/MemoEdit.h"
#include "app/MemoText.h"
#include "common/DocumentLimit.h"
#include "app/RunDisplays.h"
#include "winlib/Activation.h"
#include "options/Stats.h"
#include "winlib/Accessible.h"
#include "geometry/Arrangement.h"
#include "winlib/FormTable.h"
#include "winlib/WinLib.h"
#include "visual/Displays.h"
#include "visual/Graphs.h"
#include "visual/ImageLib.h"

namespace lexidrift {

namespace {

QFont PixelFont(const char* family, int pixels, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

}  // namespace

// ---------------------------------------------------------------- the window

TMainGUI::TMainGUI(SearchSettings* settings, QWidget* parent)
    : QMainWindow(parent),
      FSettings(settings ? settings : &FOwnSettings),
      FDialogs(&QtDialogs(TBoxTitles::ApplicationName)) {
    setObjectName(QStringLiteral("MainGUI"));
    setWindowTitle(QString::fromLatin1(Caption));
    setFont(PixelFont("MS Sans Serif", 11));
    FontDialogFont = QFont(QStringLiteral("MS Sans Serif"), 8);
    BuildMenu();
    BuildControls();
    const QSize extra = FrameExtra(this, nullptr);
    setMinimumSize(350 - extra.width(), 300 - extra.height());
    setMaximumWidth(640 - extra.width());
    SetOuterSize(this, OuterWidth, OuterHeight);
    FormCreate();
}

TMainGUI::~TMainGUI() = default;

void TMainGUI::FormCreate() {
    // Document and model live in the run, created empty; no network yet.
    FRun = std::make_unique<TSearchRun>(*FSettings, *this);
    // The image windows draw their palettes from the shared random source in
    // this order; the first run in the window depends on it.
    const TImageWindows images = CreateImageWindows(
        this, [this]() -> const TSDN* { return FRun ? FRun->Network() : nullptr; },
        [this](const TAgent& agent) { SelectAgentMatch(agent); });
    ActivityImage = images.ActivityImage;
    ClusterImage = images.ClusterImage;
    // A magnified image keeps clear of this window: at 3 X the agent image
    // above it would hide the memo's selected match.
    for (TImageForm* image : {ActivityImage, ClusterImage})
        image->MagnificationChanged = [this, image] { Placement().KeepClear(image); };
    FOwnPlacement.SetWindows({static_cast<QWidget*>(this), static_cast<QWidget*>(ActivityImage),
                              static_cast<QWidget*>(ClusterImage)});
    FDisplays = std::make_unique<TWindowDisplays>(TRunSwitches{CShowLattice, CShowActivity, CShowClusters},
                                                  *ActivityImage, *ClusterImage);
    FDisplays->SetPlacement(FOwnPlacement);
    // The displays first, as the window's own step: then the controls, the
    // event processing, the errors and the result of this window.
    FRun->AddDisplay(*FDisplays);
    FRun->AddControls(*this);
    FRun->AddEvents(*this);
    FRun->AddErrors(*this);
    FRun->AddResult(*this);
}

void TMainGUI::BuildMenu() {
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    Files = menuBar()->addMenu(QStringLiteral("Search Space"));
    Files->setObjectName(QStringLiteral("Files"));
    Loadtextfile1 = Files->addAction(QStringLiteral("Load text file"));
    Loadtextfile1->setObjectName(QStringLiteral("Loadtextfile1"));
    Clearsearchspace1 = Files->addAction(QStringLiteral("Clear search space"));
    Clearsearchspace1->setObjectName(QStringLiteral("Clearsearchspace1"));
    Quit1 = Files->addAction(QStringLiteral("Quit"));
    Quit1->setObjectName(QStringLiteral("Quit1"));
    Options1 = menuBar()->addMenu(QStringLiteral("Options"));
    Options1->setObjectName(QStringLiteral("Options1"));
    ChooseFont1 = Options1->addAction(QStringLiteral("Choose Text Font"));
    ChooseFont1->setObjectName(QStringLiteral("ChooseFont1"));
    NameMenus(this, QStringLiteral("Main menu"));

    // No error may leave an event handler into the window system's loop.
    connect(Loadtextfile1, &QAction::triggered, this, [this] { Guarded([this] { Loadtextfile1Click(); }); });
    connect(Clearsearchspace1, &QAction::triggered, this, [this] { Guarded([this] { Clearsearchspace1Click(); }); });
    connect(Quit1, &QAction::triggered, this, [this] { Guarded([this] { Quit1Click(); }); });
    connect(ChooseFont1, &QAction::triggered, this, [this] { Guarded([this] { ChooseFont1Click(); }); });
}

namespace {

// The controls on the two panels below the memo, in reading order (left
// column, then right; top to bottom), which is also the tab order.
const TFormRow MainPanelRows[] = {
    {TControlKind::Label, "Label1", "Panel1", 8, 16, 0, 0, "Search String", nullptr, NoTip, "ESearch"},
    {TControlKind::Edit, "ESearch", "Panel1", 80, 12, 249, 21, nullptr, nullptr, NoTip},
    {TControlKind::Bevel, "Bevel1", "Panel2", 16, 8, 137, 105, nullptr, nullptr, NoTip},
    {TControlKind::Label, "Label2", "Panel2", 40, 16, 89, 17, "Graphic Options", nullptr, NoTip, nullptr, Centred},
    {TControlKind::Check, "CShowActivity", "Panel2", 24, 40, 0, 0, "Agent Activity",
     "Plots a graph of agent activity over time", Tip, nullptr, Checked},
    {TControlKind::Check, "CShowLattice", "Panel2", 24, 64, 0, 0, "Stochastic Lattice",
     "Shows the network and all the agents", Tip, nullptr, Checked},
    {TControlKind::Check, "CShowClusters", "Panel2", 24, 88, 0, 0, "Cluster Display",
     "Shows agents clustering around positions in problem space", Tip, nullptr, Checked},
    {TControlKind::Button, "StartSearch", "Panel2", 176, 16, 153, 35, "Run",
     "Performs a single stochastic diffusion search", Tip},
    {TControlKind::Button, "BShowStats", "Panel2", 176, 72, 153, 35, "Options",
     "Allows parameters of the network to be altered and statistics obtained.", Tip},
};

}  // namespace

void TMainGUI::BuildControls() {
    // The memo fills what the two panels at the bottom leave.
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Memo = new TMemoEdit(client);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setAccessibleName(QStringLiteral("Search space"));
    Memo->setAccessibleDescription(QStringLiteral("The document that the agents search"));
    Memo->setFont(PixelFont("Arial", 16));
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->horizontalScrollBar()->setAccessibleName(QStringLiteral("Search space, horizontal"));
    Memo->verticalScrollBar()->setAccessibleName(QStringLiteral("Search space, vertical"));
    Memo->installEventFilter(this);
    connect(Memo, &TMemoEdit::textChanged, this, [this] { MemoChange(); });
    layout->addWidget(Memo, 1);

    auto makePanel = [client, layout](const char* name, int height) {
        auto* panel = new QFrame(client);
        panel->setObjectName(QString::fromLatin1(name));
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Raised);
        panel->setFixedHeight(height);
        layout->addWidget(panel);
        return panel;
    };
    Panel1 = makePanel("Panel1", 44);
    Panel2 = makePanel("Panel2", 121);
    Panel2->setMinimumWidth(340);
    Panel2->setMaximumWidth(640);
    setCentralWidget(client);

    const TBuiltForm form = BuildForm(client, MainPanelRows);
    form.Take(Label1, "Label1");
    form.Take(ESearch, "ESearch");
    form.Take(Bevel1, "Bevel1");
    form.Take(Label2, "Label2");
    form.Take(CShowActivity, "CShowActivity");
    form.Take(CShowLattice, "CShowLattice");
    form.Take(CShowClusters, "CShowClusters");
    form.Take(StartSearch, "StartSearch");
    form.Take(BShowStats, "BShowStats");
    QWidget::setTabOrder(Memo, ESearch);

    // The design leaves 72 pixels before the edit; where the window font is
    // replaced by a wider one, the caption shrinks until it fits.
    for (QFont f = Label1->font(); QFontMetrics(f).horizontalAdvance(Label1->text()) > 70 && f.pixelSize() > 8;) {
        f.setPixelSize(f.pixelSize() - 1);
        Label1->setFont(f);
    }
    Label1->adjustSize();
    ESearch->installEventFilter(this);
    for (QPushButton* button : {StartSearch, BShowStats}) button->setFont(PixelFont("Verdana", 16, true));
    connect(StartSearch, &QPushButton::clicked, this, [this] { StartSearchClick(); });
    connect(BShowStats, &QPushButton::clicked, this, [this] { Guarded([this] { BShowStatsClick(); }); });
}

void TMainGUI::Connect(const TMainWindowPeers& peers) {
    if (IsRunning()) return;
    FPeers = peers;
    FDisplays->SetActivityGraph(peers.ActivityGraph);
    FDisplays->SetPlacement(Placement());
}

// ---------------------------------------------------------------- the run

void TMainGUI::StartSearchClick() {
    if (FRun->IsRunning()) {
        // Inside the loop's event processing: only a halt request.
        FRun->RequestHalt();
        return;
    }
    if (RefuseBeyondLatin1()) return;
    // A conversion error of a setting read at the run start (the threshold,
    // the maximum iterations) abandons the run; TSearchRun has already made
    // the window idle again.
    Guarded([this] { FRun->StartSearchClick(); });
    if (FCloseAfterRun) {
        FCloseAfterRun = false;
        close();
    }
}

// The document is one byte per character: a character beyond Latin-1 typed
// or pasted into the search string or the memo would be searched as "?".
// The run does not start; the user is told which character it is and where,
// and finds it selected.
bool TMainGUI::RefuseBeyondLatin1() {
    const QString search = ESearch->text();
    const QString& memo = Memo->Text();
    if (search.isEmpty() || memo.isEmpty()) return false;  // "Run" does nothing anyway
    if (const auto c = FirstBeyondLatin1(search)) {
        FDialogs->Warning(this, BeyondLatin1Message(*c, "search string"));
        ActivateNow(this);
        ESearch->setFocus(Qt::OtherFocusReason);
        ESearch->setSelection(static_cast<int>(c->Index), c->CodePoint > 0xFFFF ? 2 : 1);
        return true;
    }
    if (const auto c = FirstBeyondLatin1(memo)) {
        FDialogs->Warning(this, BeyondLatin1Message(*c, "document"));
        Memo->SetSelection(c->Index, c->Index + (c->CodePoint > 0xFFFF ? 2 : 1));
        ActivateNow(this);
        Memo->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

void TMainGUI::MemoChange() { FRun->MemoChange(); }

std::string TMainGUI::SearchString() const { return DocumentOf(ESearch->text()); }

std::string TMainGUI::MemoText() const { return DocumentOf(Memo->Text()); }

void TMainGUI::SetMemoText(const std::string& text) { Memo->setPlainText(MemoStringOf(text)); }

void TMainGUI::WarnAtEdit(TSettingEdit edit, const std::string& message) {
    ShowNormal(this);
    if (FPeers.Options) {
        // The edit belongs to the options window: it is shown and focused.
        FPeers.Options->FocusEdit(edit);
        FDialogs->Warning(FPeers.Options, message);
        FPeers.Options->FocusEdit(edit);
    } else {
        FDialogs->Warning(this, message);
    }
}

void TMainGUI::RunStarted() {
    const bool active = isActiveWindow();
    // A run started with Enter in the search string: the keyboard goes to
    // "Halt", where the space bar stops the run.
    if (ESearch->hasFocus()) StartSearch->setFocus(Qt::OtherFocusReason);
    ESearch->setEnabled(false);
    Label1->setEnabled(false);
    RefreshWindows();
    StartSearch->setText(QStringLiteral("Halt"));
    // The displays the run has just shown must not take the keyboard: a
    // window manager that gives a new window the keyboard when it maps it
    // (fluxbox) would leave "Halt" without it. This window asks for it back
    // once the displays are mapped.
    if (active) ActivateNow(this);
}

void TMainGUI::RunEnded() {
    ESearch->setEnabled(true);
    Label1->setEnabled(true);
    StartSearch->setText(QStringLiteral("Run"));
    RefreshWindows();
}

void TMainGUI::RefreshWindows() {
    repaint();
    if (FPeers.ActivityGraph) FPeers.ActivityGraph->repaint();
    if (FPeers.Progress) FPeers.Progress->repaint();
}

void TMainGUI::ProcessEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TMainGUI::ShowApplicationError(const std::string&) {
    FDialogs->Information(this, ApplicationErrorMessage);
}

void TMainGUI::SelectInMemo(std::int32_t start, std::int32_t length) {
    const qsizetype end = Memo->CharacterCount();
    Memo->SetSelection(std::clamp<qsizetype>(start, 0, end), std::clamp<qsizetype>(qsizetype{start} + length, 0, end));
    // The keyboard goes to the memo, so that Ctrl+C copies the match: on a
    // desktop that means this window must be the active one again (a click
    // on an agent cell, or a display shown by the run, activated another).
    Memo->setFocus(Qt::OtherFocusReason);
    // With a request of its own: the click on an agent cell that led here
    // also activated the image window, on the press, and Qt's request would
    // be dropped as older than that.
    ActivateNow(this);
}

// The selection of an earlier run would pass for this run's match: it goes,
// the caret stays where it began, and the user is told, as the command line
// tells it.
void TMainGUI::NoBestMatch() {
    Memo->SetCursorPosition(Memo->SelectionStart());
    FDialogs->Information(this, NoMatchMessage);
    Memo->setFocus(Qt::OtherFocusReason);
    ActivateNow(this);
}

void TMainGUI::SelectAgentMatch(const TAgent& agent) { FRun->SelectAgentMatch(agent); }

// ---------------------------------------------------------------- handlers

void TMainGUI::Loadtextfile1Click() {
    const auto name = FDialogs->OpenFileName(this);
    if (!name) return;
    QFile file(*name);
    const auto fail = [&](const QString& reason) {
        FDialogs->Error(this, ("Cannot open file \"" + QDir::toNativeSeparators(*name) + "\". " + reason)
                                  .toStdString());
    };
    if (!file.open(QIODevice::ReadOnly)) return fail(file.errorString());
    if (file.size() > MaxDocumentLength) return fail(QStringLiteral("The file is too large."));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return fail(file.errorString());
    const std::string document(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    SetMemoText(document);
    if (IsMultiByteUtf8(document)) FDialogs->Information(this, Utf8Note);
}

void TMainGUI::Clearsearchspace1Click() { Memo->clear(); }

void TMainGUI::Quit1Click() {
    if (FDialogs->Confirm(this, QuitQuestion)) close();
}

void TMainGUI::ChooseFont1Click() {
    if (const auto font = FDialogs->ChooseFont(this, FontDialogFont)) {
        FontDialogFont = *font;
        Memo->setFont(*font);
    }
}

void TMainGUI::BShowStatsClick() {
    // Also during a run, when the window is disabled.
    if (!FPeers.Options) return;
    QWidget* options = FPeers.Options;
    // A minimised window comes back where it was: a click that left it an
    // icon would be a command that does nothing.
    if (options->isVisible() && (options->windowState() & Qt::WindowMinimized)) ShowNormal(options);
    Placement().ShowBeside(options);
    // The window the user asked for takes the keyboard, also when it was
    // already on screen behind another: a window manager does not give it to
    // a tool window by itself, nor cycles to one with Alt+Tab.
    ActivateNow(options);
}

void TMainGUI::ShowMainNormal() { ShowNormal(this); }

void TMainGUI::SetDocumentAndSearchString(const std::string& document, const std::string& searchString) {
    SetMemoText(document);
    ESearch->setText(QString::fromLatin1(searchString.data(), static_cast<qsizetype>(searchString.size())));
}

bool TMainGUI::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Memo && event->type() == QEvent::KeyPress) {
        // Tab types a tab into the document; Ctrl+Tab and Ctrl+Shift+Tab
        // leave the memo, as in other text areas.
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & Qt::ControlModifier) {
            if (key->key() == Qt::Key_Tab) return focusNextChild();
            if (key->key() == Qt::Key_Backtab) return focusPreviousChild();
        }
    }
    if (watched == ESearch && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Return and the keypad's Enter both type a carriage return.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            ESearchKeyPress(QChar(13));
        else if (!key->text().isEmpty())
            ESearchKeyPress(key->text().front());
    }
    // Not consumed: the key reaches the edit as usual.
    return QMainWindow::eventFilter(watched, event);
}

void TMainGUI::ESearchKeyPress(QChar key) {
    if (key == QChar(13)) StartSearchClick();
}

void TMainGUI::closeEvent(QCloseEvent* event) {
    if (FRun->IsRunning()) {
        // The loop still holds the network: halt it, and close when it has
        // ended (StartSearchClick).
        FCloseAfterRun = true;
        FRun->RequestHalt();
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    if (Closed) Closed();
}

void TMainGUI::FormClose() {
    FRun->ReleaseNetwork();
    if (ActivityImage) ActivityImage->hide();
    if (ClusterImage) ClusterImage->hide();
}

}  // namespace lexidrift
