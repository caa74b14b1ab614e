#pragma once
// Helpers for tests with windows: waiting on the event loop, and a fixed dpi for every window.

#include "foundation/uDpi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTextLayout>
#include <QThread>
#include <QTreeWidget>

#include <algorithm>
#include <cstdint>
#include <functional>

namespace cvn::test {

/// Pumps events until the condition holds or the time is up; the condition's last answer.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

/// What of a list's columns is cut: each column narrower than its heading or its widest text, and
/// the columns up to `shownUpTo` (all by default) when they reach past what the list shows. Empty
/// when every text fits.
inline QString CutColumns(QTreeWidget* list, int shownUpTo = -1)
{
    QString cut;
    QString widths;
    const int last = shownUpTo < 0 ? list->columnCount() - 1 : shownUpTo;
    int total = 0;
    for (int c = 0; c < list->columnCount(); ++c) {
        const int need =
            std::max(list->header()->sectionSizeHint(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c));
        const int width = list->header()->sectionSize(c);
        if (c <= last)
            total += width;
        widths += QStringLiteral(" %1/%2").arg(width).arg(need);
        if (width < need)
            cut += QStringLiteral("column %1 \"%2\" is %3 wide for %4; ")
                       .arg(c)
                       .arg(list->headerItem()->text(c))
                       .arg(width)
                       .arg(need);
    }
    if (total > list->viewport()->width())
        cut += QStringLiteral("columns 0 to %1 take %2 of %3; ").arg(last).arg(total).arg(list->viewport()->width());
    return cut.isEmpty() ? cut : cut + QStringLiteral("widths/needs:") + widths;
}

/// Makes every window report `dpi` while it lives.
class TScopedDpi
{
public:
    explicit TScopedDpi(std::uint32_t dpi)
    {
        InitDpiFunctions([dpi](TWindowHandle) { return dpi; });
    }
    ~TScopedDpi() { InitDpiFunctions({}); }
    TScopedDpi(const TScopedDpi&) = delete;
    TScopedDpi& operator=(const TScopedDpi&) = delete;
};

/// `text` broken into lines as a word-wrapped label of `font` breaks it at `width` pixels, each line
/// as the text has it (its spaces kept).
inline QStringList WrappedLines(const QString& text, const QFont& font, int width)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace cvn::test
