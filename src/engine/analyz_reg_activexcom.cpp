// The COM class analyzer.

#include "engine/analyz_reg_activexcom.h"

#include "foundation/uStrTools.h"

namespace cvn {

using enum TErrorType;
using enum TClassSubKeyRule;

namespace {

// The type and size flags that ReadChecked passes to ReadString for every referenced value.
constexpr std::uint8_t ReadChecks = rfWrongType | rfWrongSize;

} // namespace

TClassScanRegForInvalidActiveCOM::TClassScanRegForInvalidActiveCOM()
    : TClassScanRegOneBranch(TEntryType::etInvalidActiveCOM)
{
    // The depth is capped at 1; ScanRoot enumerates the class keys itself below each root.
    iMaxLevel = 1;
}

TClassScanRegForInvalidActiveCOM::~TClassScanRegForInvalidActiveCOM() = default;

void TClassScanRegForInvalidActiveCOM::AddRoots(bool loadUserHives)
{
    TClassScanRegOneBranch::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    constexpr int tag = 1;
    // Per-user keys: HKEY_CURRENT_USER and the default user, or with the users' hives loaded the
    // default user's key and each user's classes hive (`userClassesPath`; empty: no user key).
    const auto addUsers = [&](const QString& path, const QString& userClassesPath) {
        // With hives loaded, a branch that has no user-classes path gets no per-user root at all;
        // the machine root is added in both cases.
        if (!loadUserHives) {
            AddRootKey(HKEY_CURRENT_USER, path, all, tag);
            AddRootKey(HKEY_USERS, QStringLiteral(".DEFAULT") + path, all, tag);
        } else if (!userClassesPath.isEmpty()) {
            AddUserRoots(path, userClassesPath, all, tag);
        }
        AddRootKey(HKEY_LOCAL_MACHINE, path, all, tag);
    };
    addUsers(QStringLiteral("\\Software\\Classes\\CLSID\\"), QStringLiteral("_Classes\\CLSID\\"));
    // Software\Wow6432Node\Classes has no user-classes path, so with hives loaded only its machine
    // key is scanned.
    addUsers(QStringLiteral("\\Software\\Wow6432Node\\Classes\\CLSID\\"), QString());
    addUsers(QStringLiteral("\\Software\\Classes\\Wow6432Node\\CLSID\\"),
             QStringLiteral("_Classes\\Wow6432Node\\CLSID\\"));
}

void TClassScanRegForInvalidActiveCOM::ScanRoot(HKEY key, const QString& /*startName*/, bool& descend)
{
    // The generic descent is turned off because each class key is walked by CheckClassKey instead.
    descend = false;
    // The default value of the class root names the class moniker (Wine writes "ClassMoniker",
    // its "CLSID" subkey is that moniker's class id): it belongs there. Other values do not.
    EnumValues(key, descend, [this](HKEY, const QString& name, bool&) {
        if (!name.isEmpty())
            ReportUnknownValue(name);
    });
    EnumSubKeys(key, descend, [this](HKEY k, const QString& name, bool&) { CheckClassKey(k, name); });
}

void TClassScanRegForInvalidActiveCOM::CheckClassKey(HKEY clsidKey, const QString& className)
{
    // The path shown for the class is "CLSID\" plus its name; subkeys go to ClassSubKey and values
    // to ClassValue.
    WalkNamedClassKey(
        clsidKey, className, QStringLiteral("CLSID\\") + className,
        [this](HKEY k, const QString& n, const TBranchCallbacks&) { return ClassSubKey(k, n); },
        [this](HKEY k, const QString& n, const TBranchCallbacks&) { return ClassValue(k, n); });
}

bool TClassScanRegForInvalidActiveCOM::ReadChecked(HKEY key, const QString& name, QString& text)
{
    bool reported = false;
    // The `reported` flag is discarded; the text is checked only when ReadString succeeds and the
    // text is not an excluded name.
    return ReadString(key, name, ReadChecks, text, reported) && !IsExcludedName(text);
}

void TClassScanRegForInvalidActiveCOM::FileReferenceCheck(HKEY key, const QString& name)
{
    QString text;
    if (!ReadChecked(key, name, text))
        return;
    QString path;
    // Empty text is reported with an empty path; otherwise GetFirstInvalidPath fills `path` with
    // the first invalid part it finds.
    if (text.isEmpty() || GetFirstInvalidPath(text, path))
        ReportEntry(name, text, path, {itInvalidValueData, itInvalidFilePath});
}

void TClassScanRegForInvalidActiveCOM::ClassReferenceCheck(HKEY key, const QString& name)
{
    QString text;
    if (ReadChecked(key, name, text) && CLSIDKeyMissing(text))
        ReportEntry(name, text, text, {itInvalidReferenceCLSID, itUnusedValue, itInvalidValueData});
}

void TClassScanRegForInvalidActiveCOM::TypeLibReferenceCheck(HKEY key, const QString& name)
{
    QString text;
    // A missing type library is reported with the same CLSID-reference error as a missing class.
    if (ReadChecked(key, name, text) && TypeLibKeyMissing(text))
        ReportEntry(name, text, text, {itInvalidReferenceCLSID, itUnusedValue, itInvalidValueData});
}

void TClassScanRegForInvalidActiveCOM::AppIdReferenceCheck(HKEY key, const QString& name)
{
    QString text;
    if (ReadChecked(key, name, text) && AppIDKeyMissing(text))
        ReportEntry(name, text, text, {itInvalidReferenceAppID, itUnusedValue, itInvalidValueData});
}

void TClassScanRegForInvalidActiveCOM::ThreadingModelCheck(HKEY key, const QString& name)
{
    QString text;
    // Empty text passes ReadChecked but is rejected by IsValidThreadingModel, so an empty
    // ThreadingModel value is reported.
    if (ReadChecked(key, name, text) && !IsValidThreadingModel(text))
        ReportEntry(name, text, text, {itInvalidValueData});
}

void TClassScanRegForInvalidActiveCOM::PathOrUnknownCheck(HKEY key, const QString& name)
{
    // A value that is not accepted as a path is reported as unknown.
    if (!CheckValueAsPath(key, name))
        ReportUnknownValue(name);
}

bool TClassScanRegForInvalidActiveCOM::ClassValue(HKEY key, const QString& name)
{
    // Path check results are ignored, so a class value is never reported as unknown here; the walk
    // always continues.
    switch (ClassValueRule(name)) {
    case TClassValueRule::cvNone:
        break;
    case TClassValueRule::cvAppId:
        AppIdReferenceCheck(key, name);
        break;
    case TClassValueRule::cvDataAsPath:
        (void)CheckValueDataAsPath(key, name);
        break;
    case TClassValueRule::cvPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidActiveCOM::ServerValue(HKEY key, const QString& name, TServerValueRule rule)
{
    // A value with svNone is left alone.
    switch (rule) {
    case TServerValueRule::svFileReference:
        FileReferenceCheck(key, name);
        break;
    case TServerValueRule::svThreadingModel:
        ThreadingModelCheck(key, name);
        break;
    case TServerValueRule::svNone:
        break;
    case TServerValueRule::svDataAsPath:
        (void)CheckValueDataAsPath(key, name);
        break;
    case TServerValueRule::svPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

TBranchItemEvent TClassScanRegForInvalidActiveCOM::DefaultThenPathValues(
    void (TClassScanRegForInvalidActiveCOM::*checkDefault)(HKEY, const QString&))
{
    // The default value, whose name is empty, goes to `checkDefault`; every named value goes to
    // PathOrUnknownCheck.
    return [this, checkDefault](HKEY k, const QString& n, const TBranchCallbacks&) {
        if (n.isEmpty())
            (this->*checkDefault)(k, n);
        else
            PathOrUnknownCheck(k, n);
        return true;
    };
}

bool TClassScanRegForInvalidActiveCOM::AddInSubKey(HKEY key, const QString& name)
{
    // Only this add-in category is walked with rules: its default value must name a registered
    // class, and its own subkeys are unknown.
    if (IsClassAddInKey(name)) {
        WalkSubBranch(key, name, UnknownSubKeyCallback(),
                      DefaultThenPathValues(&TClassScanRegForInvalidActiveCOM::ClassReferenceCheck),
                      TEmptyCheck::ecNoValues);
        return true;
    }
    TBranchResult result;
    // Any other add-in subkey is walked without callbacks, only to learn from `result` whether it
    // held anything.
    WalkSubBranch(key, name, nullptr, nullptr, TEmptyCheck::ecEmpty, &result);
    // An empty one has been reported as empty; any other is reported once as unknown.
    if (!result.bFound && !bStop.load())
        ReportUnknownSubKey(name);
    return true;
}

bool TClassScanRegForInvalidActiveCOM::ClassSubKey(HKEY key, const QString& name)
{
    using TCb = const TBranchCallbacks&;
    // These callbacks are built once per subkey and copied into the nested lambdas that capture by
    // value.
    const TBranchItemEvent unknownValues = UnknownValueCallback();
    const TBranchItemEvent unknownSubKeys = UnknownSubKeyCallback();
    const auto inprocValue = [this](HKEY k, const QString& n, TCb) {
        return ServerValue(k, n, InprocServerValueRule(n));
    };

    switch (ClassSubKeyRule(name)) {
    case csInprocServer:
        // Each version subkey is walked with the same value rules as the server key itself.
        WalkSubBranch(
            key, name,
            [=, this](HKEY k, const QString& version, TCb) {
                // One subkey per .NET assembly version, holding the same values.
                WalkSubBranch(k, version, unknownSubKeys, inprocValue, TEmptyCheck::ecNoValues);
                return true;
            },
            inprocValue, TEmptyCheck::ecEmpty);
        break;
    case csInprocHandler:
        // The default value must name an existing file, ThreadingModel must be a known model, and
        // any other value must pass as a path or is reported as unknown.
        WalkSubBranch(
            key, name, unknownSubKeys,
            [this](HKEY k, const QString& n, TCb) {
                if (n.isEmpty())
                    FileReferenceCheck(k, n);
                else if (IsUpperNameInList(n, {"THREADINGMODEL"}))
                    ThreadingModelCheck(k, n);
                else
                    PathOrUnknownCheck(k, n);
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    case csDefaultIcon:
        CheckDefaultIconKey(key, name, nullptr);
        break;
    case csProgId:
        WalkSubBranch(
            key, name, unknownSubKeys,
            [this](HKEY k, const QString& n, TCb) {
                if (n.isEmpty())
                    (void)CheckProgIDValue(k, n, true);
                else
                    PathOrUnknownCheck(k, n);
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    case csTypeLib:
        // Named values here are only path-checked and never reported as unknown, unlike the other
        // subkeys.
        WalkSubBranch(
            key, name, unknownSubKeys,
            [this](HKEY k, const QString& n, TCb) {
                if (n.isEmpty())
                    TypeLibReferenceCheck(k, n);
                else
                    (void)CheckValueAsPath(k, n);
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    case csLocalServer:
        // Values follow the local-server table, where ServerExecutable is checked as a file
        // reference like the default value.
        WalkSubBranch(
            key, name, unknownSubKeys,
            [this](HKEY k, const QString& n, TCb) { return ServerValue(k, n, LocalServerValueRule(n)); },
            TEmptyCheck::ecNoValues);
        break;
    case csToolboxBitmap:
        WalkSubBranch(key, name, unknownSubKeys,
                      DefaultThenPathValues(&TClassScanRegForInvalidActiveCOM::FileReferenceCheck),
                      TEmptyCheck::ecNoValues);
        break;
    case csCategories:
        // Each category subkey may be empty and may hold any value; only its own subkeys are
        // unknown. Values directly below the categories key are unknown.
        WalkSubBranch(
            key, name,
            [=, this](HKEY k, const QString& category, TCb) {
                WalkSubBranch(k, category, unknownSubKeys, nullptr, TEmptyCheck::ecNever);
                return true;
            },
            unknownValues, TEmptyCheck::ecNoSubKeys);
        break;
    case csTreatAs:
        WalkSubBranch(key, name, unknownSubKeys,
                      DefaultThenPathValues(&TClassScanRegForInvalidActiveCOM::ClassReferenceCheck),
                      TEmptyCheck::ecNoValues);
        break;
    case csPersistentHandler:
        CheckPersistentHandlerKey(key, name, nullptr);
        break;
    case csAddInsRegistered:
        WalkSubBranch(
            key, name, [this](HKEY k, const QString& n, TCb) { return AddInSubKey(k, n); }, unknownValues,
            TEmptyCheck::ecNoSubKeys);
        break;
    case csMarker:
        WalkSubBranch(key, name, unknownSubKeys, unknownValues, TEmptyCheck::ecNever);
        break;
    case csNoValuesKey:
        WalkSubBranch(key, name, unknownSubKeys, nullptr, TEmptyCheck::ecNoValues);
        break;
    case csShell:
        CheckShellKey(key, name, nullptr);
        break;
    case csValuesUnknown:
        WalkSubBranch(key, name, nullptr, unknownValues, TEmptyCheck::ecNoSubKeys);
        break;
    case csContainers:
        // Each container subkey is walked without rules and reported only when empty.
        WalkSubBranch(
            key, name,
            [this](HKEY k, const QString& container, TCb) {
                WalkSubBranch(k, container, nullptr, nullptr, TEmptyCheck::ecEmpty);
                return true;
            },
            unknownValues, TEmptyCheck::ecNoSubKeys);
        break;
    case csNoRulesNeedValues:
        WalkSubBranch(key, name, nullptr, nullptr, TEmptyCheck::ecNoValues);
        break;
    case csInstance:
        WalkSubBranch(key, name, nullptr, nullptr, TEmptyCheck::ecNoSubKeys);
        break;
    case csOther:
        (void)ReportIfNotOpened(name, WalkSubBranch(key, name, nullptr, nullptr, TEmptyCheck::ecEmpty));
        break;
    }
    // True keeps the walk of the class key going after every subkey.
    return true;
}

} // namespace cvn
