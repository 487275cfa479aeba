#include "visual/Graphs.h"

#include <QFont>
#include <QVBoxLayout>

#include "winlib/Accessible.h"

namespace lexidrift {

TGraphForm::TGraphForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("GraphForm"));
    setWindowTitle(QStringLiteral("Agent Activity"));
    // The outer size includes the frame; the frame is known only once the
    // window is shown, so the client area starts at the outer size less a
    // typical frame and ShowBeside measures the real one.
    move(InitialLeft, InitialTop);
    resize(InitialWidth - 8, InitialHeight - 30);

    ActiveChart = new TLineChart(this);
    ActiveChart->setObjectName(QStringLiteral("ActiveChart"));
    ActiveChart->setToolTip(QString::fromLatin1(ChartHint));
    SetAccessibleRole(this, QAccessible::Window);
    CloseOnEscape(this);
    ActiveChart->SetTitle(QStringLiteral("Active Agents"));
    ActiveChart->SetTitleVisible(false);
    ActiveChart->SetBottomCaption(QStringLiteral("Iterations"));
    // The bottom axis shows the x values (0, 1, 2, ...), the left axis every
    // tenth per cent of a fixed 0 .. 100.
    ActiveChart->SetBottomLabelsFromPoints(false);
    ActiveChart->SetBottomLabelSeparation(0.3);
    QFont captionFont(QStringLiteral("Bookman Old Style"));
    captionFont.setPixelSize(11);
    ActiveChart->SetLeftCaptionFont(captionFont);
    ActiveChart->SetLeftAxis(false, QStringLiteral("% Active Agents"), 0, 100);
    ActiveChart->SetLeftIncrement(10);
    ActiveChart->SetSeriesTitle(0, QStringLiteral("Active Agents"));
    ActiveChart->SetSeriesTitle(1, QStringLiteral("Maximimal Cluster"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(ActiveChart);
}

void TGraphForm::ClearSeries() { ActiveChart->ClearSeries(); }

void TGraphForm::AddPoint(int series, std::int32_t iteration, double value, const QColor& colour) {
    ActiveChart->AddPoint(series, static_cast<std::int64_t>(iteration), value, colour);
}

void TGraphForm::AddActivityPoints(std::int32_t iteration, double activityPercent, double clusterPercent) {
    AddPoint(0, iteration, activityPercent, ActivityRed);
    AddPoint(1, iteration, clusterPercent, ClusterBlue);
}

}  // namespace lexidrift
