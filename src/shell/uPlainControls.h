#pragma once
// Plain Qt stand-ins for the owner-drawn controls the pages are designed with (the image button,
// the gradient band, the flat bevel). Every page makes its controls through these few functions,
// so the owner-drawn ones can take their place in one spot per page.

#include <QColor>
#include <QIcon>
#include <QString>

class QAbstractButton;
class QLabel;
class QFrame;
class QWidget;

namespace cvn {

/// The image button: a push button with an icon of the given size and a hand cursor.
QAbstractButton* MakeImageButton(QWidget* parent, const QString& objectName, const QIcon& icon, int iconSize);
/// The gradient band of a group or page header with its caption on it (left to right, from the
/// colour to white).
QLabel* MakeGradientBand(QWidget* parent, const QString& objectName, const QColor& begin, int height);
/// The flat bevel: a line of the given colour.
QFrame* MakeFlatBevel(QWidget* parent, const QString& objectName, const QColor& color);
/// A colour given as the toolkit's blue-green-red number.
QColor ColorFromBgr(std::uint32_t bgr);
/// Sizes a button to its caption and icon.
void FitButtonWidth(QAbstractButton* button);

} // namespace cvn
