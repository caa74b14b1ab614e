#pragma once
// TCVN_home, the home page: the tasks of the page table as large buttons in three groups, each with
// a summary of its last run (read by the page's last-run reader), and the settings and help
// buttons. A task button stores its page in the home page and posts WM_USER+301; the main window
// then shows that page.

#include "controls/uCanvas.h"
#include "controls/uIconList.h"
#include "pagekit/uPageFrame.h"
#include "pagekit/uPageTable.h"
#include "pagekit/uPageTypes.h"

#include <QFontMetrics>
#include <QString>

#include <cstdint>
#include <vector>

class QAbstractButton;
class QLabel;

namespace cvn {

class TCvnServices;
class TEZXPBtn;
class TFlatBevel;
class TGradientFill;

/// One task button of the home page: the owner-drawn button with its page icon; the button's
/// caption and the summary under it are drawn by the page (EZXPBtnDrawBtnTextEvent).
struct THomeTask
{
    TEZXPBtn* Button = nullptr;
    TPageType Page = TPageType::ptHome;
    /// Its group and place, from its page's row.
    TTilePlace Tile;
    int IconIndex = 0;
    int CaptionText = 0;
    QString Lines[3];
    /// The summary drawn under the caption; lines separated by CR LF.
    QString wsStatistics;
    /// The tile's own tool tip (its summary's, which names in whole what the summary shortens);
    /// without one, the whole summary is the tip while a line of it is shown shortened.
    QString ToolTip;
    /// The width its summary was last drawn in; 0 before it is drawn.
    int DrawnWidth = 0;
};

class TCVN_home : public TPageFrame
{
    Q_OBJECT
public:
    explicit TCVN_home(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_home() override;

    void CreateFrame(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    /// The after-settings method: rebuilds the summaries and the layout.
    /// The settings dialog's OK: its choices (the statistics shown or not) take effect at once.
    void OnSettingsChanged(QObject*) override
    {
        LoadIni();
        SetMainButtons();
    }
    void ShowFrame(QObject* sender) override;
    bool GetCanClose() override { return bCanClose; }

    /// The small buttons' own click handlers: they do nothing, the main window binds its settings
    /// and help commands to these buttons when it creates the page.
    void BtnSettingsClick(QObject*) {}
    void BitBtnHelpClick(QObject*) {}

    void SetButtonImages();
    void LoadIni();
    void SetMainButtons();
    void FrameResize();
    /// Draws a task button's caption (size 12, blue) and, with the summaries on, its summary.
    void EZXPBtnDrawBtnTextEvent(TEZXPBtn* sender, TCanvas& canvas, const TRect& paintRect, const TRect& textRect);

    /// The page chosen by the last task click; the main window reads it on WM_USER+301.
    TPageType SelectedPage = TPageType::ptHome;
    bool bCanClose = false;
    bool bShowStatistics = true;

    /// The tasks in the order of their buttons: the page table's tasks, in its order.
    std::vector<THomeTask> Tasks;
    /// The summary text of a task (lines joined by line breaks).
    QString Statistics(TPageType page) const;
    /// The summary as its tile draws it at its present width: a word too wide (a long folder)
    /// shortened in its middle; lines joined by line breaks.
    QString ShownStatistics(const THomeTask& t, const QFontMetrics& fm, int width);
    /// The room a tile's text has beside its icon: as it was last drawn, else as the layout gives it.
    int TileTextWidth(const THomeTask& t);
    QAbstractButton* TaskButton(TPageType page) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void CreateControls();
    void BuildSummaries();
    /// Each tile's tool tip: its own, else the whole summary while a line of it is shortened.
    void UpdateTileToolTips();
    void TaskClick(TPageType page);
    /// A task button's click: shows the page of the task whose button `Sender` is.
    void EZXPBtnTaskClick(QObject* Sender);
    THomeTask* Task(TPageType page);
    const THomeTask* Task(TPageType page) const;
    /// The tiles of a group, in their order (a tile without a group goes with maintenance).
    std::vector<THomeTask*> GroupTiles(THomeGroup group);
    /// The tiles as they are read: maintenance row by row, then the two columns row by row.
    std::vector<const THomeTask*> TabOrder() const;
    /// Whether the tile is in the top row of its group.
    bool TopTile(const THomeTask& task) const;

    QWidget* m_panel1 = nullptr;
    QWidget* m_panelMaintenance = nullptr;
    QWidget* m_panelBackup = nullptr;
    QWidget* m_panelManage = nullptr;
    TGradientFill* m_gradientMaintenance = nullptr;
    TGradientFill* m_gradientBackup = nullptr;
    TGradientFill* m_gradientManage = nullptr;
    QLabel* m_labelMaintenance = nullptr;
    QLabel* m_labelBackup = nullptr;
    QLabel* m_labelManage = nullptr;
    TFlatBevel* m_bevelMaintenance = nullptr;
    TFlatBevel* m_bevelBackup = nullptr;
    TFlatBevel* m_bevelManage = nullptr;
    TEZXPBtn* m_btnSettings = nullptr;
    TEZXPBtn* m_btnHelp = nullptr;
    /// The shell's page icons (48 pixels) and button icons (20 pixels) as the buttons draw them.
    TIconList m_taskIcons{48, 48};
    TIconList m_buttonIcons{20, 20};
    int m_buttonLeft = 16;
};

/// A day number (days since 30 December 1899, the fraction the time of day) as the home page
/// writes dates: short date, then the long time unless it is midnight.
QString HomeDateText(double dayNumber);
/// The interface text that says a page is not part of this build.
inline constexpr int kPageNotBuiltText = 1701;
/// A size line of the home page: the megabyte text given (with the size in whole megabytes), or,
/// below one megabyte, the kilobyte text (rounded up), so a small file never reads "0 MB".
QString HomeSizeText(TCvnServices& services, int megabyteText, std::int64_t bytes);

/// The summaries under the program's tiles, each from its page's last run; the composition root
/// puts each in its page's row.
TTileSummary HomeSummaryRegFix(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegDefrag(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegSearch(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegCompare(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegManage(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegFullBackup(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegFullRestore(TCvnServices& services, const TLastRun& run);
TTileSummary HomeSummaryRegSmallRestore(TCvnServices& services, const TLastRun& run);

} // namespace cvn
