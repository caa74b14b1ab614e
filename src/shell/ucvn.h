#pragma once
// TCVN_home, the home page: the eight tasks of the program as large buttons in three groups, each
// with a summary of its last run, and the settings and help buttons. A task button stores its page
// in the home page and posts WM_USER+301; the main window then shows that page.

#include "shell/uPageFrame.h"
#include "shell/uPageTypes.h"

#include <QString>

#include <array>

class QAbstractButton;
class QFrame;
class QLabel;

namespace cvn {

/// One task button of the home page: icon, caption and summary.
struct THomeTask
{
    QAbstractButton* Button = nullptr;
    QLabel* Icon = nullptr;
    QLabel* Caption = nullptr;
    QLabel* Summary = nullptr;
    TPageType Page = TPageType::ptHome;
    int IconIndex = 0;
    int CaptionText = 0;
    QString Lines[3];
};

class TCVN_home : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_home(QWidget* parent = nullptr);
    ~TCVN_home() override;

    void CreateFrame(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    /// The after-settings method: rebuilds the summaries and the layout.
    void OnSettingsChanged(QObject*) override { SetMainButtons(); }
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override { return bCanClose; }

    void SetButtonImages();
    void LoadIni();
    void SetMainButtons();
    void FrameResize();

    /// The page chosen by the last task click; the main window reads it on WM_USER+301.
    TPageType SelectedPage = TPageType::ptHome;
    bool bCanClose = false;
    bool bShowStatistics = true;

    /// The tasks in the order of their buttons: CheckForErrors, RegDefrag, SearchForStrings,
    /// Snapshot, ManageRegistry, RegBackupFull, RegRestoreFull, RegRestoreSmall.
    std::array<THomeTask, 8> Tasks{};
    /// The summary text of a task (lines joined by line breaks).
    QString Statistics(TPageType page) const;
    QAbstractButton* TaskButton(TPageType page) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CreateControls();
    void BuildSummaries();
    void TaskClick(TPageType page);
    THomeTask* Task(TPageType page);
    const THomeTask* Task(TPageType page) const;

    QWidget* m_panel1 = nullptr;
    QWidget* m_panelMaintenance = nullptr;
    QWidget* m_panelBackup = nullptr;
    QWidget* m_panelManage = nullptr;
    QLabel* m_labelMaintenance = nullptr;
    QLabel* m_labelBackup = nullptr;
    QLabel* m_labelManage = nullptr;
    QFrame* m_bevelMaintenance = nullptr;
    QFrame* m_bevelBackup = nullptr;
    QFrame* m_bevelManage = nullptr;
    QAbstractButton* m_btnSettings = nullptr;
    int m_buttonLeft = 16;
};

/// A day number (days since 30 December 1899, the fraction the time of day) as the home page
/// writes dates: short date, then the long time unless it is midnight.
QString HomeDateText(double dayNumber);

} // namespace cvn
