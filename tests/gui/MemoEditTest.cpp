// The document memo: its rows after edits are the rows of the edited text
// laid out afresh, rows break after spaces and anywhere in a long run, and
// the keyboard edits one position per character.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QKeyEvent>
#include <QTest>
#include <vector>

#include "app/MemoEdit.h"
#include "app/MemoText.h"

namespace lexidrift {
namespace {

// Collects the first text position of each row in order. Comparing two such vectors checks the row
// count and every break at once.
std::vector<qsizetype> Rows(const TMemoEdit& memo) {
    std::vector<qsizetype> rows;
    for (int r = 0; r < memo.RowCount(); ++r) rows.push_back(memo.RowStart(r));
    return rows;
}

// Where a row breaks depends on the font and the width, so memos whose rows are compared must both
// go through here. A pixel size, unlike a point size, does not vary with the screen's resolution.
void Prepare(TMemoEdit& memo) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(16);
    memo.setFont(font);
    memo.resize(300, 200);
    memo.show();
}

TEST(MemoEdit, RowsAfterEditsAreTheRowsOfTheTextLaidOutAfresh) {
    const QString words = QStringLiteral("pack my box with five dozen liquor jugs ").repeated(40);
    const QString run = QString(600, QLatin1Char('a'));
    // The edit replaces the half-open range from start to end by with: equal ends insert, an empty
    // with deletes. Positions refer to the text before the edit.
    struct Case {
        const char* what;
        QString text;
        qsizetype start, end;
        QString with;
    };
    // One repetition of words is 40 characters, 1600 in all, so position 101 is 21 into the third
    // repetition, right behind "five". In the line break removal, the range from 1600 to 1601
    // covers just the "\n" between the two copies.
    const Case cases[] = {
        {"a character typed into a word", words, 101, 101, QStringLiteral("x")},
        {"a space removed joins two words across a break", words, 0, 0, QString()},
        {"a long word typed at a row start", words, 120, 120, QString(80, QLatin1Char('w'))},
        {"a space typed into a long run", run, 300, 300, QStringLiteral(" ")},
        {"a character removed from a long run", run, 10, 11, QString()},
        {"a line break typed", words, 200, 200, QStringLiteral("\n")},
        {"a line break removed", words + QStringLiteral("\n") + words, words.size(), words.size() + 1, QString()},
        {"all replaced", words, 0, words.size(), run},
        {"text appended at the end", words, words.size(), words.size(), QStringLiteral("tail\n")},
        {"a tab typed", words, 45, 45, QStringLiteral("\t")},
    };
    // edited reaches its text through ReplaceText and Undo, while fresh is always given the same
    // text whole. A difference in rows therefore comes from how the edit updated them.
    TMemoEdit edited, fresh;
    Prepare(edited);
    Prepare(fresh);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        edited.setPlainText(c.text);
        // The space-removal case: find the space before the first row start
        // behind the first row.
        qsizetype start = c.start, end = c.end;
        // An empty edit at 0 marks the case whose position is known only after layout. No other
        // case may use these values, or its range would be overwritten here.
        if (start == 0 && end == 0 && c.with.isEmpty()) {
            ASSERT_GT(edited.RowCount(), 2);
            // Rows of words break after a space, so the character just before row 1 is that space.
            // Removing it joins the last word of row 0 to the first word of row 1.
            start = edited.RowStart(1) - 1;
            end = start + 1;
        }
        edited.ReplaceText(start, end, c.with);
        QString expected = c.text;
        // QString::replace takes a length where ReplaceText takes an end: the range 10 to 11
        // becomes one character at 10.
        expected.replace(start, end - start, c.with);
        ASSERT_EQ(edited.Text(), expected);
        fresh.setPlainText(expected);
        EXPECT_EQ(Rows(edited), Rows(fresh));
        // Undone, the rows are those of the text before.
        edited.Undo();
        // A single Undo has to take back the whole replacement, both the text removed and the text
        // put in, even when all 1600 characters were replaced.
        ASSERT_EQ(edited.Text(), c.text);
        fresh.setPlainText(c.text);
        EXPECT_EQ(Rows(edited), Rows(fresh));
    }
}

TEST(MemoEdit, RowsBreakAfterSpacesAndAnywhereInALongRun) {
    TMemoEdit memo;
    Prepare(memo);
    memo.setPlainText(QStringLiteral("pack my box with five dozen liquor jugs ").repeated(10) + QString(500, QLatin1Char('g')) +
                      QStringLiteral("\nend"));
    const QString& t = memo.Text();
    ASSERT_GT(memo.RowCount(), 5);
    bool brokeInRun = false;
    // Starts at row 1 because row 0 has no character before it to look at.
    for (int r = 1; r < memo.RowCount(); ++r) {
        const qsizetype s = memo.RowStart(r);
        const QChar before = t[s - 1];
        if (before == QLatin1Char(' ') || before == QLatin1Char('\n')) continue;
        // Only inside the run of g's may a row break without a space.
        EXPECT_EQ(before, QLatin1Char('g')) << "row " << r;
        // Both neighbours are checked because "jugs" has a g too: a break inside that word would
        // have g before it but s after it.
        EXPECT_EQ(t[s], QLatin1Char('g')) << "row " << r;
        brokeInRun = true;
    }
    // Without this the loop would also pass if no row had broken inside the run.
    EXPECT_TRUE(brokeInRun);
    // The line break ends a row; "end" has one of its own.
    EXPECT_EQ(memo.RowStart(memo.RowCount() - 1), t.size() - 3);
    // Every row of words fits the width; the caret at each row start is at
    // the left margin.
    for (int r = 0; r < memo.RowCount(); ++r) {
        const qsizetype s = memo.RowStart(r);
        // The start of a wrapped row is the same position as the end of the row above. An equal
        // left edge shows that the caret is drawn at the start of the lower row.
        EXPECT_EQ(memo.CaretRect(s).left(), memo.CaretRect(0).left()) << "row " << r;
        EXPECT_EQ(memo.PositionAt(memo.CaretRect(s).center()), s) << "row " << r;
    }
}

TEST(MemoEdit, TheKeyboardEditsOnePositionPerCharacter) {
    // The keys are pressed first, then typed is entered character by character. An empty
    // expectedSelection means that nothing may remain selected.
    struct Case {
        const char* what;
        const char* text;
        qsizetype anchor, cursor;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
        const char* typed;
        const char* expected;
        qsizetype expectedCursor;
        const char* expectedSelection;
    };
    const auto none = Qt::KeyboardModifiers();
    const Case cases[] = {
        {"typing over a selection", "one two three", 4, 7, {}, "2", "one 2 three", 5, ""},
        {"backspace", "abc", 3, 3, {{Qt::Key_Backspace, none}}, "", "ab", 2, ""},
        {"delete", "abc", 0, 0, {{Qt::Key_Delete, none}}, "", "bc", 0, ""},
        {"Enter types a line break", "ab", 1, 1, {{Qt::Key_Return, none}}, "", "a\nb", 2, ""},
        {"shift+right selects", "abcd", 1, 1, {{Qt::Key_Right, Qt::ShiftModifier}, {Qt::Key_Right, Qt::ShiftModifier}}, "",
         "abcd", 3, "bc"},
        {"ctrl+a selects all", "abcd", 2, 2, {{Qt::Key_A, Qt::ControlModifier}}, "", "abcd", 4, "abcd"},
        {"end of the last row", "ab cd", 0, 0, {{Qt::Key_End, Qt::ControlModifier}}, "z", "ab cdz", 6, ""},
        {"undo a typed word", "ab", 2, 2, {}, "cde", "ab", 2, ""},
        {"Latin-1 beyond ASCII is one position", "a", 1, 1, {}, "\xc3\xa9", "a\xc3\xa9", 2, ""},
    };
    TMemoEdit memo;
    Prepare(memo);
    memo.setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One memo serves all cases, so text and selection are both set anew before each.
        memo.setPlainText(QString::fromUtf8(c.text));
        memo.SetSelection(c.anchor, c.cursor);
        for (const auto& [key, modifiers] : c.keys) QTest::keyClick(&memo, key, modifiers);
        // As a keyboard layout delivers them: a key event with the character.
        for (const QChar ch : QString::fromUtf8(c.typed)) {
            // The key code is unknown, so the memo can learn the character only from the event's
            // text. The bytes C3 A9 decode to one QChar and so give one event, moving the cursor
            // from 1 to 2.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(&memo, &press);
        }
        // The label decides this step: a case gets Ctrl+Z only if its what begins with "undo". One
        // press must take back all three typed characters of "cde".
        if (std::string(c.what).starts_with("undo")) QTest::keyClick(&memo, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(memo.Text(), QString::fromUtf8(c.expected));
        EXPECT_EQ(memo.CursorPosition(), c.expectedCursor);
        EXPECT_EQ(memo.SelectedText(), QString::fromUtf8(c.expectedSelection));
    }
}

TEST(MemoEdit, CopyAndPasteKeepPositionsAndMakeOneLineBreakOfCrLf) {
    TMemoEdit memo;
    Prepare(memo);
    memo.setPlainText(QStringLiteral("find the match here"));
    memo.SetSelection(9, 14);
    QTest::keyClick(&memo, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("match"));
    QGuiApplication::clipboard()->setText(QStringLiteral("one\r\ntwo\rthree"));
    // Selects "find", which the paste replaces. The pasted text counts 3 + 1 + 3 + 1 + 5 = 13
    // positions, with "\r\n" and the lone "\r" each becoming one "\n"; keeping both characters of
    // "\r\n" would make it 14.
    memo.SetSelection(0, 4);
    QTest::keyClick(&memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo.Text(), QStringLiteral("one\ntwo\nthree the match here"));
    EXPECT_EQ(memo.CursorPosition(), 13);  // after "three"
}

}  // namespace
}  // namespace lexidrift

namespace lexidrift {
namespace {

TEST(MemoText, UTF8WithCharactersOfSeveralBytesIsRecognised) {
    // False stands for two outcomes: plain ASCII, which has no character of several bytes, and
    // malformed input. Among the malformed, C0 AF and E0 80 AF both spell 2F in too many bytes, ED
    // A0 80 would give D800, and F4 90 80 80 would give 110000, one past the last code point.
    const struct {
        const char* what;
        // A std::string can hold a NUL byte, but the case that starts with one must pass its
        // length of 3, since construction from a bare literal would stop at the NUL and leave the
        // string empty.
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII alone needs no note", "plain words\n", false},
        {"two-byte e acute", "caf\xC3\xA9", true},
        {"three-byte euro sign", "5\xE2\x82\xAC", true},
        {"four-byte emoji", "\xF0\x9F\x98\x80", true},
        {"Latin-1 e acute alone is no UTF-8", "caf\xE9 cr\xE8me", false},
        {"a lead byte cut off at the end", "caf\xC3", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate", "\xED\xA0\x80", false},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", false},
        {"a stray continuation byte", "a\x80z", false},
        {"binary with NUL and high bytes", std::string("\x00\xFF\xFE", 3), false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMultiByteUtf8(c.bytes), c.utf8) << c.what;
}

}  // namespace
}  // namespace lexidrift
