#pragma once
// The memo's text rules. The document is a string of single-byte characters
// and the memo shows each byte as the character of the same code (Latin-1), so
// that positions and selections in the memo are document positions.
//
// A text control makes one line break of "\r\n" and of a lone "\r"; text put
// into the memo gets the same treatment first ("\r\n" and "\r" become "\n"),
// so the memo's text and the document stay equal, one position per line
// break.

#include <QString>
#include <cstddef>
#include <optional>
#include <string>

namespace lexidrift {

std::string NormaliseLineBreaks(const std::string& text);
QString MemoStringOf(const std::string& document);
// The memo's raw text back as bytes: a line or paragraph break is "\n", a
// character beyond Latin-1 (typed or pasted) is "?" - one byte per position.
std::string DocumentOf(const QString& memoText);

// The first character of a text that is no single byte (beyond Latin-1): its
// place in the text (index of its first UTF-16 unit), its code point and its
// 1-based position counted in characters. Line and paragraph separators are
// line breaks, not such characters.
struct TForeignCharacter {
    qsizetype Index = 0;
    char32_t CodePoint = 0;
    qsizetype Position = 0;
};
std::optional<TForeignCharacter> FirstBeyondLatin1(const QString& text);
// "The document holds one byte per character: "€" (U+20AC), character 2 of the
// search string, cannot be searched." with `where` naming the text.
std::string BeyondLatin1Message(const TForeignCharacter& c, const std::string& where);

// Whether bytes are UTF-8 text with at least one character of several bytes:
// the document reads each byte as one character, so such a character shows
// as two or more, and the user is told so when the file is loaded.
bool IsMultiByteUtf8(const std::string& bytes);
inline constexpr const char* Utf8Note =
    "The file is UTF-8 text. The document holds one byte per character, so each character beyond ASCII "
    "shows and is searched as two to four characters (\"\xC3\xA9\" as \"\xC3\x83\xC2\xA9\"). "
    "Save the file as Latin-1 to search such characters as one.";

}  // namespace lexidrift
