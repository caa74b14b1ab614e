#pragma once
// The floating filter window of the result pages and the filter templates of
// "Filters.ini". While the result view is grouped by filter (grouping 3) the window's inputs edit
// the engine object's view filter live: every change is copied into `TRegFixClass::Filter`, the
// engine sorts the entries into the matching and the held-back group, and the page refills its
// lists. The window keeps its place, width and transparency in the page's settings section.
//
// Usage (the scan-and-fix page; the search page passes "RegSearch" and no category row):
//     class TCVN_RegFix : ..., private TFilterWindowOwner { ... overrides ... };
//     // EZXPBtnFilterClick / ComboBoxViewByChange:
//     QPointer<TFormFilter> m_filter;
//     if (m_filter && m_filter->IsFormFilterShown()) DestroyFormFilter(m_filter);
//     else { DestroyFormFilter(m_filter);   // a window hidden by its close box is built anew
//            m_filter = CreateFormFilter(Services(), *this, {QStringLiteral("RegFix"), true});
//            if (m_filter) { m_filter->show(); m_filter->SetEnabledFilterOptions(); } }
//     // another grouping or the page's close: DestroyFormFilter(m_filter);
//     // RefreshFilterButtonCaption(): EZXPBtnFilter->SetCaptionW(FilterButtonCaptionText(Services(),
//     //     m_filter && m_filter->IsFormFilterShown())); EZXPBtnFilter->AdjustWidth();
// The owner's `ShowFilterDlgListToSelect` is the list dialog of the shell:
//     return ShowListDialog(hMainWnd, Names, Index, TemplateListDialogConfig(Services(), false, icon, icons));
//
// Main thread only.

#include "engine/uEntries.h"

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace cvn {

class TCvnServices;

class TEZXPBtn;
class TIconList;
class TNTSettingsStorageW;
class TRegFixClass;
class TWStrList;

/// What the filter window needs of its page.
class TFilterWindowOwner
{
public:
    virtual ~TFilterWindowOwner() = default;
    virtual TRegFixClass& FilterEngine() = 0;
    /// The page (font, colour, dpi and the window's default top).
    virtual QWidget* FilterPage() = 0;
    /// The main settings ("CVN.ini").
    virtual TNTSettingsStorageW& FilterSettings() = 0;
    /// The screen x of the filter button's right edge (the window's default left).
    virtual int GetFilterFormLeft() = 0;
    /// The 20-pixel button images (may be null).
    virtual const TIconList* FilterButtonImages() { return nullptr; }
    /// The window was shown or closed: the filter button says whether it is shown.
    virtual void RefreshFilterButtonCaption() {}
    /// Refills the result lists from the engine's groups (`FillEntriesView`).
    virtual void FillEntriesView() = 0;
    virtual void RefreshAllGroupCheckStates() = 0;
    /// Status line 0 := Text, status line 1 cleared (`SetStatusText1Only`).
    virtual void SetStatusText1Only(const QString& Text) = 0;
    /// The input box (an empty caption: the program title); false when cancelled.
    virtual bool AskText(const QString& Caption, const QString& Prompt, QString& Text) = 0;
    virtual void ShowMessage(const QString& Text, std::uint32_t Style) = 0;
    /// The list dialog over the template names; the ones the user deleted get the object 1.
    virtual bool ShowFilterDlgListToSelect(TWStrList& Names, std::int32_t& Index) = 0;
    /// Pulls the window onto the monitor nearest its top-left corner (`FitFormOnMonitor`).
    virtual void FitFormToMonitor(QWidget& Form) = 0;
    /// The screen rectangle the window keeps clear of when it takes its default place: the group
    /// list's captions, whose counts show what the filter does. Empty: none.
    virtual QRect FilterKeepVisible() { return {}; }
};

/// How a page uses the window.
struct TFilterWindowConfig
{
    QString Section = QStringLiteral("RegFix"); ///< settings section of the window's place
    bool CategoryRow = true;                    ///< the search page has none
};

/// The filter button's caption while the window is shown / not shown (the owner's
/// `RefreshFilterButtonCaption` sets it, then fits the button's width).
QString FilterButtonCaptionText(TCvnServices& services, bool Shown);

// ---------------------------------------------------------------------------------------------
// Templates ("Filters.ini" in the settings folder, one section "filter_<n>" per template)

/// The template file's Windows path.
QString FilterTemplatesFileName();
/// Writes the filter as a new section (a free "filter_<n>", n from a random start in 0..999);
/// false when the file could not be written.
[[nodiscard]] bool SaveFilterTemplate(const QString& Name, const TFilterRecord& Filter);
/// Reads one template; each missing key keeps the filter's value. False for an empty or missing
/// section.
[[nodiscard]] bool LoadFilterTemplate(TNTSettingsStorageW& Storage, const QString& Section, QString& Name,
                                      TFilterRecord& Filter);
/// Lets the user pick a template (and delete some) through the owner's list dialog; true when one
/// was loaded.
[[nodiscard]] bool LoadFilterTemplateDlg(TFilterWindowOwner& Owner, QString& Name, TFilterRecord& Filter);

// ---------------------------------------------------------------------------------------------
// The window

class TFormFilter : public QWidget
{
public:
    TFormFilter(TCvnServices& services, TFilterWindowOwner& Owner, const TFilterWindowConfig& Config);
    ~TFormFilter() override;

    QCheckBox* ChBoxFilterRootKey = nullptr;
    QCheckBox* ChBoxFilterKeyPath = nullptr;
    QCheckBox* ChBoxFilterValueName = nullptr;
    QCheckBox* ChBoxFilterValueData = nullptr;
    QCheckBox* ChBoxFilterCategory = nullptr;
    QCheckBox* ChBoxFilterRiskLevel = nullptr;
    QLineEdit* EditFilterKeyPath = nullptr;
    QLineEdit* EditFilterValueName = nullptr;
    QLineEdit* EditFilterValueData = nullptr;
    QComboBox* CBoxFilterCategory = nullptr;
    QComboBox* CBoxFilterRiskLevel = nullptr;
    QCheckBox* ChBoxFilterReadOnly = nullptr;
    QComboBox* CBoxFilterRootKey = nullptr;
    QLabel* LabelFilterTransparency = nullptr;
    QSlider* TrackBarFilterTransparency = nullptr;
    TEZXPBtn* BtnFilterLoad = nullptr;
    TEZXPBtn* BtnFilterSave = nullptr;
    std::int32_t iFilterTransparentPercent = 0;

    /// Shown and not closing.
    bool IsFormFilterShown() const;
    /// True while the close box has hidden the window (it is rebuilt on the next request).
    bool IsClosing() const noexcept { return m_closing; }
    void SetEnabledFilterOptions();
    /// Copies the inputs into the engine's filter and refilters (only while grouping 3).
    void ApplyRegViewFilter();
    /// The filter the inputs describe (any-text condition off).
    TFilterRecord FilterFromInputs() const;
    /// Sets the inputs from a filter; each change applies the filter.
    void SetInputsFromFilter(const TFilterRecord& Filter);
    void SetFormFilterCaptions();
    void LoadIniFilterSettings();
    /// Moves the window beside `Keep` (screen coordinates) when it covers it and fits beside it on
    /// the screen, else below it.
    void KeepClearOf(const QRect& Keep);
    void SaveIniFilterSettings();
    void ApplyFilterTransparency();
    void BtnFilterSaveClick();
    void BtnFilterLoadClick();
    std::uint32_t Dpi() const noexcept { return m_dpi; }
    /// Builds the inputs from the engine's filter and places the window (`CreateFormFilter`).
    void Build();

    // The window's events.
    /// Closing (the close box, Esc or the page): marked closing, the filter button's caption
    /// follows, the placement and transparency are stored.
    void OnCloseFormFilter();
    /// Shown: no longer closing; the filter button's caption follows.
    void OnShowFormFilter();
    /// The inputs and the slider take the window's width (the slider about one tick per 20
    /// pixels); the buttons stay at the bottom.
    void OnResizeFormFilter();
    /// Esc closes and frees the window (true: handled); other keys are not handled.
    bool OnShortCutFormFilter(int Key);
    /// An edit or pick list changed: the filter applies once the window is ready.
    void FilterControlChange();
    /// The slider moved: the percent follows it and the window's transparency with it.
    void TrackBarFilterChange(int Position);
    void FilterTransparencyChange(int Position) { TrackBarFilterChange(Position); }

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;

private:
    void ChBoxFilterClick(QCheckBox* Sender);
    TCvnServices& Services() const noexcept { return *m_services; }

    TCvnServices* m_services;
    TFilterWindowOwner& m_owner;
    TFilterWindowConfig m_config;
    std::uint32_t m_dpi = 96;
    bool bFilterReady = false;
    bool m_closing = false;
    QPushButton* m_loadW = nullptr; ///< the two buttons as widgets
    QPushButton* m_saveW = nullptr;
};

/// Builds a new filter window (hidden); null when building failed. The window has no owner: the
/// page keeps the pointer and frees it with `DestroyFormFilter`.
TFormFilter* CreateFormFilter(TCvnServices& services, TFilterWindowOwner& Owner, const TFilterWindowConfig& Config);
/// Closes the window when visible (its place is stored), frees it and clears the pointer.
void DestroyFormFilter(QPointer<TFormFilter>& Form);

} // namespace cvn
