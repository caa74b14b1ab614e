#pragma once
// TCVN_RegSearch: the registry search page of the main window, a three-step wizard built on the
// scan-and-fix page. Step 1 takes the search strings and the search options, step 2 runs the
// search through the page's engine object (search matches only) and shows the matches grouped in
// the shared result view, step 3 takes the undo file and corrects the checked matches through the
// shared correction driver.
//
// The search strings are kept as values, never as keys, in the settings file and in the template
// file "Searches.ini": a string may hold "=", ";", "[" or outer blanks. The older key form is still
// read, so strings of an earlier version come back once and are written in the new form.
//
// Main thread only, as the page it is built on.

#include "engine/uSearchFixGuard.h"
#include "pagekit/uPageTable.h"
#include "pages/uRegFix.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QGroupBox;
class QSplitter;

namespace cvn {

class TCvnServices;

class TNTSettingsStorageW;
class TWStrList;

/// The settings section of the search page and its string subsections.
inline constexpr const char* kSearchSection = "RegSearch";

/// Search strings with their check marks, index for index.
struct TSearchStrings
{
    QStringList Strings;
    QList<bool> Checked;
    int Count() const { return int(Strings.size()); }
};

/// What adding a string to the list did.
enum class TSearchAdd : std::uint8_t
{
    saIgnored = 0,  ///< empty text
    saCovered = 1,  ///< a listed string occurs in the text (without case): nothing added
    saReplaced = 2, ///< the text occurs in a listed string and took its place
    saAppended = 3  ///< the text was appended
};

/// Adds Text to the list so that no string of the list holds another (compared without case).
/// Index is the position concerned (the covering, replaced or appended string); it is checked in
/// every case but saIgnored.
TSearchAdd AddSearchString(TSearchStrings& List, const QString& Text, int& Index);

/// Reads the strings kept below Base ("RegSearch" or a template section): the value form, else
/// the older key form.
TSearchStrings LoadSearchStrings(TNTSettingsStorageW& Storage, const QString& Base);
/// Writes the strings below Base in the value form; the older key form is erased.
void SaveSearchStrings(TNTSettingsStorageW& Storage, const QString& Base, const TSearchStrings& List);

/// The checked strings of the previous session (for the home page). Nothing when List is null.
void LoadPrevSessionKeywords(TNTSettingsStorageW* Storage, TWStrList* List);
/// The search page's last-run record for the home page: Texts the checked strings of the previous
/// session, in stored order.
TLastRun RS_ReadLastRun(const TLastRunSource& Source);

/// Option flags of a template: bit 0 any string, 1 case-sensitive, 2 key paths, 3 value names,
/// 4 value data, 5 hide read-only keys.
inline constexpr std::uint8_t sfAnyString = 1, sfCaseSensitive = 2, sfInPath = 4, sfInParam = 8, sfInValue = 16,
                              sfHideReadOnly = 32;

/// The template file "Searches.ini" in the settings folder.
QString SearchTemplatesFileName();
/// Writes a new template section; true when the file was written.
[[nodiscard]] bool SaveSearchTemplate(const QString& Name, std::uint8_t Flags, const TSearchStrings& List);
/// Reads one template section; false when it does not exist.
bool LoadSearchTemplate(TNTSettingsStorageW& Storage, const QString& Section, QString& Name, std::uint8_t& Flags,
                        TSearchStrings& List);
/// The template sections of the file with their display names (string subsections left out).
void ListSearchTemplates(TNTSettingsStorageW& Storage, QStringList& Sections, QStringList& Names);

/// The shell's list dialog over the template names, owned by Owner (the main window when there is
/// one): the user picks one and may mark some as deleted (their object becomes 1). True on OK, with
/// Index the picked one (-1: none).
bool ShowSearchDlgListToSelect(TCvnServices& services, QWidget* Owner, TWStrList& Names, std::int32_t& Index);
/// Lets the user pick a template of "Searches.ini" (and delete some, with their strings) through
/// `ShowSearchDlgListToSelect`, then reads the picked one. True when a template was loaded; the
/// file is written back when templates were deleted.
bool LoadSearchTemplateDlg(TCvnServices& services, QWidget* Owner, QString& Name, std::uint8_t& Flags,
                           TSearchStrings& List);

/// The checked matches whose chosen correction deletes a key with everything below it.
std::vector<const TEntry*> CheckedKeyTreeDeletions(const TRegFixClass& Engine);

class TCVN_RegSearch : public TCVN_RegFix
{
    Q_OBJECT
public:
    explicit TCVN_RegSearch(TCvnServices& services, QWidget* parent = nullptr);
    ~TCVN_RegSearch() override;

    void CreateFrame(QObject* sender) override;
    void SetLangCaptions(QObject* sender) override;
    void LoadIni() override;
    void SaveIni() override;
    void InitializeSelCategoriesPage() override;
    void InitializeRegViewPage() override;
    void RefreshStepCaptions() override;
    bool AcceptStep1Options() override;
    /// The search page looks for search matches only.
    bool FillScanRegistryFor() override;
    /// Key-tree deletions: protected keys refused, the rest asked again with their counts.
    bool ConfirmCorrection() override;
    /// A search makes no backup before it: the registry pass starts at once.
    void StartBackupBeforeScan() override;
    /// Next on step 1 starts a search (`StartSearch`).
    void StartScan() override;
    /// Starts a search unless one runs: the search settings are saved, then the scan start of the
    /// page it is built on runs the registry pass (no backup before a search).
    void StartSearch();
    /// One correction pass over the checked matches (`DoAllPass`: 0 correct, 1 back up, 2 check
    /// the changes) with the page's hooks; the undo lines are added to the undo file of the fix
    /// step (none when the page makes no undo file). False when the pass refused or failed.
    [[nodiscard]] bool DoAll(std::uint8_t Pass, bool StepProgress);

    /// The entry menu bound for the search page: the user-text correction item instead of the
    /// suggested one (the page's binding, `BindPopupMenuHandlers`).
    void BindRegistryPopupMenu() { BindPopupMenuHandlers(); }

    /// Options from the controls into the engine; false (with the warning shown) refuses the search.
    bool CheckSearchOptions();
    void SaveSearchSettings();
    void ShowSearchOptions();
    void BtnAddClick();
    void BtnRemoveClick();
    /// A key in the search-string edit: Enter without Shift, Ctrl or Alt adds the string
    /// (`BtnAddClick`). True when the key was used.
    bool EditSrchKeyUp(int Key, Qt::KeyboardModifiers Shift);
    /// A key in the string list: Delete without Shift, Ctrl or Alt removes the highlighted strings
    /// (`BtnRemoveClick`). True when the key was used.
    bool CheckListBoxSrchStrKeyUp(int Key, Qt::KeyboardModifiers Shift);
    /// The highlight of the string list changed: Remove is enabled while a string is highlighted,
    /// and the edit takes the current one's text.
    void CheckListBoxSrchStrClick();
    /// A string's check box changed: the engine's list takes every mark (not while the list is
    /// being filled).
    void CheckListBoxSrchStrClickCheck();
    void BtnTmplSaveClick();
    void BtnTmplLoadClick();
    /// The engine's string list from the check list (strings and marks).
    void SyncEngineStrings();
    TSearchStrings ListedStrings() const;
    void SetListedStrings(const TSearchStrings& List);
    std::uint8_t OptionFlags() const;
    void SetOptionFlags(std::uint8_t Flags);

    QWidget* SpkExpandPanelSearch = nullptr;
    QWidget* FltPanOptions = nullptr;
    QRadioButton* RBSrchAnyString = nullptr;
    QRadioButton* RBSrchAllStrings = nullptr;
    QCheckBox* ChBoxCaseSensitive = nullptr;
    QGroupBox* GroupBoxSearchIn = nullptr;
    QCheckBox* ChBoxSrchInPath = nullptr;
    QCheckBox* ChBoxSrchInParam = nullptr;
    QCheckBox* ChBoxSrchInValue = nullptr;
    QCheckBox* ChBoxHideReadOnlyKeySearch = nullptr;
    TEZXPBtn* BtnTmplLoad = nullptr;
    TEZXPBtn* BtnTmplSave = nullptr;
    QLineEdit* EditSrch = nullptr;
    TEZXPBtn* BtnAdd = nullptr;
    TEZXPBtn* BtnRemove = nullptr;
    QListWidget* CheckListBoxSrchStr = nullptr;
    QSplitter* SplitterWords = nullptr;

    /// The hint after a search that found matches ("ShowWarningOnSrchStr"; its check box turns it off).
    void ShowSearchHint();
    bool ShowSearchHintOn() const noexcept { return m_showSearchHint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildSearchControls();
    void AfterSearch();
    void ApplyOptionsWidth();
    bool m_showingList = false;
    /// The options panel's width in screen pixels ("PanOptionsWidth", scaled).
    int m_optionsWidth = 0;
    bool m_showSearchHint = true;
    std::unique_ptr<TIconList> m_glyphs;
};

/// The settings migration's section lister of the search page: appends "RegSearch" and "RegSearch\SearchStrings".
void MigrationSectionsRegSearch(int OldMajor, int OldMinor, int CurMajor, int CurMinor, TWStrList& Sections);

} // namespace cvn
