#pragma once
// TPageFrame: what every page of the main window offers the page dispatcher. A page is built
// hidden without owner, then parented to the main window, created, shown, asked whether it may
// close and destroyed; it asks for page changes only by posting the page messages.

#include "pagekit/uPageTypes.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

class QAbstractButton;

namespace cvn {

class TCvnServices;

/// A page message (WM_USER + 301 .. 303) as the main window receives it.
class TPageMessageEvent : public QEvent
{
public:
    TPageMessageEvent(int message, std::uintptr_t wParam, std::intptr_t lParam)
        : QEvent(QEvent::Type(message)), WParam(wParam), LParam(lParam)
    {
    }
    std::uintptr_t WParam;
    std::intptr_t LParam;
};

/// Posts a page message to the services' main window (nothing when there is none). The poster's handler
/// always ends before the main window acts.
void PostPageMessage(const TCvnServices& services, int message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);

class TPageFrame : public QWidget
{
    Q_OBJECT
public:
    /// A page that works with the given services object.
    explicit TPageFrame(TCvnServices& services, QWidget* parent = nullptr);
    ~TPageFrame() override;

    /// The services object the page works with.
    [[nodiscard]] TCvnServices& Services() const noexcept;

    /// The page's create method: builds its objects, loads its settings, sets its captions. By
    /// default it runs `FrameCreate`, the create method of the tool pages.
    virtual void CreateFrame(QObject* sender);
    /// The create method of the tool pages (compaction, snapshots, restore, full backup, plug-ins):
    /// the dispatcher reaches it through `CreateFrame`. Does nothing by default.
    virtual void FrameCreate(QObject* sender);
    /// Sets every visible text from the language object again.
    virtual void SetLangCaptions(QObject* sender);
    /// Re-reads the settings the page depends on (after the settings dialog was confirmed).
    virtual void OnSettingsChanged(QObject* sender);
    /// Starts the page's own first work, once it is visible.
    virtual void ShowFrame(QObject* sender);
    /// True when the page may be destroyed now (its can-close flag and not busy).
    virtual bool GetCanClose();
    /// The end of the automatic full backup before a scan (scan-and-fix and search pages).
    virtual void OnAfterBackupBeforeScan() {}
    /// Re-measures list items after a change of dots per inch.
    virtual void SetRegItemsHeight() {}

    /// The page's help context; the main window takes it over after the create method.
    std::uint32_t HelpContext = 0;
    /// The help button and the settings buttons, whose clicks the main window takes over.
    QPointer<QAbstractButton> BitBtnHelp;
    std::vector<QPointer<QAbstractButton>> SettingsButtons;

    /// Does the page's own clean-up and posts WM_USER+302: the main window then destroys it.
    virtual void CloseFrame();

private:
    TCvnServices* m_services;
};

} // namespace cvn
