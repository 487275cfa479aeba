// The pixel writers, the cell geometry and the image window: palettes,
// magnification, presenting, clicks and the clipboard.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <vector>

#include "common/BlitzLib.h"
#include "common/Random.h"
#include "visual/ImageLib.h"

namespace lexidrift {
namespace {

// A bitmap backed by a vector whose rows are wider than the picture, so that
// a writer that ignores the stride shows up.
struct TTestBitmap {
    // View can only be pointed at the storage once Bytes exists, so Bits starts null and is set in
    // the body. A copy of the struct would keep a View into the original's bytes. A width of 24
    // gives a stride of 27, three spare bytes per row.
    TTestBitmap(int w, int h) : Bytes(static_cast<std::size_t>((w + 3) * h), 0), View{nullptr, w, h, w + 3} {
        View.Bits = Bytes.data();
    }
    // Indexes the raw storage, so x may run on to Stride - 1 and reach the spare bytes of a row.
    std::uint8_t At(int x, int y) const { return Bytes[static_cast<std::size_t>(y * View.Stride + x)]; }
    std::vector<std::uint8_t> Bytes;
    TBitmap8 View;
};

// Writes one cell into a zeroed bitmap for each pitch and checks every byte of it. Pitches 1 and 5
// must leave the bitmap untouched.
TEST(PixelWriters, CellIsPitchLessOneSquareAtItsOrigin) {
    struct Case {
        int Pitch, C, R;
        int Size;  // side of the block written, 0 for none
    };
    // Pitch 4 at column 3, row 4 starts at pixel (12, 16) and fills x 12 to 14 and y 16 to 18. The
    // last case covers the cell at the bitmap's own origin.
    const Case cases[] = {{2, 3, 4, 1}, {3, 3, 4, 2}, {4, 3, 4, 3}, {1, 3, 4, 0}, {5, 3, 4, 0}, {4, 0, 0, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "pitch " << k.Pitch);
        TTestBitmap b(24, 24);
        PutCell(b.View, k.C * k.Pitch, k.R * k.Pitch, k.Pitch, 7);
        int written = 0;
        // The inner loop runs to the stride rather than the width, so a write into the padding
        // fails too.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < b.View.Stride; ++x) {
                const bool inside = x >= k.C * k.Pitch && x < k.C * k.Pitch + k.Size && y >= k.R * k.Pitch &&
                                    y < k.R * k.Pitch + k.Size;
                EXPECT_EQ(b.At(x, y), inside ? 7 : 0) << x << "," << y;
                written += b.At(x, y) == 7;
            }
        EXPECT_EQ(written, k.Size * k.Size);
        // Reads the block's first pixel back through GetPixel, which has to find the same byte as
        // At. Cases that write nothing have no pixel to read.
        if (k.Size) {
            EXPECT_EQ(GetPixel(b.View, k.C * k.Pitch, k.R * k.Pitch), 7);
        }
    }
}

// A block that does not fit whole is dropped, not clipped: even its pixels inside the bitmap stay
// 0.
TEST(PixelWriters, CellsReachingPastTheBitmapAreSkipped) {
    TTestBitmap b(10, 10);
    // Pitch 4 blocks are 3 pixels: x 8 would write columns 8..10.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{8, 0}, {0, 8}, {-1, 0}, {0, -4}, {40, 40}})
        PutCell(b.View, x, y, 4, 9);
    // Walks the vector itself, padding included, because a block that overruns the right edge
    // would land there first.
    for (std::uint8_t v : b.Bytes) EXPECT_EQ(v, 0);
    // Columns and rows 7 to 9 are the last that fit in a 10 by 10 bitmap, so this guards against a
    // bounds check that is one too strict.
    PutCell(b.View, 7, 7, 4, 9);  // exactly at the corner: written
    EXPECT_EQ(b.At(9, 9), 9);
}

// Each form draws its palette from the process-wide random source, so the fixture resets that
// source before every test. Without this the colours would depend on which tests ran earlier.
class ImageFormTest : public testing::Test {
protected:
    void SetUp() override { ProcessRandom().SetState(12345); }
    // Counts by palette index, not by colour, so the result does not depend on the palette in use.
    // The image must be an indexed one for pixelIndex to work.
    static int CountIndex(const QImage& image, int index) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelIndex(x, y) == index;
        return n;
    }
};

TEST_F(ImageFormTest, CreationBuildsARandomPaletteFromTheSharedSource) {
    // A second generator with the fixture's seed replays the draws the form is expected to make.
    TRandomSource expected(12345);
    TImageForm form;
    // Entries 1 to 255 take three draws each, 255 * 3 = 765, and the black entry 0 takes none. One
    // draw more or less would shift the colours of each form created afterwards.
    EXPECT_EQ(ProcessRandom().State(), [&] {
        TRandomSource r(12345);
        r.Skip(765);
        return r.State();
    }());
    const QVector<QRgb>& table = form.ColourTable();
    ASSERT_EQ(table.size(), 256);
    EXPECT_EQ(table[0], qRgb(0, 0, 0));
    // The draws come in the order blue, green, red. Separate statements keep that order, since the
    // evaluation order of function arguments is not fixed. Each channel lies between 100 and 255.
    for (int i = 1; i < 256; ++i) {
        const int blue = 100 + expected.RandomBelow(156);
        const int green = 100 + expected.RandomBelow(156);
        const int red = 100 + expected.RandomBelow(156);
        ASSERT_EQ(table[i], qRgb(red, green, blue)) << i;
    }
    EXPECT_EQ(form.Buffer().format(), QImage::Format_Indexed8);
    EXPECT_EQ(form.Buffer().size(), QSize(200, 200));
    EXPECT_EQ(CountIndex(form.Buffer(), 0), 200 * 200);
    EXPECT_EQ(form.Pitch, 2);
    EXPECT_EQ(form.GridWidth, 0);
    EXPECT_EQ(form.windowTitle(), "ImageForm");
    EXPECT_EQ(form.pos(), QPoint(628, 335));
    EXPECT_TRUE(form.Z100->isChecked());
    EXPECT_EQ(form.Image->toolTip().toStdString(), TImageForm::ImageHint);
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    // Window types share bits in Qt, so the type is masked out and compared as a whole; testing a
    // single bit would accept other types as well.
    EXPECT_EQ((form.windowFlags() & Qt::WindowType_Mask), Qt::Tool);
}

TEST_F(ImageFormTest, GreyRampTakesNoDrawsAndRandomPalettesDiffer) {
    TImageForm form;
    // Taken by value, so it still holds the first palette after the form has rebuilt its own.
    const QVector<QRgb> first = form.ColourTable();
    const std::uint32_t state = ProcessRandom().State();
    form.BuildPalette(false);
    EXPECT_EQ(ProcessRandom().State(), state);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(form.ColourTable()[i], qRgb(i, i, i));
    form.BuildPalette(true);
    // The second palette continues from where the source stood after creation, so it differs from
    // the first.
    EXPECT_NE(form.ColourTable(), first);
    EXPECT_EQ(form.ColourTable()[0], qRgb(0, 0, 0));
    for (int i = 1; i < 256; ++i) {
        const QColor c = QColor::fromRgb(form.ColourTable()[i]);
        ASSERT_TRUE(c.red() >= 100 && c.green() >= 100 && c.blue() >= 100) << i;
    }
}

TEST_F(ImageFormTest, MagnificationSetsPitchSizesAndClears) {
    TImageForm form;
    form.SetCaptionAndGrid("Grid", 100, 50);
    EXPECT_EQ(form.windowTitle(), "Grid");
    struct Case {
        QAction* Item;
        int Pitch;
    };
    // The ticked item again at the end: it clears as well.
    const Case cases[] = {{form.N3X1, 4}, {form.Z200, 3}, {form.Z100, 2}, {form.Z100, 2}};
    // Each round first shows a drawn cell at the pitch left by the round before, so that the
    // clearing has something to remove.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Pitch);
        PutCell(form.BufferView(), 0, 0, form.Pitch, 5);
        form.Present();
        k.Item->trigger();
        EXPECT_EQ(form.Pitch, k.Pitch);
        EXPECT_TRUE(k.Item->isChecked());
        // The three checks add up as 0 or 1 each; a sum of 1 means that the items exclude one
        // another.
        EXPECT_EQ(form.Z100->isChecked() + form.Z200->isChecked() + form.N3X1->isChecked(), 1);
        // With N3X1 the pitch is 4 and the 100 by 50 grid becomes 400 by 200 pixels. The window
        // takes exactly that size here, with no scroll bars.
        const QSize size(100 * k.Pitch, 50 * k.Pitch);
        EXPECT_EQ(form.Buffer().size(), size);
        EXPECT_EQ(form.Picture().size(), size);
        EXPECT_EQ(form.Image->size(), size);
        EXPECT_EQ(form.size(), size);
        EXPECT_EQ(CountIndex(form.Picture(), 0), size.width() * size.height());
    }
}

TEST_F(ImageFormTest, PictureChangesOnlyWhenPresented) {
    TImageForm form;
    form.SetCaptionAndGrid("Grid", 10, 10);
    PutCell(form.BufferView(), 4, 6, form.Pitch, 9);
    // The buffer already holds the cell, but the shown picture is separate and still has index 0.
    EXPECT_EQ(form.Picture().pixelIndex(4, 6), 0);
    form.Present();
    EXPECT_EQ(form.Picture().pixelIndex(4, 6), 9);
    EXPECT_EQ(form.Picture().colorTable(), form.ColourTable());
    // Clear updates the picture by itself; no Present follows it here.
    form.Clear(0);
    EXPECT_EQ(form.Picture().pixelIndex(4, 6), 0);
}

TEST_F(ImageFormTest, TallGridKeepsEveryRowInsideAScreenSizedWindow) {
    TImageForm form;
    form.N3X1->trigger();
    // The cluster image of a 300000-character document: 3001 rows.
    form.SetCaptionAndGrid("Agent Clustering", 100, 3001);
    EXPECT_EQ(form.Buffer().size(), QSize(400, 12004));
    EXPECT_EQ(form.Image->size(), QSize(400, 12004));
    const QSize limit = form.MaxClientSize();
    EXPECT_LE(form.size().height(), limit.height());
    EXPECT_LE(form.size().width(), limit.width());
    EXPECT_GT(form.size().width(), 400);  // room for the scroll bar
    // The last cell of the grid: column 99 * 4 = 396, row 3000 * 4 = 12000. Its block ends at
    // (398, 12002), the pixel checked below.
    PutCell(form.BufferView(), 396, 12000, 4, 200);
    form.Present();
    EXPECT_EQ(form.Picture().pixelIndex(398, 12002), 200);
}

TEST_F(ImageFormTest, LeftClickCallsTheHandlerRightClickOpensTheMenu) {
    TImageForm form;
    form.SetCaptionAndGrid("Grid", 100, 100);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    std::vector<QPoint> calls;
    // The handler gets positions relative to the image. It refers to the local vector, so it is
    // replaced before the test ends.
    form.ClickHandler = [&](QObject*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y) {
        EXPECT_EQ(b, Qt::LeftButton);
        calls.emplace_back(x, y);
    };
    QTest::mouseClick(form.Image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
    QTest::mouseClick(form.Image, Qt::MiddleButton, Qt::NoModifier, QPoint(3, 3));
    // An assertion rather than an expectation, because the next line indexes the vector. The
    // middle click must not have added a call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], QPoint(10, 7));

    QTest::mouseClick(form.Image, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(calls.size(), 1u);
    // The window system turns the right button into a context-menu event.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(20, 20), form.Image->mapToGlobal(QPoint(20, 20)));
    // The event is delivered before sendEvent returns, so it can live on the stack. The menu has
    // to open without blocking for the next line to see it visible.
    QApplication::sendEvent(form.Image, &menuEvent);
    EXPECT_TRUE(form.PopupMenu1->isVisible());
    form.PopupMenu1->hide();

    form.ClickHandler = &TImageForm::IgnoreClick;
    QTest::mouseClick(form.Image, Qt::LeftButton, Qt::NoModifier, QPoint(10, 7));
    form.hide();
}

TEST_F(ImageFormTest, CopyPutsTheShownPictureWithItsColoursOnTheClipboard) {
    TImageForm form;
    form.SetCaptionAndGrid("Grid", 10, 10);
    PutCell(form.BufferView(), 2, 2, form.Pitch, 17);
    form.Present();
    PutCell(form.BufferView(), 6, 6, form.Pitch, 18);  // drawn, not yet shown
    form.Copy1->trigger();
    const QImage copied = QApplication::clipboard()->image();
    ASSERT_EQ(copied.size(), QSize(20, 20));
    // Compares colours instead of indices, so the copy must carry the palette's effect. Ten cells
    // at pitch 2 give the 20 by 20 picture.
    EXPECT_EQ(copied.pixel(2, 2), form.ColourTable()[17]);
    EXPECT_EQ(copied.pixel(6, 6), qRgb(0, 0, 0));
    // Ctrl+C in the window does the same.
    QApplication::clipboard()->clear();
    form.show();
    form.activateWindow();
    // Shortcuts are matched for the active window, so the key press has to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QTest::keyClick(&form, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->image().pixel(2, 2), form.ColourTable()[17]);
    form.hide();
    EXPECT_EQ(form.Copy1->text(), "Copy To Clipboard");
    EXPECT_EQ(form.Copy1->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_C));
    EXPECT_EQ(form.Magnification1->title(), "Magnification");
    EXPECT_EQ(form.Z100->text() + form.Z200->text() + form.N3X1->text(), "1 X2 X3 X");
}

}  // namespace
}  // namespace lexidrift
