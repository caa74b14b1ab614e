// The settings dialog's bridge to the scan-and-fix pages' shared unit.

#include "shell/uFormCVNSettings_Rf.h"

#include "engine/uRegFixClass.h"
#include "foundation/uOSInfo.h"
#include "foundation/uPelloryHandler.h"
#include "pagekit/intface_regfix.h"
#include "pagekit/uDM_cvn.h"
#include "pagekit/uResultEntryDraw.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>

#include <algorithm>
#include <memory>

namespace cvn::setrf {

bool SetLang(TCvnServices& services, TLang* lang)
{
    if (!lang || &RF_Lang(services) == lang)
        return false;
    RF_SetLang(services, lang);
    return true;
}

void ClearLang(TCvnServices& services)
{
    RF_SetLang(services, nullptr);
}

QString CategoryTitle(TCvnServices& services, TEntryType category)
{
    QString title;
    RF_GetCategoryTitleW(services, title, category);
    return title;
}

int CategoryImage(TEntryType category)
{
    return RF_GetCategoryImageIndex(category);
}

bool& ShowScanRegKeys(TCvnServices& services)
{
    return RF_Settings(services).ShowScanRegKeys;
}

bool& ShowScanDirs(TCvnServices& services)
{
    return RF_Settings(services).ShowScanDirs;
}

bool& ShowRegKeysAdding(TCvnServices& services)
{
    return RF_Settings(services).ShowRegKeysAdding;
}

bool& UseSafetyLevels(TCvnServices& services)
{
    return RF_Settings(services).UseSafetyLevels;
}

int& PeriodFullRegBackup(TCvnServices& services)
{
    return RF_Settings(services).PeriodFullRegBackup;
}

bool& CreateFullBackup(TCvnServices& services)
{
    return RF_Settings(services).CreateFullBackup;
}

bool& AutoCreateSysBackup(TCvnServices& services)
{
    return RF_Settings(services).AutoCreateSysBackup;
}

QDate DateLastFullBackup(TCvnServices& services)
{
    return RF_Settings(services).DateLastFullBackup;
}

bool IsStateBackupSystem()
{
    using enum TWinVersionId;
    return WinVersionId == wv2000 || WinVersionId == wv2003 || WinVersionId == wv2003R2;
}

bool IsAutoBackupSystem()
{
    using enum TWinVersionId;
    switch (WinVersionId) {
    case wvXP:
    case wvXPPro64:
    case wvVista:
    case wv7:
    case wv8:
    case wv81:
    case wv10Beta:
    case wv10:
        return true;
    default:
        return IsStateBackupSystem();
    }
}

bool IsFullBackupSystem()
{
    using enum TWinVersionId;
    return IsAutoBackupSystem() || WinVersionId == wv98 || WinVersionId == wvME;
}

bool LoadCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box)
{
    return RF_LoadCheckListBoxFromRegIniSection(storage, section, box);
}

bool SaveCheckList(TNTSettingsStorageW& storage, const QString& section, QListWidget* box)
{
    return RF_SaveCheckListBoxToRegIniSection(storage, section, box);
}

int AddPath(TWStrList& list, const QString& folder)
{
    return AddPathToDirList(list, folder);
}

namespace {

// A colour value: blue-green-red, or a system colour (high byte 0x80, the index below).
QColor SampleColor(std::uint32_t c)
{
    if ((c & 0xFF000000u) == 0)
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    const QPalette pal = QApplication::palette();
    switch (c & 0xFF) {
    case 5:
        return pal.color(QPalette::Base);
    case 8:
        return pal.color(QPalette::Text);
    case 13:
        return pal.color(QPalette::Highlight);
    case 14:
        return pal.color(QPalette::HighlightedText);
    case 16:
        return pal.color(QPalette::Dark);
    case 17:
        return pal.color(QPalette::PlaceholderText);
    default:
        return pal.color(QPalette::Button);
    }
}

} // namespace

struct TColorEdit
{
    TEntryColorTable Working{};
    std::unique_ptr<TColorSampleEntries> Samples;
};

void TColorEditDeleter::operator()(TColorEdit* edit) const noexcept
{
    delete edit;
}

TColorEditPtr MakeColorEdit()
{
    return TColorEditPtr(new TColorEdit);
}

void ColorsBeginEdit(TCvnServices& services, TColorEdit& edit)
{
    edit.Working = RF_Colors(services);
}

void SetWorkingColor(TColorEdit& edit, int slotIndex, const QColor& color)
{
    if (slotIndex < 0 || slotIndex >= EntryColorCount || !color.isValid())
        return;
    edit.Working[std::size_t(slotIndex)].Color = TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void ColorsDefaults(TColorEdit& edit)
{
    SetDefaultColors(edit.Working);
}

void ColorsAccept(TCvnServices& services, const TColorEdit& edit)
{
    RF_Colors(services) = edit.Working;
}

bool LoadWorkingColors(TColorEdit& edit, const QString& fileName)
{
    TEntryColorTable table = edit.Working;
    if (!RF_LoadFileColors(fileName, table))
        return false;
    edit.Working = table;
    return true;
}

bool SaveWorkingColors(const TColorEdit& edit, const QString& fileName)
{
    return RF_SaveFileColors(fileName, edit.Working);
}

int ColorSlotOfRow(int row)
{
    TEntryColors slot{};
    return GetColorSlotByListIndex(row, slot) ? int(slot) : -1;
}

QListWidget* CreateSampleList(TCvnServices& services, TColorEdit& edit, QWidget* parent)
{
    auto* list = new QListWidget(parent);
    InstallEntryList(services, list, &edit.Working);
    return list;
}

void FillSampleList(TCvnServices& services, TColorEdit& edit, QListWidget* list, TRegFixClass& engine,
                    const TIconList* riskImages)
{
    // The items go before the entries they show.
    list->clear();
    SetEntryImages(list, riskImages);
    TEntryType category = TEntryType::etInvalidPath;
    edit.Samples = CreateColorSampleEntries(engine, category);
    if (edit.Samples && edit.Samples->List)
        for (int i = 0; i < edit.Samples->List->GetCount(); ++i) {
            TEntry* entry = edit.Samples->List->GetEntry(i);
            AddEntryItem(list, entry, entry ? RF_GetRiskLevelImageIndex(entry->RiskLevel) : -1);
        }
    SetEntryItemHeight(services, list, RF_GetEntryViewLines(int(category)));
}

void RefreshSampleList(TColorEdit& edit, QListWidget* list)
{
    ApplyEntryColors(list, &edit.Working);
    list->viewport()->update();
}

void FreeSampleList(TColorEdit& edit)
{
    edit.Samples.reset();
}

void ColorRowClick(QListWidget* samples, int row)
{
    const int slot = ColorSlotOfRow(row);
    if (!samples || slot < 0)
        return;
    using enum TEntryColors;
    static constexpr TEntryColors kSelectedSlots[] = {
        ciBkgrndColorSelected,      ciTextColorSelected,        ciWarningColorSelected,
        ciParameterColorSelected,   ciValueColorSelected,       ciCorrection0ColorSelected,
        ciCorrection1ColorSelected, ciCorrection2ColorSelected, ciCorrection3ColorSelected};
    const bool selected =
        std::find(std::begin(kSelectedSlots), std::end(kSelectedSlots), TEntryColors(slot)) != std::end(kSelectedSlots);
    for (int i = 0; i < samples->count(); ++i)
        samples->item(i)->setSelected(selected);
    if (slot >= int(ciCorrection0Color) && slot <= int(ciCorrection3ColorReadOnly)) {
        const int k = (slot - int(ciCorrection0Color)) / 3;
        for (int i = 0; i < samples->count(); ++i)
            if (TEntry* e = EntryOfItem(samples, i)) {
                SetEntrySelectedCorrection(e, k);
                SyncEntryCheckToCorrection(samples, i, e);
            }
    }
    samples->viewport()->update();
}

namespace {

// Watches the sample list's viewport for a click (the dialog's handler looks for the link).
class TSampleLinkFilter : public QObject
{
public:
    TSampleLinkFilter(QListWidget* list, std::function<void(const QPoint&)> onClick)
        : QObject(list), m_onClick(std::move(onClick))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonRelease) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton && m_onClick)
                m_onClick(m->position().toPoint());
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(const QPoint&)> m_onClick;
};

} // namespace

void BindSampleLink(QListWidget* samples, std::function<void(const QPoint& at)> onClick)
{
    if (samples)
        samples->viewport()->installEventFilter(new TSampleLinkFilter(samples, std::move(onClick)));
}

void SampleLinkClick(TCvnServices& services, QListWidget* samples, const QPoint& at)
{
    TDM_cvn* dm = DM_cvn(services);
    if (!samples || !dm || !dm->PMenuFixCorrections)
        return;
    RegItemClickAt(
        services, samples, dm->PMenuFixCorrections,
        [&services, samples](QAction* a) { PListBoxCorrectionClick(services, a, samples); }, at);
}

void DrawSampleText(TCvnServices& services, const TColorEdit& edit, QListWidget* samples, int index, QPainter& canvas,
                    const QRect& rect, bool selected)
{
    DrawItemText(services, samples, &edit.Working, index, canvas, rect, selected);
}

QList<QPair<QString, QColor>> ColorItems(TCvnServices& services, const TColorEdit& edit)
{
    QList<QPair<QString, QColor>> items;
    RF_SetColorDescriptions(services, RF_ColorDescriptions(services));
    for (int row = 0;; ++row) {
        const int i = ColorSlotOfRow(row);
        if (i < 0)
            break;
        const auto c = std::uint32_t(edit.Working[std::size_t(i)].Color);
        items.append({QString::fromUtf8(RF_ColorDescriptions(services)[std::size_t(i)]), SampleColor(c)});
    }
    return items;
}

void BindHooks(TCvnServices& services, TRegFixClass& engine)
{
    RF_BindEngineTextHooks(services, engine);
}

void LoadScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main,
                      TNTSettingsStorageW* excl)
{
    // The engine's keys of "RegFix" are read in any case: OK writes them all back.
    if (!excl)
        engine.LoadScanSettings(QStringLiteral("RegFix"), &main);
    else if (!RF_LoadRegFixScanSettings(engine, main, *excl))
        TraceMsg("The exclusion definitions are unusable");
    RF_LoadBackupSettings(services, main);
    RF_LoadShowSettings(services, main);
    SetDefaultColors(RF_Colors(services));
    RF_LoadColors(services, main);
}

void SaveScanSettings(TCvnServices& services, TRegFixClass& engine, TNTSettingsStorageW& main)
{
    RF_SaveRegFixScanSettings(engine, main);
    RF_SaveBackupSettings(services, main);
    RF_SaveShowSettings(services, main);
    RF_SaveColors(services, main);
}

} // namespace cvn::setrf
