#pragma once
// TImageForm: a small always-on-top tool window showing a grid of cells, each
// cell one palette index of an 8-bit image. The displays write palette
// indices straight into the rows of Buffer through the pixel writers of
// BlitzLib (one byte per pixel, no drawing call per cell) and then Present
// the buffer, which copies it to the picture that the window shows.

#include <QImage>
#include <QString>
#include <QVector>
#include <QWidget>
#include <cstdint>
#include <functional>

#include "common/BlitzLib.h"

class QAction;
class QActionGroup;
class QMenu;
class QScrollArea;

namespace lexidrift {

class TImageForm;

// The image area: shows the last presented picture stretched to its own size
// and reports mouse-down events to its form.
class TImageArea : public QWidget {
public:
    explicit TImageArea(TImageForm& form, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TImageForm& Form;
};

class TImageForm : public QWidget {
public:
    // sender, mouse button, shift state, x, y (pixels in the image area).
    using TClickHandler = std::function<void(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int)>;

    static constexpr int InitialLeft = 628;
    static constexpr int InitialTop = 335;
    static constexpr int InitialSize = 200;
    static inline const char* const ImageHint =
        "Each agent is represented by a pixel - black represents an inactive agent, while a colour represents a "
        "specific hypothesis.";

    // Creation runs FormCreate: a 200 x 200 black buffer with a random
    // palette (765 draws of the process-wide random source).
    explicit TImageForm(QWidget* owner = nullptr);

    void FormCreate(QObject* sender);
    void SetCaptionAndGrid(const QString& caption, std::int32_t width, std::int32_t height);
    void Clear(std::uint8_t colour);
    void Present();
    void BuildPalette(bool random);
    void Z100Click(QAction* item);
    void Copy1Click();
    void ImageMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    static void IgnoreClick(QObject*, Qt::MouseButton, Qt::KeyboardModifiers, int, int) {}

    // The window hint (the image area carries ImageHint).
    void SetWindowHint(const QString& hint);
    QString WindowHint() const { return toolTip(); }

    // The pixel writers' view of Buffer (valid until the next resize).
    TBitmap8 BufferView();
    const QImage& Buffer() const { return FBuffer; }
    // What the window shows: the last presented buffer with its colours.
    const QImage& Picture() const { return FPicture; }
    const QVector<QRgb>& ColourTable() const { return FColourTable; }
    // Width and height of the image area (= the picture) in pixels.
    std::int32_t ImageWidth() const { return FPicture.width(); }
    std::int32_t ImageHeight() const { return FPicture.height(); }

    // The window asks no more than this much of the screen; a larger grid is
    // shown inside scroll bars (the cluster image of a long document has
    // thousands of rows).
    QSize MaxClientSize() const;

    std::int32_t GridWidth = 0;
    std::int32_t GridHeight = 0;
    std::int32_t Pitch = 2;
    TClickHandler ClickHandler;
    // Called after a new magnification resized the window: a larger image
    // may now cover another window or reach beyond the screen.
    std::function<void()> MagnificationChanged;

    TImageArea* Image = nullptr;
    QScrollArea* Scroller = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Copy1 = nullptr;
    QMenu* Magnification1 = nullptr;
    QAction* Z100 = nullptr;
    QAction* Z200 = nullptr;
    QAction* N3X1 = nullptr;

private:
    void ResizeImage(std::int64_t width, std::int64_t height);
    void FitWindow(std::int32_t width, std::int32_t height);

    QImage FBuffer;
    QImage FPicture;
    QVector<QRgb> FColourTable;
    QActionGroup* FMagnification = nullptr;
};

}  // namespace lexidrift
