#pragma once
// TDM_cvn, the shared data module: the two popup menus and their image lists that the scan-and-fix
// and search pages share for their result lists. It has no behaviour of its own: the pages bind the
// items, set their captions from the language texts and show or hide them. Created once by the
// program block before the main window; lives until the program ends.

#include <QIcon>
#include <QList>
#include <QObject>

#include <memory>

class QAction;
class QMenu;

namespace cvn {

class TCvnServices;

class TDM_cvn : public QObject
{
    Q_OBJECT
public:
    explicit TDM_cvn(TCvnServices& services, QObject* parent = nullptr);
    ~TDM_cvn() override;

    QMenu* PMenuFixCorrections = nullptr;
    QAction* MenuItem1 = nullptr;
    QMenu* PMenuFixRegistry = nullptr;
    QMenu* miPick = nullptr;
    QAction* miHighlighteditemsinthiscategorySelect = nullptr;
    QAction* miHightlighteditemsinthiscategoryDeselect = nullptr;
    QAction* miAllitemsinthiscategorySelect = nullptr;
    QAction* miAllitemsinthiscategoryDeselect = nullptr;
    QAction* miInvertpick = nullptr;
    QMenu* miHighlight = nullptr;
    QAction* miSelecteditemsinthiscategoryHighlight = nullptr;
    QAction* miSelecteditemsinthiscategoryDehighlight = nullptr;
    QAction* miAllitemsinthiscategoryHighlight = nullptr;
    QAction* miAllitemsinthiscategoryDehighlight = nullptr;
    QAction* miInverthighlighting = nullptr;
    QMenu* miSetcorrection = nullptr;
    QAction* miSetcorrectionToSuggested = nullptr;
    QAction* miSetcorrectionToLeave = nullptr;
    QAction* miSetcorrectionToDelete = nullptr;
    QAction* miSetcorrectionToCut = nullptr;
    QAction* miSetCorrectionToUser = nullptr;
    QAction* N4 = nullptr;
    QAction* miSavefoundentriesintextfile = nullptr;
    QAction* miPrintallfoundentries = nullptr;
    QAction* miKeyPathToClipboard = nullptr;
    QAction* miHightLightedToClipboard = nullptr;
    QAction* N3 = nullptr;
    QAction* miOpenRegistryKey = nullptr;
    QAction* miOpenFolder = nullptr;
    QAction* miFindmoreaboutselectedkey = nullptr;
    QAction* N2 = nullptr;
    QAction* miAddtoexcludedentrieslist = nullptr;
    QAction* N11 = nullptr;
    QAction* miMarkentryriskasHigh1 = nullptr;
    QAction* miMarkentryriskasMedium1 = nullptr;
    QAction* miMarkentryriskasLow1 = nullptr;
    QAction* miCommentregistrykey = nullptr;

    /// 24-pixel images: 13 for the registry menu, 9 for the corrections (placeholders where the
    /// icon is missing, so the indices hold).
    QList<QIcon> ImageListPMenu;
    QList<QIcon> ImageListCorrections;

private:
    /// The services object the module is known to.
    TCvnServices* m_services;
    std::unique_ptr<QMenu> m_fixCorrections;
    std::unique_ptr<QMenu> m_fixRegistry;
};

/// The data module while it exists (kept in the services object).
TDM_cvn* DM_cvn(TCvnServices& services);

} // namespace cvn
