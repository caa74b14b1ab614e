// The settings dialog's bridge to the scan-and-fix pages' shared unit.

#include "shell/uFormCVNSettings_Rf.h"

#include "pages/intface_regfix.h"

namespace cvn::setrf {

QString CategoryTitle(TEntryType category)
{
    QString title;
    RF_GetCategoryTitleW(title, category);
    return title;
}

int CategoryImage(TEntryType category)
{
    return RF_GetCategoryImageIndex(category);
}

bool& ShowScanRegKeys()
{
    return RF_Settings().ShowScanRegKeys;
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

QList<QPair<QString, QColor>> ColorItems()
{
    QList<QPair<QString, QColor>> items;
    for (int i = 0; i < EntryColorCount; ++i) {
        const auto c = std::uint32_t(RF_Colors()[std::size_t(i)].Color);
        items.append({QString::fromUtf8(RF_ColorDescriptions()[std::size_t(i)]),
                      QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF))});
    }
    return items;
}

void BindHooks(TRegFixClass& engine)
{
    RF_BindEngineTextHooks(engine);
}

void LoadScanSettings(TRegFixClass& engine, TNTSettingsStorageW& main, TNTSettingsStorageW* excl)
{
    if (excl)
        RF_LoadRegFixScanSettings(engine, main, *excl);
    RF_LoadBackupSettings(main);
    RF_LoadShowSettings(main);
    SetDefaultColors(RF_Colors());
    RF_LoadColors(main);
}

void SaveScanSettings(TRegFixClass& engine, TNTSettingsStorageW& main)
{
    RF_SaveRegFixScanSettings(engine, main);
    RF_SaveBackupSettings(main);
    RF_SaveShowSettings(main);
    RF_SaveColors(main);
}

} // namespace cvn::setrf
