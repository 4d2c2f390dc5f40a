#include "Velto_Desktop/model/DisplayText.h"

#include "platform/InvisibleCharacters.h"

namespace velto {

QString qt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString qt(const Uuid& id) {
    // Spelt here as Uuid::string() spells it (a test holds the two equal) rather than through
    // it: by way of a std::string, each of a long list's keys costs a second allocation and
    // copy on every refresh, which showed in the window's stall at 80,000 materials.
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    const Uuid::Bytes& bytes = id.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = u'-';
        *out++ = kDigits[bytes[i] >> 4];
        *out++ = kDigits[bytes[i] & 0xF];
    }
    return text;
}

QString agentText(std::string_view text) {
    return qt(withVisibleInvisibleCharacters(text));
}

QString escapedToolTip(const QString& text) {
    // Qt takes a tooltip for rich text only when its first line holds a "<" (the start of
    // something like a tag) or the entity "&lt;". Such a text is wrapped in a paragraph of
    // escaped text, which makes Qt show the characters themselves; any other stays plain.
    const QStringView firstLine = QStringView(text).left(text.indexOf(QLatin1Char('\n')));
    if (!firstLine.contains(QLatin1Char('<')) && !firstLine.contains(QLatin1String("&lt;")))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString doubledAmpersands(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return doubled;
}

QString textPreview(const QString& text, qsizetype length) {
    if (text.size() <= length) return text;
    qsizetype cut = length;
    if (text.at(cut - 1).isHighSurrogate()) --cut;
    const qsizetype space = text.lastIndexOf(QChar(u' '), cut - 1);
    if (space > cut - 80) cut = space;
    return text.left(cut).trimmed() + QStringLiteral("…");
}

QString capitalizedWords(const QString& text) {
    QString result;
    result.reserve(text.size());
    bool atWordStart = true;
    // Whole code points, so letters outside the basic plane change case too.
    for (qsizetype index = 0; index < text.size();) {
        const char32_t codePoint = text.at(index).isHighSurrogate() && index + 1 < text.size()
                                       ? QChar::surrogateToUcs4(text.at(index), text.at(index + 1))
                                       : text.at(index).unicode();
        index += QChar::requiresSurrogates(codePoint) ? 2 : 1;
        const bool space = QChar::isSpace(codePoint);
        const char32_t changed =
            space ? codePoint
                  : (atWordStart ? QChar::toTitleCase(codePoint) : QChar::toLower(codePoint));
        result += QString::fromUcs4(&changed, 1);
        atWordStart = space;
    }
    return result;
}

}  // namespace velto
