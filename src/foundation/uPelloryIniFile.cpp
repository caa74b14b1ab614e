/*
 * Reads the report tool's settings through a TIniFileW that is never written back, keeping the
 * dump name and extension from construction, and ApplyToHandler copies every setting into a
 * TPelloryHandler. The handler's setters run first, and its full dump path is read back last, once
 * name, extension, folder and lists are all set.
 */
#include "foundation/uPelloryIniFile.h"

#include "foundation/uIniFileW.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"

namespace cvn {

namespace {

const QString kGeneral = QStringLiteral("GENERAL");
const QString kSystem = QStringLiteral("SYSTEM");

} // namespace

TPelloryIniFileReader::TPelloryIniFileReader(const QString& FileName) : m_ini(std::make_unique<TIniFileW>(FileName))
{
    // Only read: the reader never writes the tool's file back.
    m_ini->SetUpdateOnDestroy(false);
    // The file is loaded before the two reads below, so ReportFileName and ReportFileExt hold
    // their values from construction on.
    m_ini->EnsureLoaded();
    m_reportFileName = m_ini->ReadString(kGeneral, QStringLiteral("ReportFileName"), QString());
    m_reportFileExt = m_ini->ReadString(kGeneral, QStringLiteral("ReportFileExt"), QString());
}

TPelloryIniFileReader::~TPelloryIniFileReader() = default;

void TPelloryIniFileReader::ApplyToHandler(TPelloryHandler& handler)
{
    handler.SetwsDumpFileName(m_reportFileName);
    handler.SetwsDumpFileExt(m_reportFileExt);
    bool numeric = false;
    // Trimmed before parsing: " 2 " gives 2; "abc" fails the parse, so numeric is false.
    const int folder = m_ini->ReadString(kGeneral, QStringLiteral("OutputFolder"), QString()).trimmed().toInt(&numeric);
    // Only a parsed 1 or 2 passes through. For example "0", "4" and a failed parse all become 3.
    handler.SetSaveDumpPathTo(numeric && (folder == 1 || folder == 2) ? std::uint8_t(folder) : std::uint8_t(3));
    const auto isOne = [this](const QString& section, const QString& key) {
        // An exact text match, so " 1", "01" or "true" count as off.
        return m_ini->ReadString(section, key, QString()) == QLatin1String("1");
    };
    handler.bDumpFileUnicode = isOne(kGeneral, QStringLiteral("DumpFileUnicode"));
    handler.bEnumVisibleWindows = isOne(kSystem, QStringLiteral("EnumVisibleWindows"));
    handler.bEnumProcesses = isOne(kSystem, QStringLiteral("EnumProcesses"));
    handler.bEnumProcessModules = isOne(kSystem, QStringLiteral("EnumProcessModules"));

    const auto values = [this](const QString& section, TWStrList& out) {
        // The list is cleared before each read, so a section never carries the entries of the
        // section read before it.
        out.Clear();
        // The result of ReadSectionValues decides below whether a handler list is replaced, so a
        // section the file lacks leaves that list as it was.
        return m_ini->ReadSectionValues(section, nullptr, &out);
    };
    TWStrList list;
    if (values(QStringLiteral("REGISTRY KEYS"), list)) {
        handler.RegistryKeys.Clear();
        // Registry keys are copied as read, while the three sections below go entry by entry
        // through the handler's Add* methods.
        handler.RegistryKeys.AddStrings(&list);
    }
    if (values(QStringLiteral("FILES"), list)) {
        handler.Files.Clear();
        for (const QString& entry : list)
            handler.AddFile(entry);
    }
    if (values(QStringLiteral("FOLDERS"), list)) {
        handler.Folders.Clear();
        for (const QString& entry : list)
            handler.AddFolder(entry);
    }
    if (values(QStringLiteral("INI FILES"), list)) {
        handler.IniFiles.Clear();
        for (const QString& entry : list)
            handler.AddIniFile(entry);
    }
    // Read after every setter above, so the stored path reflects this file's settings.
    m_dumpFileNameFull = handler.wsDumpFileNameFull();
}

} // namespace cvn
