/*
 * Turns a statistics chart or a heat map into a PNG or SVG picture without needing a window on
 * screen. TChartPlot is a chart sink that records what it is told in a line chart of its own and
 * passes the calls on to a second sink, if there is one. Write gets its bytes from Encode, which
 * draws through Picture for PNG and through Render for SVG; a heat map, once set, takes the
 * chart's place in both. The picture shows the state at the time of the call, so the chart must be
 * filled first.
 */
#include "options/StatsPlot.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QSvgGenerator>
#include <stdexcept>

#include "options/DrawStats.h"
#include "visual/HeatMap.h"
#include "visual/LineChart.h"

namespace lexidrift {

namespace {

// The chart in screen pixels and the device pixels per screen pixel of a PNG.
constexpr int PlotWidth = 800;
// Width and height also give the SVG its size and view box, so a change here affects both formats.
constexpr int PlotHeight = 500;
// Makes the PNG 1600 by 1000 pixels for a chart laid out as 800 by 500.
constexpr qreal PngScale = 2.0;

// Qt's notes about its runtime directory mean nothing to a command-line user.
QtMessageHandler PreviousHandler = nullptr;
// PreviousHandler is still null while the handler is being installed, hence the test before the
// call.
void CommandLineMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith(QLatin1String("QStandardPaths:"))) return;
    if (PreviousHandler) PreviousHandler(type, context, message);
}

// The chart is a widget and needs an application object; a command line has
// none, so it gets one on the offscreen platform, which needs no display.
void EnsureApplication() {
    // A program with its own application object keeps it, along with its message handler. After
    // the first call the static object below is found here, so the handler is installed only once.
    if (QApplication::instance()) return;
    PreviousHandler = qInstallMessageHandler(CommandLineMessages);
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // like the application itself. The count of 3 leaves out the closing null.
    static int argc = 3;
    static char name[] = "lexidrift-cli", platform[] = "-platform", offscreen[] = "offscreen";
    static char* argv[] = {name, platform, offscreen, nullptr};
    static QApplication application(argc, argv);
}

// Gives the part after the last dot in lower case: "out/Run.PNG" gives "png", and a name without a
// dot gives an empty text.
QString Suffix(const std::string& path) { return QFileInfo(QString::fromStdString(path)).suffix().toLower(); }

}  // namespace

// Accepts the same endings as Encode; a new format has to be added in both places and in
// Formats().
bool IsPlotFileName(const std::string& path) {
    const QString suffix = Suffix(path);
    return suffix == QLatin1String("png") || suffix == QLatin1String("svg");
}

// The application must exist before the chart is made, because Qt aborts when a widget is created
// without one.
TChartPlot::TChartPlot(TChartSink* forward) : FForward(forward) {
    EnsureApplication();
    FChart = std::make_unique<TLineChart>();
    SetUpStatsChart(*FChart);
    FChart->resize(PlotWidth, PlotHeight);
}

TChartPlot::~TChartPlot() = default;

void TChartPlot::ClearSeries() {
    FChart->ClearSeries();
    if (FForward) FForward->ClearSeries();
}

void TChartPlot::SetTitle(const std::string& title) {
    FChart->SetTitle(QString::fromStdString(title));
    if (FForward) FForward->SetTitle(title);
}

void TChartPlot::AddTitleLine(const std::string& line) {
    FChart->AddTitleLine(QString::fromStdString(line));
    if (FForward) FForward->AddTitleLine(line);
}

void TChartPlot::SetLeftAxis(bool automatic, const std::string& caption, double min, double max) {
    FChart->SetLeftAxis(automatic, QString::fromStdString(caption), min, max);
    if (FForward) FForward->SetLeftAxis(automatic, caption, min, max);
}

void TChartPlot::SetBottomCaption(const std::string& caption) {
    FChart->SetBottomCaption(QString::fromStdString(caption));
    if (FForward) FForward->SetBottomCaption(caption);
}

// Only passed on: the own chart gets no headings, so they do not appear in the picture.
void TChartPlot::SetSeriesHeading(int series, const std::string& heading) {
    if (FForward) FForward->SetSeriesHeading(series, heading);
}

// The own chart needs a drawing colour, while the next sink gets the unconverted TSeriesColour.
void TChartPlot::AddPoint(int series, const std::string& label, double value, TSeriesColour colour) {
    FChart->AddPoint(series, QString::fromStdString(label), value, SeriesColour(colour));
    if (FForward) FForward->AddPoint(series, label, value, colour);
}

void TChartPlot::SetSeriesCount(int count) {
    FChart->SetSeriesCount(count);
    if (FForward) FForward->SetSeriesCount(count);
}

void TChartPlot::SetSeriesTitle(int series, const std::string& title) {
    FChart->SetSeriesTitle(series, QString::fromStdString(title));
    if (FForward) FForward->SetSeriesTitle(series, title);
}

void TChartPlot::SetLegendVisible(bool visible) {
    FChart->SetLegendVisible(visible);
    if (FForward) FForward->SetLegendVisible(visible);
}

void TChartPlot::SetInterval(int series, std::int64_t index, double low, double high) {
    FChart->SetInterval(series, index, low, high);
    if (FForward) FForward->SetInterval(series, index, low, high);
}

void TChartPlot::SetIntervalStyle(TIntervalStyle style) {
    FChart->SetIntervalStyle(style);
    if (FForward) FForward->SetIntervalStyle(style);
}

void TChartPlot::SetBottomScale(TBottomScale scale) {
    FChart->SetBottomScale(scale);
    if (FForward) FForward->SetBottomScale(scale);
}

// Keeps a copy, so the caller's map need not outlive the call.
void TChartPlot::SetHeatMap(const THeatMap& map) {
    FHeatMap = map;
    if (FForward) FForward->SetHeatMap(map);
}

void TChartPlot::Render(QPainter& painter, const QRect& target) const {
    if (FHeatMap)
        RenderHeatMap(*FHeatMap, painter, target, FChart->font());
    else
        FChart->Render(painter, target);
}

// The size is in screen pixels; the image has size times scale device pixels.
QImage TChartPlot::Picture(const QSize& size, qreal scale) const {
    if (!FHeatMap) return ChartPicture(*FChart, size, scale);
    // As ChartPicture lays a chart out: the fonts measured at the screen's resolution.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // Lets the painter go on counting in screen pixels, so Render gets the unscaled rectangle.
    image.setDevicePixelRatio(scale);
    // 96 dots per inch, the resolution also set for the SVG: 96 / 0.0254 = 3779.5, rounded up.
    constexpr int ScreenDotsPerMeter = 3780;
    image.setDotsPerMeterX(ScreenDotsPerMeter);
    image.setDotsPerMeterY(ScreenDotsPerMeter);
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    Render(painter, QRect(QPoint(0, 0), size));
    return image;
}

// The own chart is drawn afresh for each picture, so only the next sink has anything to repaint.
void TChartPlot::Repaint() {
    if (FForward) FForward->Repaint();
}

void TChartPlot::ShowNormal() {
    if (FForward) FForward->ShowNormal();
}

void TChartPlot::ShowBeside() {
    if (FForward) FForward->ShowBeside();
}

// Encodes before opening the file, so a wrong ending or a failed drawing throws while an existing
// file is still untouched.
void TChartPlot::Write(const std::string& path) const {
    const std::string bytes = Encode(path);
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size()) ||
        !file.flush())
        throw std::runtime_error("cannot write the plot '" + path + "'");
    file.close();
    // Closing can fail too, so the error state is checked once more.
    if (file.error() != QFileDevice::NoError) throw std::runtime_error("cannot write the plot '" + path + "'");
}

// The name only selects the format and appears in the messages; no file is opened here.
std::string TChartPlot::Encode(const std::string& name) const {
    // Drawn into memory: whoever writes the bytes sees every write error,
    // which Qt's own file writers keep to themselves.
    const QString suffix = Suffix(name);
    const QSize size(PlotWidth, PlotHeight);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QLatin1String("png")) {
        if (!Picture(size, PngScale).save(&buffer, "PNG"))
            throw std::runtime_error("cannot draw the plot '" + name + "'");
    } else if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        // Device, size, view box and resolution must be set before painting begins, as
        // QSvgGenerator refuses to change them afterwards.
        svg.setOutputDevice(&buffer);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        QString title = FChart->Title().join(QLatin1Char(' '));
        // With a heat map the title lines come from the map, since the chart is not what gets
        // drawn.
        if (FHeatMap) {
            QStringList lines;
            for (const std::string& line : FHeatMap->Title) lines << QString::fromStdString(line);
            title = lines.join(QLatin1Char(' '));
        }
        svg.setTitle(title);
        QPainter painter;
        if (!painter.begin(&svg)) throw std::runtime_error("cannot draw the plot '" + name + "'");
        // An SVG has no background of its own; this gives it the white of the PNG.
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        Render(painter, QRect(QPoint(0, 0), size));
        // Ending the painter completes the SVG text in the buffer, so it must come before the data
        // is read.
        if (!painter.end()) throw std::runtime_error("cannot draw the plot '" + name + "'");
    } else {
        throw std::runtime_error("the plot '" + name + "' must end in .png or .svg");
    }
    const QByteArray& data = buffer.data();
    // The length is passed because PNG data contains zero bytes, at which a plain C string would
    // stop.
    return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

namespace {
// Lets callers check a name and make plots through TChartFiles without knowing TChartPlot.
class TQtChartFiles : public TChartFiles {
public:
    bool Writes(const std::string& path) const override { return IsPlotFileName(path); }
    std::string Formats() const override { return ".png or .svg"; }
    std::unique_ptr<TChartFile> Make(TChartSink* forward) const override {
        return std::make_unique<TChartPlot>(forward);
    }
};
}  // namespace

// Returns the same stateless object on every call; it lasts until the program ends and must not be
// deleted.
const TChartFiles* StatsChartFiles() {
    static const TQtChartFiles files;
    return &files;
}

}  // namespace lexidrift
