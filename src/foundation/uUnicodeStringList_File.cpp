// Loading and saving a TWStrList as a text file in the encoding the file already has.

#include "foundation/uUnicodeStringList.h"

#include "foundation/uStrTools.h"
#include "platform/uCodePage.h"

#include <QtEndian>

namespace cvn {

using enum TTextFileType;

namespace {

QString DecodeUtf16(const QByteArray& bytes, qsizetype from, bool bigEndian)
{
    const qsizetype units = (bytes.size() - from) / 2; // an odd last byte is no code unit
    if (units <= 0)
        return {};
    // Left uninitialized because the loop writes every unit. For example, 7 bytes read from offset
    // 2 give 2 units, and the last byte is ignored.
    QString text(units, Qt::Uninitialized);
    const auto* src = reinterpret_cast<const uchar*>(bytes.constData() + from);
    char16_t* dst = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < units; ++i)
        dst[i] = bigEndian ? qFromBigEndian<quint16>(src + 2 * i) : qFromLittleEndian<quint16>(src + 2 * i);
    return text;
}

QByteArray EncodeUtf16(const QString& text, bool bigEndian)
{
    // Two bytes per unit and no mark; callers prepend the mark when one is written.
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    auto* dst = reinterpret_cast<uchar*>(bytes.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (bigEndian)
            qToBigEndian<quint16>(text[i].unicode(), dst + 2 * i);
        else
            qToLittleEndian<quint16>(text[i].unicode(), dst + 2 * i);
    }
    return bytes;
}

bool HasNonAscii(const QByteArray& bytes)
{
    // Pure ASCII reads the same as ANSI or UTF-8, so only a byte of 0x80 or above makes the UTF-8
    // test worthwhile.
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

// Byte-order marks; their sizes are the offsets where decoding starts.
const QByteArray kMarkUtf8("\xEF\xBB\xBF");
const QByteArray kMarkLe("\xFF\xFE");
const QByteArray kMarkBe("\xFE\xFF");

} // namespace

bool TWStrList::LoadDecoded(const QString& text, TTextFileType encoding, bool noMark)
{
    // What SetText reads: the text up to its first NUL.
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QStringView body = nul >= 0 ? QStringView(text).left(nul) : QStringView(text);
    // The form is built aside and stored only after SetText has replaced the content.
    TFileForm form;
    form.loaded = true;
    form.encoding = encoding;
    form.noMark = noMark;
    // The first break met sets the file's line break: an LF gives "\n", a CR followed by LF gives
    // "\r\n", and any other CR gives "\r". For example, "a\r\nb\nc" records "\r\n".
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] == u'\n') {
            form.lineBreak = QStringLiteral("\n");
            break;
        }
        if (body[i] == u'\r') {
            const bool pair = i + 1 < body.size() && body[i + 1] == u'\n';
            form.lineBreak = pair ? QStringLiteral("\r\n") : QStringLiteral("\r");
            break;
        }
    }
    form.hadLines = !body.isEmpty();
    // Looks at the last unit before any NUL: "a\nb\n" sets finalBreak and "a\nb" does not. An
    // empty body has no lines, so it stays false.
    form.finalBreak = form.hadLines && (body.back() == u'\r' || body.back() == u'\n');
    SetText(text);
    m_form = form;
    return true;
}

bool TWStrList::LoadFromFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    ftFileEncoding = DetectTextFileTypeW(fileName);
    QByteArray bytes;
    if (!LoadAnsiFileW(fileName, bytes))
        return false;
    switch (ftFileEncoding) {
    case ftUnknown:
        // No mark was found, so decoding starts at byte 0, and noMark makes SaveToFile write the
        // file without a mark again.
        return LoadDecoded(DecodeUtf16(bytes, 0, false), ftUnknown, true);
    case ftAnsi: {
        // A UTF-8 file without a mark looks like ANSI by its first bytes. Read as ANSI, its
        // multi-byte characters would be misread, and those using the bytes Windows-1252 leaves
        // undefined would turn into '?' and be lost on saving: read it as what it is.
        QString text;
        // MB_ERR_INVALID_CHARS makes the conversion fail on malformed UTF-8, and a failure falls
        // through to the ANSI reading below. ASCII-only bytes skip the test.
        if (HasNonAscii(bytes) && MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes, text))
            return LoadDecoded(text, ftAnsi, true);
        return LoadDecoded(AnsiToWide(bytes), ftAnsi, false);
    }
    case ftUTF8:
        // The three mark bytes are skipped before decoding.
        return LoadDecoded(UTF8ToWide(bytes.mid(kMarkUtf8.size())), ftUTF8, false);
    case ftUnicode_le:
        return LoadDecoded(DecodeUtf16(bytes, kMarkLe.size(), false), ftUnicode_le, false);
    case ftUnicode_be:
        return LoadDecoded(DecodeUtf16(bytes, kMarkBe.size(), true), ftUnicode_be, false);
    }
    return false;
}

bool TWStrList::LoadFromFileBOM(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    QByteArray bytes;
    // Fewer than two bytes cannot hold a UTF-16 mark or unit, so they give false.
    if (!LoadAnsiFileW(fileName, bytes) || bytes.size() < 2)
        return false;
    if (bytes.startsWith(kMarkLe)) {
        ftFileEncoding = ftUnicode_le;
        return LoadDecoded(DecodeUtf16(bytes, kMarkLe.size(), false), ftUnicode_le, false);
    }
    if (bytes.startsWith(kMarkBe)) {
        ftFileEncoding = ftUnicode_be;
        return LoadDecoded(DecodeUtf16(bytes, kMarkBe.size(), true), ftUnicode_be, false);
    }
    ftFileEncoding = ftUnknown;
    return LoadDecoded(DecodeUtf16(bytes, 0, false), ftUnknown, true);
}

QString TWStrList::JoinedLines(bool finalBreakByDefault) const
{
    // CR LF is used when the list was never loaded or the loaded text held no break.
    const QString lineBreak = m_form.lineBreak.isEmpty() ? QString::fromUtf16(CrLfW) : m_form.lineBreak;
    // For example, a loaded "a\nb" has no final break and is written as "a\nb". A list never
    // loaded, with finalBreakByDefault true, is written as "a\r\nb\r\n".
    const bool finalBreak = m_form.loaded && m_form.hadLines ? m_form.finalBreak : finalBreakByDefault;
    qsizetype size = 0;
    for (const QString& s : *this)
        size += s.size() + lineBreak.size();
    QString text;
    text.reserve(size);
    bool first = true;
    for (const QString& s : *this) {
        if (!first)
            text.append(lineBreak);
        text.append(s);
        first = false;
    }
    // `first` still true means no line was written, so an empty list stays empty.
    if (finalBreak && !first)
        text.append(lineBreak);
    return text;
}

bool TWStrList::WritesWithoutMark() const noexcept
{
    // Requiring the same encoding makes the remembered mark-less form lapse once ftFileEncoding is
    // set to another encoding.
    return m_form.loaded && m_form.noMark && m_form.encoding == ftFileEncoding;
}

bool TWStrList::WriteWholeFile(const QString& fileName, const QByteArray& bytes)
{
    if (fileName.isEmpty())
        return false;
    // Written beside the target, flushed and renamed over it: never a half file, and a failure
    // leaves the old file as it was.
    return SaveAnsiStringToFileW(bytes, fileName);
}

bool TWStrList::SaveToFile(const QString& fileName) const
{
    switch (ftFileEncoding) {
    case ftUnknown:
    case ftUnicode_le:
        if (WritesWithoutMark())
            return WriteWholeFile(fileName, EncodeUtf16(JoinedLines(true), false));
        return SaveToFileUnicode(fileName);
    case ftUnicode_be:
        // Big-endian output always gets its FE FF mark, whatever the loaded form.
        return WriteWholeFile(fileName, kMarkBe + EncodeUtf16(JoinedLines(true), true));
    case ftAnsi:
        if (WritesWithoutMark()) // the file was UTF-8 without a mark
            return WriteWholeFile(fileName, WideToUTF8(JoinedLines(true)));
        return SaveToFileAnsi(fileName);
    case ftUTF8:
        return SaveToFileUTF8(fileName);
    }
    return false;
}

bool TWStrList::SaveToFileUnicode(const QString& fileName) const
{
    return WriteWholeFile(fileName, kMarkLe + EncodeUtf16(JoinedLines(true), false));
}

bool TWStrList::SaveToFileAnsi(const QString& fileName) const
{
    return WriteWholeFile(fileName, WideToAnsi(JoinedLines(true)));
}

bool TWStrList::SaveToFileUTF8(const QString& fileName) const
{
    // Passes false, so without a loaded form that had lines, UTF-8 output ends after the last line
    // with no break, unlike the other encodings.
    return WriteWholeFile(fileName, kMarkUtf8 + WideToUTF8(JoinedLines(false)));
}

} // namespace cvn
