/*
 * Shows a grid of palette-indexed cells in a tool window, with a popup menu for copying and
 * zooming. Two images of equal size carry the data: writers fill FBuffer through BufferView, and
 * Present copies it to FPicture, the one that TImageArea paints, so a half-drawn step is not
 * shown. A new grid or zoom goes through ResizeImage, which replaces both images with black ones
 * and fits the window, so the cells must be drawn and presented again afterwards. Mouse presses
 * travel from the area to the form and on to ClickHandler.
 */
#include "visual/ImageLib.h"

#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "common/Random.h"
#include "winlib/Accessible.h"

namespace lexidrift {

// ---------------------------------------------------------------- TImageArea

TImageArea::TImageArea(TImageForm& form, QWidget* parent) : QWidget(parent), Form(form) {
    // Qt no longer erases the background, so paintEvent has to cover the whole exposed part
    // itself, even when there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    // Takes the keyboard, so that the menu key opens the popup menu.
    setFocusPolicy(Qt::StrongFocus);
}

QSize TImageArea::sizeHint() const { return Form.Picture().size(); }

void TImageArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QImage& picture = Form.Picture();
    if (picture.isNull()) {
        painter.fillRect(event->rect(), Qt::black);
        return;
    }
    if (picture.size() == size()) {
        // Only the exposed part is converted to screen colours: the cluster
        // image of a long document is far taller than what the scroll area
        // shows.
        const QRect part = event->rect().intersected(picture.rect());
        if (part == picture.rect())
            painter.drawImage(QPoint(0, 0), picture);
        else if (!part.isEmpty())
            painter.drawImage(part.topLeft(), picture.copy(part));
    } else {
        // Sizes differ only when the picture does not match the area's fixed size; it is then
        // stretched to fill it.
        painter.drawImage(rect(), picture);
    }
}

// The area is the widget that scrolls, so its coordinates are already picture pixels and need no
// correction for the scroll position.
void TImageArea::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    Form.ImageMouseDown(this, event->button(), event->modifiers(), p.x(), p.y());
}

void TImageArea::contextMenuEvent(QContextMenuEvent* event) {
    Form.PopupMenu1->popup(event->globalPos());
}

// ---------------------------------------------------------------- TImageForm

TImageForm::TImageForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("ImageForm"));
    setWindowTitle(QStringLiteral("ImageForm"));
    move(InitialLeft, InitialTop);

    Scroller = new QScrollArea(this);
    Scroller->setFrameShape(QFrame::NoFrame);
    // The area keeps the fixed size that FitWindow gives it, so a picture pixel stays a widget
    // pixel and larger pictures scroll instead of shrinking.
    Scroller->setWidgetResizable(false);
    Scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Scroller->setBackgroundRole(QPalette::Dark);
    Image = new TImageArea(*this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setToolTip(QString::fromLatin1(ImageHint));
    SetAccessibleRole(Image, QAccessible::Graphic);
    SetAccessibleRole(this, QAccessible::Window);
    CloseOnEscape(this);
    // The scroll area takes ownership of Image, which was created without a parent.
    Scroller->setWidget(Image);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Scroller);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copy1 = PopupMenu1->addAction(QStringLiteral("Copy To Clipboard"));
    Copy1->setObjectName(QStringLiteral("Copy1"));
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    Copy1->setShortcutContext(Qt::WindowShortcut);
    addAction(Copy1);  // the shortcut works while the window is active
    connect(Copy1, &QAction::triggered, this, [this] { Copy1Click(); });

    Magnification1 = PopupMenu1->addMenu(QStringLiteral("Magnification"));
    Magnification1->setObjectName(QStringLiteral("Magnification1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Display menu"));
    NameMenus(this, QString());
    FMagnification = new QActionGroup(this);
    FMagnification->setExclusive(true);
    // The tag is the new pitch in pixels per cell, not the number in the caption: "1 X" stands for
    // 2 and "3 X" for 4.
    auto addZoom = [this](const char* name, const char* caption, int tag) {
        QAction* item = Magnification1->addAction(QString::fromLatin1(caption));
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        item->setData(tag);
        FMagnification->addAction(item);
        connect(item, &QAction::triggered, this, [this, item] { Z100Click(item); });
        return item;
    };
    Z100 = addZoom("Z100", "1 X", 2);
    Z200 = addZoom("Z200", "2 X", 3);
    N3X1 = addZoom("N3X1", "3 X", 4);
    // Checking an action from code does not emit triggered, so no resize runs while the images do
    // not exist yet.
    Z100->setChecked(true);

    // Comes last because FitWindow needs Image and its scroll area.
    FormCreate(this);
}

// The buffer must exist before BuildPalette, which stores the colours in it, and the copy to
// FPicture comes after so that it takes them over. The grid is still 0 x 0 here; SetCaptionAndGrid
// sets it.
void TImageForm::FormCreate(QObject*) {
    FBuffer = QImage(InitialSize, InitialSize, QImage::Format_Indexed8);
    FColourTable = QVector<QRgb>(256, qRgb(0, 0, 0));
    FBuffer.setColorTable(FColourTable);
    FBuffer.fill(0u);
    BuildPalette(true);
    ClickHandler = &TImageForm::IgnoreClick;
    Pitch = 2;
    FPicture = FBuffer.copy();
    FitWindow(InitialSize, InitialSize);
}

void TImageForm::SetCaptionAndGrid(const QString& caption, std::int32_t width, std::int32_t height) {
    setWindowTitle(caption);
    GridWidth = width;
    GridHeight = height;
    // The product is formed in 64 bits, so a very tall grid cannot overflow before ResizeImage
    // limits it. A grid of 100 x 50 at pitch 2 needs 200 x 100 pixels.
    ResizeImage(std::int64_t{width} * Pitch, std::int64_t{height} * Pitch);
}

void TImageForm::ResizeImage(std::int64_t wanted, std::int64_t wantedHeight) {
    // A widget cannot be larger than this; a grid beyond it is cut (its
    // cells are then skipped by the writers).
    constexpr std::int64_t Limit = QWIDGETSIZE_MAX;
    const auto width = static_cast<std::int32_t>(std::clamp<std::int64_t>(wanted, 0, Limit));
    const auto height = static_cast<std::int32_t>(std::clamp<std::int64_t>(wantedHeight, 0, Limit));
    FitWindow(width, height);
    // A new QImage has undefined pixels, hence the fill with index 0. A width or height of 0 gives
    // a null image, which the checks here and in the other methods allow for.
    FPicture = QImage(width, height, QImage::Format_Indexed8);
    FPicture.setColorTable(FColourTable);
    if (!FPicture.isNull()) FPicture.fill(0u);
    FBuffer = QImage(width, height, QImage::Format_Indexed8);
    FBuffer.setColorTable(FColourTable);
    if (!FBuffer.isNull()) FBuffer.fill(0u);
    Image->update();
}

QSize TImageForm::MaxClientSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // Leave room for the frame and title bar of the tool window.
    const QRect available = screen->availableGeometry();
    return {std::max(100, available.width() - 16), std::max(100, available.height() - 48)};
}

// Gives the area the full picture size and the window as much of it as the screen allows. With a
// limit of 1000 x 900 and scroll bars of 17, a picture of 200 x 3000 gets a window of 217 x 900.
void TImageForm::FitWindow(std::int32_t width, std::int32_t height) {
    Image->setFixedSize(std::max(width, 0), std::max(height, 0));
    const QSize limit = MaxClientSize();
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    int w = width;
    int h = height;
    const bool tall = h > limit.height();
    const bool wide = w > limit.width();
    if (tall) {
        h = limit.height();
        // The vertical scroll bar takes its width from the view; without this addition it would
        // hide the last columns.
        w += bar;
    }
    // The width is tested again because the bar just added may push it over the limit. A
    // horizontal bar then needs height of its own, unless the height is already at its limit.
    if (wide || w > limit.width()) {
        w = std::min(w, limit.width());
        if (!tall) h = std::min(h + bar, limit.height());
    }
    setFixedSize(std::max(w, 1), std::max(h, 1));
}

TBitmap8 TImageForm::BufferView() {
    if (FBuffer.isNull()) return {};
    // Rows are padded to four bytes, so a width of 150 has 152 bytes per line; a row must be found
    // by that last value, not by the width.
    return TBitmap8{FBuffer.bits(), FBuffer.width(), FBuffer.height(), static_cast<std::int32_t>(FBuffer.bytesPerLine())};
}

// The argument is a palette index, not a colour, and the cleared buffer is shown at once.
void TImageForm::Clear(std::uint8_t colour) {
    if (!FBuffer.isNull()) FBuffer.fill(static_cast<uint>(colour));
    Present();
}

void TImageForm::Present() {
    if (FPicture.size() != FBuffer.size() || FPicture.bytesPerLine() != FBuffer.bytesPerLine()) {
        FPicture = FBuffer.copy();
    } else if (!FBuffer.isNull()) {
        // Equal size and line length allow one copy of the whole block, padding included, without
        // a new allocation at each display step.
        std::memcpy(FPicture.bits(), FBuffer.constBits(), static_cast<std::size_t>(FBuffer.sizeInBytes()));
    }
    // BuildPalette changes only the buffer's colours, so a new palette reaches the window here.
    FPicture.setColorTable(FBuffer.colorTable());
    Image->update();
}

// Index 0 is black in both palettes. The random one takes 3 draws for each of 255 entries, the
// grey one none, so the choice also shifts what later users of the shared source draw.
void TImageForm::BuildPalette(bool random) {
    QVector<QRgb> table(256);
    table[0] = qRgb(0, 0, 0);
    for (int i = 1; i < 256; ++i) {
        if (!random) {
            table[i] = qRgb(i, i, i);
        } else {
            // Blue, green, red: in this order from the shared source.
            const int blue = 100 + RandomBelow(156);
            const int green = 100 + RandomBelow(156);
            const int red = 100 + RandomBelow(156);
            table[i] = qRgb(red, green, blue);
        }
    }
    FColourTable = table;
    FBuffer.setColorTable(FColourTable);
}

void TImageForm::Z100Click(QAction* item) {
    if (!item) return;
    const int p = item->data().toInt();
    // Only the three menu tags pass; an action without a number gives 0 and leaves size and pitch
    // as they are.
    if (p < 2 || p > 4) return;
    item->setChecked(true);
    // The grid stays the same and only its pixels grow: 100 x 50 cells at pitch 4 become 400 x
    // 200. Pitch has to follow, since it must describe the images that writers and click handlers
    // now see.
    ResizeImage(std::int64_t{p} * GridWidth, std::int64_t{p} * GridHeight);
    Pitch = p;
    Clear(0);
    // Called last, so the callback finds the new size and pitch in place.
    if (MagnificationChanged) MagnificationChanged();
}

void TImageForm::Copy1Click() {
    // Copies the presented picture, not the buffer that may be half drawn. A later Present
    // detaches from the shared pixels, so the copied image does not change.
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setImage(FPicture);
}

void TImageForm::ImageMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                int y) {
    // Other buttons are ignored, and the check is needed because calling an empty std::function
    // throws.
    if (button == Qt::LeftButton && ClickHandler) ClickHandler(sender, button, shift, x, y);
}

void TImageForm::SetWindowHint(const QString& hint) { setToolTip(hint); }

}  // namespace lexidrift
