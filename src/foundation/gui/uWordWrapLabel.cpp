#include "foundation/gui/uWordWrapLabel.h"

#include "foundation/gui/uStrTools_Gui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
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
    const QString shown = ShortenedTextFor(textWidth);
    return m_keepCounts && IsPlain() ? KeepCountsWithLabelsW(fontMetrics(), shown, textWidth) : shown;
}

QString TWordWrapLabel::ShortenedTextFor(int textWidth) const
{
    if (!IsPlain())
        return text();
    if (m_oneLine) {
        // Only the quoted names give way; a sentence that still does not fit wraps instead.
        const QString line = ShortenQuotedNamesW(fontMetrics(), text(), textWidth);
        if (!line.isEmpty())
            return line;
    }
    const QString shown = ElideLongWordsW(fontMetrics(), text(), textWidth);
    // Drawn by the label itself when nothing is shortened; else a drive stays with its name, as a
    // message box keeps it.
    return shown == text() ? shown : ElideLongWordsW(fontMetrics(), KeepDrivesWholeW(text()), textWidth);
}

QString TWordWrapLabel::ShownText() const
{
    return ShownTextFor(TextWidth(width()));
}

void TWordWrapLabel::SetOneLine(bool oneLine)
{
    if (m_oneLine == oneLine)
        return;
    m_oneLine = oneLine;
    updateGeometry();
    update();
}

void TWordWrapLabel::SetKeepCountsWithLabels(bool keep)
{
    if (m_keepCounts == keep)
        return;
    m_keepCounts = keep;
    updateGeometry();
    update();
}

bool TWordWrapLabel::IsShortened() const
{
    // Counts laid out on their lines are not shortened: only what the width cut counts.
    return ShortenedTextFor(TextWidth(width())) != text();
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
    if (e->type() == QEvent::ToolTip) {
        // The whole text, while part of it is shortened; a tool tip of its own comes first. Either
        // kept within the screen.
        QString tip = toolTip();
        if (IsShortened())
            tip = tip.isEmpty() || tip == text() ? text() : tip + QLatin1Char('\n') + text();
        if (!tip.isEmpty()) {
            const QPoint at = static_cast<QHelpEvent*>(e)->globalPos();
            QToolTip::showText(at, FitToolTipToScreenW(tip, at), this);
            return true;
        }
    }
    return QLabel::event(e);
}

QString FitToolTipToScreenW(const QString& text, const QPoint& globalPos)
{
    const QScreen* screen = QGuiApplication::screenAt(globalPos);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen || Qt::mightBeRichText(text))
        return text;
    // The tip's frame and margins take a few pixels of their own on each side.
    const QFontMetrics fm(QToolTip::font());
    const int room = screen->availableGeometry().width() - 4 * fm.averageCharWidth() - 16;
    // A tip as wide as the screen is hard to read: a long one wraps at about 100 characters.
    return FitToolTipW(fm, text, std::min(room, 100 * fm.averageCharWidth()));
}

namespace {

/// Shows a tool tip too wide for its screen broken into lines, in place of the one Qt would show.
class TToolTipFitter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const auto* help = static_cast<QHelpEvent*>(e);
        QString tip = widget->toolTip();
        if (tip.isEmpty()) {
            // An item's own tool tip in a list or a tree: the view shows it from its viewport.
            auto* view = widget->parentWidget() ? qobject_cast<QAbstractItemView*>(widget->parentWidget()) : nullptr;
            if (!view || view->viewport() != widget)
                return false;
            const QModelIndex index = view->indexAt(help->pos());
            if (!index.isValid())
                return false;
            tip = index.data(Qt::ToolTipRole).toString();
        }
        if (tip.isEmpty() || qobject_cast<TWordWrapLabel*>(widget))
            return false;
        const QString fitted = FitToolTipToScreenW(tip, help->globalPos());
        if (fitted == tip)
            return false;
        QToolTip::showText(help->globalPos(), fitted, widget);
        return true;
    }
};

} // namespace

void InstallToolTipFitter()
{
    static QPointer<TToolTipFitter> installed;
    if (!qApp || installed)
        return;
    installed = new TToolTipFitter(qApp);
    qApp->installEventFilter(installed);
}

} // namespace cvn
