#include "foundation/gui/uWordWrapLabel.h"

#include "foundation/gui/uStrTools_Gui.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>

namespace cvn {

namespace {

/// The label's widest natural width in characters: beyond it, lines wrap.
constexpr int kNaturalChars = 80;
/// The label's narrowest width in characters.
constexpr int kMinimumChars = 8;

} // namespace

TWordWrapLabel::TWordWrapLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(true);
}

bool TWordWrapLabel::IsPlain() const
{
    return textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text()));
}

int TWordWrapLabel::TextWidth(int width) const
{
    const QMargins m = contentsMargins();
    int indentation = indent();
    if (indentation < 0)
        indentation = frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
    return std::max(0, width - m.left() - m.right() - 2 * margin() - indentation);
}

QString TWordWrapLabel::ShownTextFor(int textWidth) const
{
    if (!IsPlain())
        return text();
    const QString shown = ElideLongWordsW(fontMetrics(), text(), textWidth);
    // Drawn by the label itself when nothing is shortened; else a drive stays with its name, as a
    // message box keeps it.
    return shown == text() ? shown : ElideLongWordsW(fontMetrics(), KeepDrivesWholeW(text()), textWidth);
}

QString TWordWrapLabel::ShownText() const
{
    return ShownTextFor(TextWidth(width()));
}

bool TWordWrapLabel::IsShortened() const
{
    return ShownText() != text();
}

QSize TWordWrapLabel::sizeHint() const
{
    const QSize natural = QLabel::sizeHint();
    const int cap = fontMetrics().averageCharWidth() * kNaturalChars + (natural.width() - TextWidth(natural.width()));
    if (natural.width() <= cap)
        return natural;
    return QSize(cap, heightForWidth(cap));
}

QSize TWordWrapLabel::minimumSizeHint() const
{
    const QSize natural = QLabel::minimumSizeHint();
    const int least = fontMetrics().averageCharWidth() * kMinimumChars + (natural.width() - TextWidth(natural.width()));
    return QSize(std::min(natural.width(), least), natural.height());
}

int TWordWrapLabel::heightForWidth(int width) const
{
    const int textWidth = TextWidth(width);
    const QString shown = ShownTextFor(textWidth);
    if (shown == text())
        return QLabel::heightForWidth(width);
    const QRect need = fontMetrics().boundingRect(QRect(0, 0, std::max(textWidth, 1), 1 << 20),
                                                  int(alignment()) | Qt::TextWordWrap, shown);
    const QMargins m = contentsMargins();
    return need.height() + m.top() + m.bottom() + 2 * margin();
}

void TWordWrapLabel::paintEvent(QPaintEvent* event)
{
    const QString shown = ShownText();
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int indentation = TextWidth(width()) < area.width() ? area.width() - TextWidth(width()) : 0;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    if (align & Qt::AlignRight)
        area.setRight(area.right() - indentation);
    else
        area.setLeft(area.left() + indentation);
    style()->drawItemText(&painter, area, int(align) | Qt::TextWordWrap, palette(), isEnabled(), shown,
                          foregroundRole());
}

bool TWordWrapLabel::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && IsShortened()) {
        // The whole text, while part of it is shortened; a tool tip of its own comes first.
        const QString tip = toolTip().isEmpty() ? text() : toolTip() + QLatin1Char('\n') + text();
        QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(e);
}

} // namespace cvn
