// The page dispatcher of the main window and the page messages.

#include "controls/EZXPBtn.h"
#include "controls/uCanvas.h"
#include "foundation/uDpi.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uProcLaunch.h"
#include "pagekit/uProcIni.h"
#include "pagekit/uProcMain.h"
#include "shell/uProcAgent.h"
#include "shell/uTranslateMode.h"
#include "shell/ucvn_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>

namespace cvn {

namespace {

using enum TPageType;
using enum TFrameAction;

} // namespace

void TCVN_main::ReplacePageClick(TPageFrame* frame, QAbstractButton* button, const std::function<void()>& handler)
{
    // Only the page's own click handlers and an earlier binding of the window go: the button's own
    // handling of a click (an image button's release, modal result and click event) stays.
    disconnect(button, &QAbstractButton::clicked, frame, nullptr);
    disconnect(button, &QAbstractButton::clicked, this, nullptr);
    if (auto* image = qobject_cast<TEZXPBtn*>(button)) {
        // An image button's click event is its OnClick, run by its own handler.
        disconnect(image, &TEZXPBtn::ButtonClick, frame, nullptr);
        image->OnClick = [handler](QObject*) { handler(); };
        return;
    }
    connect(button, &QAbstractButton::clicked, this, handler);
}

int TCVN_main::SlotOf(TPageType page) const noexcept
{
    const int slot = int(page);
    return slot < int(m_slots.size()) ? slot : -1;
}

TPageFrame* TCVN_main::PageObject(TPageType page) const
{
    const int slot = SlotOf(page);
    return slot < 0 ? nullptr : m_slots[std::size_t(slot)].data();
}

bool TCVN_main::DoPageAction(TPageType page, TFrameAction action)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.DoPageAction");
    const int slot = SlotOf(page);
    if (slot < 0)
        return true;
    TraceMsgStr(QStringLiteral("TCVN_main.DoPageAction; Page=%1; Action=%2")
                    .arg(QLatin1String(services.Pages().TraceName(page)), QLatin1String(ActionTraceName(action)))
                    .toStdString());
    QPointer<TPageFrame>& holder = m_slots[std::size_t(slot)];
    bool result = true;
    switch (action) {
    case faCreate: {
        DoPageAction(page, faDestroy);
        TPageFrame* frame = services.Pages().Make(page, services);
        if (!frame)
            return true;
        frame->setObjectName(QString::fromLatin1(services.Pages().TraceName(page)));
        frame->setProperty("cvnPageType", int(page));
        holder = frame;
        frame->hide();
        frame->setParent(m_client);
        frame->hide();
        frame->CreateFrame(frame);
        // Translation mode reaches every page: its controls take the Ctrl+click.
        procmain_SetLiveTranslateEvents(services, frame);
        m_helpContext = frame->HelpContext;
        QPointer<TPageFrame> guard(frame);
        m_pageCaptionRefresh = [guard](QObject* s) {
            if (guard)
                guard->SetLangCaptions(s);
        };
        m_pageSettingsRefresh = [guard](QObject* s) {
            if (guard)
                guard->OnSettingsChanged(s);
        };
        if (frame->BitBtnHelp) {
            QAbstractButton* b = frame->BitBtnHelp;
            ReplacePageClick(frame, b, [this, b] { RunGuarded([&] { BtnHelpClick(b); }); });
        }
        for (const QPointer<QAbstractButton>& p : frame->SettingsButtons) {
            if (!p)
                continue;
            QAbstractButton* b = p;
            ReplacePageClick(frame, b, [this, b] { RunGuarded([&] { BtnSettingsClick(b); }); });
        }
        break;
    }
    case faShow: {
        TPageFrame* frame = holder;
        if (!frame)
            return true;
        if (page == ptHome) {
            frame->setGeometry(m_client->rect());
            frame->show();
        } else {
            SlideIn(frame);
        }
        if (holder)
            frame->ShowFrame(frame);
        if (holder)
            procmain_SetLiveTranslateEvents(services, frame); // controls the page made while showing
        UpdateClientMinimum();
        break;
    }
    case faDestroy: {
        m_pageCaptionRefresh = nullptr;
        m_pageSettingsRefresh = nullptr;
        if (TPageFrame* frame = holder) {
            holder = nullptr;
            frame->hide();
            delete frame;
        }
        break;
    }
    case faCloseQuery: {
        TPageFrame* frame = holder;
        result = frame ? frame->GetCanClose() : true;
        break;
    }
    }
    Q_EMIT PageActionDone(page, action);
    return result;
}

void TCVN_main::SlideIn(TPageFrame* frame)
{
    TTraceScope trace("TCVN_main.SlideIn");
    QPointer<TPageFrame> guard(frame);
    const int width = m_client->width();
    const int step = width / 10;
    frame->setGeometry(width, 0, width, m_client->height());
    frame->show();
    frame->raise();
    // A window narrower than ten pixels gives a step of 0: the page is simply put in place.
    int left = width;
    while (step > 0 && left > 0 && guard) {
        left -= step;
        guard->move(std::max(left, 0), 0);
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    if (guard)
        guard->setGeometry(m_client->rect());
}

QSize TCVN_main::MinimumClientSize()
{
    return {700, 460};
}

void TCVN_main::UpdateClientMinimum()
{
    const QSize floor = MinimumClientSize();
    const std::uint32_t dpi = FormDpi(this);
    QSize need(ScaleDpi(dpi, floor.width()), ScaleDpi(dpi, floor.height()));
    if (TPageFrame* frame = PageObject(m_currentPage)) {
        need = need.expandedTo(frame->minimumSize());
        if (frame->layout())
            need = need.expandedTo(frame->layout()->minimumSize());
    }
    // Never more than the screen offers: the status line and the frame need their room too.
    if (const QScreen* screen = this->screen()) {
        const QSize work = procini_UsableWorkArea(screen).size();
        const int frameW = std::max(frameGeometry().width() - width(), 0);
        const int frameH = std::max(frameGeometry().height() - height(), 0) + m_status->sizeHint().height();
        need = need.boundedTo(QSize(std::max(work.width() - frameW, 1), std::max(work.height() - frameH, 1)));
    }
    if (m_client->minimumSize() != need)
        m_client->setMinimumSize(need);
}

void TCVN_main::AlignPage()
{
    if (TPageFrame* frame = PageObject(m_currentPage))
        frame->setGeometry(m_client->rect());
}

void TCVN_main::DestroyActivePage()
{
    DoPageAction(m_currentPage, faDestroy);
}

void TCVN_main::ShowChildForm(TPageType page)
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.ShowChildForm");
    if (m_pageChange) {
        // The slide-in pumps events, so a page may ask again while it is being shown: the request
        // waits until this change has ended instead of destroying the page under it.
        m_queuedPage = page;
        return;
    }
    m_pageChange = true;
    {
        auto done = qScopeGuard([this] { m_pageChange = false; });
        DestroyActivePage();
        m_currentPage = page;
        try {
            DoPageAction(page, faCreate);
            DoPageAction(page, faShow);
        } catch (...) {
            // A page that fails to come up is not left half-built: it goes, the error is reported,
            // and the home page stands in for it.
            HandleApplicationException(std::current_exception());
            RunGuarded([&] { DoPageAction(page, faDestroy); });
            if (page != ptHome && !m_queuedPage)
                m_queuedPage = ptHome;
        }
        setWindowTitle(services.Shell().wsProgTitle);
    }
    if (m_queuedPage) {
        const TPageType next = *m_queuedPage;
        m_queuedPage.reset();
        ShowChildForm(next);
        return;
    }
    if (m_closeAfterPageChange) {
        m_closeAfterPageChange = false;
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    }
}

bool TCVN_main::event(QEvent* e)
{
    switch (int(e->type())) {
    case WM_CVN_SHOWPAGE:
        RunGuarded([this] { OnShowPageMessage(); });
        return true;
    case WM_CVN_CLOSEPAGE:
        RunGuarded([this] { OnClosePageMessage(); });
        return true;
    case WM_CVN_AFTERBACKUP: {
        const std::intptr_t lParam = static_cast<TPageMessageEvent*>(e)->LParam;
        RunGuarded([this, lParam] { OnAfterBackupMessage(lParam); });
        return true;
    }
    default:
        break;
    }
    if (e->type() == QEvent::ScreenChangeInternal) {
        TCvnServices& services = Services();
        services.Shell().iDpiPrev = iDpi(services);
        services.Shell().iDpi = GetWindowDpi(WndHandle(this));
        procmain_SetDpiSizes(services);
        if (iDpi(services) != iDpiPrev(services)) {
            // A page without a result list keeps the frame's own, empty, refit.
            if (TPageFrame* frame = PageObject(m_currentPage))
                frame->SetRegItemsHeight();
        }
    }
    return QWidget::event(e);
}

void TCVN_main::OnShowPageMessage()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.OnShowPageMessage");
    if (services.Shell().bRebootPending) {
        // The host is never restarted from here: the user is told that the pending hive and file
        // changes are carried out the next time the machine is opened, and the page stays.
        ShowRestartDialog(WndHandle(this), QString(), 0);
        return;
    }
    TPageFrame* home = PageObject(ptHome);
    if (!home)
        return;
    const QVariant chosen = home->property("SelectedPage");
    if (!chosen.isValid())
        return;
    const int n = chosen.toInt();
    if (n < 0 || n >= kPageTypeCount)
        return;
    ShowChildForm(TPageType(n));
}

void TCVN_main::OnClosePageMessage()
{
    TCvnServices& services = Services();
    TTraceScope trace("TCVN_main.OnClosePageMessage");
    if (services.Shell().bTerminate) {
        close();
        QCoreApplication::quit();
        return;
    }
    ShowChildForm(ptHome);
}

void TCVN_main::OnAfterBackupMessage(std::intptr_t lParam)
{
    TTraceScope trace("TCVN_main.OnAfterBackupMessage");
    // The page whose run waited for the backup, by the code the backup posts back.
    const TPageType page = Services().Pages().AfterBackupPage(int(lParam));
    if (page == ptHome)
        return;
    if (TPageFrame* p = PageObject(page))
        p->OnAfterBackupBeforeScan();
}

} // namespace cvn
