// The heat map: each value's cell where its row and column are (row 0 at the
// bottom), coloured by its place between the lowest and highest value, and
// an empty cell for a value that is no number.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "visual/HeatMap.h"

namespace lexidrift {
namespace {

struct TCentre {
    double X = 0, Y = 0;
    int Pixels = 0;
};

TCentre CentreOf(const QImage& image, QRgb colour) {
    TCentre c;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff)) {
                c.X += x;
                c.Y += y;
                ++c.Pixels;
            }
    if (c.Pixels > 0) c.X /= c.Pixels, c.Y /= c.Pixels;
    return c;
}

TEST(HeatMap, EachValueInItsCellAndColour) {
    THeatMap map;
    map.Title = {"t"};
    map.Columns = {"a", "b"};
    map.Rows = {"low", "high"};
    // Row "low": 10 and 30; row "high": none and 20.
    map.Values = {10, 30, std::nan(""), 20};
    QImage image(QSize(600, 400), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        RenderHeatMap(map, painter, image.rect(), QFont());
    }
    const TCentre lowest = CentreOf(image, HeatColour(0).rgb());
    const TCentre highest = CentreOf(image, HeatColour(1).rgb());
    const TCentre middle = CentreOf(image, HeatColour(0.5).rgb());
    const TCentre empty = CentreOf(image, qRgb(235, 235, 235));
    for (const TCentre& c : {lowest, highest, middle, empty}) ASSERT_GT(c.Pixels, 1000);
    // 10 bottom left, 30 bottom right, 20 top right, none top left.
    EXPECT_LT(lowest.X + 100, highest.X);
    EXPECT_NEAR(lowest.Y, highest.Y, 10);
    EXPECT_NEAR(middle.X, highest.X, 10);
    EXPECT_LT(middle.Y + 100, highest.Y);
    EXPECT_NEAR(empty.X, lowest.X, 10);
    EXPECT_NEAR(empty.Y, middle.Y, 10);
    // The scale runs from dark to light.
    EXPECT_LT(HeatColour(0).lightnessF(), HeatColour(0.5).lightnessF());
    EXPECT_LT(HeatColour(0.5).lightnessF(), HeatColour(1).lightnessF());
}

}  // namespace
}  // namespace lexidrift
