// The type-library analyzer.

#include "engine/analyz_reg_typelib.h"

namespace cvn {

using enum TErrorType;

namespace {

// ReadEmptyAndSize leaves out rfWrongType, so the platform file's read reports no wrong type;
// ReadAllChecks adds it for the FLAGS value.
constexpr std::uint8_t ReadEmptyAndSize = rfEmptyData | rfWrongSize;
constexpr std::uint8_t ReadAllChecks = rfWrongType | rfEmptyData | rfWrongSize;

using TCb = const TBranchCallbacks&;

} // namespace

TClassScanRegForInvalidTypeLib::TClassScanRegForInvalidTypeLib() : TClassScanRegOneBranch(TEntryType::etInvalidTypeLib)
{
    iMaxLevel = -1;
}

TClassScanRegForInvalidTypeLib::~TClassScanRegForInvalidTypeLib() = default;

void TClassScanRegForInvalidTypeLib::AddRoots(bool loadUserHives)
{
    // The base roots are added first. Every TypeLib root then gets tag 1, because ScanRoot walks
    // only tag-1 start keys.
    TClassScanRegOneBranch::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    const QString path = QStringLiteral("\\Software\\Classes\\TypeLib\\");
    // Without the users' hives only the current user and .DEFAULT are covered. With them,
    // AddUserRoots takes both each user's Software\Classes path and the classes hive suffix
    // "_Classes\TypeLib\".
    if (!loadUserHives) {
        AddRootKey(HKEY_CURRENT_USER, path, all, 1);
        AddRootKey(HKEY_USERS, QStringLiteral(".DEFAULT") + path, all, 1);
    } else {
        AddUserRoots(path, QStringLiteral("_Classes\\TypeLib\\"), all, 1);
    }
    AddMachineRootWith64(path, 1);
}

void TClassScanRegForInvalidTypeLib::ScanRoot(HKEY key, const QString& /*startName*/, bool& descend)
{
    // This is set before the tag test, so a start key with another tag is not descended by the
    // generic walk either.
    descend = false;
    const TRegEntry* start = CurrentKeyEntry();
    // A missing entry or another tag leaves the start key unexamined.
    if (!start || start->iRootTag != 1)
        return;
    // Values held directly by the TypeLib key are all unknown. Each subkey is one library and is
    // walked by LibraryKey.
    EnumValues(key, descend, [this](HKEY, const QString& name, bool&) { ReportUnknownValue(name); });
    EnumSubKeys(key, descend, [this](HKEY k, const QString& name, bool&) { LibraryKey(k, name); });
}

// The library key must hold subkeys, its versions: ecNoSubKeys reports a key with none even when
// it has values. Every value is unknown, and a key that cannot be opened gets an unknown-key
// report unless the walk is stopping.
bool TClassScanRegForInvalidTypeLib::LibraryKey(HKEY key, const QString& name)
{
    (void)ReportIfNotOpened(name, WalkSubBranch(
                                      key, name, [this](HKEY k, const QString& n, TCb) { return VersionKey(k, n); },
                                      UnknownValueCallback(), TEmptyCheck::ecNoSubKeys));
    return true;
}

// Version keys, like library keys, are reported when they hold no subkeys. Of their values, only
// the default one and PrimaryInteropAssemblyName are accepted.
bool TClassScanRegForInvalidTypeLib::VersionKey(HKEY key, const QString& name)
{
    (void)ReportIfNotOpened(name, WalkSubBranch(
                                      key, name, [this](HKEY k, const QString& n, TCb) { return VersionSubKey(k, n); },
                                      [this](HKEY, const QString& n, TCb) {
                                          if (!IsAcceptedVersionValue(n))
                                              ReportUnknownValue(n);
                                          return true;
                                      },
                                      TEmptyCheck::ecNoSubKeys));
    return true;
}

bool TClassScanRegForInvalidTypeLib::VersionSubKey(HKEY key, const QString& name)
{
    // Digits-only names are language keys; FLAGS and HELPDIR are recognised without case; every
    // other name is reported without being opened.
    switch (VersionSubKeyRule(name)) {
    case TVersionSubKeyRule::vrLanguage:
        // A language key is reported only when it holds neither values nor subkeys. Each of its
        // subkeys is a platform, handled by PlatformKey.
        WalkSubBranch(
            key, name, [this](HKEY k, const QString& n, TCb) { return PlatformKey(k, n); }, UnknownValueCallback(),
            TEmptyCheck::ecEmpty);
        break;
    case TVersionSubKeyRule::vrFlags:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                // The default FLAGS value is read only so that ReadString reports a wrong type,
                // empty data or a wrong size; the text and the reported flag are not used
                // afterwards.
                QString text;
                bool reported = false;
                if (n.isEmpty())
                    (void)ReadString(k, n, ReadAllChecks, text, reported);
                else
                    ReportUnknownValue(n);
                return true;
            },
            TEmptyCheck::ecEmpty);
        break;
    case TVersionSubKeyRule::vrHelpDir:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                // The help folder is the default value's data, checked as paths.
                if (n.isEmpty())
                    (void)CheckValueDataPaths(k, n);
                else
                    ReportUnknownValue(n);
                return true;
            },
            TEmptyCheck::ecEmpty);
        break;
    case TVersionSubKeyRule::vrUnknown:
        ReportUnknownSubKey(name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidTypeLib::PlatformKey(HKEY key, const QString& name)
{
    // Only WIN32 and WIN64, in any case, are walked; another platform name, such as "win16", is
    // reported as unknown without being opened.
    if (!IsCheckedPlatform(name)) {
        ReportUnknownSubKey(name);
        return true;
    }
    const bool opened = WalkSubBranch(
        key, name, UnknownSubKeyCallback(),
        [this](HKEY k, const QString& n, TCb) {
            if (!n.isEmpty()) {
                ReportUnknownValue(n);
                return true;
            }
            // The library file; a value of another type is not this check's business.
            QString text;
            bool reported = false;
            // The path check runs only when a string could be read and its text is not an excluded
            // name.
            if (ReadString(k, n, ReadEmptyAndSize, text, reported) && !IsExcludedName(text)) {
                wsRegValueName.clear();
                (void)CheckAllDataPaths(text);
            }
            return true;
        },
        TEmptyCheck::ecEmpty);
    (void)ReportIfNotOpened(name, opened);
    return true;
}

} // namespace cvn
