#pragma once
// What the scan-and-fix page, the search page, the settings dialog and the plug-in
// page share about found entries: the words of categories, error kinds, risk levels, groupings and
// corrections (all fetched by number from the language object), the 28-slot colour scheme of the
// result lists with its settings section and colour files, the painters of one entry line, the
// settings of section "RegFix" with the last scan's results, and the backups taken before a fix.
//
// Main thread only: the unit state below is plain data that the pages read while they paint.
//
// Language texts are data, never templates: a caption, title or translation is drawn as it stands
// ("%" included). Only the few texts that are templates by design (the key line, the link with its
// count, the colour captions of the correction slots, the backup description, the deleted default
// value) go through `FormatWinW`, which checks each placeholder against its argument.

#include "controls/uCanvas.h"
#include "engine/uEntries.h"
#include "foundation/Fileman.h"
#include "foundation/uStrTools.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QFont>
#include <QRect>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class QListWidget;
class QPainter;

namespace cvn {

class TCvnServices;
struct TEntryExportWords;

class TLang;
class TNTSettingsStorageW;
class TRegFixClass;
class TWStrList;

// ---------------------------------------------------------------------------------------------
// Language object and root keys

/// The language object the texts come from; none set means every text is the language object's
/// placeholder ("Error in language file"). The caller keeps ownership.
void RF_SetLang(TCvnServices& services, TLang* Lang) noexcept;
/// The language object in use (an empty one when none is set).
TLang& RF_Lang(TCvnServices& services);
/// Interface text N / message text N of the language object in use.
QString RF_TextI(TCvnServices& services, int N);
QString RF_TextM(TCvnServices& services, int N);
/// The interface / message text that states a count: `Singular` when Count is 1 and the language
/// file holds that text, else `Plural` (a language file without the singular reads as before). The
/// caller formats it with the count.
QString RF_CountTextI(TCvnServices& services, std::int64_t Count, int Plural, int Singular);
QString RF_CountTextM(TCvnServices& services, std::int64_t Count, int Plural, int Singular);
/// The same, of the language object given.
QString RF_CountTextM(const TLang& lang, std::int64_t Count, int Plural, int Singular);
/// `FormatWinW` for the texts the user reads in a window (pages, status lines, message boxes):
/// every number that fills a plain "%d", "%i" or "%u" (a size prefix allowed, no flags, width or
/// precision) shows with the thousands separators of the user's locale ("1,734,031"), where the
/// template puts it. A template that does not fit its arguments comes back as it stands, as from
/// `FormatWinW`. Files, settings and the driver's output keep plain numbers through `FormatWinW`.
QString RF_FormatCounts(const QString& Template, std::initializer_list<TFormatArg> Args);

// ---------------------------------------------------------------------------------------------
// Result-list texts

void RF_GetCategoryTitleW(TCvnServices& services, QString& Text, TEntryType Category);
void RF_GetCategoryDescriptionW(TCvnServices& services, QString& Text, TEntryType Category);
std::int32_t RF_GetCategoryImageIndex(TEntryType Category);

/// The risk words depend on `UseSafetyLevels`; an unknown level gives an empty text.
void RF_GetRiskLevelCaptionW(TCvnServices& services, QString& Text, TRiskLevel Level);
void RF_GetRiskLevelDescriptionW(TCvnServices& services, QString& Text, TRiskLevel Level);
std::int32_t RF_GetRiskLevelImageIndex(TRiskLevel Level);

void RF_GetOneGroupCaptionW(TCvnServices& services, QString& Text);
void RF_GetOneGroupDescriptionW(TCvnServices& services, QString& Text);
std::int32_t RF_GetOneGroupImageIndex();
/// Group 0 the entries the view filter shows, 1 those it holds back; others empty / -1.
void RF_GetFilterGroupCaptionW(TCvnServices& services, QString& Text, int Index);
void RF_GetFilterGroupDescriptionW(TCvnServices& services, QString& Text, int Index);
std::int32_t RF_GetFilterGroupImageIndex(int Index);
/// Groups of the chosen correction: 0 leave, 1 delete, 2 cut, 3 replace, any other 4 (none chosen).
void RF_GetCorrectionGroupCaptionW(TCvnServices& services, QString& Text, int Index);
void RF_GetCorrectionGroupDescriptionW(TCvnServices& services, QString& Text, int Index);
std::int32_t RF_GetCorrectionGroupImageIndex(int Index);
/// Groups of the available corrections (0..3); others empty / -1.
void RF_GetCorrAvailGroupCaptionW(TCvnServices& services, QString& Text, int Index);
void RF_GetCorrAvailGroupDescriptionW(TCvnServices& services, QString& Text, int Index);
std::int32_t RF_GetCorrAvailGroupImageIndex(int Index);

/// The caption of a correction kind; `tcsNone` and unknown kinds give an "Undefined ..." text.
void RF_GetCorrectionTypeDescriptionW(TCvnServices& services, QString& Text, TCorrectionTypeDescr Kind);
/// The description of one error kind in one category; empty when the pair has none. Raises
/// `ECvnException` for a category outside the sixteen.
void RF_GetErrorTypeDescriptionW(TCvnServices& services, QString& Text, TEntryType Category, TErrorType Kind);

/// The root-key choices of the filter windows: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS.
std::int32_t RF_GetRootKeyCount();
void RF_GetRootKeyName(QString& Text, int Index);
HKEY RF_GetRootKeyHandle(int Index);
/// HKEY_CURRENT_USER 1, HKEY_USERS 2, every other handle 0.
int RF_GetRootKeyIndex(HKEY RootKey);

/// The result pages' handlers of the engine's group text hooks: each forwards its text variable
/// and its group value to the routine above of the same grouping (the single group, category,
/// risk, view filter, chosen correction, available corrections).
void OnGetOneGroupCaption(TCvnServices& services, QString& Text);
void OnGetOneGroupDescription(TCvnServices& services, QString& Text);
std::int32_t OnGetOneGroupImageIndex();
void OnGetCategoryGroupCaption(TCvnServices& services, QString& Text, TEntryType Category);
void OnGetCategoryGroupDescription(TCvnServices& services, QString& Text, TEntryType Category);
std::int32_t OnGetCategoryGroupImageIndex(TEntryType Category);
void OnGetRiskGroupCaption(TCvnServices& services, QString& Text, TRiskLevel Level);
void OnGetRiskGroupDescription(TCvnServices& services, QString& Text, TRiskLevel Level);
std::int32_t OnGetRiskGroupImageIndex(TRiskLevel Level);
void OnGetFilterGroupCaption(TCvnServices& services, QString& Text, int Index);
void OnGetFilterGroupDescription(TCvnServices& services, QString& Text, int Index);
std::int32_t OnGetFilterGroupImageIndex(int Index);
void OnGetCorrectionGroupCaption(TCvnServices& services, QString& Text, int Index);
void OnGetCorrectionGroupDescription(TCvnServices& services, QString& Text, int Index);
std::int32_t OnGetCorrectionGroupImageIndex(int Index);
void OnGetCorrAvailableGroupCaption(TCvnServices& services, QString& Text, int Index);
void OnGetCorrAvailableGroupDescription(TCvnServices& services, QString& Text, int Index);
std::int32_t OnGetCorrAvailableGroupImageIndex(int Index);

/// Binds the group handlers above, the correction captions and the error descriptions to the
/// engine's text hooks.
void RF_BindEngineTextHooks(TCvnServices& services, TRegFixClass& Engine);

// ---------------------------------------------------------------------------------------------
// Result-list colours

/// Colours are the controls' `TColor` as the settings and colour files keep it: 0x00BBGGRR, or
/// 0x80000000 plus a system colour index (5 window background, 8 window text).
inline constexpr TColor clSysWindow = TColor(0x80000005u);
inline constexpr TColor clSysWindowText = TColor(0x80000008u);

enum class TEntryColors : std::uint8_t
{
    ciBkgrndColor = 0,
    ciBkgrndColorSelected,
    ciBkgrndColorHotTrack,
    ciTextColor,
    ciTextColorSelected,
    ciTextColorReadOnly,
    ciWarningColor,
    ciWarningColorSelected,
    ciWarningColorReadOnly,
    ciParameterColor,
    ciParameterColorSelected,
    ciParameterColorReadOnly,
    ciValueColor,
    ciValueColorSelected,
    ciValueColorReadOnly,
    ciCorrection0Color,
    ciCorrection0ColorSelected,
    ciCorrection0ColorReadOnly,
    ciCorrection1Color,
    ciCorrection1ColorSelected,
    ciCorrection1ColorReadOnly,
    ciCorrection2Color,
    ciCorrection2ColorSelected,
    ciCorrection2ColorReadOnly,
    ciCorrection3Color,
    ciCorrection3ColorSelected,
    ciCorrection3ColorReadOnly,
    ciCorrectionColorLink
};
inline constexpr int EntryColorCount = 28;

/// One slot of a colour table and one record of a colour file (8 bytes).
struct TEntryColorItem
{
    std::uint8_t Slot = 0; ///< 1..28
    TColor Color = 0;
};
using TEntryColorTable = std::array<TEntryColorItem, EntryColorCount>;
using TColorsDescrArray = std::array<QByteArray, EntryColorCount>;

inline TColor EntryColor(const TEntryColorTable& Table, TEntryColors Slot)
{
    return Table[std::size_t(Slot)].Color;
}

/// The current colour table of the result lists, and the captions filled for the settings dialog.
TEntryColorTable& RF_Colors(TCvnServices& services);
TColorsDescrArray& RF_ColorDescriptions(TCvnServices& services);

/// The 28 defaults and the slot numbers 1..28.
void SetDefaultColors(TEntryColorTable& Table);
/// Section "Colors", keys "1".."28"; a missing key keeps the slot's present colour.
void RF_LoadColors(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SaveColors(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SetColorDescriptions(TCvnServices& services, TColorsDescrArray& Descriptions);
/// Reads at most 28 records; a record naming no slot changes nothing, a later duplicate wins. False,
/// with the table unchanged, when the file cannot be opened. The name is a Windows path.
[[nodiscard]] bool RF_LoadFileColors(const QString& FileName, TEntryColorTable& Table);
/// Writes the 28 records in slot order (224 bytes), replacing the file atomically; false on failure.
[[nodiscard]] bool RF_SaveFileColors(const QString& FileName, const TEntryColorTable& Table);
/// The screen colour of a stored one (system colours from the system colour table; defined with the
/// controls' canvas, which draws with the same colours).
QColor ColorToQColor(TColor Color);

// ---------------------------------------------------------------------------------------------
// Found-entry drawing

QColor RF_GetEntryTextColor(const TEntry* Entry, bool Selected, const TEntryColorTable& Table);
QColor RF_GetEntryCorrectionColor(const TEntry* Entry, int CorrectionIndex, bool Selected,
                                  const TEntryColorTable& Table);
/// 2 for `etEmptyKey`, 3 for the other categories, -1 outside the enumeration.
int RF_GetEntryViewLines(int Category);

/// Called by each painter with the right end of what it drew (see the painters); unset at start.
/// It lives in the services object.
const std::function<void(std::int32_t Right)>& OnEntryLineDrawn(const TCvnServices& services);

/// The three line painters: one line at the rectangle's top-left, single line, no clipping, no
/// accelerator processing; only the pen colour (and the link's underline) changes. Nothing without
/// a colour table.
void RF_DrawEntryKeyLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected,
                         const TEntry* Entry, const TEntryColorTable* Table);
void RF_DrawEntryValueLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected, TEntry* Entry,
                           const TEntryColorTable* Table);
void RF_DrawEntryCorrectionLine(TCvnServices& services, QPainter& Canvas, const QRect& Rect, bool Selected,
                                const TEntry* Entry, const TEntryColorTable* Table);
/// A group's caption as the group list draws it in a box of `Width` by `Height` pixels, word-wrapped: its
/// name, a blank and its count ("(2 of 5)", a changed group's "*" after it). The count stays on one line
/// (its blanks are no-break spaces), so the caption wraps before the count, never inside it; when the
/// lines do not fit the box, the end of the name gives way to "..." (one character) until they do.
QString RF_GroupCaptionShown(const QFontMetrics& Metrics, int Width, int Height, const QString& Name,
                             const QString& Count);
/// Strictly inside: points on the border are outside.
bool RF_IsPointInsideRect(int X, int Y, const QRect& Rect);
/// The link text of an entry's correction line (interface text 61, or 465 with the number of
/// replacements), with its trailing blank.
QString RF_GetEntryLinkText(TCvnServices& services, const TEntry* Entry);
/// The parts of an entry's value line as it is drawn: the entry's description, with the value's
/// name put in front of data that had none, and a colon after a title that has no place for it.
TErrorDescriptionRec RF_GetEntryValueLineParts(TCvnServices& services, TEntry* Entry);
/// The text of an entry's key line: interface text 17 with the key as "[root]\path".
QString RF_GetEntryKeyLineText(TCvnServices& services, const TEntry* Entry);
/// Where the key line `Text` (as `RF_GetEntryKeyLineText` gives it) marks the entry's matched text:
/// within the key's own name, never a parent's; the whole line when the matched text holds it.
/// Start -1 (and Length 0) when nothing is marked.
void RF_GetEntryKeyLineMark(const TEntry* Entry, const QString& Text, qsizetype& Start, qsizetype& Length);
/// The width of the widest of the entry's lines as the painters draw them in this font (the
/// first line bold, the link underlined).
int RF_GetEntryLinesWidth(TCvnServices& services, const QFont& Font, TEntry* Entry);

// ---------------------------------------------------------------------------------------------
// Page settings

/// The unit's settings (section "RegFix" unless noted), at their defaults at start.
struct TRegFixSettings
{
    QString LastTextDir;
    bool ShowScanRegKeys = false;
    bool ShowScanDirs = false;
    bool ShowRegKeysAdding = true;
    QString WebSearchQueryStr;
    bool UseSafetyLevels = false;
    QString UndoPath;             ///< the unit's undo folder
    bool CreateFullBackup = true; ///< stored inverted as "NeverCreateFullBackup"
    bool CreateFullBackupCustom = false;
    bool CreateFullBackupSystem = true;
    bool AutoCreateSysBackup = true;
    QString RegBackupCustomCommand;
    int PeriodFullRegBackup = 1;
    bool UseRestorePointExe = false;
    bool SaveLogOnFailedRestorePoint = false;           ///< section "Main", read only
    bool StartManualSysBackupOnFailedAutomatic = false; ///< section "Main", read only
    QDate DateLastFullBackup;                           ///< null: never
    QDate DateLastSysBackup;                            ///< null: never
    std::int32_t LastScanEntriesFound = -1;
    std::int32_t LastScanEntriesCorrected = -1;
    TDateTime DateLastRegistryScan = 0;
};
/// The default of "WebSearchQueryStr".
QString RF_DefaultWebSearchQuery();
/// What the result services keep between calls: the settings of section "RegFix", the colour
/// table and its captions, and the language object the texts come from. It lives in the services
/// object.
struct TRegFixState
{
    TRegFixSettings Settings;
    TEntryColorTable Colors{};
    TColorsDescrArray ColorDescriptions;
    TLang* Lang = nullptr;
};
/// The state kept in the services object (made with the defaults on first use).
TRegFixState& RF_State(TCvnServices& services);
TRegFixSettings& RF_Settings(TCvnServices& services);
/// Puts every setting back to its default (the state at program start).
void RF_ResetSettings(TCvnServices& services);

void RF_LoadShowSettings(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SaveShowSettings(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_LoadRestorePointSettings(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_LoadBackupSettings(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SaveBackupSettings(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_LoadPrevSessionResults(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SavePrevSessionResults(TCvnServices& services, TNTSettingsStorageW& Storage);
void RF_SetUndoPath(TCvnServices& services, const QString& Folder);

/// Whole day numbers (days since 30 December 1899; 0 = never) and back.
std::int32_t DateToDayNumber(const QDate& Date);
QDate DayNumberToDate(std::int32_t Days);

void RF_GetOldSettingsSections(int OldMajor, int CurrentMajor, TWStrList& List);
void RF_FilterOldSettingsKeys(int OldMajor, int CurrentMajor, const QString& Section, TWStrList& Keys);

/// A check list box kept in a settings section (one boolean key per item, named by its text).
[[nodiscard]] bool RF_SaveCheckListBoxToRegIniSection(TNTSettingsStorageW& Storage, const QString& Section,
                                                      QListWidget* Box);
[[nodiscard]] bool RF_LoadCheckListBoxFromRegIniSection(TNTSettingsStorageW& Storage, const QString& Section,
                                                        QListWidget* Box);

/// Adds a folder unless a listed one covers it; its index, or -(i + 1) for the covering item i.
std::int32_t AddPathToDirList(TWStrList& List, const QString& Folder);

/// The engine reads its "RegFix" keys, then (the exclusions storage loaded when it is not yet) its
/// folder, exclusion and risk lists; the version of the exclusion definitions is kept as
/// "DefFileVer" of section "Main" of the main settings. False when the definitions are unusable.
[[nodiscard]] bool RF_LoadRegFixScanSettings(TRegFixClass& Engine, TNTSettingsStorageW& Storage,
                                             TNTSettingsStorageW& ExclusionsStorage);
void RF_SaveRegFixScanSettings(TRegFixClass& Engine, TNTSettingsStorageW& Storage);
/// Adds the entries to the user exclusions of their categories (unchecking each one added, its
/// text stored with the comment in the category's user section); NotAdded counts the refused
/// ones. True when any was added.
[[nodiscard]] bool RF_AddEntriesListToExcludedW(const std::vector<TEntry*>& Entries, TRegFixClass& Engine,
                                                const QString& Comment, TNTSettingsStorageW& ExclusionsStorage,
                                                int& NotAdded);
/// Moves the entry to the user risk list of a new level (and to that level's group); the risk
/// lists are rebuilt and saved when anything changed. False for a missing entry or no change.
[[nodiscard]] bool RF_AddEntryToRiskEntriesListW(TRegFixClass& Engine, TEntry* Entry, TRiskLevel NewLevel,
                                                 const QString& Comment, TNTSettingsStorageW& ExclusionsStorage);

// ---------------------------------------------------------------------------------------------
// Backups before a fix

std::int32_t RF_CreateRestorePoint(TCvnServices& services, const QString& Description);
[[nodiscard]] bool RF_CreateFullRegBackupAutomatic(TCvnServices& services, const QString& Folder, bool Ask,
                                                   std::int32_t& ResultCode);
[[nodiscard]] bool RF_CreateFullRegBackupManually(TCvnServices& services);
std::uint16_t RF_CreateSysRegBackup(TCvnServices& services, bool Ask);

/// Whether a full hive backup / a system backup is due on the given day (whole days).
bool RF_IsFullBackupDueOn(TCvnServices& services, const QDate& Today);
bool RF_IsSysBackupDueOn(TCvnServices& services, const QDate& Today);
bool RF_IsFullBackupDue(TCvnServices& services);
bool RF_IsSysBackupDue(TCvnServices& services);
/// The groups of systems the backups depend on (the running system's release): any backup before
/// a scan; the automatic system backup; that backup as a restore point, or as a system-state backup.
bool RF_IsBackupSystem();
bool RF_IsAutoBackupSystem();
bool RF_IsRestorePointSystem();
bool RF_IsSystemStateSystem();

/// "yyyy_MM_dd_hhmmss.reg" of the given local time / of now.
QString RF_GetUndoFileNameAt(const QDateTime& When);
QString RF_GetUndoFileName();

/// Opens a folder of the machine named by a text (from the registry or the user): quotes are
/// taken off, environment variables expanded; only an existing folder is opened, and always as a
/// folder. False for anything else.
[[nodiscard]] bool RF_OpenFolder(const QString& Folder);
[[nodiscard]] bool RF_IsValidCreateDir(TCvnServices& services, const QString& Folder, bool Ask);
[[nodiscard]] bool IsValidNTBackupFilePathName(TCvnServices& services, QString& FilePath, bool Ask);
[[nodiscard]] bool RF_RestoreTheEntireRegistryDialog(TCvnServices& services);
/// Writes the hives under HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and HKEY_USERS (in that order) to
/// their files now, after the pages' corrections. False when any of them could not be written; the
/// others are written all the same, and a hive that failed keeps its changes pending.
[[nodiscard]] bool RF_FlushRootKeys();
[[nodiscard]] inline bool RF_FlushRegistryRoots()
{
    return RF_FlushRootKeys();
}

/// The machine's Windows folder as the backup tools are found in it (for tests).
QString RF_WindowsFolder();

// ----- Text export of the found entries -------------------------------------------------------------

/// The export words of the pages' language (the default value's name, the reason label); no reasons.
TEntryExportWords RF_EntryExportWords(TCvnServices& services);

} // namespace cvn
