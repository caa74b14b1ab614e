/*
 * Wraps one of two settings back ends, a registry key or an INI file, chosen once at construction.
 * Each call first stores its section in m_section through SetSection, which turns an empty section
 * into "Main" for the INI back end only, and then forwards to whichever back end was created.
 * Alongside the class are free functions that locate the settings folder and files, open a
 * settings file as a UTF-16 little-endian INI, and remove temporary files a stopped writer left
 * behind. A process-wide pointer gives access to the main storage, and helpers read the file key
 * and machine id from its "Main" section.
 */
#include "foundation/uNTRegIniW_Storage.h"

#include "foundation/uCryptedIniFile.h"
#include "foundation/uFullBackup.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUndoRestore.h"
#include "foundation/uUnicodeStringList.h"
#include "foundation/uWinNames.h"
#include "platform/uSafeFolder.h"
#include "platform/uSpecialFolders.h"
#include "platform/uWinFiles.h"

#include <QDebug>

#include <atomic>

namespace cvn {

namespace {

// The INI section used for an empty section name, and the section that holds the file key and
// machine id settings.
const QString kMainSection = QStringLiteral("Main");

/// The files the program writes into the settings folder, whose temporary files a killed writer may
/// leave there.
const QStringList kOwnSettingsFiles = {QStringLiteral("CVN.ini"), QStringLiteral("CVN_exclusions.ini"),
                                       QStringLiteral("Filters.ini"), QStringLiteral("Searches.ini"),
                                       QStringLiteral("RegManPlugins.ini")};

} // namespace

// A kind not listed in the switch leaves both back ends null, so readers return their Default and
// writers do nothing.
TNTSettingsStorageW::TNTSettingsStorageW(const QString& FileName, TStorageKind StorageKind) : m_kind(StorageKind)
{
    switch (m_kind) {
    case TStorageKind::skRegistry:
        m_reg = std::make_unique<TNTRegIniFileW>(FileName);
        break;
    case TStorageKind::skIniFile:
        m_ini = std::make_unique<TIniFileW>(FileName);
        break;
    }
}

TNTSettingsStorageW::~TNTSettingsStorageW() = default;

void TNTSettingsStorageW::SetSection(const QString& Section)
{
    // Only the INI back end maps an empty section to "Main"; for the registry it stays empty and
    // means the key itself. Because m_section is rewritten on every call, these methods are not
    // const, and GetSectionA reports the section of the last call.
    m_section = (Section.isEmpty() && m_ini) ? kMainSection : Section;
}

void TNTSettingsStorageW::SetSectionA(const QByteArray& Section)
{
    SetSection(AnsiToWide(Section));
}

void TNTSettingsStorageW::SetSectionUTF8(const QByteArray& Section)
{
    SetSection(UTF8ToWide(Section));
}

QByteArray TNTSettingsStorageW::GetSectionA() const
{
    return WideToAnsi(m_section);
}

QByteArray TNTSettingsStorageW::GetSectionUTF8() const
{
    return WideToUTF8(m_section);
}

QString TNTSettingsStorageW::ReadString(const QString& Section, const QString& Ident, const QString& Default)
{
    SetSection(Section);
    // The INI back end is checked first; the constructor creates at most one of the two.
    if (m_ini)
        return m_ini->ReadString(m_section, Ident, Default);
    if (m_reg)
        return m_reg->ReadString(m_section, Ident, Default);
    return Default;
}

QByteArray TNTSettingsStorageW::ReadStringUTF8(const QByteArray& Section, const QByteArray& Ident,
                                               const QByteArray& Default)
{
    return WideToUTF8(ReadString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Default)));
}

void TNTSettingsStorageW::WriteString(const QString& Section, const QString& Ident, const QString& Value)
{
    SetSection(Section);
    if (m_ini)
        m_ini->WriteString(m_section, Ident, Value);
    else if (m_reg)
        m_reg->WriteString(m_section, Ident, Value);
}

void TNTSettingsStorageW::WriteStringUTF8(const QByteArray& Section, const QByteArray& Ident, const QByteArray& Value)
{
    WriteString(UTF8ToWide(Section), UTF8ToWide(Ident), UTF8ToWide(Value));
}

std::int32_t TNTSettingsStorageW::ReadInteger(const QString& Section, const QString& Ident, std::int32_t Default)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->ReadInteger(m_section, Ident, Default);
    if (m_reg)
        return m_reg->ReadInteger(m_section, Ident, Default);
    return Default;
}

void TNTSettingsStorageW::WriteInteger(const QString& Section, const QString& Ident, std::int32_t Value)
{
    SetSection(Section);
    if (m_ini)
        m_ini->WriteInteger(m_section, Ident, Value);
    else if (m_reg)
        m_reg->WriteInteger(m_section, Ident, Value);
}

std::int64_t TNTSettingsStorageW::ReadInt64(const QString& Section, const QString& Ident, std::int64_t Default)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->ReadInt64(m_section, Ident, Default);
    if (m_reg)
        return m_reg->ReadInt64(m_section, Ident, Default);
    return Default;
}

void TNTSettingsStorageW::WriteInt64(const QString& Section, const QString& Ident, std::int64_t Value)
{
    SetSection(Section);
    if (m_ini)
        m_ini->WriteInt64(m_section, Ident, Value);
    else if (m_reg)
        m_reg->WriteInt64(m_section, Ident, Value);
}

bool TNTSettingsStorageW::ReadBool(const QString& Section, const QString& Ident, bool Default)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->ReadBool(m_section, Ident, Default);
    if (m_reg)
        return m_reg->ReadBool(m_section, Ident, Default);
    return Default;
}

bool TNTSettingsStorageW::ReadBoolA(const QByteArray& Section, const QByteArray& Ident, bool Default)
{
    return ReadBool(AnsiToWide(Section), AnsiToWide(Ident), Default);
}

void TNTSettingsStorageW::WriteBool(const QString& Section, const QString& Ident, bool Value)
{
    SetSection(Section);
    if (m_ini)
        m_ini->WriteBool(m_section, Ident, Value);
    else if (m_reg)
        m_reg->WriteBool(m_section, Ident, Value);
}

double TNTSettingsStorageW::ReadFloat(const QString& Section, const QString& Ident, double Default)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->ReadFloat(m_section, Ident, Default);
    if (m_reg)
        return m_reg->ReadFloat(m_section, Ident, Default);
    return Default;
}

void TNTSettingsStorageW::WriteFloat(const QString& Section, const QString& Ident, double Value)
{
    SetSection(Section);
    if (m_ini)
        m_ini->WriteFloat(m_section, Ident, Value);
    else if (m_reg)
        m_reg->WriteFloat(m_section, Ident, Value);
}

void TNTSettingsStorageW::ReadSection(const QString& Section, TWStrList* Strings)
{
    SetSection(Section);
    if (Strings == nullptr)
        return;
    Strings->Clear(); // the INI back end itself would append
    if (m_ini)
        m_ini->ReadSection(m_section, Strings);
    else if (m_reg)
        m_reg->ReadSection(m_section, Strings);
}

bool TNTSettingsStorageW::SectionIsEmpty(const QString& Section)
{
    TWStrList names;
    ReadSection(Section, &names);
    // A missing section counts as empty. In the registry only value names are counted, so a
    // section holding only subkeys is still empty.
    return names.GetCount() == 0;
}

void TNTSettingsStorageW::ReadSections(TWStrList* Strings)
{
    if (Strings == nullptr)
        return;
    // Unlike the other methods, this does not change m_section.
    Strings->Clear();
    if (m_ini)
        (void)m_ini->ReadSections(Strings);
    else if (m_reg)
        m_reg->ReadSections(Strings);
}

bool TNTSettingsStorageW::EraseSection(const QString& Section)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->EraseSection(m_section);
    if (m_reg)
        return m_reg->EraseSection(m_section);
    return false;
}

bool TNTSettingsStorageW::SectionExists(const QString& Section)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->SectionExists(m_section);
    if (m_reg)
        return m_reg->SectionExists(m_section);
    return false;
}

bool TNTSettingsStorageW::ValueExists(const QString& Section, const QString& Ident)
{
    SetSection(Section);
    if (m_ini)
        return m_ini->ValueExists(m_section, Ident);
    if (m_reg)
        return m_reg->ValueExists(m_section, Ident);
    return false;
}

bool TNTSettingsStorageW::IsLoaded() const
{
    // A registry storage always counts as loaded.
    return m_ini ? m_ini->Loaded() : true;
}

void TNTSettingsStorageW::Reload()
{
    if (m_ini)
        (void)m_ini->Reload();
}

void TNTSettingsStorageW::EnsureLoaded()
{
    if (!IsLoaded())
        Reload();
}

bool TNTSettingsStorageW::UpdateFile()
{
    // For the registry there is no file to update, so the result is false.
    return m_ini ? m_ini->UpdateFile() : false;
}

void TNTSettingsStorageW::SetIniFileType(TTextFileType FileType, bool Force)
{
    if (m_ini)
        m_ini->SetIniFileType(FileType, Force);
}

// ---- settings files ---------------------------------------------------------------------------

QString GetSettingsFolderW()
{
    // An empty result leaves the folder empty, and GetMainSettingsFileW then yields the bare
    // relative name "CVN.ini".
    const QString common = MachineSpecialFolder(CSIDL_COMMON_APPDATA);
    if (common.isEmpty())
        return {};
    // The trailing backslash lets the file name functions below append a name directly.
    return IncludeTrailingBackslashW(PathJoinW(common, QStringLiteral("Corvenna")));
}

QString GetMainSettingsFileW()
{
    return GetSettingsFolderW() + QStringLiteral("CVN.ini");
}

QString GetExclusionsSettingsFileW()
{
    return GetSettingsFolderW() + QStringLiteral("CVN_exclusions.ini");
}

std::unique_ptr<TNTSettingsStorageW> OpenSettingsFileW(const QString& FileName)
{
    // A bare file name has no folder part, so no directory is created for it.
    const QString folder = ExtractFileDirW(FileName);
    if (!folder.isEmpty())
        (void)ForceDirectoriesW(folder); // a failure shows when the file is written
    auto storage = std::make_unique<TNTSettingsStorageW>(FileName, TStorageKind::skIniFile);
    // Force is set, so the file type is UTF-16 little-endian whatever the file holds now.
    storage->SetIniFileType(TTextFileType::ftUnicode_le, true);
    return storage;
}

QStringList RemoveDeadOwnTemporaries()
{
    QStringList removed;
    // Logs each removed file and collects its path for the returned list.
    const auto told = [&](const QString& path) {
        qInfo("Removed %s, left by a writer that was stopped", qUtf8Printable(path));
        removed << path;
    };
    // Only in a folder inside the machine, reached without a link: the settings folder's path comes from
    // the machine (a link in its place, a "Common AppData" naming a host folder), and what lies beyond it
    // is the user's own.
    const QString settings = ExcludeTrailingBackslashW(GetSettingsFolderW());
    QString why;
    // An empty path skips OpenMachineFolderW; only a folder that opens is swept.
    if (const TSafeFolder folder = settings.isEmpty() ? TSafeFolder() : OpenMachineFolderW(settings, &why);
        folder.IsOpen()) {
        // The temporary files of the settings files the program writes there, and of nothing else: a
        // name of the same form may be any file's.
        const QStringList names = folder.TemporaryOwners(
            [](const QString& file) { return kOwnSettingsFiles.contains(file, Qt::CaseInsensitive); });
        // RemoveTemporaries is called only when some owned temporary files were found.
        if (!names.isEmpty())
            for (const QString& name : folder.RemoveTemporaries(names, {}, kDeadTemporarySeconds))
                told(folder.PathOf(name));
    } else if (!settings.isEmpty() && DirectoryExistsW(settings)) {
        // The reason is logged only when the folder exists but could not be opened; a missing
        // folder is passed over silently.
        qInfo("Nothing is swept in the settings folder: %s", qUtf8Printable(why));
    }
    // The undo folder may be any folder the user chose: only the temporary files of undo files go, and
    // at the opening only in a folder inside the machine (the restore page sweeps the one it lists).
    QString undo;
    {
        // The main settings file is read directly rather than through the storage. The block ends
        // this reader before any sweep starts, and SetUpdateOnDestroy(false) keeps its destruction
        // from writing to the file.
        TIniFileW main(GetMainSettingsFileW());
        main.SetUpdateOnDestroy(false);
        // A folder an older build stored as typed ("C:new\") is the whole folder its undo files went to.
        undo =
            WholeFolderPath(main.ReadString(QStringLiteral("RegFix"), QStringLiteral("UndoPath"), QString()).trimmed());
    }
    // A missing or blank UndoPath falls back to the default backup root.
    if (undo.isEmpty())
        undo = DefaultFullBackupRoot();
    // The trailing backslash is removed before the folder is opened, just as for the settings
    // folder.
    undo = ExcludeTrailingBackslashW(undo);
    // Swept through the folder as it was found inside the machine, never reopened by its path.
    if (const TSafeFolder folder = undo.isEmpty() ? TSafeFolder() : OpenMachineFolderW(undo); folder.IsOpen())
        for (const QString& name : RB_RemoveDeadUndoTemporaries(folder))
            told(folder.PathOf(name));
    return removed;
}

namespace {

// A pointer that does not own its storage. Nothing here deletes it, so the caller of
// SetNTSettingsStorageW must keep the object alive while it is stored.
std::atomic<TNTSettingsStorageW*> g_mainStorage{nullptr};

// The setting is read from "Main" in whichever back end Storage uses; a stored value is converted
// to ANSI bytes, and an empty one is replaced by builtIn.
QByteArray ReadKeySetting(TNTSettingsStorageW& Storage, const char16_t* ident, const char* builtIn)
{
    const QString key = Storage.ReadString(kMainSection, QString::fromUtf16(ident), QString());
    // An empty key would be padded to "&&&&&&&&&" and read every file wrongly.
    return key.isEmpty() ? QByteArray(builtIn) : WideToAnsi(key);
}

} // namespace

void SetNTSettingsStorageW(TNTSettingsStorageW* Storage) noexcept
{
    // Storing nullptr makes NTSettingsStorageW throw again.
    g_mainStorage.store(Storage);
}

TNTSettingsStorageW& NTSettingsStorageW()
{
    TNTSettingsStorageW* storage = g_mainStorage.load();
    // This throws rather than returning null, so callers always receive a usable reference.
    if (storage == nullptr)
        throw ESettingsException(QStringLiteral("NTSettingsStorageW not defined"));
    return *storage;
}

QByteArray ReadDefFileKey(TNTSettingsStorageW& Storage)
{
    return ReadKeySetting(Storage, kDefFileKeySetting, kDefFileKeyDefault);
}

TMachineIdStore MachineIdStore(TNTSettingsStorageW& Storage)
{
    TMachineIdStore store;
    // Both lambdas capture Storage by reference, so the returned store must not outlive that
    // storage.
    store.Read = [&Storage] {
        return Storage.ReadString(kMainSection, QString::fromUtf16(kMachineIdSetting), QString());
    };
    // Each write goes through WriteString into "Main", which also sets the storage's current
    // section.
    store.Write = [&Storage](const QString& id) {
        Storage.WriteString(kMainSection, QString::fromUtf16(kMachineIdSetting), id);
    };
    return store;
}

} // namespace cvn
