#pragma once
// TCvnStyle: the program's widget style, the style the application chose with the frames of lists,
// trees and the other scroll areas drawn on whole device pixels. At a fractional scale (150 % at 144
// dpi) the chosen style's one-pixel lines fall between device pixels and the frame's contents paint
// over them; drawn whole, all four lines stay.

#include <QProxyStyle>

namespace cvn {

/// Wraps a style and draws the frame of a scroll area (PE_Frame of a QAbstractScrollArea) on whole
/// device pixels. At a whole scale (100 %, 200 %), under a painter that rotates or shrinks, and for
/// every other element the wrapped style draws alone, so nothing changes there. At a fractional
/// scale each frame line the wrapped style draws at 100 % is filled in its colour over device pixels
/// of its own, at least one per line, counted from the widget's outer edge inwards.
class TCvnStyle : public QProxyStyle
{
public:
    /// Wraps the style named `key` as the style factory knows it; an empty key, the platform's
    /// default style.
    explicit TCvnStyle(const QString& key = QString());

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

/// Makes the application's style a TCvnStyle around the style it has now (the platform's, or the one
/// -style or QT_STYLE_OVERRIDE named). Does nothing when it is one already. Call once the
/// QApplication exists.
void InstallCvnStyle();

} // namespace cvn
