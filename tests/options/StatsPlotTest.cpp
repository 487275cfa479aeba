// The offscreen plot of an experiment's chart, as the command line writes it.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <stdexcept>

#include "options/StatsPlot.h"
#include "visual/LineChart.h"

namespace lexidrift {
namespace {

// The sink behind the plot under test: it counts titles and points and keeps the latest heading of
// series 0, enough to see that calls are passed on. Other calls fall to the defaults of
// TChartSink.
class TRecordingChart : public TChartSink {
public:
    int Points = 0, Titles = 0;
    std::string Heading;
    void SetTitle(const std::string&) override { ++Titles; }
    void SetSeriesHeading(int series, const std::string& heading) override {
        if (series == 0) Heading = heading;
    }
    void AddPoint(int, const std::string&, double, TSeriesColour) override { ++Points; }
};

TEST(ChartPlot, WritesPngAndSvgAndPassesEveryCallOn) {
    TRecordingChart forward;
    TChartPlot plot(&forward);
    plot.ClearSeries();
    plot.SetTitle("Average convergence time against agent population");
    plot.SetLeftAxis(true, "Average Convergence Iterations", 0, 100);
    plot.SetBottomCaption("Agent population");
    plot.SetSeriesHeading(0, "Average convergence iterations");
    // Labels run from 10 to 910 in steps of 100, values from 40 down to 31.
    for (int i = 0; i < 10; ++i) plot.AddPoint(0, std::to_string(10 + 100 * i), 40.0 - i, TSeriesColour::Red);
    EXPECT_EQ(forward.Points, 10);
    EXPECT_EQ(forward.Titles, 1);
    EXPECT_EQ(forward.Heading, "Average convergence iterations");
    EXPECT_EQ(plot.Chart().PointCount(0), 10);
    EXPECT_EQ(plot.Chart().PointAt(0, 9).Label, "910");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The upper-case ending checks that the format is chosen without regard to case.
    const std::string png = dir.filePath("sweep.PNG").toStdString();
    plot.Write(png);
    const QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(1600, 1000));
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
    int red = 0;  // the curve is drawn in its points' colour
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2) {
            // Every second pixel each way is sampled, 800 x 500 in all. The limits accept nearly
            // pure red, so blended edge pixels need not match exactly; each hit adds 1.
            const QColor c = image.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    EXPECT_GT(red, 50);

    const QString svg = dir.filePath("sweep.svg");
    plot.Write(svg.toStdString());
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    // The caption can be found only if the SVG keeps it as text rather than as outlines.
    EXPECT_TRUE(text.contains("Agent population"));

    EXPECT_FALSE(IsPlotFileName("out.pdf"));
    EXPECT_THROW(plot.Write(dir.filePath("out.pdf").toStdString()), std::runtime_error);
    // A supported ending is not enough: a file that cannot be created, here for want of its
    // folder, also ends in an exception.
    EXPECT_THROW(plot.Write(dir.filePath("missing/dir/out.png").toStdString()), std::runtime_error);
}

}  // namespace
}  // namespace lexidrift
