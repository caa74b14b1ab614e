// The empty-software-key, known-DLL and firewall-rule analyzers.

#include "engine/analyz_reg3.h"

#include "foundation/Fileman.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"
#include "foundation/uUnicodeStringList.h"

#include <QByteArray>

namespace cvn {

using enum TErrorType;

// ---------------------------------------------------------------------------------------------
// Empty software keys

TClassScanRegForEmptySoftKeys::TClassScanRegForEmptySoftKeys() : TClassScanRegA(TEntryType::etEmptySoftEntry)
{
    // The key counts as empty only when the callback flags say it has no values and its subkeys
    // are empty, and only at level 1; empty keys deeper down are never reported here. The entry
    // carries empty value name, data and path texts.
    OnKeyDone = [this](TClassScanReg*, HKEY, bool& noValues, bool subKeysEmpty, bool& result) {
        // Only vendor keys, directly below a start key; deeper keys belong to their vendor.
        if (noValues && subKeysEmpty && iCurrentLevel == 1)
            ReportEntry(QString(), QString(), QString(), {itEmptyKey, itInvalidKeyName});
        // Set to true on every call, whether or not the key was reported.
        result = true;
    };
}

// The Software start keys are added after the base class's roots: first those of the users, then
// the machine's.
void TClassScanRegForEmptySoftKeys::AddRoots(bool loadUserHives)
{
    TClassScanRegA::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    AddUserRootsOf(QStringLiteral("\\Software"), 1);
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software"), all, 1);
    // On an AMD64 processor the Wow6432Node branch below Software is scanned too, for the users
    // and the machine alike; on any other architecture it is not added.
    if (ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        AddUserRootsOf(QStringLiteral("\\Software\\Wow6432Node"), 1);
        AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\Software\\Wow6432Node"), all, 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Known DLLs

TClassScanRegForKnownDLLs::TClassScanRegForKnownDLLs() : TClassScanRegA(TEntryType::etInvalidKnownDLL)
{
    // No subkeys are walked; only the start key's own values are judged. The value scan starts on,
    // and CheckStartKey turns it off when a folder value is missing or unusable, so no DLL entry
    // is judged against a folder that could not be read.
    OnKeyCheck = [this](TClassScanReg*, HKEY key, int, bool& descend, std::intptr_t&, bool& scanValues) {
        descend = false;
        scanValues = true;
        CheckStartKey(key, scanValues);
    };
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        proceed = true;
        // The two folder values are skipped here because CheckStartKey has already judged them.
        if (EqualTextW(wsRegValueName, wsDllDirectoryName) || EqualTextW(wsRegValueName, wsDllDirectory32Name))
            return;
        // The system loads the DLL the data names up to its first NUL.
        const QString dll = TextUpToNulW(wsRegValueData);
        // The DLL counts as present when it exists in the expanded main folder or, when a 32-bit
        // folder was read, in that one. Example: data "x.dll", NUL, "junk" gives dll "x.dll",
        // which is looked for as the expanded folder joined with "x.dll".
        const bool present =
            FileExistsW(PathJoinW(wsDllDirectoryExpanded, dll)) ||
            (!wsDllDirectory32Expanded.isEmpty() && FileExistsW(PathJoinW(wsDllDirectory32Expanded, dll)));
        // The report carries the full data, with the cut file name as the path.
        if (!present)
            ReportEntry(wsRegValueName, wsRegValueData, dll, {itInvalidValueData, itInvalidFilePath});
    };
    // Every value that reaches this callback is reported as having a wrong data type, whatever its
    // name, and the scan goes on.
    OnOtherValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        ReportEntry(wsRegValueName, wsRegValueData, QString(), {itInvalidDataType, itInvalidValueName});
        proceed = true;
    };
}

TClassScanRegForKnownDLLs::~TClassScanRegForKnownDLLs()
{
    wsDllDirectory.clear();
    wsDllDirectory32.clear();
    wsDllDirectoryExpanded.clear();
    wsDllDirectory32Expanded.clear();
}

void TClassScanRegForKnownDLLs::AddRoots(bool loadUserHives)
{
    TClassScanRegA::AddRoots(loadUserHives);
    // This is the only root beyond the base class's: the machine's KnownDLLs key.
    AddRootKey(HKEY_LOCAL_MACHINE, QStringLiteral("\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs\\"),
               TSearchInSet::All(), 1);
}

void TClassScanRegForKnownDLLs::CheckStartKey(HKEY key, bool& scanValues)
{
    // Each walk judges the folders afresh.
    wsDllDirectory.clear();
    wsDllDirectory32.clear();
    wsDllDirectoryExpanded.clear();
    wsDllDirectory32Expanded.clear();

    // Absence is recorded first and reported after both folders are checked; a folder that exists
    // but fails has already been reported inside CheckDllFolder.
    bool missing = false;
    bool missing32 = false;
    if (ValueExists(key, wsDllDirectoryName)) {
        if (!CheckDllFolder(key, wsDllDirectoryName, itNoKnownDLLPath, wsDllDirectory, wsDllDirectoryExpanded))
            scanValues = false;
    } else {
        missing = true;
    }
    if (ValueExists(key, wsDllDirectory32Name)) {
        if (!CheckDllFolder(key, wsDllDirectory32Name, itNoKnownDLLPath32, wsDllDirectory32, wsDllDirectory32Expanded))
            scanValues = false;
    } else {
        // A missing 32-bit folder value is an error only when the processor is not
        // PROCESSOR_ARCHITECTURE_INTEL; on an Intel machine it is not reported.
        missing32 = ProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
    }
    // Either missing folder value turns off the value scan for this walk.
    if (missing) {
        ReportEntry(wsDllDirectoryName, QString(), QString(), {itNoKnownDLLPath});
        scanValues = false;
    }
    if (missing32) {
        ReportEntry(wsDllDirectory32Name, QString(), QString(), {itNoKnownDLLPath32});
        scanValues = false;
    }
}

// Returns true when the folder exists, or when the value cannot be queried at all, in which case
// raw and expanded stay as CheckStartKey left them. Every false return follows a report that joins
// the generic error with `element`.
bool TClassScanRegForKnownDLLs::CheckDllFolder(HKEY key, const QString& valueName, TErrorType element, QString& raw,
                                               QString& expanded)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // The first query has no buffer and only fetches the type and the byte size.
    if (RegQueryValueExW(key, valueName, &type, nullptr, &size) != ERROR_SUCCESS)
        return true;
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        TErrorSet errors{itInvalidDataType};
        errors.Include(element);
        ReportEntry(valueName, QString(), QString(), errors);
        return false;
    }
    // The zero-filled buffer is rounded up to an even byte count so it splits into whole UTF-16
    // units: a size of 7 gives 8 bytes and 4 characters.
    QByteArray data(qsizetype(size + (size % 2)), '\0');
    DWORD got = size;
    // A failed second read empties the buffer, so the value is then reported as empty; with a size
    // of 0 no read is made and raw ends up empty as well.
    if (size > 0 &&
        RegQueryValueExW(key, valueName, &type, reinterpret_cast<BYTE*>(data.data()), &got) != ERROR_SUCCESS)
        data.clear();
    raw = QString(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    // Cutting at the first NUL drops the terminator the string is stored with, and anything after
    // it.
    const qsizetype nul = raw.indexOf(QChar(u'\0'));
    if (nul >= 0)
        raw.truncate(nul);
    if (raw.isEmpty()) {
        TErrorSet errors{itEmptyValue};
        errors.Include(element);
        ReportEntry(valueName, QString(), QString(), errors);
        return false;
    }
    // Environment variables are expanded for REG_SZ as well as for REG_EXPAND_SZ data.
    expanded = ExpandEnvStrW(raw);
    if (DirectoryExistsW(expanded))
        return true;
    // A folder that does not exist is reported with the unexpanded text as both data and path.
    TErrorSet errors{itInvalidValueData, itInvalidFilePath};
    errors.Include(element);
    ReportEntry(valueName, raw, raw, errors);
    return false;
}

// ---------------------------------------------------------------------------------------------
// Firewall rules

TClassScanRegForInvalidFirewallRule::TClassScanRegForInvalidFirewallRule()
    : TClassScanRegPathCheck(TEntryType::etInvalidFirewallRule)
{
    OnStringValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        proceed = true;
        // The firewall reads the rule up to its first NUL.
        const QString rule = TextUpToNulW(wsRegValueData);
        // The lower-case copy is only used to find the field name; the program text is taken from
        // the original.
        const QString t = LowerCaseW(rule);
        TWStrList pieces;
        // When the split fails the rule is reported as an empty value, with the value name in the
        // path field.
        if (!SplitStrByCharW(QLatin1Char('|'), t, &pieces)) {
            ReportEntry(wsRegValueName, wsRegValueData, wsRegValueName, {itEmptyValue, itInvalidValueName});
            return;
        }
        // The field is found in the lower-case text; the program is shown in the data's own
        // letters, so that the text shown is the text a cut correction finds in the data.
        TWStrList originalPieces;
        (void)SplitStrByCharW(QLatin1Char('|'), rule, &originalPieces);
        QString app;
        bool hasApp = false;
        // The first field that starts with "app=" after trimming wins. Example:
        // "v2.30|Action=Allow|App=C:\Tools\x.exe|" gives app "C:\Tools\x.exe"; mid(4) drops the
        // four characters "app=".
        for (int i = 0; i < pieces.GetCount(); ++i) {
            const QString field = TrimSpacesW(pieces.Strings(i));
            if (field.startsWith(QStringLiteral("app="))) {
                app = TrimSpacesW(originalPieces.Strings(i)).mid(4);
                hasApp = true;
                break;
            }
        }
        // A rule for the system itself, and a program on a network path, are not judged here.
        if (!hasApp || SameTextW(app, QStringLiteral("system")) || IsNetworkPathW(app))
            return;
        // The path checker's options are set on every rule before the check: user
        // environment-variable paths are not tried, WOW64 alternatives are.
        PathCheck->bCheckUserEnvVarPaths = false;
        PathCheck->bTryWow64Paths = true;
        QString part;
        // A false result means nothing is reported; a true one puts the part the checker settled
        // on in `part`.
        if (!PathCheck->CheckCandidate(app, part, true))
            return;
        QString found;
        // A bare file name in `part` is accepted when FindInSystemPath locates it; anything else
        // is reported with the whole program text as the path.
        if (ExtractFileDirW(part).isEmpty() && FindInSystemPath(part, found))
            return;
        ReportEntry(wsRegValueName, wsRegValueData, app, {itInvalidValueData, itInvalidFilePath});
    };
    OnOtherValueCheck = [this](TClassScanReg*, HKEY, std::intptr_t, bool& proceed) {
        // A rule value that reaches this callback is reported by name alone, without its data.
        ReportEntry(wsRegValueName, QString(), QString(), {itInvalidDataType, itInvalidValueName});
        proceed = true;
    };
}

void TClassScanRegForInvalidFirewallRule::AddRoots(bool loadUserHives)
{
    TClassScanRegPathCheck::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    // Two rule sets are scanned, the live policy and its Defaults copy, both from the machine
    // hive.
    AddRootKey(HKEY_LOCAL_MACHINE,
               QStringLiteral("\\SYSTEM\\CurrentControlSet\\services\\SharedAccess\\Parameters\\FirewallPolicy\\"
                              "FirewallRules\\"),
               all, 1);
    AddRootKey(HKEY_LOCAL_MACHINE,
               QStringLiteral("\\SYSTEM\\CurrentControlSet\\services\\SharedAccess\\Defaults\\FirewallPolicy\\"
                              "FirewallRules\\"),
               all, 1);
}

} // namespace cvn
