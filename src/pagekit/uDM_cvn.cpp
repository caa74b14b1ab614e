/*
 * Builds the two popup menus the pages use for corrections and found registry entries, together
 * with their icon lists, and registers the instance in the services' correction state so that
 * DM_cvn() can find it. The constructor loads the icons first, because every Item call indexes
 * them. Each action and submenu gets an object name equal to its field name. The menus are created
 * without a parent and are held by unique_ptr members. The destructor clears the registration only
 * while it still points at this object.
 */
#include "pagekit/uDM_cvn.h"

#include "pagekit/uProcMain.h"
#include "pagekit/uServices.h"

#include <QAction>
#include <QMenu>

namespace cvn {

// Returns the instance that registered itself last; it is nullptr once that instance's destructor
// has run.
TDM_cvn* DM_cvn(TCvnServices& services)
{
    return services.Correction().DM_cvn;
}

namespace {

// A negative image index leaves the action without an icon. An index past the end of the list
// gives an empty icon through QList::value instead of reading out of range.
QAction* Item(QMenu* menu, const char* name, const char* caption, const QList<QIcon>& images, int image)
{
    QAction* a = menu->addAction(QString::fromUtf8(caption));
    a->setObjectName(QString::fromLatin1(name));
    if (image >= 0)
        a->setIcon(images.value(image));
    return a;
}

QAction* Separator(QMenu* menu, const char* name)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Names both the submenu and its menu action, so a search by object name finds either one.
QMenu* Sub(QMenu* menu, const char* name, const char* caption, const QIcon& icon)
{
    QMenu* m = menu->addMenu(icon, QString::fromUtf8(caption));
    m->setObjectName(QString::fromLatin1(name));
    m->menuAction()->setObjectName(QString::fromLatin1(name));
    return m;
}

} // namespace

// Only a pointer to services is kept, and the destructor uses it, so the services must outlive
// this object.
TDM_cvn::TDM_cvn(TCvnServices& services, QObject* parent) : QObject(parent), m_services(&services)
{
    setObjectName(QStringLiteral("DM_cvn"));
    // Loads icons PMENU0 to PMENU12 and CORR0 to CORR8 at 24 pixels. A list index equals the
    // number in the resource name, which is what the image arguments below refer to; for example,
    // index 9 of the page-menu list is PMENU9.
    for (int i = 0; i < 13; ++i)
        ImageListPMenu.append(procmain_LoadIcon(QStringLiteral("PMENU%1").arg(i), 24));
    for (int i = 0; i < 9; ++i)
        ImageListCorrections.append(procmain_LoadIcon(QStringLiteral("CORR%1").arg(i), 24));

    // The design captions are defaults: the pages set the language texts.
    m_fixCorrections = std::make_unique<QMenu>();
    PMenuFixCorrections = m_fixCorrections.get();
    PMenuFixCorrections->setObjectName(QStringLiteral("PMenuFixCorrections"));
    // The correction menu starts with a single placeholder item that has no icon.
    MenuItem1 = Item(PMenuFixCorrections, "MenuItem1", "New Item1", ImageListCorrections, -1);

    m_fixRegistry = std::make_unique<QMenu>();
    QMenu* r = PMenuFixRegistry = m_fixRegistry.get();
    r->setObjectName(QStringLiteral("PMenuFixRegistry"));
    // Short aliases so that the long Item calls below fit; both lists are already filled at this
    // point.
    const QList<QIcon>& p = ImageListPMenu;
    const QList<QIcon>& c = ImageListCorrections;
    miPick = Sub(r, "miPick", "&Select for correction", p.value(9));
    miHighlighteditemsinthiscategorySelect = Item(miPick, "miHighlighteditemsinthiscategorySelect",
                                                  "&1. Hightlighted items in this category -> Select", p, 9);
    miHightlighteditemsinthiscategoryDeselect = Item(miPick, "miHightlighteditemsinthiscategoryDeselect",
                                                     "&2. Hightlighted items in this category -> Deselect", p, 10);
    Separator(miPick, "N7");
    miAllitemsinthiscategorySelect =
        Item(miPick, "miAllitemsinthiscategorySelect", "&3. All items in this category -> Select", p, 9);
    miAllitemsinthiscategoryDeselect =
        Item(miPick, "miAllitemsinthiscategoryDeselect", "&4. All items in this category -> Deselect", p, 10);
    Separator(miPick, "N5");
    miInvertpick = Item(miPick, "miInvertpick", "&Invert selection", p, 11);

    miHighlight = Sub(r, "miHighlight", "&Highlight", p.value(0));
    miSelecteditemsinthiscategoryHighlight = Item(miHighlight, "miSelecteditemsinthiscategoryHighlight",
                                                  "&1. Selected items in this category -> Highlight", p, 0);
    miSelecteditemsinthiscategoryDehighlight = Item(miHighlight, "miSelecteditemsinthiscategoryDehighlight",
                                                    "&2. Selected items in this category -> De-highlight", p, 1);
    Separator(miHighlight, "N8");
    miAllitemsinthiscategoryHighlight =
        Item(miHighlight, "miAllitemsinthiscategoryHighlight", "&3. All items in this category -> Highlight", p, 0);
    miAllitemsinthiscategoryDehighlight = Item(miHighlight, "miAllitemsinthiscategoryDehighlight",
                                               "&4. All items in this category -> De-highlight", p, 1);
    Separator(miHighlight, "N6");
    miInverthighlighting = Item(miHighlight, "miInverthighlighting", "&Invert highlighting", p, 11);

    miSetcorrection = Sub(r, "miSetcorrection", "&Set corrections for highlighted items to...", p.value(2));
    miSetcorrectionToSuggested =
        Item(miSetcorrection, "miSetcorrectionToSuggested", "the &most suggested correction", c, 8);
    // Created but hidden; it stays in the submenu under its object name.
    miSetcorrectionToSuggested->setVisible(false);
    // "&%s" is a format placeholder rather than a caption meant to be shown. The four items take
    // correction icons 0, 2, 4 and 6.
    miSetcorrectionToLeave = Item(miSetcorrection, "miSetcorrectionToLeave", "&%s", c, 0);
    miSetcorrectionToDelete = Item(miSetcorrection, "miSetcorrectionToDelete", "&%s", c, 2);
    miSetcorrectionToCut = Item(miSetcorrection, "miSetcorrectionToCut", "&%s", c, 4);
    miSetCorrectionToUser = Item(miSetcorrection, "miSetCorrectionToUser", "&%s", c, 6);

    // N4, N3, N2 and N11 are kept in fields, unlike the separators N5 to N8, so their visibility
    // can be changed later; N3 and N2 start hidden.
    N4 = Separator(r, "N4");
    miSavefoundentriesintextfile = Item(r, "miSavefoundentriesintextfile", "Save found entries in text file...", p, 3);
    miPrintallfoundentries = Item(r, "miPrintallfoundentries", "Print all found entries", p, 4);
    miPrintallfoundentries->setVisible(false);
    miKeyPathToClipboard = Item(r, "miKeyPathToClipboard", "Copy Key Path to Clipboard", p, 12);
    // The caption here is just the object name.
    miHightLightedToClipboard = Item(r, "miHightLightedToClipboard", "miHightLightedToClipboard", p, 12);
    N3 = Separator(r, "N3");
    N3->setVisible(false);
    miOpenRegistryKey = Item(r, "miOpenRegistryKey", "Open the registry key with Reg&Edit", p, 5);
    miOpenFolder = Item(r, "miOpenFolder", "Open the destination &folder", p, 6);
    miFindmoreaboutselectedkey = Item(r, "miFindmoreaboutselectedkey", "Find &more about selected key", p, 7);
    N2 = Separator(r, "N2");
    N2->setVisible(false);
    miAddtoexcludedentrieslist =
        Item(r, "miAddtoexcludedentrieslist", "Add highlighted entries to excluded list", p, 8);
    N11 = Separator(r, "N11");
    // The risk and comment items pass -1, so they have no icon.
    miMarkentryriskasHigh1 = Item(r, "miMarkentryriskasHigh1", "Mark highlighted entries risk as High", p, -1);
    miMarkentryriskasMedium1 = Item(r, "miMarkentryriskasMedium1", "Mark highlighted entries risk as Medium", p, -1);
    miMarkentryriskasLow1 = Item(r, "miMarkentryriskasLow1", "Mark highlighted entries risk as Low", p, -1);
    miCommentregistrykey = Item(r, "miCommentregistrykey", "Comment registry key", p, -1);
    // Registration comes after every field is set, so code that reaches the menus through DM_cvn()
    // never finds a half-built object. A second instance replaces the first one's registration.
    m_services->Correction().DM_cvn = this;
}

TDM_cvn::~TDM_cvn()
{
    // Clears only its own registration. If an older instance is destroyed after a newer one has
    // registered, the newer one stays in place.
    if (m_services->Correction().DM_cvn == this)
        m_services->Correction().DM_cvn = nullptr;
}

} // namespace cvn
