#pragma once
// The end of a floating window of the result pages (filter window, legend): closed when shown, so
// it stores its placement, then freed, and the page's pointer cleared.

#include <QPointer>

namespace cvn {

template <class TForm> void DestroyFloatingForm(QPointer<TForm>& Form)
{
    if (!Form)
        return;
    if (Form->isVisible())
        Form->close();
    delete Form.data();
    Form = nullptr;
}

} // namespace cvn
