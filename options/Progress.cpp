#include "options/Progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>
#include <algorithm>

#include "winlib/Accessible.h"
#include "winlib/WinLib.h"

namespace lexidrift {

namespace {
// How long a newly shown window may take to be mapped and exposed; a window
// system that does not expose it by then gets the painting anyway.
constexpr int ExposeDeadlineMs = 5000;
}  // namespace

TProgressForm::TProgressForm(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QStringLiteral("Calulating..."));
    move(424, 303);
    Label1 = new QLabel(QStringLiteral("Averaging results - please wait..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 8);
    Label1->adjustSize();
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(8, 24, 150, 13);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    // The bar shows no text; a screen reader reads its value and maximum.
    Progress->setAccessibleName(QStringLiteral("Trials done"));
    // 173 x 47 by design, with a row below for "Cancel"; wider where the
    // platform's font needs it, so that the message is not cut off.
    const int width = std::max(173, Label1->width() + 16);
    BCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    BCancel->setToolTip(QStringLiteral("Stops after the trial under way; the points computed so far stay."));
    BCancel->setAutoDefault(false);
    BCancel->setGeometry(width - 8 - 75, 45, 75, 25);
    connect(BCancel, &QPushButton::clicked, this, [this] { CancelClick(); });
    setFixedSize(width, 78);
    SetAccessibleRole(this, QAccessible::Window);
}

void TProgressForm::ShowProgress() {
    if (!isVisible()) {
        BCancel->setEnabled(true);
        // Only this window takes input while the experiment runs.
        setWindowModality(Qt::ApplicationModal);
    }
    ShowNormal(this);
    raise();
    BCancel->setFocus(Qt::OtherFocusReason);
    WaitUntilExposed();
}

void TProgressForm::HideProgress() {
    hide();
    setWindowModality(Qt::NonModal);
    // The experiment has ended: a request does not reach the next one.
    FStopRequested = false;
}

// repaint(), not update(): the experiment runs inside a click, so nothing
// else paints until it ends.
void TProgressForm::ResetProgress() {
    Progress->setValue(0);
    repaint();
    ServeWindowSystem();
}

void TProgressForm::SetProgressMax(std::int32_t max) { Progress->setMaximum(max); }

void TProgressForm::SetProgress(std::int32_t position) {
    Progress->setValue(position);
    repaint();
    ServeWindowSystem();
}

void TProgressForm::CancelClick() {
    if (!isVisible()) return;
    FStopRequested = true;
    // Pressed once: the experiment ends after the trial under way.
    BCancel->setEnabled(false);
}

void TProgressForm::ServeWindowSystem() {
    if (isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TProgressForm::WaitUntilExposed() {
    // On X11 a window just shown is mapped and exposed only when the window
    // system's events for it are handled: until then whatever is painted is
    // lost and the window stays blank (or shows what lies beneath).
    QWindow* window = windowHandle();
    QElapsedTimer timer;
    timer.start();
    while (window && !window->isExposed() && timer.elapsed() < ExposeDeadlineMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    repaint();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
    // The close box does not end an experiment; "Cancel" does.
    if (isVisible() && windowModality() != Qt::NonModal) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TProgressForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        CancelClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace lexidrift
