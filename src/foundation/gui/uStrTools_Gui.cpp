#include "foundation/gui/uStrTools_Gui.h"

#include "foundation/uStrTools.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>

namespace cvn {

TSize MakeSize(int Width, int Height)
{
    return TSize{Width, Height};
}

TRect& MakeRect(TRect& rect, int Left, int Top, int Right, int Bottom)
{
    rect = TRect{Left, Top, Right, Bottom};
    return rect;
}

namespace {

/// The ANSI form of a UTF-8 text as the ANSI calls would see it, back in UTF-16 for measuring.
QString AnsiView(const QByteArray& utf8)
{
    return AnsiToWide(UTF8ToAnsi(utf8));
}

int QtFlags(std::uint32_t format)
{
    int flags = 0;
    if (format & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (format & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (format & DT_SINGLELINE) {
        flags |= Qt::TextSingleLine;
        if (format & DT_VCENTER)
            flags |= Qt::AlignVCenter;
        else if (format & DT_BOTTOM)
            flags |= Qt::AlignBottom;
        else
            flags |= Qt::AlignTop;
    } else {
        flags |= Qt::AlignTop;
    }
    if (format & DT_WORDBREAK)
        flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS)
        flags |= Qt::TextExpandTabs;
    if (format & DT_NOCLIP)
        flags |= Qt::TextDontClip;
    // The system draws "&x" as an underlined x unless told otherwise.
    if (format & DT_NOPREFIX)
        ;
    else if (format & DT_HIDEPREFIX)
        flags |= Qt::TextHideMnemonic;
    else
        flags |= Qt::TextShowMnemonic;
    return flags;
}

} // namespace

bool GetTextSizeW(const QFontMetrics* dc, const QString& s, int& width, int& height)
{
    width = height = 0;
    if (!dc)
        return false;
    width = dc->horizontalAdvance(s);
    height = dc->height();
    return true;
}

bool GetTextSizeA(const QFontMetrics* dc, const QByteArray& s, int& width, int& height)
{
    return GetTextSizeW(dc, AnsiView(s), width, height);
}

bool TryGetTextWidthW(const QFontMetrics* dc, const QString& s, int& value)
{
    int h = 0;
    return GetTextSizeW(dc, s, value, h);
}

bool TryGetTextHeightW(const QFontMetrics* dc, const QString& s, int& value)
{
    int w = 0;
    return GetTextSizeW(dc, s, w, value);
}

bool TryGetTextWidthA(const QFontMetrics* dc, const QByteArray& s, int& value)
{
    int h = 0;
    return GetTextSizeA(dc, s, value, h);
}

bool TryGetTextHeightA(const QFontMetrics* dc, const QByteArray& s, int& value)
{
    int w = 0;
    return GetTextSizeA(dc, s, w, value);
}

int GetTextWidthW(const QFontMetrics* dc, const QString& s)
{
    int w = 0;
    TryGetTextWidthW(dc, s, w);
    return w;
}

int GetTextWidthA(const QFontMetrics* dc, const QByteArray& s)
{
    int w = 0;
    TryGetTextWidthA(dc, s, w);
    return w;
}

int GetTextHeightA(const QFontMetrics* dc, const QByteArray& s)
{
    int h = 0;
    TryGetTextHeightA(dc, s, h);
    return h;
}

bool CalcTextRectW(const QFontMetrics* dc, const QString& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size)
{
    if (s.isEmpty() || !dc) {
        rect = TRect{};
        size = TSize{};
        return false;
    }
    const int width = bounds.Right - bounds.Left;
    const int flags = QtFlags(format);
    QRect need;
    if (format & DT_WORDBREAK) {
        need = dc->boundingRect(QRect(0, 0, width > 0 ? width : 1, 1 << 20), flags, s);
        // A word wider than the rectangle is not cut: the rectangle comes back wider.
    } else {
        need = dc->boundingRect(QRect(0, 0, 1 << 20, 1 << 20), flags & ~int(Qt::AlignHCenter | Qt::AlignRight), s);
    }
    rect = TRect{0, 0, need.x() + need.width(), need.y() + need.height()};
    if (format & DT_SINGLELINE)
        rect.Bottom = dc->height();
    size = TSize{rect.Right - rect.Left, rect.Bottom - rect.Top};
    return size.cy != 0;
}

bool CalcTextRectA(const QFontMetrics* dc, const QByteArray& s, const TRect& bounds, std::uint32_t format, TRect& rect,
                   TSize& size)
{
    return CalcTextRectW(dc, s.isEmpty() ? QString() : AnsiView(s), bounds, format, rect, size);
}

void DrawTextStrW(QPainter* dc, const QString& s, const TRect& rect, std::uint32_t format)
{
    if (!dc)
        return;
    dc->drawText(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)), QtFlags(format), s);
}

// --- Clipboard ----------------------------------------------------------------------------------

namespace {

QString MimeOf(std::uint32_t format)
{
    switch (format) {
    case CF_UNICODETEXT:
        return QStringLiteral("text/plain");
    case CF_TEXT:
        return QStringLiteral("text/plain;charset=windows-1252");
    default:
        return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(format);
    }
}

QClipboard* Clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

} // namespace

bool SetClipboardBuffer(std::uint32_t format, const void* data, std::int64_t size)
{
    QClipboard* clipboard = Clipboard();
    if (!clipboard || !data || size <= 0)
        return false;
    QByteArray bytes(static_cast<const char*>(data), qsizetype(size));
    auto* mime = new QMimeData;
    // Every other format stays; only this one is replaced.
    if (const QMimeData* old = clipboard->mimeData())
        for (const QString& f : old->formats())
            mime->setData(f, old->data(f));
    if (format == CF_UNICODETEXT) {
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
        text.truncate(text.indexOf(QChar(0)) < 0 ? text.size() : text.indexOf(QChar(0)));
        mime->setText(text);
    } else {
        if (format == CF_TEXT && bytes.indexOf('\0') >= 0)
            bytes.truncate(bytes.indexOf('\0'));
        mime->setData(MimeOf(format), bytes);
    }
    clipboard->setMimeData(mime);
    return true;
}

void SetClipboardTextA(const QByteArray& s)
{
    if (s.isEmpty())
        return;
    SetClipboardBuffer(CF_TEXT, s.constData(), s.size() + 1);
}

void SetClipboardTextW(const QString& s)
{
    if (s.isEmpty())
        return;
    SetClipboardBuffer(CF_UNICODETEXT, s.utf16(), 2 * std::int64_t(s.size()) + 2);
}

void CopyTextToClipboardW(const QString& s)
{
    if (s.isEmpty())
        return;
    SetClipboardTextA(WideToAnsi(s));
    SetClipboardTextW(s);
}

} // namespace cvn
