#include "options/DrawStats.h"

#include <QApplication>
#include <QClipboard>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPicture>
#include <QPrinter>
#include <algorithm>
#include <sstream>
#include <vector>

#include "winlib/Accessible.h"
#include "winlib/Placement.h"
#include "winlib/WinLib.h"
#include "settings/Settings.h"
#include "visual/LineChart.h"

namespace lexidrift {

QColor SeriesColour(TSeriesColour colour) {
    switch (colour) {
        case TSeriesColour::Red: return QColor(255, 0, 0);
        case TSeriesColour::Blue: return QColor(0, 0, 255);
        // Tell a study's lines apart, also in grey print.
        case TSeriesColour::Green: return QColor(0, 140, 60);
        case TSeriesColour::Orange: return QColor(230, 120, 0);
        case TSeriesColour::Purple: return QColor(130, 40, 170);
        case TSeriesColour::Teal: return QColor(0, 150, 160);
        case TSeriesColour::Brown: return QColor(140, 80, 30);
        case TSeriesColour::Grey: return QColor(90, 90, 90);
    }
    return QColor(0, 0, 0);
}

QImage ChartPicture(const TLineChart& chart, const QSize& size, qreal scale) {
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // Lay the text out as on the screen: the chart measures its fonts there.
    constexpr int ScreenDotsPerMeter = 3780;  // 96 dots per inch
    image.setDotsPerMeterX(ScreenDotsPerMeter);
    image.setDotsPerMeterY(ScreenDotsPerMeter);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    chart.Render(painter, QRect(QPoint(0, 0), size));
    return image;
}

void SetUpStatsChart(TLineChart& chart) {
    chart.SetBackground(Qt::white);
    chart.SetTitle(QStringLiteral("TChart"));
    chart.SetLeftCaption(QStringLiteral("Iterations to converge"));
    chart.SetSeriesTitle(0, QStringLiteral("Convergence"));
    chart.SetSeriesTitle(1, QStringLiteral("Second Series"));
    chart.SetBottomLabelsFromPoints(true);
}

void PrintChart(const TLineChart& chart, QPrinter& printer) {
    // Laid out as wide as the chart in its window (at least 640 screen
    // pixels, so that labels do not crowd) and as tall as the page allows,
    // then scaled to fill the page within the printer's margins. The chart
    // is recorded as drawing commands at the screen's resolution, where it
    // measures its fonts, and played onto the page: lines and text stay
    // lines and text, sharp at any printer resolution and searchable in a
    // PDF.
    QPainter painter(&printer);
    const QRect page = painter.viewport();
    const int logicalWidth = std::max(chart.width(), 640);
    const QSize logical(logicalWidth, qRound(logicalWidth * qreal(page.height()) / page.width()));
    QPicture picture;
    {
        QPainter recorder(&picture);
        recorder.setRenderHint(QPainter::Antialiasing);
        chart.Render(recorder, QRect(QPoint(0, 0), logical));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Played back, a picture is scaled from its resolution to the printer's
    // by itself; the rest of the scale fills the page.
    const qreal playback = qreal(printer.logicalDpiX()) / picture.logicalDpiX();
    const qreal scale = qreal(page.width()) / logicalWidth / playback;
    painter.scale(scale, scale);
    painter.drawPicture(0, 0, picture);
}

TStatsGraph::TStatsGraph(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("StatsGraph"));
    setWindowTitle(QStringLiteral("Statistics Graph"));
    move(219, 187);
    SetOuterSize(this, 479, 313);

    GraphOptions1 = menuBar()->addMenu(QStringLiteral("Graph Options"));
    GraphOptions1->setObjectName(QStringLiteral("GraphOptions1"));
    auto addItem = [this](const char* name, const char* caption, void (TStatsGraph::*handler)()) {
        QAction* action = GraphOptions1->addAction(QString::fromUtf8(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return action;
    };
    Print1 = addItem("Print1", "Print", &TStatsGraph::Print1Click);
    CopyToClipboard1 = addItem("CopyToClipboard1", "Copy To Clipboard", &TStatsGraph::CopyToClipboard1Click);
    // Researchers need the numbers as well as the picture: beside the
    // picture's copy, with "Close" last, where menus keep it.
    CopyDataToClipboard1 =
        addItem("CopyDataToClipboard1", "Copy Data To Clipboard", &TStatsGraph::CopyData1Click);
    Close1 = addItem("Close1", "Close", &TStatsGraph::Close1Click);
    NameMenus(this, QStringLiteral("Graph menu"));

    ActiveChart = new TLineChart(this);
    ActiveChart->setObjectName(QStringLiteral("ActiveChart"));
    SetUpStatsChart(*ActiveChart);
    setCentralWidget(ActiveChart);
    CloseOnEscape(this);
}

void TStatsGraph::ClearSeries() { ActiveChart->ClearSeries(); }

void TStatsGraph::SetTitle(const std::string& title) { ActiveChart->SetTitle(QString::fromStdString(title)); }

void TStatsGraph::AddTitleLine(const std::string& line) { ActiveChart->AddTitleLine(QString::fromStdString(line)); }

void TStatsGraph::SetLeftAxis(bool automatic, const std::string& caption, double min, double max) {
    ActiveChart->SetLeftAxis(automatic, QString::fromStdString(caption), min, max);
}

void TStatsGraph::SetBottomCaption(const std::string& caption) {
    ActiveChart->SetBottomCaption(QString::fromStdString(caption));
}

void TStatsGraph::AddPoint(int series, const std::string& label, double value, TSeriesColour colour) {
    ActiveChart->AddPoint(series, QString::fromStdString(label), value, SeriesColour(colour));
}

void TStatsGraph::SetSeriesCount(int count) { ActiveChart->SetSeriesCount(count); }

void TStatsGraph::SetSeriesTitle(int series, const std::string& title) {
    ActiveChart->SetSeriesTitle(series, QString::fromStdString(title));
}

void TStatsGraph::SetLegendVisible(bool visible) { ActiveChart->SetLegendVisible(visible); }

void TStatsGraph::SetInterval(int series, std::int64_t index, double low, double high) {
    ActiveChart->SetInterval(series, index, low, high);
}

void TStatsGraph::SetIntervalStyle(TIntervalStyle style) { ActiveChart->SetIntervalStyle(style); }

void TStatsGraph::SetBottomScale(TBottomScale scale) { ActiveChart->SetBottomScale(scale); }

// repaint(), not update(): an experiment processes no events until it ends.
void TStatsGraph::Repaint() { repaint(); }

// The graph has a place of its own, which it keeps while it covers none of
// the windows on screen; where it would hide one (on a smaller screen, at a
// larger scale factor: the main window's menu, the options window's tabs,
// an image) it goes beside them instead.
void TStatsGraph::ShowNormal() {
    if (FPlacement)
        FPlacement->ShowClear(this);
    else
        lexidrift::ShowNormal(this);
}

void TStatsGraph::ShowBeside() {
    if (isVisible()) return;
    if (FPlacement)
        FPlacement->ShowBeside(this);
    else
        ShowNormal();
}

void TStatsGraph::Print1Click() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) PrintChart(*ActiveChart, printer);
}

void TStatsGraph::CopyToClipboard1Click() {
    QApplication::clipboard()->setImage(ChartPicture(*ActiveChart, ActiveChart->size(), 1.0));
}

void TStatsGraph::CopyData1Click() {
    QApplication::clipboard()->setText(QString::fromStdString(SeriesAsText()));
}

void TStatsGraph::Close1Click() { close(); }

void TStatsGraph::SetSeriesHeading(int series, const std::string& heading) {
    if (series < 0 || series >= TLineChart::MaxSeriesCount) return;
    if (FHeadings.size() <= static_cast<std::size_t>(series)) FHeadings.resize(static_cast<std::size_t>(series) + 1);
    FHeadings[static_cast<std::size_t>(series)] = heading;
}

std::string TStatsGraph::SeriesAsText() const {
    const TLineChart& chart = *ActiveChart;
    // The series that hold data: one that an experiment named or that has
    // points (an experiment leaves the sweeps' second series unnamed and empty).
    const auto named = [&](int series) {
        const auto index = static_cast<std::size_t>(series);
        return index < FHeadings.size() ? FHeadings[index] : std::string();
    };
    std::vector<int> shown;
    for (int series = 0; series < chart.SeriesCount(); ++series)
        if (!named(series).empty() || chart.PointCount(series) > 0) shown.push_back(series);
    const auto heading = [&](int series) {
        const std::string given = named(series);
        return given.empty() ? chart.SeriesTitle(series).toStdString() : given;
    };
    const auto labelHeading = [&](int series) {
        const QString bottom = chart.BottomCaption();
        return bottom.isEmpty() ? heading(series) + " label" : bottom.toStdString();
    };
    std::int32_t rows = 0;
    for (const int series : shown) rows = std::max(rows, chart.PointCount(series));
    // Series of the same length whose points carry the same labels (Average
    // Activity's curve and its final value, iteration by iteration) share one
    // label column; otherwise each series has its own.
    bool sharedLabels = true;
    for (const int series : shown) {
        if (chart.PointCount(series) != rows) sharedLabels = false;
        for (std::int32_t i = 0; sharedLabels && i < rows; ++i)
            sharedLabels = chart.PointAt(series, i).Label == chart.PointAt(shown.front(), i).Label;
    }

    // Tab-separated, one row per point; the figures rounded to the six
    // significant digits that the chart's title shows its final value with,
    // so the numbers pasted are the numbers seen.
    std::ostringstream text;
    const auto cells = [&](const std::vector<std::string>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) text << (i ? "\t" : "") << row[i];
        text << "\n";
    };
    std::vector<std::string> header;
    if (sharedLabels && !shown.empty()) header.push_back(labelHeading(shown.front()));
    for (const int series : shown) {
        if (!sharedLabels) header.push_back(labelHeading(series));
        header.push_back(heading(series));
    }
    cells(header);
    for (std::int32_t i = 0; i < rows; ++i) {
        std::vector<std::string> row;
        if (sharedLabels) row.push_back(chart.PointAt(shown.front(), i).Label.toStdString());
        for (const int series : shown) {
            const bool has = i < chart.PointCount(series);
            if (!sharedLabels) row.push_back(has ? chart.PointAt(series, i).Label.toStdString() : std::string());
            row.push_back(has ? FormatGeneral(chart.PointAt(series, i).Y, ShownDigits) : std::string());
        }
        cells(row);
    }
    return text.str();
}

}  // namespace lexidrift
