/*
 * Installs Ctrl+click text editing on a form's controls while translation mode is on.
 * procmain_SetLiveTranslateEvents walks every child widget recursively and puts one shared filter
 * on those Hookable accepts, and also on item views' viewports. The filter, which lives in the
 * shell state, sends any mouse press made with Ctrl to procmain_OnMouseDownLang. That function
 * finds the text under the click, lets the user edit it in a multi-line query, writes it back
 * through a setter closure, and asks the language object to replace the old text with the new one.
 */
#include "shell/uTranslateMode.h"

#include "controls/EZXPBtn.h"
#include "controls/PictureListBox.h"
#include "foundation/lang.h"
#include "foundation/uPelloryHandler.h"
#include "shell/uInputQueryMultilLine.h"
#include "shell/uProcAgent.h"
#include "shell/uShellState.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>

namespace cvn {

namespace {

// List and tree widgets, and labels, are QFrames too (through QAbstractScrollArea for the views),
// so the earlier casts take them before the frame test excludes scroll areas. Plain QWidgets
// qualify only by an object name starting with "Panel".
bool Hookable(QWidget* w)
{
    return qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<QGroupBox*>(w) ||
           qobject_cast<QListWidget*>(w) || qobject_cast<QTreeWidget*>(w) ||
           (w->inherits("QFrame") && !w->inherits("QAbstractScrollArea")) ||
           (QString::fromLatin1(w->metaObject()->className()) == QLatin1String("QWidget") &&
            !w->objectName().isEmpty() && w->objectName().startsWith(QLatin1String("Panel")));
}

/// The one filter all hooked controls share. It takes only the Ctrl+click and lets every other
/// event go on to the control's own handlers, so hooking never clashes with them.
class TTranslateHook : public QObject
{
public:
    explicit TTranslateHook(TCvnServices& services) : m_services(&services) {}
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Every other event, and a press of any button without Ctrl, returns false, so the control
        // still gets it.
        if (e->type() != QEvent::MouseButtonPress)
            return false;
        auto* me = static_cast<QMouseEvent*>(e);
        if (!(me->modifiers() & Qt::ControlModifier))
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w)
            return false;
        bool offered = false;
        // Returning true swallows the press, so a button that offered its caption is not also
        // clicked.
        RunGuarded([&] { offered = procmain_OnMouseDownLang(*m_services, w, me->position().toPoint(), true); });
        return offered;
    }

private:
    TCvnServices* m_services;
};

/// The services' one hook, made on first use and kept in their shell state.
QObject* Hook(TCvnServices& services)
{
    // The unique_ptr in the shell state owns the filter, so every form of one services object
    // shares the same instance.
    std::unique_ptr<QObject>& hook = ShellState(services).TranslateHook;
    if (!hook)
        hook = std::make_unique<TTranslateHook>(services);
    return hook.get();
}

// Recurses into all children, hookable or not, so controls inside containers and tab pages are
// reached. An item view gets its mouse presses on its viewport, hence the second install.
void Walk(QObject* hook, QWidget* control)
{
    for (QObject* o : control->children()) {
        auto* c = qobject_cast<QWidget*>(o);
        if (!c)
            continue;
        if (Hookable(c)) {
            c->installEventFilter(hook);
            if (auto* view = qobject_cast<QAbstractItemView*>(c))
                view->viewport()->installEventFilter(hook);
        }
        Walk(hook, c);
    }
}

// Gives the first direct child label whose name ends in "Caption", or null if none.
QLabel* CaptionLabelOf(QAbstractButton* b)
{
    for (QLabel* l : b->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (l->objectName().endsWith(QLatin1String("Caption")))
            return l;
    }
    return nullptr;
}

} // namespace

void procmain_SetLiveTranslateEvents(TCvnServices& services, QWidget* control)
{
    TTraceScope trace("procmain_SetLiveTranslateEvents");
    if (!services.Shell().bTranslateMode || !control)
        return;
    Walk(Hook(services), control);
}

bool procmain_OnMouseDownLang(TCvnServices& services, QWidget* sender, const QPoint& pos, bool ctrlHeld)
{
    if (!ctrlHeld || !sender)
        return false;
    TraceMsg("procmain_OnMouseDownLang");
    QWidget* target = sender;
    // A click on the viewport of a list or tree belongs to the view.
    if (sender->parentWidget() && qobject_cast<QAbstractItemView*>(sender->parentWidget()))
        target = sender->parentWidget();

    // Each branch below fills both values. An empty old text, or no setter, means nothing is
    // offered.
    QString old;
    std::function<void(const QString&)> put;
    if (auto* pictures = qobject_cast<TPictureListBox*>(target)) {
        // A row of a picture list: its caption, drawn by the list; the row is repainted.
        const QPoint at = sender == target ? pictures->viewport()->mapFrom(pictures, pos) : pos;
        const int row = pictures->indexAt(at).row();
        if (row < 0 || row >= pictures->GetItemCount())
            return false;
        old = pictures->GetItemCaptionW(row);
        put = [pictures, row](const QString& t) {
            if (pictures->SetItemCaptionW(row, t))
                pictures->InvalidateItem(row);
        };
    } else if (auto* image = qobject_cast<TEZXPBtn*>(target)) {
        // The image button draws its own caption: set through it, it repaints at once.
        old = image->CaptionW();
        put = [image](const QString& t) { image->SetCaptionW(t); };
    } else if (auto* list = qobject_cast<QListWidget*>(target)) {
        QListWidgetItem* item = list->itemAt(pos);
        if (!item)
            return false;
        old = item->text();
        put = [item](const QString& t) { item->setText(t); };
    } else if (auto* tree = qobject_cast<QTreeWidget*>(target)) {
        // Takes the item under the current cursor first and falls back to the event position.
        QTreeWidgetItem* item = tree->itemAt(tree->viewport()->mapFromGlobal(QCursor::pos()));
        if (!item)
            item = tree->itemAt(pos);
        if (!item)
            return false;
        old = item->text(0);
        put = [item](const QString& t) { item->setText(0, t); };
    } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        // A button without text of its own takes its caption label. Without one, put stays empty
        // and the click is not taken.
        if (button->text().isEmpty()) {
            if (QLabel* caption = CaptionLabelOf(button)) {
                old = caption->text();
                put = [caption](const QString& t) { caption->setText(t); };
            }
        } else {
            old = button->text();
            put = [button](const QString& t) { button->setText(t); };
        }
    } else if (auto* label = qobject_cast<QLabel*>(target)) {
        old = label->text();
        put = [label](const QString& t) { label->setText(t); };
    } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
        old = group->title();
        put = [group](const QString& t) { group->setTitle(t); };
    } else {
        old = target->windowTitle();
        put = [target](const QString& t) { target->setWindowTitle(t); };
    }
    if (old.isEmpty() || !put)
        return false;

    TInputQueryMultiLineConfig config;
    config.InputQueryMultiLinePosition = TInputQueryPosition::ipOwnerFormCenter;
    // The OK and Cancel captions come from language texts 90 and 56.
    config.InputQueryMultiLineOKCaption = LangI(services, 90).toUtf8();
    config.InputQueryMultiLineCancelCaption = LangI(services, 56).toUtf8();
    config.InputQueryMultiLineClpbCaption = QByteArrayLiteral("Copy to ClipBoard");
    QByteArray value = old.toUtf8();
    // value starts as the old text. Cancelling still returns true, because the press was used for
    // the offer.
    if (!InputQueryMultiLine(services, config, QByteArrayLiteral("Translation mode"), old.toUtf8(), value))
        return true;
    put(QString::fromUtf8(value));
    // The control is changed even when there is no language object; only then is the replacement
    // not recorded.
    if (services.Language().Lang)
        services.Language().Lang->ReplaceText(old.toUtf8(), value);
    return true;
}

} // namespace cvn
