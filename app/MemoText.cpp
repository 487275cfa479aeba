/*
 * Converts text between the document's bytes and the memo's UTF-16 string, and finds what does not
 * fit in one byte. Bytes going in have their line breaks normalised, then widen one to one; coming
 * back, each UTF-16 unit narrows to one byte, so positions agree both ways. Beside this, one check
 * recognises multi-byte UTF-8 input and another locates the character that an error message then
 * names. The functions share no state.
 */
#include "app/MemoText.h"

#include <algorithm>
#include <cstdint>

namespace lexidrift {

std::string NormaliseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // Skips the second half of a pair, so "a\r\n\rb" gives "a\n\nb".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

QString MemoStringOf(const std::string& document) {
    const std::string text = NormaliseLineBreaks(document);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string DocumentOf(const QString& memoText) {
    std::string out(static_cast<std::size_t>(memoText.size()), '\0');
    for (qsizetype i = 0; i < memoText.size(); ++i) {
        const char16_t c = memoText.at(i).unicode();
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            out[static_cast<std::size_t>(i)] = '\n';
        else if (c <= 0xFF)
            out[static_cast<std::size_t>(i)] = static_cast<char>(static_cast<unsigned char>(c));
        else
            out[static_cast<std::size_t>(i)] = '?';
    }
    return out;
}

bool IsMultiByteUtf8(const std::string& bytes) {
    bool multiByte = false;
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte's length; overlong forms, surrogates and code
        // points beyond U+10FFFF are not UTF-8.
        std::size_t n = 0;
        std::uint32_t code = 0;
        // C0 and C1 could only start overlong forms, and a stray continuation byte starts nothing,
        // so both fail here.
        if (c >= 0xC2 && c <= 0xDF) n = 2, code = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) n = 3, code = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) n = 4, code = c & 0x07;
        else return false;
        if (i + n > bytes.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            const auto d = static_cast<unsigned char>(bytes[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            code = (code << 6) | (d & 0x3F);
        }
        // E0 80 80 decodes to 0, below 0x800, and fails; two-byte forms need no test, as C2 80
        // already gives 0x80.
        if ((n == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        multiByte = true;
        i += n;
    }
    // False for plain ASCII and empty input too, not just for malformed bytes.
    return multiByte;
}

std::optional<TForeignCharacter> FirstBeyondLatin1(const QString& text) {
    qsizetype position = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        ++position;
        if (c <= 0xFF || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) continue;
        char32_t code = c;
        // An unpaired surrogate is reported under its own value.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            code = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
        return TForeignCharacter{i, code, position};
    }
    return std::nullopt;
}

std::string BeyondLatin1Message(const TForeignCharacter& c, const std::string& where) {
    const QString shown = QString::fromUcs4(&c.CodePoint, 1);
    // Pads to four hex digits; longer codes keep all theirs, so 0x1F600 gives U+1F600.
    const QString code = QStringLiteral("U+%1").arg(static_cast<uint>(c.CodePoint), 4, 16, QLatin1Char('0')).toUpper();
    return ("The document holds one byte per character: \"" + shown + "\" (" + code + "), character " +
            QString::number(c.Position) + " of the " + QString::fromStdString(where) +
            ", cannot be searched. Replace it with a character of the Latin-1 set.")
        .toStdString();
}

}  // namespace lexidrift
