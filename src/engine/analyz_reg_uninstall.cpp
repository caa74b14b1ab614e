// The uninstall-entry analyzer.

#include "engine/analyz_reg_uninstall.h"

#include "foundation/uOSInfo.h"

namespace cvn {

using enum TErrorType;

namespace {

// String indications are read with type and emptiness checks only; the DWORD flag adds the size
// check.
constexpr std::uint8_t ReadTypeAndEmpty = rfWrongType | rfEmptyData;
constexpr std::uint8_t ReadAllChecks = rfWrongType | rfEmptyData | rfWrongSize;

using TCb = const TBranchCallbacks&;

// The path is a function-local static, built on the first call and returned by reference
// afterwards.
const QString& UninstallPath()
{
    static const QString path = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");
    return path;
}

const QString& InstallerPath()
{
    static const QString path = QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\");
    return path;
}

} // namespace

TClassScanRegForInvalidUninstall::TClassScanRegForInvalidUninstall()
    : TClassScanRegOneBranch(TEntryType::etInvalidUninstall)
{
    iMaxLevel = -1;
}

TClassScanRegForInvalidUninstall::~TClassScanRegForInvalidUninstall() = default;

void TClassScanRegForInvalidUninstall::AddRoots(bool loadUserHives)
{
    TClassScanRegOneBranch::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    // The Uninstall roots of the users and of the machine get tag 1, so ScanRoot treats them as
    // uninstall entries.
    AddUserRootsOf(UninstallPath(), 1);
    AddRootKey(HKEY_LOCAL_MACHINE, UninstallPath(), all, 1);
    // On AMD64 the 32-bit view is added as well. mid(9) drops the nine characters of "\Software",
    // so the path becomes "\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\".
    if (ProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
        const QString wow = QStringLiteral("\\Software\\Wow6432Node") + UninstallPath().mid(9);
        AddUserRootsOf(wow, 1);
        AddRootKey(HKEY_LOCAL_MACHINE, wow, all, 1);
    }
    // The machine's Installer key gets tag 2 and is walked by the Windows Installer rules.
    AddMachineRootWith64(InstallerPath(), 2);
}

void TClassScanRegForInvalidUninstall::ScanRoot(HKEY key, const QString& /*startName*/, bool& descend)
{
    descend = false;
    const TRegEntry* start = CurrentKeyEntry();
    // Without a start entry the tag is -1, so neither branch runs and the key is left unexamined.
    const int tag = start ? start->iRootTag : -1;
    if (tag == 1) {
        EnumValues(key, descend, [this](HKEY, const QString& name, bool&) { ReportUnknownValue(name); });
        EnumSubKeys(key, descend, [this](HKEY k, const QString& name, bool&) { CheckUninstallEntry(k, name); });
    } else if (tag == 2) {
        // Installer values must be strings, and their data is then checked as a path. Subkeys are
        // dispatched by name in InstallerSubKey.
        EnumValues(key, descend, [this](HKEY k, const QString& name, bool&) { InstallerValue(k, name); });
        EnumSubKeys(key, descend, [this](HKEY k, const QString& name, bool&) { InstallerSubKey(k, name); });
    }
}

void TClassScanRegForInvalidUninstall::DoEntryFound()
{
    // Every error type present in ExtraErrorSet is merged into ErrorSet before the inherited
    // report. A finding made while a component value is checked thus also carries
    // itInvalidInstallerComponent.
    if (!ExtraErrorSet.IsEmpty())
        for (int i = 0; i < ErrorTypeCount; ++i)
            if (ExtraErrorSet.Has(TErrorType(i)))
                ErrorSet.Include(TErrorType(i));
    TClassScanRegOneBranch::DoEntryFound();
}

// ---------------------------------------------------------------------------------------------
// Uninstall entries (tag 1)

void TClassScanRegForInvalidUninstall::CheckUninstallEntry(HKEY uninstallKey, const QString& entryName)
{
    // bOrphan starts set for each entry, and EntryValue clears it when a value shows that the
    // entry is still in use. It is read again after the walk.
    bOrphan = true;
    TBranchResult result;
    const bool opened = WalkSubBranch(
        uninstallKey, entryName, UnknownSubKeyCallback(),
        [this](HKEY k, const QString& n, TCb) { return EntryValue(k, n); }, TEmptyCheck::ecEmpty, &result);
    // An entry that cannot be opened is reported once, not again as an entry without indication.
    if (!ReportIfNotOpened(entryName, opened) && opened && !result.bFound && !result.bExcludedKey && bOrphan &&
        !bStop.load())
        ReportUnknownSubKey(entryName);
    bOrphan = false;
}

bool TClassScanRegForInvalidUninstall::EntryValue(HKEY key, const QString& name)
{
    // When CheckValueAsPath returns true for a value, the entry counts as in use and the
    // indication tests below are skipped.
    if (CheckValueAsPath(key, name)) {
        bOrphan = false;
        return true;
    }
    // Once the orphan mark is cleared, the remaining values get only the path check.
    if (!bOrphan)
        return true;
    QString text;
    bool reported = false;
    switch (UninstallIndication(name)) {
    case TUninstallIndication::uiNone:
        break;
    case TUninstallIndication::uiUpdateName:
        // The value counts only when a string could be read and IsUpdateName accepts its text.
        if (ReadString(key, name, ReadTypeAndEmpty, text, reported) && IsUpdateName(text))
            bOrphan = false;
        break;
    case TUninstallIndication::uiFlag: {
        // The value starts at 0, so a flag that cannot be read never counts as 1. A read that
        // reported a problem also clears the orphan mark.
        std::uint32_t value = 0;
        (void)ReadDWord(key, name, ReadAllChecks, value, reported);
        if (value == 1 || reported)
            bOrphan = false;
        break;
    }
    case TUninstallIndication::uiUninstallCmd:
        // Any string that can be read counts as an uninstall command, whatever its text.
        if (ReadString(key, name, ReadTypeAndEmpty, text, reported))
            bOrphan = false;
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Windows Installer records (tag 2)

bool TClassScanRegForInvalidUninstall::InstallerValue(HKEY key, const QString& name)
{
    // A value that is not a string is reported as a wrong type and is not path-checked.
    if (!ReportIfNotString(key, name))
        (void)CheckValueAsPath(key, name);
    return true;
}

// Every key of the subtree is walked with no filter: its values are checked as paths, and a key
// with neither values nor subkeys is reported as empty.
void TClassScanRegForInvalidUninstall::RecursivePathCheck(HKEY key, const QString& name)
{
    (void)ReportIfNotOpened(name, WalkBranchRecursive(key, name, nullptr, PathValueCallback(), TEmptyCheck::ecEmpty));
}

bool TClassScanRegForInvalidUninstall::InstallerSubKey(HKEY key, const QString& name)
{
    switch (InstallerSubKeyRule(name)) {
    case TInstallerSubKeyRule::irFolders:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                // The value names are the folders; their data is mostly empty.
                if (!ReportIfNotString(k, n) && !CheckNameAsPath(n))
                    (void)CheckValueDataAsPath(k, n);
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    // The Secure key is neither walked nor reported.
    case TInstallerSubKeyRule::irSecure:
        break;
    case TInstallerSubKeyRule::irUserData:
        // Each subkey of UserData is walked one level deeper, and its subkeys go to
        // UserDataSubKey. Both levels report keys without subkeys and treat all values as unknown.
        WalkSubBranch(
            key, name,
            [this](HKEY k, const QString& user, TCb) {
                WalkSubBranch(
                    k, user, [this](HKEY kk, const QString& n, TCb) { return UserDataSubKey(kk, n); },
                    UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
                return true;
            },
            UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
        break;
    case TInstallerSubKeyRule::irOther:
        // Any other Installer subkey is walked recursively with path checks.
        RecursivePathCheck(key, name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidUninstall::UserDataSubKey(HKEY key, const QString& name)
{
    switch (UserDataSubKeyRule(name)) {
    case TUserDataSubKeyRule::udComponents:
        WalkSubBranch(
            key, name,
            [this](HKEY k, const QString& component, TCb) {
                // A component key's subkeys get no rule, since onSubKey is null. A component key
                // that holds nothing is reported as empty.
                const bool opened = WalkSubBranch(
                    k, component, nullptr,
                    [this](HKEY kk, const QString& n, TCb) {
                        // One value per product using the component: its key path or file.
                        ExtraErrorSet = {itInvalidInstallerComponent};
                        (void)CheckValueDataAsPath(kk, n);
                        // The extra error type is cleared right after each value, so findings made
                        // elsewhere do not carry it.
                        ExtraErrorSet.Clear();
                        return true;
                    },
                    TEmptyCheck::ecEmpty);
                (void)ReportIfNotOpened(component, opened);
                return true;
            },
            UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
        break;
    case TUserDataSubKeyRule::udPatches:
        WalkSubBranch(
            key, name,
            [this](HKEY k, const QString& patch, TCb) {
                WalkSubBranch(
                    k, patch, UnknownSubKeyCallback(),
                    [this](HKEY kk, const QString& n, TCb) {
                        // Only patch-package values are path-checked; other values of a patch key
                        // are accepted silently, and a patch key without values is reported.
                        if (IsPatchPackageValue(n))
                            (void)CheckValueDataAsPath(kk, n);
                        return true;
                    },
                    TEmptyCheck::ecNoValues);
                return true;
            },
            UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
        break;
    case TUserDataSubKeyRule::udProducts:
        WalkSubBranch(
            key, name,
            [this](HKEY k, const QString& product, TCb) {
                // Each subkey of a product key is checked recursively, while values held directly
                // by the product key are unknown.
                WalkSubBranch(
                    k, product,
                    [this](HKEY kk, const QString& n, TCb) {
                        RecursivePathCheck(kk, n);
                        return true;
                    },
                    UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
                return true;
            },
            UnknownValueCallback(), TEmptyCheck::ecNoSubKeys);
        break;
    case TUserDataSubKeyRule::udOther:
        // Any other subkey of a user's key is walked recursively with path checks.
        RecursivePathCheck(key, name);
        break;
    }
    return true;
}

} // namespace cvn
