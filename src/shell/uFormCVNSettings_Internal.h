#pragma once
// What the settings window's files share: the push button with an image of the 20-pixel button
// images.

#include <QString>

class QFontMetrics;
class QPushButton;
class QWidget;

namespace cvn {

class TCvnServices;

/// A push button of the settings window with image `icon` of the 20-pixel button images (none
/// for a placeholder image).
QPushButton* SettingsButton(TCvnServices& services, const QString& text, int icon, QWidget* parent);
/// The narrowest width in which `text`, broken at one of its blanks, takes at most two lines.
int TwoLineTextWidth(const QFontMetrics& fm, const QString& text);

} // namespace cvn
