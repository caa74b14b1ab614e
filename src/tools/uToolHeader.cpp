/*
 * Builds the tool pages' header and status lines. The header stacks a gradient band holding the
 * bold title above a row with the icon box and a column of the step bar and step text. SetSteps
 * and SetCurrentStep only store the captions and step and schedule a repaint; both painted boxes
 * read the header's members when they paint. The status label cuts its text with an ellipsis only
 * when it paints, so `text()` keeps the whole string.
 */
#include "tools/uToolHeader.h"

#include "controls/GradFill.h"
#include "foundation/gui/uWordWrapLabel.h"
#include "pagekit/uProcMain.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace cvn {

namespace {

/// The line colour of the step bar's current tab (that of the pages' button borders).
constexpr TColor kStepLineColor = 1391807;

QColor FromTColor(TColor c)
{
    // TColor keeps red in the low byte, then green, then blue: 0x0080FF gives red 255, green 128,
    // blue 0.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

/// A widget painted by a routine.
class TPaintedBox : public QWidget
{
public:
    TPaintedBox(QWidget* parent, std::function<void(QPainter&, const QWidget*)> paint)
        : QWidget(parent), m_paint(std::move(paint))
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_paint(p, this);
    }

private:
    std::function<void(QPainter&, const QWidget*)> m_paint;
};

} // namespace

TToolHeader::TToolHeader(QWidget* parent, TColor beginColor, const QIcon& icon)
    : QWidget(parent), m_beginColor(beginColor), m_icon(icon)
{
    setObjectName(QStringLiteral("FlatPanelTop"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The band fades from `beginColor` at its left edge to white, and its own layout takes the
    // title and any band widgets.
    Band = new TGradientFill(this);
    Band->setObjectName(QStringLiteral("GradientFillTop"));
    Band->SetBeginColor(beginColor);
    Band->SetEndColor(0xFFFFFF);
    Band->SetFillDirection(TFillDirection::fdLeftToRight);
    Band->SetNumberOfColors(100);
    Band->setMinimumHeight(26);
    auto* band = new QHBoxLayout(Band);
    band->setContentsMargins(64, 2, 4, 2);
    Title = new QLabel(Band);
    Title->setObjectName(QStringLiteral("LabelTop"));
    QFont bold = Title->font();
    bold.setBold(true);
    Title->setFont(bold);
    band->addWidget(Title, 1);
    root->addWidget(Band);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(8, 0, 8, 6);
    // The lambda draws the icon scaled to the box's fixed 48×48 size; a null icon leaves the box
    // blank.
    IconBox = new TPaintedBox(this, [this](QPainter& p, const QWidget* w) {
        if (!m_icon.isNull())
            p.drawPixmap(0, 0, m_icon.pixmap(w->size()));
    });
    IconBox->setObjectName(QStringLiteral("PaintBoxTop"));
    IconBox->setFixedSize(48, 48);
    row->addWidget(IconBox, 0, Qt::AlignTop);
    auto* col = new QVBoxLayout();
    col->setSpacing(2);
    StepBar = new TPaintedBox(this, [this](QPainter& p, const QWidget* w) {
        // The step bar paints from m_captions and m_current as they are at paint time, so changing
        // the step only needs update().
        procmain_DrawWizardSteps(m_captions, m_current, int(m_captions.size()), p, w->height(), w->width(),
                                 FromTColor(kStepLineColor), QColor(128, 128, 128), FromTColor(m_beginColor), Qt::white,
                                 palette().color(QPalette::WindowText), QColor(128, 128, 128));
    });
    StepBar->setObjectName(QStringLiteral("PaintBoxSteps"));
    StepBar->setFixedHeight(23);
    // The bar stays hidden until SetSteps receives at least one caption.
    StepBar->hide();
    col->addWidget(StepBar);
    StepText = new TWordWrapLabel(this);
    StepText->setObjectName(QStringLiteral("LabelInnerStep1"));
    StepText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    col->addWidget(StepText, 1);
    row->addLayout(col, 1);
    root->addLayout(row);
}

void TToolHeader::SetSteps(const QStringList& captions, int current)
{
    m_captions = captions;
    // An empty caption list hides the bar, but the current step is still stored.
    StepBar->setVisible(!captions.isEmpty());
    SetCurrentStep(current);
}

void TToolHeader::SetCurrentStep(int current)
{
    m_current = current;
    StepBar->update();
}

void TToolHeader::AddBandWidget(QWidget* widget)
{
    widget->setParent(Band);
    // The cast relies on Band's layout being the QHBoxLayout made in the constructor; the title's
    // stretch of 1 pushes the widget to the right end.
    static_cast<QHBoxLayout*>(Band->layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

TToolStatusLabel::TToolStatusLabel(QWidget* parent) : QLabel(parent)
{
    setWordWrap(false);
    // The Ignored horizontal policy, the ten-average-character size hint and the zero minimum
    // width keep a long text from widening the page.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TToolStatusLabel::sizeHint() const
{
    return QSize(fontMetrics().averageCharWidth() * 10, QLabel::sizeHint().height());
}

QSize TToolStatusLabel::minimumSizeHint() const
{
    return QSize(0, QLabel::minimumSizeHint().height());
}

QString TToolStatusLabel::ShownText() const
{
    // The width is clamped at 0 because a collapsed contents rect can have a negative width.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(contentsRect().width(), 0));
}

void TToolStatusLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // TextSingleLine keeps line breaks in the text from adding lines.
    style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(),
                          ShownText(), foregroundRole());
}

bool TToolStatusLabel::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        // The whole text, only while it is cut.
        if (ShownText() != text())
            QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // The tool-tip event is marked handled, so QLabel's own tool tip is never shown.
        return true;
    }
    return QLabel::event(e);
}

QVBoxLayout* ToolPageLayout(QWidget* page)
{
    // Without auto-fill, the white Window colour set in the palette would not be painted.
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    return outer;
}

QList<QIcon> ToolHivePictures()
{
    QList<QIcon> pictures;
    // Loads the icons HIVE0, HIVE1 and HIVE2 at 16 pixels, so each list index matches its
    // kHivePicture constant.
    for (int i = kHivePictureListed; i <= kHivePictureDone; ++i)
        pictures << procmain_LoadIcon(QStringLiteral("HIVE%1").arg(i), 16);
    return pictures;
}

} // namespace cvn
