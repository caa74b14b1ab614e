#pragma once
// The settings dialog's side of the scan-and-fix settings (namespace `setrf`): the category titles
// and images, the scan and backup options of section "RegFix", the check lists of scan paths, the
// working copy of the result-list colours with its sample list, and the engine's scan settings
// loaded and saved.

#include "engine/uEntries.h"

#include <QColor>
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

class QListWidget;
class QPainter;
class QPoint;
class QRect;
class QWidget;

namespace cvn {

class TCvnServices;

class TIconList;

class TLang;
class TNTSettingsStorageW;
class TRegFixClass;
class TWStrList;

namespace setrf {

/// Gives the pages' shared unit the program's language object; true when it had another one
/// (or none) before, so the caller gives it back with `ClearLang`.
[[nodiscard]] bool SetLang(TCvnServices& services, TLang* lang);
void ClearLang(TCvnServices& services);
QString CategoryTitle(TCvnServices& services, TEntryType category);
int CategoryImage(TEntryType category);
bool& ShowScanRegKeys(TCvnServices& services);
bool& ShowScanDirs(TCvnServices& services);
bool& ShowRegKeysAdding(TCvnServices& services);
bool& UseSafetyLevels(TCvnServices& services);
int& PeriodFullRegBackup(TCvnServices& services);
bool& CreateFullBackup(TCvnServices& services);
bool& AutoCreateSysBackup(TCvnServices& services);
/// The date of the last full backup before a scan, as the program last read or wrote it.
QDate DateLastFullBackup(TCvnServices& services);
/// The backup choices by the machine's Windows release: state backups ("2000", "2003", "2003 R2"),
/// restore points ("XP" to "10"), automatic backups (both), full backups (those and "98", "ME").
bool IsStateBackupSystem();
bool IsAutoBackupSystem();
bool IsFullBackupSystem();
[[nodiscard]] bool LoadCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box);
[[nodiscard]] bool SaveCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box);
int AddPath(TWStrList& list, const QString& folder);
/// The colour page's state, held by the settings dialog: the working colour table and the sample
/// entries drawn in it. Made by `MakeColorEdit`; its parts are the shared unit's own types.
struct TColorEdit;
struct TColorEditDeleter
{
    void operator()(TColorEdit* edit) const noexcept;
};
using TColorEditPtr = std::unique_ptr<TColorEdit, TColorEditDeleter>;
TColorEditPtr MakeColorEdit();
/// The working table: a copy of the program's colour table taken by `ColorsBeginEdit`, changed by
/// `SetWorkingColor` and `ColorsDefaults`, given to the program only by `ColorsAccept`.
void ColorsBeginEdit(TCvnServices& services, TColorEdit& edit);
void SetWorkingColor(TColorEdit& edit, int slotIndex, const QColor& color);
void ColorsDefaults(TColorEdit& edit);
void ColorsAccept(TCvnServices& services, const TColorEdit& edit);
/// The working colours from a colour file (only the slots it names) or into one; false when the
/// file cannot be read or written (the working colours then stay as they were).
[[nodiscard]] bool LoadWorkingColors(TColorEdit& edit, const QString& fileName);
[[nodiscard]] bool SaveWorkingColors(const TColorEdit& edit, const QString& fileName);
/// The rows of the colour list (every slot but the read-only colours of corrections 1 to 3):
/// description and colour from the working table.
QList<QPair<QString, QColor>> ColorItems(TCvnServices& services, const TColorEdit& edit);
/// The working table's slot of a colour list row; -1 outside the rows.
int ColorSlotOfRow(int row);
/// A new, empty sample list owned by `parent`, drawn as a result list in the working colours.
QListWidget* CreateSampleList(TCvnServices& services, TColorEdit& edit, QWidget* parent);
/// The three sample entries made anew and shown in the list, sized for their lines; the entries
/// live until the next fill or `FreeSampleList` (or the colour state goes, after the list). Each
/// shows its risk-level icon of `riskImages` (none without them), as the result lists do.
void FillSampleList(TCvnServices& services, TColorEdit& edit, QListWidget* list, TRegFixClass& engine,
                    const TIconList* riskImages = nullptr);
/// The list takes the working colours' list colours and is repainted.
void RefreshSampleList(TColorEdit& edit, QListWidget* list);
void FreeSampleList(TColorEdit& edit);
/// A click on a colour list row: every sample is selected for a slot of selected entries and none
/// otherwise; a slot of correction k (0 to 3) makes every sample that has it show correction k,
/// checked as that correction says.
void ColorRowClick(QListWidget* samples, int row);
/// Calls `onClick` with the point of every left-button release on the samples (viewport
/// coordinates); the dialog sets the link cursor itself.
void BindSampleLink(QListWidget* samples, std::function<void(const QPoint& at)> onClick);
/// The samples' correction link: a click on the link of the selected sample opens the shared
/// corrections menu, whose choice the sample takes.
void SampleLinkClick(TCvnServices& services, TColorEdit& edit, QListWidget* samples, const QPoint& at);
/// The hand cursor over the link of the sample under `at`, the arrow elsewhere.
void SampleLinkCursor(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, const QPoint& at);
/// Fits the samples to the list's width: lines wider than the list are broken into rows (after a
/// blank where there is one) and the items grow by those rows; lines that fit are drawn whole, as
/// the result lists draw them. Call it when the list's width changed; true when the rows changed.
bool FitSampleRows(TCvnServices& services, TColorEdit& edit, QListWidget* samples);
/// Draws the entry text of sample `index` in the working colours, broken into rows as
/// `FitSampleRows` found.
void DrawSampleText(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, int index, QPainter& canvas,
                    const QRect& rect, bool selected);
void BindHooks(TCvnServices& services, TRegFixClass& engine);
/// The "RegFix" scan keys and lists, backup and show settings, the colours (defaults, then read).
void LoadScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main,
                      TNTSettingsStorageW* excl);
void SaveScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main);

} // namespace setrf
} // namespace cvn
