// The analyzer base classes: start keys, typed readers, reports and path findings.

#include "engine/analyz_reg_common.h"

#include "engine/analyz_reg_uninstall.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uNTReg.h"
#include "foundation/uOSInfo.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"

#include <QByteArray>

#include <algorithm>
#include <array>

namespace cvn {

using enum TErrorType;

namespace {

// The separator of registry key paths, also used to recognise network paths that start with two of
// them.
constexpr QChar Backslash = QLatin1Char('\\');

// Passed to `QueryValueHead` as the accepted-type test for `ReadString`, so a string, expanded
// string or multi-string all pass.
bool IsStringType(DWORD type) noexcept
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

} // namespace

// The cast works across branches because `TClassScanRegA` derives from both `TClassScanReg` and
// `TAnalyzerReport`; any other walker gives null, and `MakeFoundEntry` then makes no entry.
TAnalyzerReport* AnalyzerReport(TClassScanReg* walker)
{
    return dynamic_cast<TAnalyzerReport*>(walker);
}

TWStrList& UserHives()
{
    // Function-local static: created on first use and shared by every analyzer, so one read of
    // HKEY_USERS serves all their `AddRoots` calls until `ClearUserHives`.
    static TWStrList hives;
    return hives;
}

void ClearUserHives()
{
    UserHives().Clear();
}

bool IsNetworkPathW(const QString& text)
{
    // Leading blanks and double quotes are skipped. For example, ` "\\host\share` gives true,
    // while `"\x` or an empty text gives false.
    qsizetype i = 0;
    while (i < text.size() && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('"')))
        ++i;
    // `i + 1 < size` makes sure two characters remain before both are compared, so a lone trailing
    // backslash is no network path.
    return i + 1 < text.size() && text[i] == Backslash && text[i + 1] == Backslash;
}

bool IsUnjudgedPathW(const QString& text)
{
    if (IsNetworkPathW(text))
        return true;
    // Trimmed and with one leading quote removed, a drive path such as `"E:\x` is tested as
    // `E:\x`. Whether the drive is skipped is decided by `IsSkippedDrive`.
    QString t = TrimSpacesW(text);
    if (t.startsWith(QLatin1Char('"')))
        t.remove(0, 1);
    return t.size() >= 2 && t[1] == QLatin1Char(':') && IsSkippedDrive(t);
}

QString TextUpToNulW(const QString& data)
{
    // For example, "prog.exe\0junk" gives "prog.exe". Without a NUL, the text is returned
    // unchanged.
    const qsizetype nul = data.indexOf(QChar(u'\0'));
    return nul < 0 ? data : data.left(nul);
}

// ---------------------------------------------------------------------------------------------
// TClassScanRegA

TClassScanRegA::TClassScanRegA(TEntryType category)
{
    // The report fields start empty, so the first entry made from this analyzer does not carry a
    // size, count or error kind from nowhere.
    EntryType = category;
    iInvalidDataSize = 0;
    iFound = 0;
    ErrorSet.Clear();
    wsExtraText.clear();
}

TClassScanRegA::~TClassScanRegA() = default;

void TClassScanRegA::DoEntryFound()
{
    // Forwards to the walker's handler. Per the header, the engine reads the report fields there
    // while this thread waits.
    TClassScanReg::DoEntryFound();
}

void TClassScanRegA::AddRoots(bool loadUserHives)
{
    ClearKeys();
    m_loadUserHives = loadUserHives;
    // The hive list is only filled while it is empty. A failed read leaves it empty, so a later
    // `AddRoots` with user hives tries HKEY_USERS again.
    if (loadUserHives && UserHives().GetCount() == 0)
        FillUserHives();
}

void TClassScanRegA::FillUserHives()
{
    TWStrList& hives = UserHives();
    hives.Clear();
    TNTRegistry reg;
    reg.SetRootKey(HKEY_USERS);
    // An empty subkey name opens HKEY_USERS itself. When it cannot be opened, the list stays
    // cleared and no user roots are added.
    if (reg.OpenKeyAccess(QString(), KEY_READ)) {
        reg.GetKeyNames(&hives);
        reg.CloseKey();
    }
}

int TClassScanRegA::AddRootKey(HKEY root, const QString& keyPath, TSearchInSet reportSet, int rootTag)
{
    const int index = AddKey(root, keyPath, QString(), reportSet);
    // The tag is set only when `KeysToScan` has an entry at the returned index. The index is
    // returned either way.
    if (TRegEntry* entry = KeysToScan.Entry(index))
        entry->iRootTag = rootTag;
    return index;
}

bool TClassScanRegA::AddUserRoots(const QString& defaultUserPath, const QString& userPath, TSearchInSet reportSet,
                                  int rootTag)
{
    bool added = false;
    for (const QString& hive : UserHives()) {
        // Hives are compared in lower case, so "S-…_Classes" and "s-…_classes" are both skipped.
        if (LowerCaseW(hive).endsWith(QStringLiteral("_classes")))
            continue;
        QString path;
        // ".DEFAULT" takes `defaultUserPath` with a backslash inserted if needed: "Software" gives
        // ".DEFAULT\Software". Other hives are concatenated as they are, so `userPath` must bring
        // its own leading backslash.
        if (UpperCaseW(hive) == QStringLiteral(".DEFAULT")) {
            path = hive;
            if (!defaultUserPath.isEmpty()) {
                if (!defaultUserPath.startsWith(Backslash))
                    path += Backslash;
                path += defaultUserPath;
            }
        } else {
            path = hive + userPath;
        }
        AddRootKey(HKEY_USERS, path, reportSet, rootTag);
        added = true;
    }
    return added;
}

void TClassScanRegA::AddUserRootsOf(const QString& keyPath, int rootTag)
{
    const TSearchInSet all = TSearchInSet::All();
    // With loaded hives, the path gets a leading backslash so that plain concatenation in
    // `AddUserRoots` works. For example, "Software\X" becomes "\Software\X" for every hive,
    // ".DEFAULT" included.
    if (m_loadUserHives) {
        QString path = keyPath;
        if (!path.isEmpty() && !path.startsWith(Backslash))
            path.prepend(Backslash);
        AddUserRoots(path, path, all, rootTag);
        return;
    }
    // Without loaded hives, two start keys are added: HKCU with `keyPath` as given, and HKU with
    // ".DEFAULT" plus a separating backslash, e.g. ".DEFAULT\Software\X".
    AddRootKey(HKEY_CURRENT_USER, keyPath, all, rootTag);
    QString defaultPath = QStringLiteral(".DEFAULT");
    if (!keyPath.isEmpty()) {
        if (!keyPath.startsWith(Backslash))
            defaultPath += Backslash;
        defaultPath += keyPath;
    }
    AddRootKey(HKEY_USERS, defaultPath, all, rootTag);
}

void TClassScanRegA::AddMachineRootWith64(const QString& keyPath, int rootTag)
{
    const TSearchInSet all = TSearchInSet::All();
    AddRootKey(HKEY_LOCAL_MACHINE, keyPath, all, rootTag);
    // Only on an AMD64 processor is a second start key added. For example, "\software\Foo" (case
    // ignored) gives "\Software\Wow6432Node\Foo".
    if (ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        QString wow = keyPath;
        const QString software = QStringLiteral("\\Software");
        if (wow.startsWith(software, Qt::CaseInsensitive))
            wow = QStringLiteral("\\Software\\Wow6432Node") + wow.mid(software.size());
        AddRootKey(HKEY_LOCAL_MACHINE, wow, all, rootTag);
    }
}

bool TClassScanRegA::ValueExists(HKEY key, const QString& valueName) const
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Only the size is asked, with a null data buffer. Any failure, such as a missing value or a
    // denied query, counts as not existing.
    return RegQueryValueExW(key, valueName, &type, nullptr, &size) == ERROR_SUCCESS;
}

TClassScanRegA::TValueHead TClassScanRegA::QueryValueHead(HKEY key, const QString& valueName, std::uint8_t flags,
                                                          bool (*accepted)(DWORD), DWORD& type, DWORD& size,
                                                          bool& reported)
{
    reported = false;
    type = REG_NONE;
    size = 0;
    // A value that cannot be queried is reported by no flag. Callers see `vhMissing` and return
    // false without a finding.
    if (RegQueryValueExW(key, valueName, &type, nullptr, &size) != ERROR_SUCCESS)
        return TValueHead::vhMissing;
    // The type is judged before the size, so an empty value of a wrong type counts as a wrong
    // type, not as empty.
    if (!accepted(type)) {
        if (flags & rfWrongType) {
            ReportEntry(valueName, QString(), valueName, {itInvalidDataType, itInvalidValueData});
            reported = true;
        }
        return TValueHead::vhWrongType;
    }
    if (size == 0) {
        if (flags & rfEmptyData) {
            ReportEntry(valueName, QString(), valueName, {itEmptyValue, itInvalidValueData});
            reported = true;
        }
        return TValueHead::vhEmpty;
    }
    return TValueHead::vhData;
}

bool TClassScanRegA::ReadString(HKEY key, const QString& valueName, std::uint8_t flags, QString& text, bool& reported)
{
    text.clear();
    DWORD type = REG_NONE;
    DWORD size = 0;
    switch (QueryValueHead(key, valueName, flags, IsStringType, type, size, reported)) {
    case TValueHead::vhMissing:
    case TValueHead::vhWrongType:
        return false;
    case TValueHead::vhEmpty:
        // Without `rfEmptyData`, an empty string value is accepted as an empty text (true). With
        // the flag it has been reported, and the result is false.
        return !reported;
    case TValueHead::vhData:
        break;
    }
    // For example, a size of 9 bytes becomes 10, giving 5 characters. The zero-filled buffer
    // supplies the extra byte.
    if (size % 2 != 0)
        ++size; // the odd last byte becomes a character with a zero high byte
    QByteArray buffer(qsizetype(size), '\0');
    DWORD got = size;
    if (RegQueryValueExW(key, valueName, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) != ERROR_SUCCESS)
        return true; // unreadable: an empty text and no finding
    // `n` is the character count without one terminator. `size` is at least 2 here, so `chars` is
    // at least 1 and `n` at least 0.
    const qsizetype chars = qsizetype(size / 2);
    const qsizetype n = chars - 1;
    const QString whole = QString(reinterpret_cast<const QChar*>(buffer.constData()), chars);
    if (type == REG_MULTI_SZ) {
        // The final terminator goes; the separating NULs stay. A last item written without its
        // terminator is an item all the same: no character of it goes.
        text = whole.endsWith(QChar(u'\0')) ? whole.left(n) : whole;
        return true;
    }
    const qsizetype firstNul = whole.indexOf(QChar(u'\0'));
    // For example, "abc\0" (8 bytes) has its NUL at index 3 == n and is complete. "ab\0x" has its
    // first NUL at 2, so it is not complete, and its text keeps all 4 characters.
    const bool complete = firstNul == n; // one terminator at the very end, none inside
    // Only a final NUL goes, as the walker reads it: the text is what the list shows and what the
    // fix compares and corrects, "text NUL junk" without a terminator keeping its last character.
    text = whole.endsWith(QChar(u'\0')) ? whole.left(n) : whole;
    // A size finding is skipped when `IsExcludedName` takes the text. `iInvalidDataSize` then
    // keeps its earlier figure.
    if (!complete && (flags & rfWrongSize) && !IsExcludedName(text)) {
        iInvalidDataSize = std::int32_t(n);
        ReportEntry(valueName, text, text, {itInvalidDataSize, itInvalidValueData});
        reported = true;
    }
    // False after a size finding, so callers such as `CheckValueDataAsPath` do not check a text
    // already reported.
    return !reported;
}

bool TClassScanRegA::ReadDWord(HKEY key, const QString& valueName, std::uint8_t flags, std::uint32_t& value,
                               bool& reported)
{
    value = 0;
    DWORD type = REG_NONE;
    DWORD size = 0;
    switch (QueryValueHead(
        key, valueName, flags, [](DWORD t) { return t == REG_DWORD; }, type, size, reported)) {
    case TValueHead::vhMissing:
    case TValueHead::vhWrongType:
        return false;
    case TValueHead::vhEmpty:
        // An empty REG_DWORD is accepted with `value` left 0, whether or not `rfEmptyData`
        // reported it.
        return true;
    case TValueHead::vhData:
        break;
    }
    QByteArray buffer(qsizetype(size), '\0');
    DWORD got = size;
    if (RegQueryValueExW(key, valueName, &type, reinterpret_cast<BYTE*>(buffer.data()), &got) != ERROR_SUCCESS)
        return true;
    // Up to four bytes are assembled little-endian. For example, bytes 01 02 give 0x0201, and
    // extra bytes beyond four are ignored.
    for (qsizetype i = 0; i < 4 && i < buffer.size(); ++i)
        value |= std::uint32_t(std::uint8_t(buffer[i])) << (8 * i);
    // A size other than 4 is recorded in bytes and reported, but the function still returns true
    // with the value assembled from the bytes it got.
    if (size != 4 && (flags & rfWrongSize)) {
        iInvalidDataSize = std::int32_t(size);
        ReportEntry(valueName, QString(), QString(), {itInvalidDataSize, itInvalidValueData});
        reported = true;
    }
    return true;
}

namespace {

/// A text value's data as an entry keeps it: a string without its terminating NUL, a multi-string
/// as its items, each followed by " | ". Empty for other types (their bytes are no text) and when
/// the value cannot be read; `type` gets the value's type (REG_NONE when it cannot be read).
QString TextDataForDisplay(HKEY root, const QString& path, const QString& name, DWORD* typeOut = nullptr)
{
    // The type is reset first, so every early return leaves REG_NONE for the caller.
    if (typeOut)
        *typeOut = REG_NONE;
    HKEY key = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    QByteArray data;
    bool read = RegQueryValueExW(key, name, &type, nullptr, &size) == ERROR_SUCCESS;
    if (read) {
        data.resize(qsizetype(size));
        read = RegQueryValueExW(key, name, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS;
        // The second query may report fewer bytes than the first. The buffer is cut to that count
        // but never grown past its first size.
        data.resize(qsizetype(std::min<DWORD>(size, DWORD(data.size()))));
    }
    RegCloseKey(key);
    if (!read)
        return {};
    if (typeOut)
        *typeOut = type;
    if (type == REG_MULTI_SZ)
        return data.isEmpty() ? QString() : StringsToDisplayText(MultiSzBytesToStrings(data));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return {};
    qsizetype chars = data.size() / 2;
    const auto* units = reinterpret_cast<const char16_t*>(data.constData());
    // Only one trailing NUL is dropped. Inner NULs and an odd last byte stay as read.
    if (chars > 0 && units[chars - 1] == u'\0')
        --chars;
    return QString(reinterpret_cast<const QChar*>(units), chars);
}

} // namespace

void TClassScanRegA::ReportEntry(const QString& valueName, const QString& data, const QString& displayText,
                                 const TErrorSet& errors)
{
    // The value name and data are written into the walker's own fields, which the engine reads for
    // the entry's texts.
    wsRegValueName = valueName;
    // A value found unknown or of a wrong type is deleted by its correction: the entry shows the
    // text it holds, so that the user sees what goes.
    if (data.isEmpty() && errors.Meets({itUnknownValue, itInvalidDataType})) {
        // With no data given, the text held by the value is read from the walker's current root
        // and path, so the entry shows what a deletion removes.
        wsRegValueData = TextDataForDisplay(hRegRootKey, wsRegPath, valueName);
    } else {
        wsRegValueData = data;
        // A multi-string read by `ReadString` holds its items between NULs; the entry keeps them as
        // the walker gives them, so that its text is the one a correction works on and compares.
        DWORD type = REG_NONE;
        // The stored type is checked so that only a multi-string's text is replaced by its display
        // form. For example, "a\0b" from `ReadString` is stored as the text `TextDataForDisplay`
        // builds from items "a" and "b".
        const QString items = data.isEmpty() ? QString() : TextDataForDisplay(hRegRootKey, wsRegPath, valueName, &type);
        if (type == REG_MULTI_SZ && !items.isEmpty())
            wsRegValueData = items;
    }
    wsInvalidSubString = displayText;
    ErrorSet = errors;
    // Every report sets the count to 1. `GetFirstInvalidPath` is the only place here that stores
    // another count.
    iFound = 1;
    wsComment.clear();
    DoEntryFound();
}

// ---------------------------------------------------------------------------------------------
// TClassScanRegPathCheck

TClassScanRegPathCheck::TClassScanRegPathCheck(TEntryType category)
    : TClassScanRegA(category), PathCheck(std::make_unique<TFilePathCheckW>())
{
}

TClassScanRegPathCheck::~TClassScanRegPathCheck()
{
    // Releases the checker in the destructor body, before the base analyzer is destroyed.
    PathCheck.reset();
}

bool TClassScanRegPathCheck::CheckNameAsPath(const QString& valueName)
{
    if (valueName.isEmpty())
        return false;
    // The checker is shared by every check of this analyzer and keeps its flags, so each check
    // sets the ones it depends on. The name is passed with `false` as the last argument, where the
    // data checks pass `true`.
    PathCheck->bCheckUserEnvVarPaths = false;
    QString path;
    PathCheck->GetInvalidPath(path, valueName, false);
    // An empty result means the checker found no invalid path in the name.
    if (path.isEmpty())
        return false;
    ReportEntry(valueName, QString(), path, {itInvalidValueName, itInvalidFilePath});
    return true;
}

bool TClassScanRegPathCheck::CheckDataAsPath(const QString& data)
{
    return CheckDataAsPath(data, data);
}

bool TClassScanRegPathCheck::CheckDataAsPath(const QString& data, const QString& judged)
{
    if (judged.isEmpty())
        return false;
    PathCheck->bCheckUserEnvVarPaths = false;
    PathCheck->bTryWow64Paths = true;
    QString path;
    // The invalid part found in `judged` becomes the display text, while the entry keeps the whole
    // of `data`.
    PathCheck->GetInvalidPath(path, judged, true);
    if (path.isEmpty())
        return false;
    ReportEntry(wsRegValueName, data, path, {itInvalidValueData, itInvalidFilePath});
    return true;
}

bool TClassScanRegPathCheck::CheckAllDataPaths(const QString& data)
{
    PathCheck->bCheckUserEnvVarPaths = false;
    PathCheck->bTryWow64Paths = true;
    TWStrList invalid;
    TWStrList valid;
    // When `CheckPathString` returns true, a report is made only if something is invalid.
    // `bReportFirstInvalid` picks the first or the last invalid path.
    if (PathCheck->CheckPathString(data, &invalid, &valid, true)) {
        if (invalid.GetCount() == 0)
            return false;
        const QString path =
            PathCheck->bReportFirstInvalid ? invalid.Strings(0) : invalid.Strings(invalid.GetCount() - 1);
        ReportEntry(wsRegValueName, data, path, {itInvalidValueData, itInvalidFilePath});
        return true;
    }
    // No path at all: a bare program name must be found on the system path. A network path names
    // nothing the machine can look at, so it is left alone.
    QString found;
    // The program name is looked up only up to its first NUL. For example, "prog.exe\0junk" is
    // searched as "prog.exe", yet the entry keeps the whole data.
    const QString seen = TextUpToNulW(data);
    // Reported only when the checker gave no valid path either, the text is no network path, and
    // `FindInSystemPath` cannot find it.
    if (valid.GetCount() == 0 && !IsNetworkPathW(seen) && !FindInSystemPath(seen, found)) {
        ReportEntry(wsRegValueName, data, data, {itInvalidValueData, itInvalidFilePath});
        return true;
    }
    return false;
}

bool TClassScanRegPathCheck::CheckValueDataAsPath(HKEY key, const QString& valueName)
{
    QString data;
    bool reported = false;
    // Only `rfWrongSize` is passed, so wrong types and empty data are skipped silently. A size
    // finding makes `ReadString` return false, and the path is then not checked.
    if (!ReadString(key, valueName, rfWrongSize, data, reported) || IsExcludedName(data))
        return false;
    // The path checks report under `wsRegValueName`, so it must name this value before they run.
    wsRegValueName = valueName;
    return CheckDataAsPath(data);
}

bool TClassScanRegPathCheck::CheckValueDataPaths(HKEY key, const QString& valueName)
{
    QString data;
    bool reported = false;
    if (!ReadString(key, valueName, rfWrongType | rfEmptyData | rfWrongSize, data, reported) || IsExcludedName(data))
        return false;
    wsRegValueName = valueName;
    return CheckAllDataPaths(data);
}

bool TClassScanRegPathCheck::CheckValueAsPath(HKEY key, const QString& valueName)
{
    // The name is checked whenever the data check made no report, including when the value is
    // missing, unreadable or excluded.
    if (CheckValueDataAsPath(key, valueName))
        return true;
    return CheckNameAsPath(valueName);
}

bool TClassScanRegPathCheck::GetFirstInvalidPath(const QString& data, QString& path)
{
    path.clear();
    // `bCheckUserEnvVarPaths` is not set here, so it keeps whatever the last check left.
    PathCheck->bTryWow64Paths = true;
    TWStrList invalid;
    TWStrList valid;
    if (!PathCheck->CheckPathString(data, &invalid, &valid, true))
        return false;
    // `iFound` is written only when `CheckPathString` returns true. A data text without any path
    // leaves it as it was.
    iFound = std::int32_t(invalid.GetCount());
    if (invalid.GetCount() == 0)
        return false;
    path = PathCheck->bReportFirstInvalid ? invalid.Strings(0) : invalid.Strings(invalid.GetCount() - 1);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Risk and checked state of new entries

TRiskLevel CategoryMinimumRisk(TEntryType category) noexcept
{
    // These floors are applied by `UpdateFoundEntryRisk`. Categories not listed add no floor
    // beyond low.
    switch (category) {
    case TEntryType::etInvalidKnownDLL:
        return TRiskLevel::rlHigh;
    case TEntryType::etInvalidFirewallRule:
        return TRiskLevel::rlMedium;
    default:
        return TRiskLevel::rlLow;
    }
}

bool CategoryAutoCheckAllowed(TEntryType category) noexcept
{
    return category != TEntryType::etInvalidKnownDLL;
}

namespace {

/// The key path below the root without a leading user hive, lower case, components split.
QStringList KeyComponents(const TEntry* entry)
{
    // Splitting skips empty parts, so "\SYSTEM\X" gives ["system", "x"]. Under HKEY_USERS the
    // first part, the user hive, is dropped so that per-user keys are compared like HKCU ones.
    QStringList parts = LowerCaseW(entry->KeyPath).split(Backslash, Qt::SkipEmptyParts);
    if (entry->RootKey == HKEY_USERS && !parts.isEmpty())
        parts.removeFirst();
    return parts;
}

bool IsSystemOwnedSoftwareKey(const QStringList& parts)
{
    static const QStringList systemKeys = {
        QStringLiteral("classes"),
        QStringLiteral("clients"),
        QStringLiteral("microsoft"),
        QStringLiteral("policies"),
        QStringLiteral("registeredapplications"),
        QStringLiteral("registered applications"),
        QStringLiteral("wine"),
    };
    if (parts.size() < 2 || parts[0] != QStringLiteral("software"))
        return false;
    qsizetype i = 1;
    // "Software\Wow6432Node" alone counts as system-owned. Otherwise the part after it is looked
    // up, so "software\wow6432node\microsoft" matches like "software\microsoft".
    if (parts[i] == QStringLiteral("wow6432node")) {
        if (parts.size() == 2)
            return true; // the 32-bit branch itself
        ++i;
    }
    // `i` is 1 or 2, and either index exists after the size checks above.
    return systemKeys.contains(parts[i]);
}

/// Software\Classes\... or Software\Wow6432Node\Classes\... (lower-case components).
bool IsMachineClassesKey(const QStringList& parts)
{
    if (parts.size() < 2 || parts[0] != QStringLiteral("software"))
        return false;
    if (parts[1] == QStringLiteral("classes"))
        return true;
    // Only the first components are tested, so any key below these Classes branches matches.
    return parts.size() >= 3 && parts[1] == QStringLiteral("wow6432node") && parts[2] == QStringLiteral("classes");
}

} // namespace

TRiskLevel SystemPlaceMinimumRisk(TEntries& list, TEntry* entry)
{
    if (!entry)
        return TRiskLevel::rlLow;
    const QStringList parts = KeyComponents(entry);
    // For example, HKLM "\SYSTEM\CurrentControlSet\Services\X" gives parts starting with "system"
    // and a medium floor.
    if (entry->RootKey == HKEY_LOCAL_MACHINE && !parts.isEmpty() && parts[0] == QStringLiteral("system"))
        return TRiskLevel::rlMedium;
    if (IsInstallerRecordKey(entry->RootKey, entry->KeyPath))
        return TRiskLevel::rlMedium;
    // Machine-wide class registrations are shared by every user and program, and Windows' own
    // components live among them: never fixed without a look.
    if (entry->RootKey == HKEY_LOCAL_MACHINE && IsMachineClassesKey(parts))
        return TRiskLevel::rlMedium;
    // Only empty-key findings are raised here. A value finding in Software\Microsoft is judged by
    // the other rules.
    if ((entry->EntryType == TEntryType::etEmptyKey || entry->EntryType == TEntryType::etEmptySoftEntry) &&
        IsSystemOwnedSoftwareKey(parts))
        return TRiskLevel::rlMedium;
    if (entry->ErrorSet.Has(itInvalidFilePath)) {
        QString folder;
        QString name;
        if (list.SplitEntryFilePath(entry, folder, name) && !folder.isEmpty()) {
            // Both sides are lowered and end in a backslash, so "c:\windows2\x" does not match a
            // Windows folder "c:\windows\". The size test keeps a bare backslash from matching.
            const QString windows = IncludeTrailingBackslashW(LowerCaseW(GetWindowsDirW()));
            const QString expanded = IncludeTrailingBackslashW(LowerCaseW(ExpandEnvStrW(folder)));
            if (windows.size() > 1 && expanded.startsWith(windows))
                return TRiskLevel::rlMedium;
        }
    }
    return TRiskLevel::rlLow;
}

TRiskLevel UpdateFoundEntryRisk(TEntries& list, TEntry* entry)
{
    if (!entry)
        return list.DefaultRisk;
    TRiskLevel risk = list.UpdateEntryRisk(entry);
    // The floors only raise the list's risk, compared by the enums' numeric values. The result is
    // written into the entry and returned.
    for (TRiskLevel floor : {CategoryMinimumRisk(entry->EntryType), SystemPlaceMinimumRisk(list, entry)})
        if (std::uint8_t(risk) < std::uint8_t(floor))
            risk = floor;
    entry->RiskLevel = risk;
    return risk;
}

bool IsFoundEntryAutoChecked(const TEntry* entry)
{
    return entry && CategoryAutoCheckAllowed(entry->EntryType) && IsEntryAutoChecked(entry);
}

TEntry* AddFoundEntry(TEntries& list, TClassScanReg* walker)
{
    std::unique_ptr<TEntry> entry = MakeFoundEntry(list, walker);
    if (!entry)
        return nullptr;
    (void)list.Add(entry.get());
    return entry.release();
}

std::unique_ptr<TEntry> MakeFoundEntry(TEntries& list, TClassScanReg* walker)
{
    const TAnalyzerReport* report = AnalyzerReport(walker);
    if (!report)
        return nullptr;
    // `NewItem` gives a bare item that becomes owned here. If it is null, no entry is made.
    std::unique_ptr<TEntry> entry(static_cast<TEntry*>(list.NewItem()));
    if (!entry)
        return nullptr;
    entry->EntryType = report->EntryType;
    // The flags name every text field passed, so each walker text is copied into the entry.
    InitEntry(entry.get(), 0, walker->wsRegRootKey, walker->wsRegPath, walker->wsRegValueName, walker->wsRegValueData,
              walker->wsInvalidSubString, walker->wsRegValueDate, walker->wsComment,
              ieRootText | ieKeyPath | ieValueName | ieValueData | ieInvalidSubString | ieKeyDate | ieComment);
    entry->HasWriteAccess = walker->bHasWriteAccess;
    entry->ErrorSet = report->ErrorSet;
    entry->FoundCount = report->iFound;
    entry->DataLength = report->iInvalidDataSize;
    entry->UserString = report->wsExtraText;
    entry->CheckStatus = TEntryCheckStatus::csFound;
    // Corrections are filled before the risk is worked out, and the risk is the last step.
    list.FillCorrections(entry.get());
    UpdateFoundEntryRisk(list, entry.get());
    return entry;
}

namespace {

const std::array<QString, EntryTypeCount>& Prefixes()
{
    // The position of each prefix is the numeric value of its `TEntryType`, so the order must
    // follow the enum's declaration.
    static const std::array<QString, EntryTypeCount> prefixes = {
        QStringLiteral("paths"),   QStringLiteral("empt"),    QStringLiteral("ext"),      QStringLiteral("actvxcom"),
        QStringLiteral("font"),    QStringLiteral("smnu"),    QStringLiteral("apps"),     QStringLiteral("hlps"),
        QStringLiteral("shrdlls"), QStringLiteral("runs"),    QStringLiteral("softempt"), QStringLiteral("knwndlls"),
        QStringLiteral("uninst"),  QStringLiteral("typelib"), QStringLiteral("firwll"),   QStringLiteral("srch"),
    };
    return prefixes;
}

} // namespace

QString CategoryPrefix(TEntryType category)
{
    const auto index = std::size_t(category);
    // A category at or beyond the table's size gives an empty prefix.
    return index < Prefixes().size() ? Prefixes()[index] : QString();
}

bool CategoryFromPrefix(const QString& prefix, TEntryType& category)
{
    // Every prefix in the table is lower case, so lowering the input makes the comparison
    // case-blind. The first match gives its index as the category.
    const QString lower = LowerCaseW(prefix);
    for (std::size_t i = 0; i < Prefixes().size(); ++i) {
        if (Prefixes()[i] == lower) {
            category = TEntryType(i);
            return true;
        }
    }
    return false;
}

} // namespace cvn
