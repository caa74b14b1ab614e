/*
 * Builds the filter window's load and save buttons with one fixed colour, border and gradient
 * look, optional glyphs for rest, over, down and disabled, and a set height. Their captions are
 * set afterwards, and each sets the button's width.
 */
#include "controls/EZXPBtn.h"
#include "pages/uFormFilter_Internal.h"

namespace cvn {

TEZXPBtn* MakeFilterButton(QWidget* Parent, const char* Name, const TIconList* Images, std::array<int, 4> Glyphs,
                           int Height)
{
    auto* b = new TEZXPBtn(Parent);
    b->setObjectName(QString::fromLatin1(Name));
    b->SetColor(13097206);
    b->SetColorMouseOn(0xFFF4D7);
    b->SetColorLineBorder(1391807);
    b->SetColorOnMouseBorder(clBlue);
    b->SetColorFocusBorder(clGray);
    b->SetiBorderWidthOnFocus(2);
    b->SetiGradientAngle(180);
    b->SetiBorderRoundX(0);
    b->SetiBorderRoundY(0);
    b->SetbAllowXPTheme(false);
    b->SetbBorderOnMouse(true);
    b->SetbBorderLine(true);
    b->SetMargin(10);
    b->SetSpacing(10);
    // Without an image list the four glyph indexes are ignored and the button shows only its
    // caption.
    if (Images) {
        b->SetHImageList(Images);
        b->SetImageIndexRest(Glyphs[0]);
        b->SetImageIndexOver(Glyphs[1]);
        b->SetImageIndexDown(Glyphs[2]);
        b->SetImageIndexDisabled(Glyphs[3]);
    }
    // Only the height is set here; the width follows the caption once SetFilterButtonCaption fits
    // it.
    b->resize(b->width(), Height);
    return b;
}

QPushButton* FilterButtonWidget(TEZXPBtn* Button)
{
    // TEZXPBtn derives from QPushButton, so the pointer converts without a cast.
    return Button;
}

void SetFilterButtonCaption(TEZXPBtn* Button, const QString& Caption)
{
    Button->SetCaptionW(Caption);
    (void)Button->AdjustWidth();
}

} // namespace cvn
