#include "controls/uCvnStyle.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace cvn {

namespace {

bool IsWhole(qreal v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

/// The device pixels [first, last) that cover the logical line `i` counted inwards from the edge at
/// device coordinate `edge`, a line being `step` device pixels wide (negative from a right or bottom
/// edge). Rounding the two bounds the way the window's clipping rounds them gives each line at least
/// one pixel, and the frame's outermost pixel is its first line's.
std::pair<int, int> LinePixels(qreal edge, qreal step, int i)
{
    int a = qRound(edge + i * step);
    int b = qRound(edge + (i + 1) * step);
    if (step < 0)
        std::swap(a, b);
    if (b <= a) {
        if (step < 0)
            a = b - 1;
        else
            b = a + 1;
    }
    return {a, b};
}

} // namespace

TCvnStyle::TCvnStyle(const QString& key) : QProxyStyle(key) {}

void TCvnStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const
{
    const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
    const QTransform device = painter ? painter->deviceTransform() : QTransform();
    const qreal sx = device.m11();
    const qreal sy = device.m22();
    if (element != PE_Frame || !frame || !qobject_cast<const QAbstractScrollArea*>(widget) || frame->rect.isEmpty() ||
        device.type() > QTransform::TxScale || sx < 1 || sy < 1 || (IsWhole(sx) && IsWhole(sy))) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }

    // The wrapped style's frame at 100 %, small: the colour of each of its lines is read in the
    // middle of each side.
    const int depth = std::clamp(pixelMetric(PM_DefaultFrameWidth, option, widget), 1, 4);
    const int side = 2 * depth + 4;
    QImage sample(side, side, QImage::Format_ARGB32_Premultiplied);
    sample.fill(Qt::transparent);
    {
        QStyleOptionFrame small(*frame);
        small.rect = QRect(0, 0, side, side);
        QPainter p(&sample);
        QProxyStyle::drawPrimitive(element, &small, &p, widget);
    }

    // Drawn in device pixels from here on.
    const QRectF outer = device.mapRect(QRectF(frame->rect));
    painter->save();
    painter->setWorldTransform(device.inverted() * painter->worldTransform());
    painter->setRenderHint(QPainter::Antialiasing, false);
    const int middle = side / 2;
    const auto fill = [painter](const QRect& r, const QColor& c) {
        if (c.alpha() > 0 && r.isValid())
            painter->fillRect(r, c);
    };
    for (int i = 0; i < depth; ++i) {
        const auto [left0, left1] = LinePixels(outer.left(), sx, i);
        const auto [right0, right1] = LinePixels(outer.right(), -sx, i);
        const auto [top0, top1] = LinePixels(outer.top(), sy, i);
        const auto [bottom0, bottom1] = LinePixels(outer.bottom(), -sy, i);
        if (right1 <= left0 || bottom1 <= top0)
            break;
        fill(QRect(QPoint(left0, top0), QPoint(right1 - 1, top1 - 1)), sample.pixelColor(middle, i));
        fill(QRect(QPoint(left0, bottom0), QPoint(right1 - 1, bottom1 - 1)), sample.pixelColor(middle, side - 1 - i));
        fill(QRect(QPoint(left0, top0), QPoint(left1 - 1, bottom1 - 1)), sample.pixelColor(i, middle));
        fill(QRect(QPoint(right0, top0), QPoint(right1 - 1, bottom1 - 1)), sample.pixelColor(side - 1 - i, middle));
    }
    painter->restore();
}

void InstallCvnStyle()
{
    QStyle* current = QApplication::style();
    if (!current || dynamic_cast<TCvnStyle*>(current))
        return;
    // The application owns the new style and frees the one it replaces.
    QApplication::setStyle(new TCvnStyle(current->name()));
}

} // namespace cvn
