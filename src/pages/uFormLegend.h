#pragma once
// The legend window of the scan-and-fix page. It explains the icons of the result
// groups: one row per category group and per risk group that the engine object holds, each with
// the group's 32 x 32 icon, its caption in bold and its description below. It floats beside the
// result list, stays on top, closes with Esc and keeps its place and size in section "RegFix".
//
// Usage (the page):
//     class TCVN_RegFix : ..., private TLegendWindowOwner { ... overrides ... };
//     QPointer<TFormLegend> FormLegend;
//     void TCVN_RegFix::EZXPBtnLegendClick() { DestroyFormLegend(FormLegend);
//         FormLegend = CreateFormLegend(Services(), *this); if (FormLegend) FormLegend->show(); }
//     // the page's close: DestroyFormLegend(FormLegend);
//
// Main thread only.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <memory>

namespace cvn {

class TCvnServices;
class TIconList;
class TNTSettingsStorageW;
class TPictureListBox;
class TRegFixClass;

/// What the legend needs of its page.
class TLegendWindowOwner
{
public:
    virtual ~TLegendWindowOwner() = default;
    virtual TRegFixClass& LegendEngine() = 0;
    /// The page (font, colour, dpi).
    virtual QWidget* LegendPage() = 0;
    /// The group list whose look the legend takes (`PListBoxGroups`); may be null.
    virtual TPictureListBox* LegendGroupsList() = 0;
    /// The page's 32-pixel category and risk icons (`hImgCategory32`, `hImgRisk32`); may be null.
    virtual const TIconList* CategoryImages32() = 0;
    virtual const TIconList* RiskImages32() = 0;
    /// The height of the result-list font (`iTextHeight`).
    virtual int LegendTextHeight() = 0;
    /// The screen point of the entry list's top-right corner.
    virtual QPoint RegItemsTopRight() = 0;
    /// The main settings ("CVN.ini").
    virtual TNTSettingsStorageW& LegendSettings() = 0;
    /// Pulls the window onto the monitor nearest its top-left corner (`FitFormOnMonitor`).
    virtual void FitFormToMonitor(QWidget& Form) = 0;
    /// The work area of the screen the page is on (the primary screen's without a page), as far
    /// as it fits in the screen's device pixels.
    virtual QRect LegendScreenArea();
};

class TFormLegend : public QWidget
{
public:
    TFormLegend(TCvnServices& services, TLegendWindowOwner& Owner);
    ~TFormLegend() override;

    TPictureListBox* PListBoxLegend = nullptr;
    /// The category icons followed by the risk icons.
    std::unique_ptr<TIconList> hImgLegend32;

    /// Fills the list from the engine's groups and places the window (`CreateFormLegend`).
    void Build();
    void SaveIniLegendSettings();
    /// Closing (the close box, Esc or the page): the placement and size are stored.
    void OnCloseFormLegend();
    /// Esc closes and frees the window (true: handled); other keys are not handled.
    bool OnShortCutFormLegend(int Key);
    std::uint32_t Dpi() const noexcept { return m_dpi; }

    /// Makes the rows tall enough for every caption and its whole word-wrapped description at
    /// the list's present column width (never lower than four lines of the result-list font).
    void FitItemHeight();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void DrawLegendItem(TPictureListBox* Sender, int Index, int Left, int Top, int Right, int Bottom);
    /// The row height every item needs when a column is `ColumnWidth` pixels wide.
    int NeededItemHeight(int ColumnWidth) const;

    TCvnServices* m_services;
    TLegendWindowOwner& m_owner;
    std::uint32_t m_dpi = 96;
};

/// Builds the legend (hidden); null when it could not be built.
TFormLegend* CreateFormLegend(TCvnServices& services, TLegendWindowOwner& Owner);
/// Closes the window when visible (its placement is stored), frees it and clears the pointer.
void DestroyFormLegend(QPointer<TFormLegend>& Form);

} // namespace cvn
