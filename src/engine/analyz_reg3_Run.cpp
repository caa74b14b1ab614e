// The run-entries analyzer: start commands, disabled start-up entries and start-up approvals.

#include "engine/analyz_reg3.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uNTReg.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"

namespace cvn {

using enum TErrorType;

namespace {

// The separator and quote characters used to parse key paths and start commands.
constexpr QChar Backslash = QLatin1Char('\\');
constexpr QChar Quote = QLatin1Char('"');

// Function-local statics, built on first use and shared by all roots of their kind.
const QString& CurrentVersionPath()
{
    static const QString path = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\");
    return path;
}

const QString& MsConfigPath()
{
    static const QString path = QStringLiteral("\\SOFTWARE\\Microsoft\\Shared Tools\\MSConfig\\");
    return path;
}

const QString& ApprovedPath()
{
    static const QString path =
        QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\");
    return path;
}

/// The Run key whose values an approval list of `tag` speaks of.
QString ApprovedRunKey(int tag)
{
    // Tag 4 gives the native Run key; any other tag gives the Wow6432Node Run key. Under
    // HKEY_USERS, CheckApprovals puts the hive name in front of the path.
    return tag == 4 ? QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\")
                    : QStringLiteral("\\SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\");
}

// Decides whether ".exe" ends a name: "foo.exe" ends there, while "foo.exe2" and "foo.exe_old" do
// not.
bool IsTokenChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_');
}

// Gives 0 when the walker has no current key entry, and OnOtherValueCheck treats 0 like a Run-type
// key.
int RootTagOf(const TClassScanReg& w)
{
    const TRegEntry* entry = w.CurrentKeyEntry();
    return entry ? entry->iRootTag : 0;
}

/// The DLL a rundll32 or regsvr32 call names: the text after the program word up to the first
/// comma, without switches ("/s", "-u") and quotes.
QString DllOfCall(const QString& command)
{
    // For example, `rundll32.exe /s "C:\My Dir\x.dll",Entry` is cut at the comma, the program word
    // is dropped, then "/s", then the quotes, leaving C:\My Dir\x.dll. A call with no blank after
    // the program word gives empty text.
    QString t = TrimSpacesW(command);
    const qsizetype comma = t.indexOf(QLatin1Char(','));
    if (comma >= 0)
        t.truncate(comma);
    // The program word itself: up to the first blank.
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    t = blank < 0 ? QString() : TrimSpacesW(t.mid(blank + 1));
    // Switches before the DLL.
    while (t.startsWith(QLatin1Char('/')) || t.startsWith(QLatin1Char('-'))) {
        const qsizetype next = t.indexOf(QLatin1Char(' '));
        t = next < 0 ? QString() : TrimSpacesW(t.mid(next + 1));
    }
    return TrimCharW(t, Quote);
}

} // namespace

TClassScanRegForRunEntries::TClassScanRegForRunEntries() : TClassScanRegPathCheck(TEntryType::etRunEntries)
{
    // The approval and disabled-entry keys read their own values, so the walker's value scan is
    // switched off for them. Keys under tag 1 are left to the value hooks below.
    OnKeyCheck = [this](TClassScanReg*, HKEY, int, bool&, std::intptr_t&, bool& scanValues) {
        const int tag = RootTagOf(*this);
        if (tag == 2 || tag == 3) {
            scanValues = false;
            CheckDisabledEntries(tag);
        } else if (tag == 4 || tag == 5) {
            scanValues = false;
            CheckApprovals(tag);
        }
    };
    // The string values of every key whose values are still scanned are judged as start commands.
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        QString shown;
        const TErrorSet errors = CheckStartCommand(wsRegValueData, shown);
        if (!errors.IsEmpty())
            ReportEntry(wsRegValueName, wsRegValueData, shown, errors);
        proceed = true;
    };
    // A value that is not a string is reported only under Run-type keys, that is tag 1 or no tag.
    OnOtherValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        if (RootTagOf(*this) < 2)
            ReportEntry(wsRegValueName, wsRegValueData, QString(), {itInvalidDataType, itInvalidValueName});
        proceed = true;
    };
}

TClassScanRegForRunEntries::~TClassScanRegForRunEntries() = default;

// Each of the five Run key names under CurrentVersion is added under tag 1, for every user hive
// and for the machine. On AMD64 the Wow6432Node copies are added as well. The disabled-entry and
// approval lists are added only within their ranges of Windows versions.
void TClassScanRegForRunEntries::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    static const char16_t* const runKeys[] = {u"Run", u"RunOnce", u"RunOnceEx", u"RunServices", u"RunServicesOnce"};
    const TSearchInSet all = TSearchInSet::All();
    for (const char16_t* name : runKeys) {
        const QString path = CurrentVersionPath() + QString::fromUtf16(name) + Backslash;
        AddUserRootsOf(path, 1);
        AddRootKey(HKEY_LOCAL_MACHINE, path, all, 1);
    }
    if (ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        for (const char16_t* name : runKeys) {
            const QString path = QStringLiteral("\\Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\") +
                                 QString::fromUtf16(name) + Backslash;
            AddUserRootsOf(path, 1);
            AddRootKey(HKEY_LOCAL_MACHINE, path, all, 1);
        }
    }
    // The version ranges compare the numeric order of the version ids.
    const auto version = std::uint8_t(WinVersionId);
    if (version >= std::uint8_t(TWinVersionId::wvXP) && version <= std::uint8_t(TWinVersionId::wv7)) {
        AddRootKey(HKEY_LOCAL_MACHINE, MsConfigPath() + QStringLiteral("startupreg\\"), all, 2);
        AddRootKey(HKEY_LOCAL_MACHINE, MsConfigPath() + QStringLiteral("startupfolder\\"), all, 3);
    }
    if (version >= std::uint8_t(TWinVersionId::wv8) && version <= std::uint8_t(TWinVersionId::wv10)) {
        AddUserRootsOf(ApprovedPath() + QStringLiteral("Run\\"), 4);
        AddRootKey(HKEY_LOCAL_MACHINE, ApprovedPath() + QStringLiteral("Run\\"), all, 4);
        AddRootKey(HKEY_LOCAL_MACHINE, ApprovedPath() + QStringLiteral("Run32\\"), all, 5);
    }
}

// The Path variable, then the system folder, then the Windows folder, joined with semicolons.
QString TClassScanRegForRunEntries::RunSearchList()
{
    return GetEnvVarW(QStringLiteral("Path")) + QLatin1Char(';') + GetSystemDirW() + QLatin1Char(';') +
           GetWindowsDirW();
}

// Judges a command in three steps. Empty text fails, any invalid path fails, and then the program
// must resolve. displayText is cleared first, so a valid or empty command leaves it empty.
TErrorSet TClassScanRegForRunEntries::CheckStartCommand(const QString& value, QString& displayText)
{
    displayText.clear();
    // The system starts the command the data holds up to its first NUL.
    const QString data = TextUpToNulW(value);
    if (data.isEmpty())
        return {itInvalidValueData, itInvalidFilePath};
    // User environment-variable paths are not tried when the command's paths are checked.
    PathCheck->bCheckUserEnvVarPaths = false;
    QString path;
    if (GetFirstInvalidPath(data, path)) {
        displayText = path;
        return {itInvalidValueData, itInvalidFilePath};
    }
    QString command = data;
    QString programPart;
    if (!ResolveRunCommand(command, programPart)) {
        displayText = programPart;
        return {itInvalidValueData, itInvalidFilePath};
    }
    return {};
}

// On success, command becomes the file that was found. A command that names a folder is returned
// as it stands.
bool TClassScanRegForRunEntries::ResolveRunCommand(QString& command, QString& programPart)
{
    const QString lower = LowerCaseW(TrimSpacesW(command));
    QString found;
    // The prefix test runs on the trimmed, lower-case text. For example, "regsvr32 /s foo" gives
    // "foo", which is searched for as "foo.dll".
    if (lower.startsWith(QStringLiteral("rundll")) || lower.startsWith(QStringLiteral("regsvr"))) {
        // The DLL is the file to find: all of the text after the program word and its switches
        // (a quoted path with blanks is the whole quoted text, not its last word).
        programPart = DllOfCall(command);
        if (programPart.isEmpty())
            return false;
        QString name = programPart;
        if (ExtractFileExtW(name).isEmpty())
            name += QStringLiteral(".dll");
        found = FindFileInPathListW(name, RunSearchList());
    } else {
        // A command that names a folder, such as "C:\App\a.exe -x", counts as resolved and is left
        // unchanged.
        programPart = ExtractFilePathW(command);
        if (!programPart.isEmpty())
            return true; // the command names a folder: its paths were judged by the path check
        // For example, "notepad.exe /x" gives "notepad.exe". A name with no extension gets ".exe"
        // added before the search.
        programPart = ExtractRunProgramToken(command);
        if (programPart.isEmpty())
            return false;
        QString name = programPart;
        if (ExtractFileExtW(name).isEmpty())
            name += QStringLiteral(".exe");
        found = FindFileInPathListW(name, RunSearchList());
    }
    if (found.isEmpty())
        return false;
    command = found;
    return true;
}

// Returns empty when a ".exe" is followed by a name character, or when the token has fewer than
// two characters.
QString TClassScanRegForRunEntries::ExtractRunProgramToken(const QString& command)
{
    const QString name = ExtractFileNameW(command);
    const qsizetype exe = LowerCaseW(name).indexOf(QStringLiteral(".exe"));
    if (exe >= 0) {
        const qsizetype after = exe + 4;
        // A ".exe" that continues into a longer name yields no token.
        if (after < name.size() && IsTokenChar(name[after]))
            return QString();
        QString token = name.left(after);
        const qsizetype quote = token.indexOf(Quote);
        if (quote >= 0)
            token.remove(0, quote + 1);
        return token;
    }
    // Without ".exe", the token is the first run of characters that are not separators in the
    // whole command, skipping any leading separators.
    qsizetype i = 0;
    while (i < command.size() && IsPathSeparatorChar(command[i]))
        ++i;
    qsizetype j = i;
    while (j < command.size() && !IsPathSeparatorChar(command[j]))
        ++j;
    const QString token = command.mid(i, j - i);
    return token.size() < 2 ? QString() : token;
}

// Each subkey of the disabled-entry key is one entry. Tag 2 reads its "command" value and tag 3
// its "backup" value. The walker's path and level fields are moved into each subkey, so exclusions
// and reports see that subkey. They are restored after the loop so the walk can continue.
void TClassScanRegForRunEntries::CheckDisabledEntries(int tag)
{
    TWStrList subKeys;
    {
        TNTRegistry reg;
        reg.SetRootKey(hRegRootKey);
        if (!reg.OpenKeyAccess(Backslash + TrimCharW(wsRegPath, Backslash), KEY_READ))
            return;
        reg.GetKeyNames(&subKeys);
        reg.CloseKey();
    }
    const QString savedPath = wsRegPath;
    const QString savedNorm = wsNormPath;
    const int savedLevel = iCurrentLevel;
    const int savedAbsolute = iAbsoluteLevel;
    const int savedNormLevel = iNormLevel;
    for (const QString& sub : subKeys) {
        // For example, "startupreg" plus "foo" gives "startupreg\foo". The normalized path gets
        // "foo\" in lower case after one backslash.
        wsRegPath = savedPath.isEmpty() ? sub : savedPath + Backslash + sub;
        iCurrentLevel = savedLevel + 1;
        iAbsoluteLevel = savedAbsolute + 1;
        wsNormPath = savedNorm;
        if (!wsNormPath.endsWith(Backslash))
            wsNormPath += Backslash;
        wsNormPath += LowerCaseW(sub) + Backslash;
        iNormLevel = -1;
        // iNormLevel is reset to -1 before each exclusion test.
        if (IsExcludedKey(hNormRootKey, wsNormPath, QString(), iNormLevel, true))
            continue;
        HKEY entryKey = 0;
        bool write = false;
        // A subkey that cannot be opened, or is not writable when only writable keys are wanted,
        // is skipped.
        if (!OpenScanKey(hRegRootKey, wsRegPath, bOnlyWritableKeys, entryKey, write))
            continue;
        bHasWriteAccess = write;
        wsRegValueName = tag == 2 ? QStringLiteral("command") : QStringLiteral("backup");
        {
            TNTRegistry reg;
            reg.SetRootKey(hRegRootKey);
            // The handle passes to the registry object, so it is closed when this block ends.
            reg.ChangeKey(entryKey, wsRegPath); // owned and closed by the registry object
            wsRegValueData = reg.ReadString(wsRegValueName);
        }
        if (IsExcludedName(wsRegValueData))
            continue;
        TErrorSet errors;
        QString shown;
        // An empty or missing value is reported as an empty value. Otherwise the command is judged
        // as it would be under a Run key, and shown is filled from that check.
        if (wsRegValueData.isEmpty()) {
            errors = {itInvalidDisabledRunKey, itEmptyValue, itInvalidFilePath};
        } else if (!CheckStartCommand(wsRegValueData, shown).IsEmpty()) {
            errors = {itInvalidDisabledRunKey, itInvalidValueData, itInvalidFilePath};
        }
        if (!errors.IsEmpty())
            ReportEntry(wsRegValueName, wsRegValueData, shown, errors);
    }
    // Restoring these is needed because the walker's later keys build on these fields.
    wsRegPath = savedPath;
    wsNormPath = savedNorm;
    iCurrentLevel = savedLevel;
    iAbsoluteLevel = savedAbsolute;
    iNormLevel = savedNormLevel;
}

// Each value name in an approval list names a Run value. A name that no Run value has is reported
// as unknown, with the name itself as the display text.
void TClassScanRegForRunEntries::CheckApprovals(int tag)
{
    HKEY approvals = 0;
    bool write = false;
    if (!OpenScanKey(hRegRootKey, wsRegPath, bOnlyWritableKeys, approvals, write))
        return;
    bHasWriteAccess = write;
    TWStrList names;
    {
        TNTRegistry reg;
        reg.SetRootKey(hRegRootKey);
        reg.ChangeKey(approvals, wsRegPath); // owned and closed by the registry object
        reg.GetValueNames(&names);
    }

    QString runKey = ApprovedRunKey(tag);
    // Under HKEY_USERS the first path component, the hive, is put in front. A hive "X" gives
    // "X\Software\...\Run\", so the Run value is looked up in the same hive.
    if (hRegRootKey == HKEY_USERS) {
        const QString hive = wsRegPath.section(Backslash, 0, 0, QString::SectionSkipEmpty);
        runKey = hive + runKey;
    }
    for (const QString& name : names) {
        wsRegValueName = name;
        // The exclusion test uses the key's normalized path with the value name in lower case.
        if (IsExcludedKey(hNormRootKey, wsNormPath, LowerCaseW(name), iNormLevel, true))
            continue;
        if (!IsExcludedName(name) && !RegValueExistsW(hRegRootKey, runKey, name))
            ReportEntry(name, QString(), name, {itInvalidDisabledRunKey, itUnknownValue, itInvalidValueName});
    }
}

} // namespace cvn
