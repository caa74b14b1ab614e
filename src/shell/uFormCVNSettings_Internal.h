#pragma once
// What the settings window's files share: the push button with an image of the 20-pixel button
// images, and the check lists' items.

#include <QList>
#include <QString>

class QFontMetrics;
class QListWidget;
class QPushButton;
class QWidget;

namespace cvn {

class TCvnServices;
class TWStrList;

/// A push button of the settings window with image `icon` of the 20-pixel button images (none
/// for a placeholder image).
QPushButton* SettingsButton(TCvnServices& services, const QString& text, int icon, QWidget* parent);
/// The narrowest width in which `text`, broken at one of its blanks, takes at most two lines.
int TwoLineTextWidth(const QFontMetrics& fm, const QString& text);
/// The list's texts, in order.
void ItemsOf(QListWidget* box, TWStrList& list);
/// The check list holds the strings, each checked as `checks` says (checked beyond its end).
void SetItems(QListWidget* box, const TWStrList& list, const QList<bool>& checks);

} // namespace cvn
