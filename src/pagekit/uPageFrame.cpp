/*
 * Base for the program's pages: TPageFrame keeps the services reference and supplies empty default
 * hooks and a close check that always allows closing. CloseFrame asks for the page to close by
 * posting a message to the main window instead of closing it directly.
 */
#include "pagekit/uPageFrame.h"

#include "pagekit/uServices.h"

#include <QCoreApplication>

namespace cvn {

void PostPageMessage(const TCvnServices& services, int message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Without a main window nothing is posted; otherwise Qt owns the event and delivers it later
    // on the event loop.
    if (QWidget* main = services.Shell().hMainWnd)
        QCoreApplication::postEvent(main, new TPageMessageEvent(message, wParam, lParam));
}

const char* ActionTraceName(TFrameAction action) noexcept
{
    switch (action) {
    case TFrameAction::faCreate:
        return "Create";
    case TFrameAction::faShow:
        return "Show";
    case TFrameAction::faDestroy:
        return "Destroy";
    case TFrameAction::faCloseQuery:
        return "CloseQuery";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

TPageFrame::TPageFrame(TCvnServices& services, QWidget* parent) : QWidget(parent), m_services(&services)
{
    setAutoFillBackground(true);
}

TPageFrame::~TPageFrame() = default;

TCvnServices& TPageFrame::Services() const noexcept
{
    return *m_services;
}

void TPageFrame::CreateFrame(QObject* sender)
{
    FrameCreate(sender);
}

void TPageFrame::FrameCreate(QObject*) {}
void TPageFrame::SetLangCaptions(QObject*) {}
void TPageFrame::OnSettingsChanged(QObject*) {}
void TPageFrame::ShowFrame(QObject*) {}

bool TPageFrame::GetCanClose()
{
    return true;
}

void TPageFrame::CloseFrame()
{
    // Posted rather than handled here, so the page is not closed while its own code is still
    // running.
    PostPageMessage(Services(), WM_CVN_CLOSEPAGE);
}

} // namespace cvn
