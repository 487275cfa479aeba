#include "app/MemoText.h"

#include <algorithm>

namespace lexidrift {

std::string NormaliseLineBreaks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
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

std::optional<TForeignCharacter> FirstBeyondLatin1(const QString& text) {
    qsizetype position = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        ++position;
        if (c <= 0xFF || c == QChar::ParagraphSeparator || c == QChar::LineSeparator) continue;
        char32_t code = c;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode()))
            code = QChar::surrogateToUcs4(c, text.at(i + 1).unicode());
        return TForeignCharacter{i, code, position};
    }
    return std::nullopt;
}

std::string BeyondLatin1Message(const TForeignCharacter& c, const std::string& where) {
    const QString shown = QString::fromUcs4(&c.CodePoint, 1);
    const QString code = QStringLiteral("U+%1").arg(static_cast<uint>(c.CodePoint), 4, 16, QLatin1Char('0')).toUpper();
    return ("The document holds one byte per character: \"" + shown + "\" (" + code + "), character " +
            QString::number(c.Position) + " of the " + QString::fromStdString(where) +
            ", cannot be searched. Replace it with a character of the Latin-1 set.")
        .toStdString();
}

}  // namespace lexidrift
