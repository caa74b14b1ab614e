#pragma once
// The filter window's image buttons: the load and save buttons of the filter templates, in the
// look of the template buttons.

#include <QString>

#include <array>

class QPushButton;
class QWidget;

namespace cvn {

class TEZXPBtn;
class TIconList;

/// A load or save button in the look of the template buttons: images rest, over, down, disabled.
TEZXPBtn* MakeFilterButton(QWidget* Parent, const char* Name, const TIconList* Images, std::array<int, 4> Glyphs,
                           int Height);
/// The button as a push button (it is one).
QPushButton* FilterButtonWidget(TEZXPBtn* Button);
/// Sets the caption and fits the width to it.
void SetFilterButtonCaption(TEZXPBtn* Button, const QString& Caption);

} // namespace cvn
