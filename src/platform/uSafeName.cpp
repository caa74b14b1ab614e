/*
 * Turns text into checked file names. Every constructor and factory goes through Check, which
 * either records a refusal in m_problem or stores the native bytes and the count of names. A name
 * is valid exactly when native bytes were stored. Folder, Leaf and Below build their results by
 * running Check again on the cut or joined text, so each result is checked as a whole, and a
 * refused input passes its refusal on. ShownPath escapes characters that are not printable, so
 * refused text can be quoted inside a message.
 */
#include "platform/uSafeName.h"

#include <QFile>

namespace cvn {

// Implicit conversion uses the path form and reports no reason; the refusal can still be read
// later through Problem.
TSafeName::TSafeName(const QString& text) : TSafeName(Check(text, false, nullptr)) {}

TSafeName::TSafeName(QLatin1String text) : TSafeName(Check(QString(text), false, nullptr)) {}

TSafeName TSafeName::Make(const QString& text, QString* why)
{
    return Check(text, false, why);
}

TSafeName TSafeName::MakeSingle(const QString& text, QString* why)
{
    return Check(text, true, why);
}

TSafeName TSafeName::Check(const QString& text, bool single, QString* why)
{
    TSafeName name;
    name.m_text = text;
    // A refused name keeps its text and problem but no native bytes, and that absence is what
    // makes IsValid false.
    const auto refuse = [&](const QString& problem) {
        name.m_problem = QStringLiteral("%1 is refused as a file name: %2")
                             .arg(text.isEmpty() ? QStringLiteral("\"\"") : ShownPath(text), problem);
        if (why)
            *why = name.m_problem;
        return name;
    };
    if (text.isEmpty())
        return refuse(QStringLiteral("it is empty"));
    if (text.startsWith(QLatin1Char('/')))
        return refuse(single ? QStringLiteral("it holds a slash") : QStringLiteral("it is no relative path"));
    // Every character is looked at before the text is split: a NUL ends the bytes the system reads, so
    // "..<NUL>x" would be ".." to it whatever it is here.
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control)
            return refuse(QStringLiteral("it holds the control character %1").arg(ShownPath(QString(c))));
        if (c == QLatin1Char('\\'))
            return refuse(QStringLiteral("it holds a backslash"));
        if (single && c == QLatin1Char('/'))
            return refuse(QStringLiteral("it holds a slash"));
    }
    // The split comes after the character scan. "a//b" gives an empty middle name, and "a/./b"
    // gives a "." name; both are refused.
    const QStringList names = text.split(QLatin1Char('/'));
    for (const QString& n : names) {
        if (n.isEmpty())
            return refuse(QStringLiteral("it holds an empty name"));
        // A bare ".." is reported as 'it is ".."'; inside "a/../b" it is reported as 'it holds the
        // name ".."'.
        if (n == QLatin1String(".") || n == QLatin1String(".."))
            return refuse(names.size() == 1 ? QStringLiteral("it is \"%1\"").arg(n)
                                            : QStringLiteral("it holds the name \"%1\"").arg(n));
    }
    const QByteArray native = QFile::encodeName(text);
    // Text the encoding changes (a lone surrogate, say) would name another file than the one checked.
    if (QFile::decodeName(native) != text || native.contains('\0'))
        return refuse(QStringLiteral("it cannot be spelled as a file name of this system"));
    // The limits count encoded bytes, not characters: a name of 100 three-byte characters is 300
    // bytes and fails the 255-byte limit.
    if (native.size() > kMaxRelativePathBytes)
        return refuse(QStringLiteral("it is longer than %1 bytes").arg(kMaxRelativePathBytes));
    for (const QByteArray& n : native.split('/'))
        if (n.size() > kMaxNameBytes)
            return refuse(QStringLiteral("it holds a name longer than %1 bytes").arg(kMaxNameBytes));
    name.m_native = native;
    name.m_count = int(names.size());
    return name;
}

QStringList TSafeName::Names() const
{
    return IsValid() ? m_text.split(QLatin1Char('/')) : QStringList();
}

TSafeName TSafeName::Folder() const
{
    // For "a/b/c" the result is "a/b". A single name gives a default name with no problem text.
    if (!IsValid() || m_count == 1)
        return {};
    return Check(m_text.left(m_text.lastIndexOf(QLatin1Char('/'))), false, nullptr);
}

TSafeName TSafeName::Leaf() const
{
    // A refused name is returned as it is, so its problem carries through.
    if (!IsValid())
        return *this;
    return m_count == 1 ? *this : Check(m_text.mid(m_text.lastIndexOf(QLatin1Char('/')) + 1), true, nullptr);
}

TSafeName TSafeName::Below(const TSafeName& name) const
{
    if (!IsValid())
        return *this;
    if (!name.IsValid())
        return name;
    // The joined text is checked again: "b/c" below "a" gives "a/b/c", and the byte limit applies
    // to the whole path.
    return Check(m_text + QLatin1Char('/') + name.m_text, false, nullptr);
}

QString ShownPath(const QString& text)
{
    const auto plain = [](char32_t c) {
        const QChar::Category category = QChar::category(c);
        return QChar::isPrint(c) && category != QChar::Separator_Line && category != QChar::Separator_Paragraph;
    };
    QString out;
    bool changed = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        // A high surrogate followed by a low one counts as one code point. A lone surrogate stays
        // one unit and, not being printable, is escaped.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (plain(c)) {
            out += QStringView(text).mid(i, width);
        } else {
            changed = true;
            // A tab becomes "\x09". A code point above U+FFFF that is not printable takes the
            // eight-digit "\U" form.
            out += c < 0x100     ? QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'))
                   : c < 0x10000 ? QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'))
                                 : QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'));
        }
        // Skips the second unit of a surrogate pair.
        i += width - 1;
    }
    // Text with nothing escaped is returned unchanged rather than as the rebuilt copy.
    return changed ? out : text;
}

} // namespace cvn
