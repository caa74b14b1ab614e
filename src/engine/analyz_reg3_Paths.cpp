// The file-path, empty-key, font, start-menu, application-path, help-file and shared-DLL analyzers.

#include "engine/analyz_reg3.h"

#include "engine/uEntries.h"
#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uNTReg.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"

namespace cvn {

using enum TErrorType;

namespace {

// The separator for splitting and rebuilding both registry key paths and file paths in this file.
constexpr QChar Backslash = QLatin1Char('\\');

} // namespace

// ---------------------------------------------------------------------------------------------
// File paths

TClassScanRegForInvalidFilePaths::TClassScanRegForInvalidFilePaths() : TClassScanRegPathCheck(TEntryType::etInvalidPath)
{
    // Every value name in the registry is given to the path check as a possible file path. The
    // hook always sets proceed so that the walker goes on to the value's data.
    OnValueNameCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        CheckNameAsPath(wsRegValueName);
        proceed = true;
    };
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        // A multi-string is tested as the joined text the walker gives; a string as the text up to
        // its first NUL, all a program reading it sees (what follows is no path of it).
        CheckDataAsPath(wsRegValueData, TextUpToNulW(wsRegValueData));
        proceed = true;
    };
}

// Covers the whole registry: the base roots, each user hive from its top (an empty subpath) and
// all of HKEY_LOCAL_MACHINE, each under tag 1.
void TClassScanRegForInvalidFilePaths::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    AddUserRootsOf(QString(), 1);
    AddRootKey(HKEY_LOCAL_MACHINE, QString(), TSearchInSet::All(), 1);
}

// ---------------------------------------------------------------------------------------------
// Empty keys

TClassScanRegForEmptyKeys::TClassScanRegForEmptyKeys() : TClassScanRegA(TEntryType::etEmptyKey)
{
    // Runs once the walker has finished a key. A key is reported only while both noValues and
    // subKeysEmpty hold, so clearing noValues is how the steps below keep a key. result is always
    // set true.
    OnKeyDone = [this](TClassScanReg*, HKEY, bool& noValues, bool subKeysEmpty, bool& result) {
        // Only the last path component is tested for a GUID. With no backslash in the path, slash
        // is -1 and the GUID test is skipped.
        const qsizetype slash = wsRegPath.lastIndexOf(Backslash);
        if (slash >= 0 && ContainsGuidA(WideToAnsi(wsRegPath.mid(slash + 1))))
            noValues = false; // a GUID-named key is a registration, kept even when empty
        if (noValues && subKeysEmpty) {
            // A program id or application's key that a file type names: the reference is the
            // finding (it names nothing registered), and the key goes with it.
            const QStringList parts = wsRegPath.split(Backslash, Qt::SkipEmptyParts);
            // A negative base skips the reference lookup. Otherwise the parts from base on are
            // rejoined, and a key named by a class reference is kept.
            const qsizetype base = ClassesKeyBase(hRegRootKey, parts);
            if (base >= 0 && m_classReferences.Names(ClassReferenceNameOf(parts.mid(base).join(Backslash))))
                noValues = false;
        }
        // The display text is the full key path, the root name plus the path. The entry has an
        // empty value name and empty data.
        if (noValues && subKeysEmpty)
            ReportEntry(QString(), QString(), wsRegRootKey + Backslash + wsRegPath, {itEmptyKey, itInvalidKeyName});
        // Always set true, whether or not the key was reported.
        result = true;
    };
}

void TClassScanRegForEmptyKeys::AddRoots(bool loadUserHives)
{
    TClassScanRegA::AddRoots(loadUserHives);
    AddUserRootsOf(QStringLiteral("\\Software"), 1);
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software"), TSearchInSet::All(), 1);
}

// ---------------------------------------------------------------------------------------------
// Fonts

TClassScanRegForInvalidFonts::TClassScanRegForInvalidFonts()
    : TClassScanRegA(TEntryType::etInvalidFont), wsFontsFolder(GetSpecialFolderNoSlashW(CSIDL_FONTS))
{
    // The fonts folder is read once, in the constructor's initializer list. Each string value is
    // checked on its own.
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        // The system loads the font the data names up to its first NUL.
        const QString name = TextUpToNulW(wsRegValueData);
        // Data with no folder part, such as "arial.ttf", is tested as "<fonts folder>\arial.ttf".
        // Data with a folder, such as "D:\Fonts\x.ttf", is tested as it stands.
        const QString file = ExtractFilePathW(name).isEmpty() ? wsFontsFolder + Backslash + name : name;
        // A font on a CD-ROM, a removable or an unmapped drive is not one the system can load.
        if (!FileExistsW(file))
            ReportEntry(wsRegValueName, wsRegValueData, name, {itInvalidValueData, itInvalidFilePath});
        proceed = true;
    };
    // Any font value that is not string-typed is reported as a wrong data type by its name only,
    // with no data and no display text.
    OnOtherValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        ReportEntry(wsRegValueName, QString(), QString(), {itInvalidDataType, itInvalidValueName});
        proceed = true;
    };
}

TClassScanRegForInvalidFonts::~TClassScanRegForInvalidFonts()
{
    wsFontsFolder.clear();
}

// Two font lists are scanned, the NT list under tag 1 and the other under tag 2.
void TClassScanRegForInvalidFonts::AddRoots(bool loadUserHives)
{
    TClassScanRegA::AddRoots(loadUserHives);
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts\\"),
               TSearchInSet::All(), 1);
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Fonts\\"),
               TSearchInSet::All(), 2);
}

// ---------------------------------------------------------------------------------------------
// Start menu

namespace {

// A function-local static, built on first use and shared by both start-menu roots.
const QString& MenuOrderPath()
{
    static const QString path = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MenuOrder\\");
    return path;
}

} // namespace

TClassScanRegForObsoleteStartMenuItems::TClassScanRegForObsoleteStartMenuItems()
    : TClassScanRegA(TEntryType::etObsoleteStartMenu), wsUserProgramsFolder(GetSpecialFolderNoSlashW(CSIDL_PROGRAMS)),
      wsCommonProgramsFolder(GetSpecialFolderNoSlashW(CSIDL_COMMON_PROGRAMS))
{
    // Values are never scanned here; only key paths are judged. Each key is matched against every
    // start key, and the part of the path after the matching start key decides whether it is
    // obsolete.
    OnKeyCheck = [this](TClassScanReg*, HKEY, int, bool&, std::intptr_t&, bool& scanValues) {
        scanValues = false;
        // Both copies end in exactly one backslash so that prefix tests line up with the start
        // keys. k keeps the registry's case for display, and ku is the upper-case form used for
        // comparing.
        QString k = TrimCharW(wsRegPath, Backslash) + Backslash;
        QString ku = UpperCaseW(k);
        // Walks every start key in the list. A null entry is skipped, and a start key that is not
        // a prefix of the current key leaves k and ku as they are.
        for (const TMyListNode* node = KeysToScan.GetFirstNode(); node; node = TMyList::GetNextNode(node)) {
            const auto* start = static_cast<const TRegEntry*>(node->Data());
            if (!start)
                continue;
            // For example, the start key "...\MenuOrder\Start Menu\" and the key
            // "...\MenuOrder\Start Menu\Programs\Games" leave the remainder "PROGRAMS\GAMES\".
            const QString r = UpperCaseW(TrimCharW(start->wsKeyPath, Backslash)) + Backslash;
            if (!ku.startsWith(r))
                continue;
            ku.remove(0, r.size());
            k.remove(0, r.size());
            // The trailing backslash is dropped, so the display text reads "Programs\Games" in the
            // registry's own case.
            if (IsObsolete(ku)) {
                ku.chop(1);
                k.chop(1);
                ReportEntry(wsRegValueName, wsRegValueData, k, {itObsoleteKey, itInvalidKeyName});
            }
        }
    };
}

TClassScanRegForObsoleteStartMenuItems::~TClassScanRegForObsoleteStartMenuItems()
{
    wsUserProgramsFolder.clear();
    wsCommonProgramsFolder.clear();
}

// Judges the remainder that follows a start key. A key counts as obsolete only when its folder is
// missing from both the user and the common programs folders.
bool TClassScanRegForObsoleteStartMenuItems::IsObsolete(const QString& remainderUpper) const
{
    static const QString menu = QStringLiteral("MENU\\");
    static const QString programs = QStringLiteral("PROGRAMS");
    // Keys ending in "MENU\" and keys outside the Programs branch are never obsolete.
    if (remainderUpper.endsWith(menu) || !remainderUpper.startsWith(programs))
        return false;
    // The remainder keeps its leading backslash, so "PROGRAMS\GAMES\" gives "\GAMES\". The folders
    // tested are then "<user programs>\GAMES\" and "<common programs>\GAMES\". "PROGRAMS\" alone
    // tests the programs folders themselves.
    const QString rest = remainderUpper.mid(programs.size());
    return !DirectoryExistsW(wsUserProgramsFolder + rest) && !DirectoryExistsW(wsCommonProgramsFolder + rest);
}

// Only user hives are added: "Start Menu" under tag 1 and "Start Menu2" under tag 2.
void TClassScanRegForObsoleteStartMenuItems::AddRoots(bool loadUserHives)
{
    TClassScanRegA::AddRoots(loadUserHives);
    AddUserRootsOf(MenuOrderPath() + QStringLiteral("Start Menu\\"), 1);
    AddUserRootsOf(MenuOrderPath() + QStringLiteral("Start Menu2\\"), 2);
}

// ---------------------------------------------------------------------------------------------
// Application paths

TClassScanRegForInvalidAppPaths::TClassScanRegForInvalidAppPaths()
    : TClassScanRegPathCheck(TEntryType::etInvalidAppPath)
{
    // The walker's value scan is switched off, and CheckAppKey reads and judges all of a key's
    // values at once.
    OnKeyCheck = [this](TClassScanReg*, HKEY, int, bool&, std::intptr_t&, bool& scanValues) {
        scanValues = false;
        CheckAppKey();
    };
}

// One start key, added through AddMachineRootWith64 under tag 1.
void TClassScanRegForInvalidAppPaths::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    AddMachineRootWith64(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\"), 1);
}

// Judges one application key. Its default value is the program, its "Path" value is a list of
// folders, and any other string value is checked as a path right away. The default and Path checks
// run only after the key is closed and only when neither was reported for a wrong type.
void TClassScanRegForInvalidAppPaths::CheckAppKey()
{
    const QString k = TrimCharW(wsRegPath, Backslash);
    const QString keyName = ExtractFileNameW(k);
    // The start key itself (an empty path, or a last name of "app paths" in any case) is skipped.
    // Only its subkeys are judged, and each is named after a program, such as "foo.exe".
    if (k.isEmpty() || LowerCaseW(keyName) == QStringLiteral("app paths"))
        return;
    TNTRegistry reg;
    reg.SetRootKey(hRegRootKey);
    if (!reg.OpenKeyAccess(Backslash + k, KEY_READ))
        return;
    // Starts each key with an empty error set.
    ErrorSet.Clear();

    TWStrList names;
    reg.GetValueNames(&names);
    // Taken before the exclusion filter, so excluded names count as values here.
    const bool hasValues = names.GetCount() > 0;
    bool hasDefault = false;
    bool hasPathList = false;
    bool typeReported = false;
    QString defaultFile;
    QString pathList;
    for (const QString& name : names) {
        if (IsExcludedName(name))
            continue;
        wsRegValueName = name;
        const bool isPath = LowerCaseW(name) == QStringLiteral("path");
        const TRegDataType type = reg.GetDataType(name);
        // For a value that is not a string, only the default value and "Path" are reported as a
        // wrong type. Other names are skipped without a report.
        if (type != TRegDataType::rdString && type != TRegDataType::rdExpandString) {
            if (name.isEmpty() || isPath) {
                ReportEntry(name, QString(), QString(), {itInvalidDataType});
                typeReported = true;
            }
            continue;
        }
        // The whole text, NULs inside and all, is the entry's text (what the fix compares and
        // corrects); what a program reads, the text up to the first NUL, is what is judged.
        DWORD rawType = REG_NONE;
        QByteArray raw;
        wsRegValueData = reg.ReadRawValue(name, rawType, raw) ? StringDataAsShown(rawType, raw) : QString();
        // An empty name is the default value, meaning the program file. The whole text is kept and
        // is cut at its first NUL later.
        if (name.isEmpty()) {
            hasDefault = true;
            defaultFile = wsRegValueData;
        } else if (isPath) {
            hasPathList = true;
            pathList = wsRegValueData;
        } else if (!IsExcludedName(wsRegValueData)) {
            CheckDataAsPath(wsRegValueData, TextUpToNulW(wsRegValueData));
        }
    }
    // The key is closed before the path checks, which work only on the saved texts.
    reg.CloseKey();
    // A default value or "Path" of a wrong type was reported; its text cannot be judged.
    if (typeReported)
        return;

    TWStrList invalid;
    TWStrList valid;
    // The display text is the whole judged text when the check listed no invalid part. Otherwise
    // it is the first or the last listed part, as bReportFirstInvalid chooses. Both checks fill
    // the same invalid list.
    auto shown = [&](const QString& whole) {
        if (invalid.GetCount() == 0)
            return whole;
        return PathCheck->bReportFirstInvalid ? invalid.Strings(0) : invalid.Strings(invalid.GetCount() - 1);
    };
    if (hasDefault && !IsExcludedName(defaultFile)) {
        // User environment-variable paths are not tried, and Wow64 paths are. The flags are set
        // again before each check.
        PathCheck->bCheckUserEnvVarPaths = false;
        PathCheck->bTryWow64Paths = true;
        const QString judged = TextUpToNulW(defaultFile);
        // A true result from the check, or a check that found no valid path at all, counts as a
        // missing program file.
        if (PathCheck->CheckPathString(judged, &invalid, &valid, true) || valid.GetCount() == 0)
            ReportEntry(QString(), defaultFile, shown(judged),
                        {itAppPathInvalidDefaultFile, itInvalidValueData, itInvalidFilePath});
    }
    if (hasPathList && !IsExcludedName(pathList)) {
        PathCheck->bCheckUserEnvVarPaths = false;
        PathCheck->bTryWow64Paths = true;
        const QString judged = TextUpToNulW(pathList);
        if (PathCheck->CheckPathString(judged, &invalid, &valid, true) || valid.GetCount() == 0) {
            ReportEntry(QStringLiteral("Path"), pathList, shown(judged),
                        {itAppPathInvalidPath, itInvalidValueData, itInvalidFilePath});
        } else if (!hasDefault) {
            // Runs only when there is no default value. Each valid folder is joined with the key
            // name, for example "C:\Tools" and "foo.exe". The first folder without that file is
            // reported, and the search stops there.
            for (const QString& folder : valid) {
                if (!FileExistsW(PathJoinW(folder, keyName))) {
                    ReportEntry(QStringLiteral("Path"), pathList, folder,
                                {itAppPathInvalidFile, itInvalidValueData, itInvalidFilePath});
                    break;
                }
            }
        }
    }
    // A key with no values at all reports its own name as having an empty default. hasValues
    // counts excluded names too, so a key that holds only excluded values is not reported.
    if (!hasPathList && !hasDefault && !hasValues)
        ReportEntry(QString(), QString(), keyName, {itAppPathDefaultEmpty, itInvalidValueData});
}

// ---------------------------------------------------------------------------------------------
// Help files

TClassScanRegForInvalidHelpPaths::TClassScanRegForInvalidHelpPaths()
    : TClassScanRegPathCheck(TEntryType::etInvalidHelpFile)
{
    // The report keeps the whole data, while the check sees only the text up to the first NUL.
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        QString shown;
        // The help folder is the text up to the first NUL.
        if (IsHelpFileMissing(wsRegValueName, TextUpToNulW(wsRegValueData), shown))
            ReportEntry(wsRegValueName, wsRegValueData, shown, {itInvalidValueData, itInvalidFilePath});
        proceed = true;
    };
    // A help value that is not a string is reported as a wrong data type, with its data but no
    // display text.
    OnOtherValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        ReportEntry(wsRegValueName, wsRegValueData, QString(), {itInvalidDataType, itInvalidValueName});
        proceed = true;
    };
}

// Two help lists are added, "Help" under tag 1 and "Html Help" under tag 2. On an AMD64 processor
// the Wow6432Node copies are added under the same tags.
void TClassScanRegForInvalidHelpPaths::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Microsoft\\Windows\\Help\\"), all, 1);
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Microsoft\\Windows\\Html Help\\"), all, 2);
    if (ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Wow6432Node\\Microsoft\\Windows\\Help\\"), all, 1);
        AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Wow6432Node\\Microsoft\\Windows\\Html Help\\"), all,
                   2);
    }
}

// Finds the help file of a value by joining its folder with the value name, then checks the drive
// kind and the file.
bool TClassScanRegForInvalidHelpPaths::IsHelpFileMissing(const QString& valueName, const QString& data,
                                                         QString& displayText)
{
    TWStrList candidates;
    // When no path candidate can be taken from the data, the whole data is shown and the file
    // counts as missing.
    if (!PathCheck->ExtractPathCandidates(data, &candidates, true)) {
        displayText = data;
        return true;
    }
    // The leftmost path of the data is the help folder.
    displayText = candidates.Strings(candidates.GetCount() - 1);
    // The value name "app.hlp" with the folder "C:\Help\" gives "C:\Help\app.hlp". An empty value
    // name makes the folder text itself the file. The result is expanded before the drive and
    // existence tests.
    QString file = valueName.isEmpty() ? displayText : TrimCharW(displayText, Backslash) + Backslash + valueName;
    file = ExpandEnvStrW(file);
    // Help on a CD-ROM, a removable or an unmapped drive (or a share without a drive letter) is not
    // one the system finds when it is asked for.
    return !IsFixedOrNetDriveW(file) || !FileExistsW(file);
}

// ---------------------------------------------------------------------------------------------
// Shared DLLs

TClassScanRegForInvalidSharedDLLs::TClassScanRegForInvalidSharedDLLs()
    : TClassScanRegPathCheck(TEntryType::etInvalidSharedDLL)
{
    // All of the work happens in the value-name hook, using the open key handle. CheckSharedDll
    // reads the data itself.
    OnValueNameCheck = [this](TClassScanReg*, HKEY key, std::intptr_t, bool& proceed) {
        CheckSharedDll(key);
        proceed = true;
    };
    // The data hook only lets the walker proceed and does no check of its own.
    OnValueDataQuery = [](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) { proceed = true; };
}

void TClassScanRegForInvalidSharedDLLs::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    AddMachineRootWith64(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs\\"), 1);
}

// Reads the value in two queries, first its size and then its data. It derives a usage count from
// the data and reports at most one entry per value.
void TClassScanRegForInvalidSharedDLLs::CheckSharedDll(HKEY key)
{
    const QString name = wsRegValueName;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, name, &type, nullptr, &size) != ERROR_SUCCESS)
        return; // a value that vanished since it was listed

    TErrorSet errors;
    QString shown;
    std::int64_t count = 0;
    bool countRead = true;
    // The buffer is sized from the first query. A size of zero skips the second read and counts as
    // read, with empty data. got then trims the buffer to what the second read returned.
    QByteArray data(qsizetype(size), '\0');
    DWORD got = size;
    const bool read =
        size == 0 || RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &got) == ERROR_SUCCESS;
    if (read)
        data.truncate(qsizetype(got));
    // An integer is read little-endian from up to four bytes, so bytes 02 00 00 00 give 2. More
    // than four bytes, or a failed read, leave count at 0, which is reported below as a bad count.
    switch (RegTypeToDataType(type)) {
    case TRegDataType::rdInteger:
        // Up to four bytes, as the registry object reads an integer; more count as none.
        if (read && data.size() <= 4)
            for (qsizetype i = 0; i < data.size(); ++i)
                count |= std::int64_t(std::uint8_t(data[i])) << (8 * i);
        break;
    case TRegDataType::rdString:
    case TRegDataType::rdExpandString: {
        // The bytes are taken as UTF-16 and cut at the first NUL. The text is then trimmed of
        // spaces and parsed as a 32-bit integer, so " 3 " gives 3.
        QString text = QString(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
        const qsizetype nul = text.indexOf(QChar(u'\0'));
        if (nul >= 0)
            text.truncate(nul);
        std::int32_t value = 0;
        // Text that does not parse is reported as a wrong type by its name. The count is then not
        // judged.
        if (TryStrToIntA(WideToAnsi(TrimSpacesW(text)), value)) {
            count = value;
        } else {
            countRead = false;
            errors = {itInvalidDataType, itInvalidValueName};
            shown = name;
        }
        break;
    }
    // Binary data follows the integer rule, but more than four bytes or a failed read make it a
    // wrong type instead of a zero count.
    case TRegDataType::rdBinary:
        if (!read || data.size() > 4) {
            countRead = false;
            errors = {itInvalidDataType, itInvalidValueName};
        } else {
            for (qsizetype i = 0; i < data.size(); ++i)
                count |= std::int64_t(std::uint8_t(data[i])) << (8 * i);
        }
        break;
    // Any other type gives count 0, which is reported below as a bad usage count.
    default:
        count = 0;
        break;
    }

    if (countRead) {
        // A zero count is reported whatever the DLL's state. The path is checked only for a
        // nonzero count.
        if (count == 0) {
            errors = {itInvalidDLLCount, itInvalidValueName};
            shown = name;
        } else if (!name.isEmpty() && ExpandEnvStrW(name).mid(1, 2) == QStringLiteral(":\\")) {
            PathCheck->bCheckUserEnvVarPaths = false;
            QString path;
            // When the name holds an invalid path, path receives the first invalid part, and that
            // part becomes the display text.
            if (GetFirstInvalidPath(name, path)) {
                errors = {itInvalidValueName, itInvalidFilePath};
                shown = path;
            }
        } else {
            // A name without a drive (a relative or a network name) is no path the counts can keep.
            errors = {itInvalidValueName, itInvalidFilePath};
            shown = name;
        }
    }
    // Each branch above replaces errors rather than adding to it, so a value gives at most one
    // report.
    if (!errors.IsEmpty())
        ReportEntry(name, QString(), shown, errors);
}

} // namespace cvn
