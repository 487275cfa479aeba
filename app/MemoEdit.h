#pragma once
// TMemoEdit: the main window's document memo, a plain text area that stays
// quick with documents of megabytes in one line (a sequence, a generated
// document). A general text layout lays out a paragraph whole and again on
// every change, in time that grows with the square of its length there; this
// memo breaks its text into rows itself, one character width per character
// code, re-breaks only the rows an edit reaches and draws only the rows on
// screen.
//
// Every character is one position, a line break "\n" included, so positions
// and selections are document positions. It shows a character beyond the
// font's glyphs or a control character as a small box; a tab advances to the
// next tab stop. Rows break after a space or, in a run of characters without
// one that is wider than the memo, anywhere.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QFont>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <array>
#include <vector>

namespace lexidrift {

class TMemoEdit : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TMemoEdit(QWidget* parent = nullptr);
    ~TMemoEdit() override;

    // The text; replacing it empties the undo history and puts the caret at
    // the start.
    const QString& Text() const { return FText; }
    QString toPlainText() const { return FText; }
    void setPlainText(const QString& text);
    void clear() { setPlainText(QString()); }
    qsizetype CharacterCount() const { return FText.size(); }

    // The caret and the selection's other end (the anchor); positions are
    // clamped to the text.
    qsizetype CursorPosition() const { return FCursor; }
    qsizetype Anchor() const { return FAnchor; }
    qsizetype SelectionStart() const { return std::min(FCursor, FAnchor); }
    qsizetype SelectionEnd() const { return std::max(FCursor, FAnchor); }
    bool HasSelection() const { return FCursor != FAnchor; }
    QString SelectedText() const { return FText.mid(SelectionStart(), SelectionEnd() - SelectionStart()); }
    void SetSelection(qsizetype anchor, qsizetype cursor);
    void SetCursorPosition(qsizetype position) { SetSelection(position, position); }
    void SelectAll();

    // Editing as the keyboard and the clipboard do it, each one step of the
    // undo history.
    void InsertText(const QString& text);   // over the selection
    void ReplaceText(qsizetype start, qsizetype end, const QString& text);
    void Copy() const;
    void Cut();
    void Paste();
    void Undo();
    void Redo();
    bool IsUndoAvailable() const { return !FUndo.empty(); }
    bool IsRedoAvailable() const { return !FRedo.empty(); }

    // The layout: rows of the text as broken for the current width.
    int RowCount() const { return static_cast<int>(FRows.size()); }
    qsizetype RowStart(int row) const { return FRows[static_cast<std::size_t>(row)]; }
    int RowOf(qsizetype position) const;
    // A position's caret rectangle in the viewport's coordinates, and the
    // position nearest a point in them.
    QRect CaretRect(qsizetype position) const;
    qsizetype PositionAt(QPoint point) const;
    // Scrolls so that a position's row is on screen.
    void EnsureVisible(qsizetype position);

signals:
    void textChanged();
    void cursorPositionChanged();   // the caret or the selection

protected:
    bool event(QEvent* event) override;
    // Tab is a character of the document, not a way out of the memo.
    bool focusNextPrevChild(bool) override { return false; }
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct TEdit {
        qsizetype Start = 0;
        QString Removed, Inserted;
        qsizetype CursorBefore = 0, AnchorBefore = 0;
        bool Typing = false;
    };
    // The one place the text changes: the layout, the caret, the undo
    // history and the accessibility bus follow.
    void Apply(qsizetype start, qsizetype end, const QString& text, bool typing);
    void ApplyRaw(qsizetype start, qsizetype end, const QString& text);
    void MoveCursor(qsizetype position, bool keepAnchor);
    void SetSelectionQuietly(qsizetype anchor, qsizetype cursor);

    // Metrics and layout.
    void UpdateMetrics();
    void Relayout();
    void RelayoutAfterEdit(qsizetype start, qsizetype removed, qsizetype inserted);
    // The start of the row after the one starting at `start`, or the text's
    // length + 1 when this row is the last.
    qsizetype NextRowStart(qsizetype start) const;
    double Advance(qsizetype index, double x) const;
    double WrapWidth() const;
    double XOf(qsizetype position, int row) const;
    qsizetype PositionInRow(int row, double x) const;
    void UpdateScrollBars();
    int TopOffset() const;
    void RestartCaretBlink();
    bool ShowsBox(qsizetype index) const;

    qsizetype WordStartBefore(qsizetype position) const;
    qsizetype WordEndAfter(qsizetype position) const;
    void SetPrimarySelection() const;
    void DragTo(QPoint point);

    QString FText;
    std::vector<qsizetype> FRows{0};
    qsizetype FCursor = 0, FAnchor = 0;
    double FGoalX = -1;   // the column kept while the caret moves up and down
    std::vector<TEdit> FUndo, FRedo;

    std::array<double, 256> FWidths{};
    mutable QHash<char32_t, double> FWideWidths;
    std::array<quint32, 256> FGlyphs{};
    QRawFont FRawFont;
    double FTabWidth = 32;
    double FBoxWidth = 6;
    int FLineHeight = 16;
    int FAscent = 12;
    double FLaidOutWidth = -1;

    QBasicTimer FBlink, FDragScroll;
    bool FCaretShown = true;
    bool FDragging = false;
    QPoint FDragPoint;
};

}  // namespace lexidrift
