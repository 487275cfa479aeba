#include "options/Progress.h"

#include <QLabel>
#include <QProgressBar>
#include <algorithm>

#include "winlib/Accessible.h"
#include "winlib/WinLib.h"

namespace lexidrift {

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
    // 173 x 47 by design; wider where the platform's font needs it, so that
    // the message is not cut off.
    setFixedSize(std::max(173, Label1->width() + 16), 47);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setGeometry(8, 24, 150, 13);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    Progress->setTextVisible(false);
    // The bar shows no text; a screen reader reads its value and maximum.
    Progress->setAccessibleName(QStringLiteral("Trials done"));
    SetAccessibleRole(this, QAccessible::Window);
}

void TProgressForm::ShowProgress() {
    ShowNormal(this);
    raise();
}

void TProgressForm::HideProgress() { hide(); }

// repaint(), not update(): no event loop runs until the experiment ends.
void TProgressForm::ResetProgress() {
    Progress->setValue(0);
    repaint();
}

void TProgressForm::SetProgressMax(std::int32_t max) { Progress->setMaximum(max); }

void TProgressForm::SetProgress(std::int32_t position) {
    Progress->setValue(position);
    repaint();
}

}  // namespace lexidrift
