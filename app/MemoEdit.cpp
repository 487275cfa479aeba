/*
 * Implements a plain-text editing widget that lays out, paints and edits one QString itself, and
 * the accessibility interface that reads and drives it. FRows holds the position where each screen
 * row starts; caret, mouse, scrolling and painting work from it, so it must be rebuilt after a
 * change of text, font or width before they run. Edits pass through Apply, which records an undo
 * step, then ApplyRaw, which changes text and rows, then SetSelection. Undo and Redo call ApplyRaw
 * directly, while setPlainText replaces the text and drops the history. Positions count UTF-16
 * units from 0 to the text's length.
 */
#include "app/MemoEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <algorithm>
#include <cmath>

namespace lexidrift {

namespace {

// Pixels left free on the four sides of the text. Wrapping, scroll range, painting and hit testing
// all use it, so a position painted at Margin + x is found again by subtracting the same amount.
constexpr int Margin = 4;
// Text events on the accessibility bus carry the changed text; beyond this
// length they carry none (a screen reader reads the text itself then), so
// that pasting megabytes does not send them through the bus as well.
constexpr qsizetype LongestAnnouncedChange = 65536;

// A row may wrap after these characters, and they are also the ones NextRowStart lets hang over
// the right edge.
bool IsBreakAfter(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

// Judges a single UTF-16 unit: the halves of a surrogate pair are no letters, so a letter stored
// as a pair ends a word here. Word movement, double click and the accessible word unit share this
// test.
bool IsWordCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_'); }

// The text as the accessibility bus can carry it: its strings end at a NUL,
// so a NUL shows as the symbol for it, one position as before.
QString BusText(QString text) {
    for (QChar& c : text)
        if (c.unicode() == 0) c = QChar(0x2400);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- accessibility

namespace {

// Presents the memo to assistive tools. It keeps no copy of the text: queries read the TMemoEdit,
// and edits go through ReplaceText, so they can be undone like the user's own.
class TMemoAccessible : public QAccessibleWidget, public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface {
public:
    explicit TMemoAccessible(TMemoEdit* memo) : QAccessibleWidget(memo, QAccessible::EditableText) {}
    TMemoEdit* Memo() const { return static_cast<TMemoEdit*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        // The result is a void pointer, so the cast to the exact base matters: with several bases,
        // each interface lies at its own address inside the object, and returning plain this would
        // point at the wrong one.
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.editable = true;
        s.selectableText = true;
        s.focusable = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return BusText(Memo()->Text());
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // The memo has a single selection, so index 0 is the sole valid one; any other index, or
        // no selection, reports the empty range 0 to 0.
        if (index != 0 || !Memo()->HasSelection()) return;
        *start = static_cast<int>(Memo()->SelectionStart());
        *end = static_cast<int>(Memo()->SelectionEnd());
    }
    int selectionCount() const override { return Memo()->HasSelection() ? 1 : 0; }
    void addSelection(int start, int end) override { Memo()->SetSelection(start, end); }
    void removeSelection(int index) override {
        // Setting the cursor where it already stands collapses the selection and leaves the caret
        // in place.
        if (index == 0) Memo()->SetCursorPosition(Memo()->CursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) Memo()->SetSelection(start, end);
    }
    int cursorPosition() const override { return static_cast<int>(Memo()->CursorPosition()); }
    void setCursorPosition(int position) override { Memo()->SetCursorPosition(position); }
    QString text(int start, int end) const override {
        const qsizetype n = Memo()->CharacterCount();
        const qsizetype s = std::clamp<qsizetype>(start, 0, n);
        // A negative end means the end of the text. An end before the start is raised to the
        // start, so start 5 with end 3 gives an empty string and not a negative length.
        const qsizetype e = end < 0 ? n : std::clamp<qsizetype>(end, s, n);
        return BusText(Memo()->Text().mid(s, e - s));
    }
    int characterCount() const override { return static_cast<int>(Memo()->CharacterCount()); }
    QRect characterRect(int offset) const override {
        QRect r = Memo()->CaretRect(offset);
        // The caret rectangle is one pixel wide; it is stretched to just before the next
        // position's caret. If that caret stands on another row, as after a line break or at a
        // wrap, the width stays one pixel.
        if (offset < Memo()->CharacterCount()) {
            const QRect next = Memo()->CaretRect(offset + 1);
            if (next.top() == r.top()) r.setRight(std::max(r.left(), next.left() - 1));
        }
        return QRect(Memo()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = Memo()->viewport()->mapFromGlobal(point);
        // A point outside the viewport answers -1, because PositionAt would otherwise clamp it to
        // the nearest text.
        if (!Memo()->viewport()->rect().contains(local)) return -1;
        return static_cast<int>(Memo()->PositionAt(local));
    }
    void scrollToSubstring(int start, int end) override {
        // The end is scrolled to first and the start last, so the start stays in view when the
        // range is taller than the viewport.
        Memo()->EnsureVisible(end);
        Memo()->EnsureVisible(start);
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        (void)offset;
        return {};
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
        Bounds(offset, type, start, end);
        return text(*start, *end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        // Finds the unit around the offset, then the unit around the position just before it. In
        // "one two" at offset 5 the word is 4 to 7, so position 3 is looked up and gives 0 to 4,
        // "one " with its space.
        int s = 0, e = 0;
        Bounds(offset, type, &s, &e);
        if (s <= 0) {
            *start = *end = 0;
            return {};
        }
        Bounds(s - 1, type, start, end);
        return text(*start, *end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        // The end of the unit around the offset is the first position of the following one, so a
        // second lookup there gives its bounds. At the end of the text the result is an empty
        // range at the last position.
        int s = 0, e = 0;
        Bounds(offset, type, &s, &e);
        if (e >= characterCount()) {
            *start = *end = characterCount();
            return {};
        }
        Bounds(e, type, start, end);
        return text(*start, *end);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int start, int end) override { Memo()->ReplaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { Memo()->ReplaceText(offset, offset, text); }
    void replaceText(int start, int end, const QString& text) override { Memo()->ReplaceText(start, end, text); }

private:
    // The unit of text around `offset`: a character, a word (with the spaces
    // after it), a row on screen, or a line up to its break.
    void Bounds(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const {
        const QString& t = Memo()->Text();
        const qsizetype n = t.size();
        const qsizetype o = std::clamp<qsizetype>(offset, 0, n);
        qsizetype s = o, e = o;
        switch (type) {
        case QAccessible::CharBoundary:
            e = std::min(n, o + 1);
            break;
        case QAccessible::WordBoundary:
            while (s > 0 && IsWordCharacter(t[s - 1])) --s;
            while (e < n && IsWordCharacter(t[e])) ++e;
            while (e < n && t[e] == QLatin1Char(' ')) ++e;
            // A punctuation mark with no word right before it would give an empty unit; it is
            // taken as a unit of one character instead. At the end of the text the unit stays
            // empty.
            if (s == e && e < n) ++e;
            break;
        case QAccessible::LineBoundary: {
            // Rows come from the screen layout, so this unit changes when the widget is resized or
            // the font changes. The last row has no successor and ends at the text's end.
            const int row = Memo()->RowOf(o);
            s = Memo()->RowStart(row);
            e = row + 1 < Memo()->RowCount() ? Memo()->RowStart(row + 1) : n;
            break;
        }
        case QAccessible::SentenceBoundary:
        case QAccessible::ParagraphBoundary:
            while (s > 0 && t[s - 1] != QLatin1Char('\n')) --s;
            while (e < n && t[e] != QLatin1Char('\n')) ++e;
            // The line break belongs to the line it ends, so the next line starts right at this
            // unit's end.
            if (e < n) ++e;
            break;
        case QAccessible::NoBoundary:
            s = 0;
            e = n;
            break;
        }
        *start = static_cast<int>(s);
        *end = static_cast<int>(e);
    }
};

QAccessibleInterface* MemoAccessibleFactory(const QString& className, QObject* object) {
    // Qt also asks factories about base class names; answering for the exact name alone leaves the
    // others to their own factories. A null result lets Qt go on looking.
    if (className != QLatin1String(TMemoEdit::staticMetaObject.className())) return nullptr;
    auto* memo = qobject_cast<TMemoEdit*>(object);
    return memo ? new TMemoAccessible(memo) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- the memo

TMemoEdit::TMemoEdit(QWidget* parent) : QAbstractScrollArea(parent) {
    // The factory is global to the process, so the static initialiser installs it once, with the
    // first memo, however many are created.
    static const bool installed = [] {
        QAccessible::installFactory(MemoAccessibleFactory);
        return true;
    }();
    (void)installed;
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setBackgroundRole(QPalette::Base);
    horizontalScrollBar()->setRange(0, 0);
    // Widths come before rows: Relayout adds up the advances that UpdateMetrics fills in, and
    // divides nothing until the line height is set.
    UpdateMetrics();
    Relayout();
}

TMemoEdit::~TMemoEdit() = default;

// ------------------------------------------------ metrics and layout

void TMemoEdit::UpdateMetrics() {
    const QFontMetricsF fm(font());
    FRawFont = QRawFont::fromFont(font());
    // Latin-1 characters get their glyph and width from a table, so layout and painting need no
    // text shaping for them. Glyph 0 marks a character the font cannot show or that does not
    // print; ShowsBox and paintEvent rely on that mark.
    for (int c = 0; c < 256; ++c) {
        const QChar ch(static_cast<char16_t>(c));
        FGlyphs[static_cast<std::size_t>(c)] = 0;
        if (FRawFont.isValid() && ch.isPrint()) {
            const QList<quint32> glyphs = FRawFont.glyphIndexesForString(QString(ch));
            if (glyphs.size() == 1) FGlyphs[static_cast<std::size_t>(c)] = glyphs.front();
        }
        if (FGlyphs[static_cast<std::size_t>(c)] != 0) {
            const QList<QPointF> advances = FRawFont.advancesForGlyphIndexes(
                QList<quint32>{FGlyphs[static_cast<std::size_t>(c)]}, QRawFont::SeparateAdvances);
            // Where a glyph is drawn directly, its raw advance is used, so that the layout agrees
            // with the positions paintEvent hands to the glyph run.
            FWidths[static_cast<std::size_t>(c)] = advances.isEmpty() ? fm.horizontalAdvance(ch) : advances.front().x();
        } else {
            FWidths[static_cast<std::size_t>(c)] = fm.horizontalAdvance(ch);
        }
    }
    // At least 4 pixels, because the box is painted 2 pixels narrower than its advance and would
    // vanish otherwise.
    FBoxWidth = std::max(4.0, std::round(fm.averageCharWidth() * 0.8));
    FTabWidth = std::max(8.0, FWidths[' '] * 8);
    // These widths were measured with the previous font; Advance measures them again when they are
    // next needed.
    FWideWidths.clear();
    // At least 1, since row numbers are found by dividing by this height.
    FLineHeight = std::max(1, static_cast<int>(std::ceil(fm.lineSpacing())));
    FAscent = static_cast<int>(std::ceil(fm.ascent()));
}

// Tells whether a character is shown as an outlined box: a Latin-1 one without a glyph, unless it
// is white space or the soft hyphen (0xAD). Characters from 256 up are left to the painter's own
// text drawing. Layout and painting both ask here, so the box gets the width it is drawn with.
bool TMemoEdit::ShowsBox(qsizetype index) const {
    const QChar c = FText[index];
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n')) return false;
    if (c.unicode() < 256) return FGlyphs[c.unicode()] == 0 && !c.isSpace() && c.unicode() != 0xAD;
    return false;
}

// The width of one character when it starts at x within its row. The caller must pass the running
// sum from the row's start, because a tab's width depends on it.
double TMemoEdit::Advance(qsizetype index, double x) const {
    const char16_t c = FText[index].unicode();
    // A tab reaches to the next multiple of FTabWidth. With stops every 32 pixels, x = 40 gives 64
    // - 40 = 24, and x = 64, already on a stop, gives a full 32.
    if (c == u'\t') return std::max(1.0, (std::floor(x / FTabWidth) + 1) * FTabWidth - x);
    if (c < 256) return ShowsBox(index) ? FBoxWidth : FWidths[c];
    // The high half of a pair carries the width of the whole character, so the low half adds
    // nothing. A lone half is measured by itself.
    if (QChar::isLowSurrogate(c) && index > 0 && QChar::isHighSurrogate(FText[index - 1].unicode())) return 0;
    char32_t code = c;
    if (QChar::isHighSurrogate(c) && index + 1 < FText.size() && QChar::isLowSurrogate(FText[index + 1].unicode()))
        code = QChar::surrogateToUcs4(c, FText[index + 1].unicode());
    // Measuring a string is slow beside a lookup, so each code point is measured once per font and
    // kept until UpdateMetrics clears the table.
    const auto found = FWideWidths.constFind(code);
    if (found != FWideWidths.constEnd()) return *found;
    const double w = QFontMetricsF(font()).horizontalAdvance(QString::fromUcs4(&code, 1));
    FWideWidths.insert(code, w);
    return w;
}

double TMemoEdit::WrapWidth() const { return std::max(1, viewport()->width() - 2 * Margin); }

// Returns where the row after the one at start begins, or n + 1 if there is none. The value n is a
// real start: "ab\n" has a last, empty row at 3. With 10-pixel characters and a width of 50, "abc
// defg" overflows at "e" (60 > 50) and goes back to 4, after the space. The test i > start gives
// every row at least one character, so the callers' loops advance even in a very narrow window.
qsizetype TMemoEdit::NextRowStart(qsizetype start) const {
    const qsizetype n = FText.size();
    const double width = WrapWidth();
    double x = 0;
    qsizetype breakAt = -1;
    for (qsizetype i = start; i < n; ++i) {
        const QChar c = FText[i];
        if (c == QLatin1Char('\n')) return i + 1;
        const double w = Advance(i, x);
        // Spaces may stand out beyond the edge; anything else starts a row
        // after the last space, or here if the row has none.
        if (x + w > width && i > start && !IsBreakAfter(c)) return breakAt > start ? breakAt : i;
        x += w;
        if (IsBreakAfter(c)) breakAt = i + 1;
    }
    return n + 1;
}

void TMemoEdit::Relayout() {
    FRows.clear();
    const qsizetype n = FText.size();
    qsizetype s = 0;
    for (;;) {
        FRows.push_back(s);
        const qsizetype next = NextRowStart(s);
        if (next > n) break;
        s = next;
    }
    // Remembered so that resizeEvent can tell whether a new size changes the wrapping at all.
    FLaidOutWidth = WrapWidth();
    UpdateScrollBars();
}

void TMemoEdit::RelayoutAfterEdit(qsizetype start, qsizetype removed, qsizetype inserted) {
    // A row's breaks depend only on the text from its start on. The row
    // before the edited one may change too (a removed space joins its last
    // word to the next); from the first new row start behind the edit that
    // was a row start before, the old rows hold, shifted.
    const qsizetype delta = inserted - removed;
    const qsizetype n = FText.size();
    // The last row starting at or before the edit. FRows still describes the text before the edit
    // here, while FText already holds the new one.
    const auto editedRow = std::upper_bound(FRows.begin(), FRows.end(), start) - FRows.begin() - 1;
    const std::size_t first = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, editedRow - 1));
    std::vector<qsizetype> rows(FRows.begin(), FRows.begin() + static_cast<std::ptrdiff_t>(first) + 1);
    qsizetype s = rows.back();
    for (;;) {
        const qsizetype next = NextRowStart(s);
        if (next > n) break;
        if (next >= start + inserted) {
            // Old starts are looked up in old coordinates, hence next - delta. With rows 0, 10,
            // 20, 30 and 2 characters inserted at 12, layout restarts from 0; once it reaches 22,
            // which was 20, the rest is copied as 22 and 32 without measuring. Typing in a long
            // document thus costs a few rows, plus the copying.
            const auto old = std::lower_bound(FRows.begin() + editedRow, FRows.end(), next - delta);
            if (old != FRows.end() && *old == next - delta) {
                rows.reserve(rows.size() + static_cast<std::size_t>(FRows.end() - old));
                for (auto it = old; it != FRows.end(); ++it) rows.push_back(*it + delta);
                break;
            }
        }
        rows.push_back(next);
        s = next;
    }
    FRows = std::move(rows);
    UpdateScrollBars();
}

// The last row that starts at or before the position. With rows at 0 and 4, position 4 is in row
// 1: a position at a wrap belongs to the lower row, never to the end of the upper one.
int TMemoEdit::RowOf(qsizetype position) const {
    const auto it = std::upper_bound(FRows.begin(), FRows.end(), position);
    return static_cast<int>(std::max<std::ptrdiff_t>(0, it - FRows.begin() - 1));
}

void TMemoEdit::UpdateScrollBars() {
    // Counted in 64 bits, because rows times height can exceed an int in a very long document; the
    // range is then capped. For example, 100 rows of 20 pixels make 2008 with both margins, and a
    // 300-pixel viewport scrolls up to 1708.
    const qint64 total = static_cast<qint64>(FRows.size()) * FLineHeight + 2 * Margin;
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::clamp<qint64>(total - page, 0, std::numeric_limits<int>::max())));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(FLineHeight);
    horizontalScrollBar()->setRange(0, 0);
}

// The distance from the first row's top to the viewport's top edge. It is -Margin when scrolled to
// the start, which puts row 0 at y = 4.
int TMemoEdit::TopOffset() const { return verticalScrollBar()->value() - Margin; }

// Adds up the advances from the row's start, so the cost grows with the row's length and not with
// the document's. The position must not lie before that row.
double TMemoEdit::XOf(qsizetype position, int row) const {
    double x = 0;
    for (qsizetype i = RowStart(row); i < position; ++i) x += Advance(i, x);
    return x;
}

qsizetype TMemoEdit::PositionInRow(int row, double x) const {
    const qsizetype start = RowStart(row);
    qsizetype end = row + 1 < RowCount() ? RowStart(row + 1) : FText.size();
    // The caret stands before a row's line break, and before the space or
    // character a wrapped row ends with only when it is the last row.
    if (end > start && (row + 1 < RowCount())) --end;
    double at = 0;
    for (qsizetype i = start; i < end; ++i) {
        const double w = Advance(i, at);
        // The middle of a character divides its two sides: one starting at 10 and 8 wide takes
        // points below 14 to its left side, the others to its right.
        if (x < at + w / 2) return i;
        at += w;
    }
    return end;
}

QRect TMemoEdit::CaretRect(qsizetype position) const {
    position = std::clamp<qsizetype>(position, 0, FText.size());
    const int row = RowOf(position);
    const int x = Margin + static_cast<int>(std::round(XOf(position, row)));
    const int y = row * FLineHeight - TopOffset();
    return QRect(x, y, 1, FLineHeight);
}

qsizetype TMemoEdit::PositionAt(QPoint point) const {
    const qint64 y = static_cast<qint64>(point.y()) + TopOffset();
    // The sign is tested before dividing, because integer division rounds -5 / 20 to 0 and would
    // take a point above the text for row 0. The two clamped ends, -1 and RowCount, stand for
    // above and below the text and lead to its first and last position.
    const int row = static_cast<int>(std::clamp<qint64>(y < 0 ? -1 : y / FLineHeight, -1, RowCount()));
    if (row < 0) return 0;
    if (row >= RowCount()) return FText.size();
    return PositionInRow(row, point.x() - Margin);
}

void TMemoEdit::EnsureVisible(qsizetype position) {
    const int row = RowOf(std::clamp<qsizetype>(position, 0, FText.size()));
    // The row's top in the scroll bar's units, margin included. The bar moves no further than
    // needed: with 20-pixel rows and a 100-pixel page, row 10 has its top at 204 and the bar goes
    // to 204 + 20 + 4 - 100 = 128, leaving the margin below the row.
    const qint64 top = static_cast<qint64>(row) * FLineHeight + Margin;
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    if (top < bar->value())
        bar->setValue(static_cast<int>(top - Margin));
    else if (top + FLineHeight > static_cast<qint64>(bar->value()) + page)
        bar->setValue(static_cast<int>(top + FLineHeight + Margin - page));
}

// ------------------------------------------------ text and selection

void TMemoEdit::setPlainText(const QString& text) {
    const qsizetype oldLength = FText.size();
    FText = text;
    // Recorded edits hold positions in the old text and could not be applied to the new one.
    FUndo.clear();
    FRedo.clear();
    FCursor = FAnchor = 0;
    FGoalX = -1;
    Relayout();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        if (oldLength > 0 && oldLength <= LongestAnnouncedChange) {
            // FText already holds the new text, so the removal is announced with blanks of the old
            // length.
            QAccessibleTextRemoveEvent removed(this, 0, QString(oldLength, QLatin1Char(' ')));
            QAccessible::updateAccessibility(&removed);
        }
        if (!FText.isEmpty() && FText.size() <= LongestAnnouncedChange) {
            QAccessibleTextInsertEvent inserted(this, 0, BusText(FText));
            QAccessible::updateAccessibility(&inserted);
        }
        QAccessibleTextCursorEvent moved(this, 0);
        QAccessible::updateAccessibility(&moved);
    }
    emit textChanged();
    emit cursorPositionChanged();
}

// Stores the two ends without scrolling, repainting or telling anyone. The anchor may lie after
// the cursor; both are clamped to the text.
void TMemoEdit::SetSelectionQuietly(qsizetype anchor, qsizetype cursor) {
    FAnchor = std::clamp<qsizetype>(anchor, 0, FText.size());
    FCursor = std::clamp<qsizetype>(cursor, 0, FText.size());
}

// The common path for changing the cursor or selection: it scrolls the cursor into view, shows the
// caret, and tells assistive tools and listeners. FRows must match the text by now, since
// EnsureVisible looks the row up.
void TMemoEdit::SetSelection(qsizetype anchor, qsizetype cursor) {
    const bool hadSelection = HasSelection();
    SetSelectionQuietly(anchor, cursor);
    FGoalX = -1;
    EnsureVisible(FCursor);
    RestartCaretBlink();
    viewport()->update();
    if (QAccessible::isActive()) {
        // A selection that has just disappeared is announced as well, as an empty range; otherwise
        // a screen reader would go on believing in the old one.
        if (HasSelection() || hadSelection) {
            QAccessibleTextSelectionEvent selected(this, static_cast<int>(SelectionStart()),
                                                   static_cast<int>(SelectionEnd()));
            selected.setCursorPosition(static_cast<int>(FCursor));
            QAccessible::updateAccessibility(&selected);
        }
        QAccessibleTextCursorEvent moved(this, static_cast<int>(FCursor));
        QAccessible::updateAccessibility(&moved);
    }
    if (HasSelection()) SetPrimarySelection();
    emit cursorPositionChanged();
}

void TMemoEdit::SelectAll() { SetSelection(0, FText.size()); }

void TMemoEdit::MoveCursor(qsizetype position, bool keepAnchor) {
    // SetSelection forgets the goal column, so it is saved and put back. A caller that wants it
    // forgotten resets it after this call, as the mouse handlers do.
    const double goal = FGoalX;
    SetSelection(keepAnchor ? FAnchor : position, position);
    FGoalX = goal;
}

// Changes text and rows and announces the change, but records no undo step and emits no signal.
// The range must already lie within the text, and the caller must set the selection afterwards,
// because the cursor and anchor are not shifted here.
void TMemoEdit::ApplyRaw(qsizetype start, qsizetype end, const QString& text) {
    const QString removed = FText.mid(start, end - start);
    FText.replace(start, end - start, text);
    RelayoutAfterEdit(start, end - start, text.size());
    if (QAccessible::isActive()) {
        if (!removed.isEmpty() && removed.size() <= LongestAnnouncedChange) {
            QAccessibleTextRemoveEvent event(this, static_cast<int>(start), BusText(removed));
            QAccessible::updateAccessibility(&event);
        }
        if (!text.isEmpty() && text.size() <= LongestAnnouncedChange) {
            QAccessibleTextInsertEvent event(this, static_cast<int>(start), BusText(text));
            QAccessible::updateAccessibility(&event);
        }
    }
}

void TMemoEdit::Apply(qsizetype start, qsizetype end, const QString& text, bool typing) {
    start = std::clamp<qsizetype>(start, 0, FText.size());
    end = std::clamp<qsizetype>(end, start, FText.size());
    // An edit that changes nothing leaves before the redo list is cleared, so deleting an empty
    // range costs the user no redo steps.
    if (start == end && text.isEmpty()) return;
    // The cursor and anchor are stored as they were before the edit, so that Undo can bring back
    // the selection that was typed over.
    TEdit edit{start, FText.mid(start, end - start), text, FCursor, FAnchor, typing};
    // Characters typed one after the other are undone together.
    if (typing && edit.Removed.isEmpty() && !FUndo.empty() && FUndo.back().Typing &&
        FUndo.back().Start + FUndo.back().Inserted.size() == start && text != QLatin1String("\n")) {
        // After "a" typed at 5, a "b" at 6 continues that edit, as 5 + 1 = 6, and one Undo removes
        // "ab". A line break starts a step of its own, which the characters typed after it then
        // join.
        FUndo.back().Inserted += text;
    } else {
        FUndo.push_back(std::move(edit));
    }
    FRedo.clear();
    ApplyRaw(start, end, text);
    // Needs the new rows, so it follows ApplyRaw. The signal comes last, when text, rows, history
    // and cursor agree.
    SetSelection(start + text.size(), start + text.size());
    emit textChanged();
}

void TMemoEdit::ReplaceText(qsizetype start, qsizetype end, const QString& text) { Apply(start, end, text, false); }

// Replaces the selection, or inserts at the cursor if there is none. An empty string therefore
// deletes the selection, which is how Cut and the delete keys use it.
void TMemoEdit::InsertText(const QString& text) { Apply(SelectionStart(), SelectionEnd(), text, false); }

void TMemoEdit::Undo() {
    if (FUndo.empty()) return;
    TEdit edit = std::move(FUndo.back());
    FUndo.pop_back();
    // The range to replace has the length of what was inserted. If "b" in "abc" became "XY", the
    // text is "aXYc", and positions 1 to 3 turn back into "b". ApplyRaw is used because Apply
    // would record a new step and clear the redo list.
    ApplyRaw(edit.Start, edit.Start + edit.Inserted.size(), edit.Removed);
    SetSelection(edit.AnchorBefore, edit.CursorBefore);
    FRedo.push_back(std::move(edit));
    emit textChanged();
}

void TMemoEdit::Redo() {
    if (FRedo.empty()) return;
    TEdit edit = std::move(FRedo.back());
    FRedo.pop_back();
    ApplyRaw(edit.Start, edit.Start + edit.Removed.size(), edit.Inserted);
    const qsizetype at = edit.Start + edit.Inserted.size();
    SetSelection(at, at);
    // Characters typed after a redo start a step of their own and do not merge into the one just
    // restored.
    edit.Typing = false;
    FUndo.push_back(std::move(edit));
    emit textChanged();
}

void TMemoEdit::Copy() const {
    if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

void TMemoEdit::Cut() {
    if (!HasSelection()) return;
    Copy();
    InsertText(QString());
}

namespace {

// Pasted text as the memo holds it: one line break for "\r\n" and for a
// lone "\r", as when a file is loaded.
QString PastedText(QString text) {
    // The pair goes first; replacing the lone "\r" before it would turn every "\r\n" into two line
    // breaks.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

void TMemoEdit::Paste() {
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) InsertText(PastedText(text));
}

void TMemoEdit::SetPrimarySelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Platforms with a primary selection, such as X11, paste it with the middle button;
    // SetSelection refreshes it whenever something is selected.
    if (clipboard->supportsSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

// Skips back over what is not a word, then over the word. In "foo bar", 7 leads to 4 and 4 to 0.
// Line breaks are no word characters, so the movement crosses lines.
qsizetype TMemoEdit::WordStartBefore(qsizetype position) const {
    qsizetype p = position;
    while (p > 0 && !IsWordCharacter(FText[p - 1])) --p;
    while (p > 0 && IsWordCharacter(FText[p - 1])) --p;
    return p;
}

// Goes past the word and what separates it from the next one, to the next word's start: in "foo
// bar", 0 leads to 4. DeleteEndOfWord thus removes the following space too.
qsizetype TMemoEdit::WordEndAfter(qsizetype position) const {
    const qsizetype n = FText.size();
    qsizetype p = position;
    while (p < n && IsWordCharacter(FText[p])) ++p;
    while (p < n && !IsWordCharacter(FText[p])) ++p;
    return p;
}

// ------------------------------------------------ events

bool TMemoEdit::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // The memo's own keys win over the window's shortcuts while it has
        // the keyboard, as in other text areas.
        auto* key = static_cast<QKeyEvent*>(event);
        static const QKeySequence::StandardKey own[] = {
            QKeySequence::Copy, QKeySequence::Cut, QKeySequence::Paste, QKeySequence::Undo,
            QKeySequence::Redo, QKeySequence::SelectAll, QKeySequence::Delete, QKeySequence::MoveToStartOfDocument,
            QKeySequence::MoveToEndOfDocument, QKeySequence::SelectStartOfDocument,
            QKeySequence::SelectEndOfDocument, QKeySequence::MoveToNextWord, QKeySequence::MoveToPreviousWord,
            QKeySequence::SelectNextWord, QKeySequence::SelectPreviousWord, QKeySequence::DeleteEndOfWord,
            QKeySequence::DeleteStartOfWord};
        for (const auto k : own)
            if (key->matches(k)) {
                // Accepting the override makes Qt deliver the key as an ordinary key press instead
                // of triggering a shortcut; keyPressEvent then does the work.
                event->accept();
                return true;
            }
        const QString text = key->text();
        if (!text.isEmpty() && text.front().isPrint() &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TMemoEdit::keyPressEvent(QKeyEvent* e) {
    const auto moveTo = [&](qsizetype position, bool select) {
        MoveCursor(std::clamp<qsizetype>(position, 0, FText.size()), select);
    };
    const auto vertical = [&](int rows, bool select) {
        const int row = RowOf(FCursor);
        // The column is measured when none is remembered, and kept through a run of vertical
        // moves, so passing a short row does not pull the caret to the left for the longer rows
        // after it.
        if (FGoalX < 0) FGoalX = XOf(FCursor, row);
        const int target = std::clamp(row + rows, 0, RowCount() - 1);
        qsizetype position = PositionInRow(target, FGoalX);
        // Moving beyond the first or last row goes to the very start or end of the text, where the
        // clamped row alone would keep the column.
        if (row + rows < 0) position = 0;
        if (row + rows >= RowCount()) position = FText.size();
        moveTo(position, select);
    };
    // One row less than fits, so that a row of the old page stays in view: 300 pixels with
    // 20-pixel rows move by 14.
    const int rowsPerPage = std::max(1, viewport()->height() / FLineHeight - 1);
    const int row = RowOf(FCursor);
    const qsizetype rowEnd = [&] {
        if (row + 1 >= RowCount()) return FText.size();
        const qsizetype next = RowStart(row + 1);
        // End stops before the line break. On a wrapped row it stops one position before the next
        // row's start, because that start already counts as the lower row: with rows at 0 and 4 it
        // gives 3.
        return FText[next - 1] == QLatin1Char('\n') ? next - 1 : next - (next > RowStart(row) ? 1 : 0);
    }();

    if (e->matches(QKeySequence::Copy)) return Copy();
    if (e->matches(QKeySequence::Cut)) return Cut();
    if (e->matches(QKeySequence::Paste)) return Paste();
    if (e->matches(QKeySequence::Undo)) return Undo();
    if (e->matches(QKeySequence::Redo)) return Redo();
    if (e->matches(QKeySequence::SelectAll)) return SelectAll();
    if (e->matches(QKeySequence::MoveToNextChar) || e->matches(QKeySequence::SelectNextChar)) {
        const bool select = e->matches(QKeySequence::SelectNextChar);
        // Without Shift, an arrow key on a selection goes to its edge and drops it, instead of
        // moving one step from the cursor.
        return moveTo(!select && HasSelection() ? SelectionEnd() : FCursor + 1, select);
    }
    if (e->matches(QKeySequence::MoveToPreviousChar) || e->matches(QKeySequence::SelectPreviousChar)) {
        const bool select = e->matches(QKeySequence::SelectPreviousChar);
        return moveTo(!select && HasSelection() ? SelectionStart() : FCursor - 1, select);
    }
    if (e->matches(QKeySequence::MoveToNextWord)) return moveTo(WordEndAfter(FCursor), false);
    if (e->matches(QKeySequence::SelectNextWord)) return moveTo(WordEndAfter(FCursor), true);
    if (e->matches(QKeySequence::MoveToPreviousWord)) return moveTo(WordStartBefore(FCursor), false);
    if (e->matches(QKeySequence::SelectPreviousWord)) return moveTo(WordStartBefore(FCursor), true);
    if (e->matches(QKeySequence::MoveToNextLine)) return vertical(1, false);
    if (e->matches(QKeySequence::SelectNextLine)) return vertical(1, true);
    if (e->matches(QKeySequence::MoveToPreviousLine)) return vertical(-1, false);
    if (e->matches(QKeySequence::SelectPreviousLine)) return vertical(-1, true);
    if (e->matches(QKeySequence::MoveToNextPage)) return vertical(rowsPerPage, false);
    if (e->matches(QKeySequence::SelectNextPage)) return vertical(rowsPerPage, true);
    if (e->matches(QKeySequence::MoveToPreviousPage)) return vertical(-rowsPerPage, false);
    if (e->matches(QKeySequence::SelectPreviousPage)) return vertical(-rowsPerPage, true);
    if (e->matches(QKeySequence::MoveToStartOfLine)) return moveTo(RowStart(row), false);
    if (e->matches(QKeySequence::SelectStartOfLine)) return moveTo(RowStart(row), true);
    if (e->matches(QKeySequence::MoveToEndOfLine)) return moveTo(rowEnd, false);
    if (e->matches(QKeySequence::SelectEndOfLine)) return moveTo(rowEnd, true);
    if (e->matches(QKeySequence::MoveToStartOfDocument)) return moveTo(0, false);
    if (e->matches(QKeySequence::SelectStartOfDocument)) return moveTo(0, true);
    if (e->matches(QKeySequence::MoveToEndOfDocument)) return moveTo(FText.size(), false);
    if (e->matches(QKeySequence::SelectEndOfDocument)) return moveTo(FText.size(), true);
    // The word deletions are tested before the plain ones: the branch further down takes Backspace
    // with any modifiers and would reduce a word deletion to one character.
    if (e->matches(QKeySequence::DeleteEndOfWord)) {
        if (HasSelection()) return InsertText(QString());
        return ReplaceText(FCursor, WordEndAfter(FCursor), QString());
    }
    if (e->matches(QKeySequence::DeleteStartOfWord)) {
        if (HasSelection()) return InsertText(QString());
        return ReplaceText(WordStartBefore(FCursor), FCursor, QString());
    }
    if (e->matches(QKeySequence::Delete) || e->key() == Qt::Key_Backspace) {
        if (HasSelection()) return InsertText(QString());
        if (e->key() == Qt::Key_Backspace) {
            if (FCursor == 0) return;
            // A surrogate pair is one character to the user and is removed whole; deleting one
            // half would leave an invalid unit in the text.
            const bool pair = FCursor >= 2 && FText[FCursor - 1].isLowSurrogate() && FText[FCursor - 2].isHighSurrogate();
            return ReplaceText(FCursor - (pair ? 2 : 1), FCursor, QString());
        }
        if (FCursor >= FText.size()) return;
        const bool pair = FCursor + 1 < FText.size() && FText[FCursor].isHighSurrogate() && FText[FCursor + 1].isLowSurrogate();
        return ReplaceText(FCursor, FCursor + (pair ? 2 : 1), QString());
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // Ignored, so that the key goes on to the parent widget.
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return e->ignore();
        return Apply(SelectionStart(), SelectionEnd(), QStringLiteral("\n"), true);
    }
    if (e->key() == Qt::Key_Tab && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        return Apply(SelectionStart(), SelectionEnd(), QStringLiteral("\t"), true);
    const QString text = e->text();
    // Alt with a letter belongs to the menus.
    if (!text.isEmpty() && text.front().isPrint() &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        return Apply(SelectionStart(), SelectionEnd(), text, true);
    }
    // A key the memo has no use for is passed on to the parent.
    e->ignore();
}

void TMemoEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Text still being composed is not shown in the memo; an event without a commit or a
    // replacement changes nothing.
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        qsizetype start = SelectionStart(), end = SelectionEnd();
        if (event->replacementLength() > 0) {
            // The input method counts the replaced range from the cursor: with the cursor at 10,
            // start -2 and length 2 replace 8 to 10.
            start = std::clamp<qsizetype>(FCursor + event->replacementStart(), 0, FText.size());
            end = std::clamp<qsizetype>(start + event->replacementLength(), start, FText.size());
        }
        Apply(start, end, event->commitString(), true);
    }
    event->accept();
}

QVariant TMemoEdit::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImCursorRectangle: return CaretRect(FCursor).translated(viewport()->pos());
    case Qt::ImFont: return font();
    // Cursor, anchor and surrounding text are all given relative to the start of the cursor's row,
    // so an input method sees one row as its text. An anchor in an earlier row is reported as 0.
    // These cases must keep the same origin.
    case Qt::ImCursorPosition: return static_cast<int>(FCursor - RowStart(RowOf(FCursor)));
    case Qt::ImAnchorPosition: return static_cast<int>(std::clamp<qsizetype>(FAnchor - RowStart(RowOf(FCursor)), 0, 1 << 20));
    case Qt::ImSurroundingText: {
        const int row = RowOf(FCursor);
        const qsizetype end = row + 1 < RowCount() ? RowStart(row + 1) : FText.size();
        return FText.mid(RowStart(row), end - RowStart(row));
    }
    case Qt::ImCurrentSelection: return SelectedText();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TMemoEdit::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        const qsizetype at = PositionAt(e->position().toPoint());
        MoveCursor(at, e->modifiers() & Qt::ShiftModifier);
        // After MoveCursor, which puts the old goal column back; the next vertical move starts
        // from the clicked place.
        FGoalX = -1;
        FDragging = true;
        FDragPoint = e->position().toPoint();
    } else if (e->button() == Qt::MiddleButton) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            // The cursor moves first, so that InsertText puts the text at the click and does not
            // replace the selection that was there.
            SetCursorPosition(PositionAt(e->position().toPoint()));
            if (!text.isEmpty()) InsertText(PastedText(text));
        }
    }
    e->accept();
}

void TMemoEdit::DragTo(QPoint point) {
    MoveCursor(PositionAt(point), true);
    FGoalX = -1;
}

void TMemoEdit::mouseMoveEvent(QMouseEvent* e) {
    if (!FDragging || !(e->buttons() & Qt::LeftButton)) return;
    FDragPoint = e->position().toPoint();
    DragTo(FDragPoint);
    // Outside the text the selection goes on growing as the text scrolls.
    if (!viewport()->rect().contains(FDragPoint))
        FDragScroll.start(50, this);
    else
        FDragScroll.stop();
}

void TMemoEdit::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        FDragging = false;
        FDragScroll.stop();
    }
}

// The second press of a double click arrives here and not in mousePressEvent, so FDragging stays
// false and a small movement does not change the selected word. Away from a word the selection is
// empty.
void TMemoEdit::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const qsizetype at = PositionAt(e->position().toPoint());
    qsizetype s = at, end = at;
    while (s > 0 && IsWordCharacter(FText[s - 1])) --s;
    while (end < FText.size() && IsWordCharacter(FText[end])) ++end;
    SetSelection(s, end);
}

void TMemoEdit::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    menu.addAction(tr("&Undo"), this, &TMemoEdit::Undo)->setEnabled(IsUndoAvailable());
    menu.addAction(tr("&Redo"), this, &TMemoEdit::Redo)->setEnabled(IsRedoAvailable());
    menu.addSeparator();
    menu.addAction(tr("Cu&t"), this, &TMemoEdit::Cut)->setEnabled(HasSelection());
    menu.addAction(tr("&Copy"), this, &TMemoEdit::Copy)->setEnabled(HasSelection());
    menu.addAction(tr("&Paste"), this, &TMemoEdit::Paste)
        ->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.addAction(tr("Delete"), this, [this] { InsertText(QString()); })->setEnabled(HasSelection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TMemoEdit::SelectAll)->setEnabled(!FText.isEmpty());
    menu.exec(e->globalPos());
}

void TMemoEdit::focusInEvent(QFocusEvent* e) {
    RestartCaretBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(e);
}

void TMemoEdit::focusOutEvent(QFocusEvent* e) {
    FBlink.stop();
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(e);
}

void TMemoEdit::changeEvent(QEvent* e) {
    if (e->type() == QEvent::FontChange) {
        // The rows depend on the widths, so the font is measured before the text is laid out
        // again.
        UpdateMetrics();
        Relayout();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(e);
}

void TMemoEdit::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    // A change of height alone leaves the wrapping as it is, and the whole text is not measured
    // again; the scroll range still depends on the height and is renewed below.
    if (WrapWidth() != FLaidOutWidth) Relayout();
    UpdateScrollBars();
}

// Repaints the viewport instead of shifting its pixels; paintEvent takes the new offset from the
// scroll bar.
void TMemoEdit::scrollContentsBy(int, int) { viewport()->update(); }

void TMemoEdit::RestartCaretBlink() {
    FCaretShown = true;
    // The flash time covers a full cycle, shown and hidden, so the timer runs at half of it: 1000
    // ms toggles every 500. With zero or less the caret stays on steadily.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        FBlink.start(flash / 2, this);
    else
        FBlink.stop();
}

void TMemoEdit::timerEvent(QTimerEvent* e) {
    if (e->timerId() == FBlink.timerId()) {
        FCaretShown = !FCaretShown;
        // Repaints just the caret's strip, widened by a pixel on both sides, and not the whole
        // text at every blink.
        viewport()->update(CaretRect(FCursor).adjusted(-1, 0, 1, 0));
    } else if (e->timerId() == FDragScroll.timerId()) {
        QScrollBar* bar = verticalScrollBar();
        if (FDragPoint.y() < 0)
            bar->setValue(bar->value() - FLineHeight);
        else if (FDragPoint.y() > viewport()->height())
            bar->setValue(bar->value() + FLineHeight);
        // The pointer has not moved but the text beneath it has, so the same point now gives a
        // further position and the selection grows.
        DragTo(FDragPoint);
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}

void TMemoEdit::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QPalette::ColorGroup group =
        !isEnabled() ? QPalette::Disabled : (hasFocus() ? QPalette::Active : QPalette::Inactive);
    const QPalette& pal = palette();
    painter.fillRect(event->rect(), pal.color(group, QPalette::Base));
    painter.setFont(font());
    const int top = TopOffset();
    // Only the rows touching the exposed rectangle are painted, so the cost does not depend on the
    // document's length.
    const int firstRow = std::max(0, (event->rect().top() + top) / FLineHeight);
    const int lastRow = std::min(RowCount() - 1, (event->rect().bottom() + top) / FLineHeight);
    const qsizetype selStart = SelectionStart(), selEnd = SelectionEnd();
    const QColor textColor = pal.color(group, QPalette::Text);
    const QColor selectedColor = pal.color(group, QPalette::HighlightedText);

    // The glyphs of the Latin-1 characters go in two runs (plain and
    // selected), drawn at once; other characters one by one.
    QList<quint32> plainGlyphs, selectedGlyphs;
    QList<QPointF> plainPositions, selectedPositions;
    struct TSingle {
        QPointF At;
        QString Text;
        bool Selected;
    };
    std::vector<TSingle> singles;
    std::vector<std::pair<QRectF, bool>> boxes;
    for (int row = firstRow; row <= lastRow; ++row) {
        const qsizetype start = RowStart(row);
        const qsizetype end = row + 1 < RowCount() ? RowStart(row + 1) : FText.size();
        const double y = row * FLineHeight - top;
        double x = 0;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = FText[i];
            // A line break is given the width of a space, so that it can be seen when selected;
            // the other characters are placed by the same advances as in the layout.
            const double w = c == QLatin1Char('\n') ? FWidths[' '] : Advance(i, x);
            const bool selected = i >= selStart && i < selEnd;
            // Backgrounds are filled in this loop while glyphs are merely collected and drawn
            // after it; otherwise the fill for one character could cover a neighbour's overhanging
            // glyph.
            if (selected)
                painter.fillRect(QRectF(Margin + x, y, std::max(w, 1.0), FLineHeight),
                                 pal.color(group, QPalette::Highlight));
            const char16_t u = c.unicode();
            if (u < 256 && FGlyphs[u] != 0) {
                (selected ? selectedGlyphs : plainGlyphs).push_back(FGlyphs[u]);
                (selected ? selectedPositions : plainPositions).push_back(QPointF(Margin + x, y + FAscent));
            } else if (u < 256 ? ShowsBox(i) : !QChar::isLowSurrogate(u)) {
                if (u < 256) {
                    boxes.emplace_back(QRectF(Margin + x + 1, y + FLineHeight * 0.25, FBoxWidth - 2,
                                              FLineHeight * 0.5),
                                       selected);
                } else {
                    // The pair is drawn with its high half, and the condition above skips the low
                    // half.
                    const bool pair = QChar::isHighSurrogate(u) && i + 1 < FText.size();
                    singles.push_back({QPointF(Margin + x, y + FAscent), FText.mid(i, pair ? 2 : 1), selected});
                }
            }
            x += w;
        }
    }
    const auto drawRun = [&](const QList<quint32>& glyphs, const QList<QPointF>& positions, const QColor& color) {
        if (glyphs.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(FRawFont);
        run.setGlyphIndexes(glyphs);
        run.setPositions(positions);
        painter.setPen(color);
        painter.drawGlyphRun(QPointF(0, 0), run);
    };
    drawRun(plainGlyphs, plainPositions, textColor);
    drawRun(selectedGlyphs, selectedPositions, selectedColor);
    for (const TSingle& s : singles) {
        painter.setPen(s.Selected ? selectedColor : textColor);
        painter.drawText(s.At, s.Text);
    }
    for (const auto& [rect, selected] : boxes) {
        painter.setPen(selected ? selectedColor : textColor);
        painter.drawRect(rect);
    }
    // Drawn last, over text and selection, and just while the memo has the keyboard, is enabled
    // and the blink is in its visible phase.
    if (hasFocus() && FCaretShown && isEnabled()) {
        const QRect caret = CaretRect(FCursor);
        painter.fillRect(caret, textColor);
    }
}

}  // namespace lexidrift
