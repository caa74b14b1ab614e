/*
 * Builds plain Qt widgets for the image button, the gradient band and the flat bevel, and adds two
 * helpers: one unpacks a blue-green-red colour number and one fixes a button's width. Each maker
 * sets the object name that its style sheet rule selects on, and hands the new widget to `parent`.
 * A non-null parent then owns and deletes it.
 */
#include "shell/uPlainControls.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace cvn {

QAbstractButton* MakeImageButton(QWidget* parent, const QString& objectName, const QIcon& icon, int iconSize)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(objectName);
    b->setIcon(icon);
    b->setIconSize(QSize(iconSize, iconSize));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

QLabel* MakeGradientBand(QWidget* parent, const QString& objectName, const QColor& begin, int height)
{
    auto* l = new QLabel(parent);
    l->setObjectName(objectName);
    l->setFixedHeight(height);
    l->setContentsMargins(8, 0, 8, 0);
    // The `QLabel#name` selector limits the rule to this one label, so labels placed inside it
    // keep their own look. `begin.name()` gives "#rrggbb", so any alpha in `begin` is dropped.
    l->setStyleSheet(QStringLiteral("QLabel#%1 { font-weight: bold; color: #202020; background: qlineargradient("
                                    "x1:0, y1:0, x2:1, y2:0, stop:0 %2, stop:1 #ffffff); }")
                         .arg(objectName, begin.name()));
    return l;
}

QFrame* MakeFlatBevel(QWidget* parent, const QString& objectName, const QColor& color)
{
    auto* f = new QFrame(parent);
    f->setObjectName(objectName);
    f->setFixedHeight(1);
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: none; }").arg(objectName, color.name()));
    return f;
}

QColor ColorFromBgr(std::uint32_t bgr)
{
    // The lowest byte is red, the next green, the third blue, and the top byte is ignored. For
    // example, 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

void FitButtonWidth(QAbstractButton* button)
{
    if (!button)
        return;
    // The width is fixed at the current size hint, so a caption changed later does not resize the
    // button until this is called again. A null button is ignored.
    button->setFixedWidth(button->sizeHint().width());
}

} // namespace cvn
