#pragma once
// TFormCVNSettings: the settings dialog. Eight pages chosen in a picture list on the left: scan
// options, appearance, excluded strings, excluded registry entries, scan paths, excluded scan
// paths, agent and schedule, result-list colours. Every value is held in the dialog until OK,
// which writes "CVN.ini" and "CVN_exclusions.ini"; Cancel keeps only the dialog's own layout
// (section "CVNSettings"). The dialog keeps a scan-and-fix engine object of its own for the
// exclusion lists and scan settings. While it is shown it owns every message box (`hMainWnd`).
// Main thread only.

#include "engine/uRegFixExclusions.h"
#include "shell/uFormCVNSettings_Rf.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace cvn {

class TCvnServices;

class TIconList;
class TPictureListBox;
class TRegFixClass;
class TWStrList;

/// The pages, in notebook order (also the rows of the page list and their icons).
enum TSettingsPage : int
{
    spScanOptions = 0,
    spAppearance,
    spExclStr,
    spExclReg,
    spScanPaths,
    spExclScanPaths,
    spAgent,
    spColors,
    spCount
};

/// The dialog's working copies of every category's default and user exclusions (the excluded
/// registry entries page); the list routines below work on them. Whether the page lists the
/// defaults too is the shell state's `bShowDefaultExcludedKeys` (Ctrl+Shift+F10 on the page; it
/// lasts until the program ends).
struct TExclWorkLists
{
    std::array<std::unique_ptr<TEntriesInfoList>, 16> wslExclDefault;
    std::array<std::unique_ptr<TEntriesInfoList>, 16> wslExclUser;
};

/// "ShowStatistics" and "ShowSplashScreen" of section "Main", kept in the shell state.
void LoadSettings(TCvnServices& services, TNTSettingsStorageW& storage);
void SaveSettings(TCvnServices& services, TNTSettingsStorageW& storage);
/// The dialog's sections for the migration of older settings: "CVNSettings".
void procset_GetOldSettingsSections(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

// The exclusion list routines of the excluded registry entries page.
TEntryType procsetGetExcludedEntryTypeByIndex(int index);
int procsetGetExcludedIndexByEntryType(TEntryType category);
int procsetGetExcludedEntriesCount(TCvnServices& services, const TExclWorkLists& excl, TEntryType category);
QString procsetGetExcludedCategoryCaption(TCvnServices& services, const TExclWorkLists& excl, TEntryType category);
void procsetCloneExcludedRegKeysLists(const TEntriesInfoList& source, TEntriesInfoList& target);
void procsetFillSettingsListFromExcludedRegKeys(TExclWorkLists& excl, TRegFixClass& engine, TEntryType category);
void procsetFillExcludedRegKeysFromSettingsList(const TExclWorkLists& excl, TRegFixClass& engine, TEntryType category);
void procsetRefreshLBoxExcludedEntries(TCvnServices& services, const TExclWorkLists& excl, QListWidget* box,
                                       TEntryType category);
void procsetSaveExcludedRegEntries(const TExclWorkLists& excl, TRegFixClass& engine, TNTSettingsStorageW& storage);

class TFormCVNSettings : public QDialog
{
public:
    explicit TFormCVNSettings(TCvnServices& services, QWidget* parent = nullptr);
    ~TFormCVNSettings() override;

    /// The program's services the dialog works with (they outlive it).
    TCvnServices& Services() const noexcept { return *m_services; }

    /// Shows the dialog modally on PageIndex (-1 or out of range: the stored page). Always true.
    bool ShowDialog(int PageIndex);
    /// The agent page's autostart choice, read by the main window after OK.
    bool bAgentStartCfg = false;
    /// The dialog's results: whether OK wrote the settings, and whether the language changed.
    bool bSettingsAccepted = false;
    bool bLanguageChanged = false;

    // The controls tests and the list routines reach.
    TPictureListBox* PListBoxSettings = nullptr;
    QStackedWidget* NotebookSettings = nullptr;
    QPushButton* BitBtnOK = nullptr;
    QPushButton* BitBtnCancel = nullptr;
    QPushButton* BitBtnHelp = nullptr;
    // page 0, 1
    QCheckBox* ChBoxHideReadOnlyEntries = nullptr;
    QLabel* LabelRegScanLimit = nullptr;
    QLineEdit* ERegScanLimit = nullptr;
    QCheckBox* ChBoxWarningTotalFoundEntries = nullptr;
    QCheckBox* RBScanAllUsr = nullptr; ///< mirrors the radio pair below for OK
    QRadioButton* RBScanCurUsrRadio = nullptr;
    QRadioButton* RBScanAllUsrRadio = nullptr;
    QLabel* LabelDateLastBackup = nullptr;
    QLabel* LabelScanPathsSettings = nullptr;
    QPushButton* EZXPBtnPathSettings = nullptr;
    QLabel* LCreateFullRegBackups = nullptr;
    QComboBox* CBoxPeriodFullRegBackup = nullptr;
    QCheckBox* ChBoxFullRegBackupAuto = nullptr;
    QCheckBox* ChBoxShowScanRegKeys = nullptr;
    QCheckBox* ChBoxUseRegThreads = nullptr;
    QCheckBox* ChBoxShowStatistics = nullptr;
    QCheckBox* ChBoxShowSplashScreen = nullptr;
    QGroupBox* GBoxScanRegistry = nullptr;
    QGroupBox* GBoxScanDirs = nullptr;
    QLabel* LabelLanguage = nullptr;
    QComboBox* CBoxLanguage = nullptr;
    // page 2..5
    QLabel* StaticTextExclRegStr = nullptr;
    QLabel* StaticTextExclRegKeys = nullptr;
    QLabel* StaticTextScanPaths = nullptr;
    QLabel* StaticTextExclPaths = nullptr;
    QPushButton* BtnExclStrAdd = nullptr;
    QPushButton* BtnExcludedEntryAdd = nullptr;
    QPushButton* BtnScanPathsAdd = nullptr;
    QPushButton* BtnScanPathsDefault = nullptr;
    QPushButton* BtnExclScanPathsBrowse = nullptr;
    QPushButton* BtnExclScanPathsDefault = nullptr;
    QLineEdit* EditExclStr = nullptr;
    QListWidget* ChLBExcludedStr = nullptr;
    TPictureListBox* PListBoxExclCategories = nullptr;
    QListWidget* LBoxExcludedEntries = nullptr;
    QLabel* StaticTextExclKeyInfo = nullptr;
    QPushButton* BtnExcludedEntryEdit = nullptr;
    QPushButton* BtnExcludedEntryRemove = nullptr;
    QPushButton* BtnExcludedEntriesRestoreDefault = nullptr;
    QListWidget* ChLBScanPaths = nullptr;
    QLineEdit* EditExclScanPaths = nullptr;
    QListWidget* ChLBExclScanPaths = nullptr;
    QPushButton* BtnExclScanPathsAdd = nullptr;
    QPushButton* BtnScanPathsRemove = nullptr;
    QPushButton* BtnExclStrRemove = nullptr;
    QPushButton* BtnExclScanPathsRemove = nullptr;
    QPushButton* EZXPBtnSchedEdit = nullptr;
    QCheckBox* ChBoxShowScanDirs = nullptr;
    QCheckBox* ChBoxUseCountRegThreads = nullptr;
    QCheckBox* ChBoxUseDirThreads = nullptr;
    QCheckBox* ChBoxUseCountDirThreads = nullptr;
    QCheckBox* ChkBoxUseSafetyLevels = nullptr;
    QCheckBox* ChBoxFreezeKeyloom = nullptr;
    // page 6
    QCheckBox* ChBoxAgentStart = nullptr;
    QCheckBox* ChBoxAgentShowTrayIcon = nullptr;
    QLabel* LabelPeriodCheckVersion = nullptr;
    QLabel* LabelPeriodRegistryCheckReminder = nullptr;
    QComboBox* CBoxPeriodCheckVersion = nullptr;
    QComboBox* CBoxPeriodRegistryCheckNotify = nullptr;
    QCheckBox* ChBoxCheckVerMutual = nullptr;
    QCheckBox* ChBoxSchedule = nullptr;
    QLabel* LabelScheduleNextRun = nullptr;
    // page 7
    QWidget* PanelListColors = nullptr;
    QListWidget* ListColors = nullptr;
    QListWidget* ListColorSamples = nullptr;
    /// The samples' risk-level icons.
    const TIconList* RiskImages() const noexcept { return m_imgRisk16.get(); }
    QPushButton* BtnRestColors = nullptr;
    QPushButton* BtnLoadColors = nullptr;
    QPushButton* BtnSaveColors = nullptr;

    TRegFixClass* RegFixClass() const noexcept { return m_engine.get(); }
    /// The working copies of every category's exclusions (the list routines edit them).
    TExclWorkLists& ExclWorkLists() noexcept { return m_excl; }

    /// A help request: the dialog's current help topic, the command and data passed on. Always
    /// answers true (the request was taken).
    bool FormHelp(std::uint32_t command, std::uintptr_t data, bool& callHelp);
    /// The Help button: the dialog's current help topic.
    void BitBtnHelpClick();

    // The scan options and appearance pages.
    /// Fill the page's controls from the engine object and the program's values (at show).
    void InitPageScanOptions();
    void InitPageAppearance();
    /// The page's captions from the language texts (when the page is shown).
    void SetLangScanOptions();
    void SetLangAppearance();
    /// OK: the page's controls back into the engine object and the program's values.
    void AcceptScanOptions();
    void AcceptAppearance();
    /// The dialog's choice of an option: nothing when it is the choice already; otherwise kept and
    /// shown in its box.
    void SetShowStatisticsCfg(bool value);
    void SetShowSplashScreenCfg(bool value);
    void SetUseSafetyLevelsCfg(bool value);
    bool ShowStatisticsCfg() const noexcept { return bShowStatisticsCfg; }
    bool ShowSplashScreenCfg() const noexcept { return bShowSplashScreenCfg; }
    bool UseSafetyLevelsCfg() const noexcept { return bUseSafetyLevelsCfg; }
    /// The appearance page's boxes: each calls its option's setter with the box's state.
    void ChBoxShowStatisticsChange();
    void ChBoxShowSplashScreenChange();
    void ChkBoxUseSafetyLevelsChange();
    /// The scan options page's path button: shows the scan paths page.
    void EZXPBtnPathSettingsClick();

    // The colour page.
    /// At show: the working colours := the program's, and the samples made anew.
    void InitPageColors();
    /// The working colour table the samples are drawn with; the program's own changes on OK only.
    setrf::TColorEdit& EntryColorsEdit() noexcept { return *m_colors; }
    /// The three sample entries in the sample list, sized for their lines and drawn in the working
    /// colours (the previous samples go).
    void CreateColorExample();
    /// One colour row per editable slot with its description and working colour.
    void SetListBoxColors();
    /// The sample list takes the working colours' list colours and is repainted.
    void ApplySampleColors();
    /// The page's button captions and hints, then the colour rows.
    void SetLangColors();
    /// OK: the working colours become the program's.
    void AcceptColors();
    /// The mouse over the samples: the hand cursor over a correction link, the default elsewhere.
    void PListBoxColorsMouseMove(int x, int y);
    /// A click on the samples (viewport point): the link of the selected sample opens the
    /// corrections menu, so the user can try a correction.
    void PListBoxColorsClick(const QPoint& at);
    /// Draws a sample's entry text in the working colours.
    void PListBoxColorsDrawItemText(int index, QPainter& canvas, const QRect& rect, bool selected);
    /// The restore-default button: after a question the working colours are the defaults.
    void BtnRestColorsClick();
    /// The colour dialog of a row was closed: a chosen colour becomes the row's working colour.
    void ListBoxColorItemsAfterColorDlg(int row, const QColor& chosen);

    // The list pages (excluded strings, excluded registry entries, scan paths, excluded scan
    // paths) and the agent page: filled at show, captioned when shown, taken by OK.
    /// The check list from its section of the exclusions settings when there is one, else from
    /// the engine's list (every item checked); then sorted. The edit is emptied.
    void InitPageExcludedStrings();
    void InitPageScanPaths();
    void InitPageExcludedScanPaths();
    /// The working lists of every category from the engine; one row per excludable category with
    /// its caption and icon; row 0 selected.
    void InitPageExcludedRegKeys();
    /// The agent values from the program's settings, the period lists, and the task's state.
    void InitPageAgent();
    void SetLangExclStrings();
    void SetLangExclRegKeys();
    void SetLangScanPaths();
    void SetLangExclScanPaths();
    void SetLangAgent();
    /// The engine's list := the checked items, then the whole list to its section.
    void AcceptExclStrings();
    void AcceptScanPaths();
    void AcceptExclScanPaths();
    /// Every category's exclusions to the exclusions settings, which then write their file.
    void AcceptExclRegKeys();
    /// The agent's autostart, tray icon, periods and the schedule box's outcome.
    void AcceptAgent();
    /// The page shown changed: its captions, its help topic, and its enabled states (the
    /// excluded registry entries page also refreshes its entries). Nothing before the dialog shows.
    void NotebookSettingsPageChanged();

    /// The excluded registry entries page: a category row's caption (name and count); a row
    /// outside the list is left alone.
    void RefreshCategoryCaption(int row);
    void RefreshSelectedCategoryCaption();

    // The commands of the list pages (the buttons run them).
    void BtnExclStrAddClick();
    void BtnExclScanPathsAddClick();
    void BtnExcludedEntryAddClick();
    void BtnExcludedEntryEditClick();
    void BtnExcludedEntryRemoveClick();
    /// The page's restore-default command: the category's own exclusions go after a question.
    void BtnExcludedEntryDefaultClick();
    void PListBoxExclCategoriesClick();
    void SetEnabledItems();
    void UpdateScanPathsLabel();
    void BitBtnOKClick();
    void BtnScanPathsAddClick();
    void BtnExclScanPathsBrowseClick();
    /// The colour page: the working colour of a row (the program's colours change only on OK).
    void SetColorRow(int row, const QColor& color);
    /// A click on a colour row: the samples show the colours of that row (selected or not, the
    /// row's correction).
    void ListBoxColorItemsClick();
    /// The colour page's file buttons: the working colours from or to a colour file (".cls").
    void BtnLoadColorsClick();
    void BtnSaveColorsClick();
    /// The agent page's controls: each calls its value's setter with the control's state (the
    /// tray icon box only while the agent starts with the system).
    void ChBoxAgentStartChange();
    void ChBoxAgentShowTrayIconChange();
    void CBoxPeriodCheckVersionChange();
    void CBoxPeriodRegistryCheckNotifyChange();
    void ChBoxCheckVerMutualChange();
    void ChBoxScheduleChange();
    // The agent page's values, one setter each (the page's controls call them). Each does nothing
    // when the value is the dialog's already; otherwise it keeps the value, shows it in its control
    // and writes a trace line. The values reach the settings on OK.
    /// Autostart of the agent: refused, after a message naming the Run key, when the key the
    /// value would go to cannot be written (the machine's when the value is there, else the
    /// user's); the box shows the value kept either way.
    void Set_bAgentStartCfg(bool value);
    void Set_bAgentShowTrayIconCfg(bool value);
    /// Days 0..30 (0 never); another number is refused.
    void Set_iAgentCheckVerPeriodCfg(std::int32_t value);
    void Set_iAgentPeriodRegistryCheckNotifyCfg(std::int32_t value);
    void Set_bCheckVerMutualCfg(bool value);
    /// The schedule box: on creates the scheduled task at once (and opens its schedule when it is
    /// new), off removes it; the box then follows the task as it really is.
    void Set_bScheduleScanCfg(bool value);
    /// The schedule of the task, in the schedule dialog; OK and Cancel wait meanwhile.
    void EZXPBtnSchedEditClick();
    /// The help topic Help and F1 open now.
    std::uint32_t HelpContext() const noexcept { return m_helpContext; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void done(int r) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildPages();
    QWidget* BuildScanOptions();
    QWidget* BuildAppearance();
    QWidget* BuildExclStr();
    QWidget* BuildExclReg();
    QWidget* BuildScanPaths();
    QWidget* BuildExclScanPaths();
    QWidget* BuildAgent();
    QWidget* BuildColors();
    void LoadIni();
    void SaveIni();
    void LoadIcons();
    void LoadRiskLevelImages();
    void SetLangCommon();
    void FitMinimumSize();
    /// Gives back the width the colour page took for its samples, when the user did not change
    /// the dialog's width meanwhile (and its place, when it was moved to stay on the screen).
    void GiveBackColorsWidth();
    void PListBoxSettingsClick();
    void InitPages();
    void FillCheckList(QListWidget* box, const QString& section, const TWStrList* engineList);
    void AcceptCheckList(QListWidget* box, TWStrList* engineList);
    void AddToCheckList(QLineEdit* edit, QListWidget* box, int coveredMsg);
    void RemoveSelected(QListWidget* box);
    void RefreshAllCategoryCaptions();
    void ShowSelectedEntryInfo();
    /// Asks the scheduled task's state: the state line shows it, and the schedule box and its value
    /// follow the task as it really is.
    void ScheduleStatus();
    void ApplySystemRules();
    /// The agent's choices are open exactly while its autostart is on; without it the tray icon
    /// box looks off and keeps the stored choice.
    void ShowAgentChoices();
    /// Writes both settings files; false (nothing lost, the user told) when one was refused.
    [[nodiscard]] bool WriteSettingsFiles();
    /// The program's settings as the files hold them, after a refused write.
    void ReloadProgramSettings();

    TCvnServices* m_services;
    std::unique_ptr<TRegFixClass> m_engine;
    std::unique_ptr<TIconList> m_imgSettings32;
    std::unique_ptr<TIconList> m_imgCategory16;
    /// The three risk-level icons of the colour page's samples.
    std::unique_ptr<TIconList> m_imgRisk16;
    int iSettingsPage = 1;
    /// The topic of Help and F1: the dialog's own until a page with a topic of its own is shown.
    std::uint32_t m_helpContext = 230;
    int iRequestedPage = -1;
    bool bShown = false;
    int iLanguageIndexAtShow = -1;
    bool m_scheduleExists = false;
    bool bScheduleScanCfg = false;
    bool bShowStatisticsCfg = true;
    bool bShowSplashScreenCfg = true;
    bool bUseSafetyLevelsCfg = false;
    bool bAgentShowTrayIconCfg = true;
    std::int32_t iAgentCheckVerPeriodCfg = 7;
    std::int32_t iAgentPeriodRegistryCheckNotifyCfg = 5;
    bool bCheckVerMutualCfg = true;
    bool m_agentPageShown = false;
    bool m_agentStartAtShow = false;
    bool m_langSet = false;
    /// True while the schedule dialog runs (OK, Cancel and the schedule box wait).
    bool bScheduleEditing = false;
    /// The last schedule edit could not be stored or installed on the host.
    bool m_scheduleEditRefused = false;
    TExclWorkLists m_excl;
    /// The colour page's working colours and sample entries.
    setrf::TColorEditPtr m_colors = setrf::MakeColorEdit();
    /// The width of the colour page's item column (this dpi): the stored one until the page has
    /// been laid out, then as the user leaves it.
    int m_listColorsWidth = 0;
    bool m_listColorsPlaced = false;
    /// The category list's height on the excluded registry entries page, in 96-dpi units (0: none
    /// stored), whether it was applied, and whether the user moved it since the dialog opened.
    int m_exclCatHeight96 = 0;
    bool m_exclCatPlaced = false;
    bool m_exclCatMoved = false;
    /// The dialog's width and left edge before the colour page widened it for its samples, and
    /// those it gave the dialog (-1: the colour page has not widened it).
    int m_widthBeforeColors = -1;
    int m_leftBeforeColors = 0;
    int m_widthForColors = -1;
    int m_leftForColors = 0;
};

// The folder dialog of the scan-path pages (title in, Windows path out, empty: none chosen) is the
// toolkit's, opened on drive C:, unless `services.Shell().Hooks.SettingsFolderDialogHook` replaces it.

// The editing commands of the excluded registry entries page; the dialog's buttons run them and
// then refresh the captions and the enabled buttons.
/// Asks a new exclusion (its category may be changed) and adds it by the covering rule: one that a
/// default or user exclusion covers is refused with a message and that exclusion's row selected;
/// one that covers user exclusions takes the place of the first. The new row is selected.
void procsetAddExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog);
/// Edits the selected user exclusion; a new text that another exclusion covers is refused and the
/// old one stays at its row. Throws when the row is not a user exclusion.
void procsetEditExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog, TRegFixClass& engine);
/// Removes the selected user exclusion after a question.
void procsetRemoveExcludedEntry(TCvnServices& services, TFormCVNSettings& dialog);
/// After a question, removes every user exclusion of the selected category (the defaults stay).
void procsetRestoreDefaultExcludedRegEntriesMsg(TCvnServices& services, TFormCVNSettings& dialog);
/// Write a check list into its section of the exclusions file ("Excluded_drvs",
/// "Searching_paths", "Excluded_paths"): the section erased, then each item with "1" checked or
/// "0". False without the file's storage or when the section could not be written.
[[nodiscard]] bool procsetSaveExclStrings(TCvnServices& services, QListWidget* box);
[[nodiscard]] bool procsetSaveScanPaths(TCvnServices& services, QListWidget* box);
[[nodiscard]] bool procsetSaveExclScanPaths(TCvnServices& services, QListWidget* box);

/// Creates, shows and frees the dialog for the main window; the flags the main window applies.
[[nodiscard]] bool RunCVNSettingsDialog(TCvnServices& services, int page, bool& languageChanged, bool& agentStart);

} // namespace cvn
