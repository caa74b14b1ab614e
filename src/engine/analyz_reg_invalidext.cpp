// The file-extension analyzer.

#include "engine/analyz_reg_invalidext.h"

#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uStrTools.h"
#include "foundation/uSysTools.h"

namespace cvn {

using enum TErrorType;

namespace {

// ReadString takes these flag sets as its report flags. ReadChecks leaves out rfEmptyData, so
// callers that read with it, such as the ShellNew command and FileName values and the CurVer and
// CLSID defaults, test for empty text themselves and file their own finding. ReadAllChecks also
// passes rfEmptyData.
constexpr std::uint8_t ReadChecks = rfWrongType | rfWrongSize;
constexpr std::uint8_t ReadAllChecks = rfWrongType | rfEmptyData | rfWrongSize;

using TCb = const TBranchCallbacks&;

} // namespace

// The base class is given etInvalidExt as the entry type. ScanRoot clears `descend` and walks each
// subkey through its own callbacks, so the generic descent is not what reaches the deeper keys.
TClassScanRegForInvalidExts::TClassScanRegForInvalidExts() : TClassScanRegOneBranch(TEntryType::etInvalidExt)
{
    iMaxLevel = 1;
}

TClassScanRegForInvalidExts::~TClassScanRegForInvalidExts() = default;

// The base roots are added first. Then each branch gets a tag that ScanRoot dispatches on: 1 for
// the classes keys, 2 for Applications, and 3 for Explorer's FileExts records. FileExts is added
// only through AddUserRootsOf, so tag 3 has no machine root.
void TClassScanRegForInvalidExts::AddRoots(bool loadUserHives)
{
    TClassScanRegOneBranch::AddRoots(loadUserHives);
    const TSearchInSet all = TSearchInSet::All();
    // The classes branches of the users and of the machine: `below` is "" (the classes keys) or
    // "Applications\\".
    const auto addClasses = [&](const QString& below, int tag) {
        const QString path = QStringLiteral("\\Software\\Classes\\") + below;
        if (!loadUserHives) {
            AddRootKey(HKEY_CURRENT_USER, path, all, tag);
            AddRootKey(HKEY_USERS, QStringLiteral(".DEFAULT") + path, all, tag);
        } else {
            AddUserRoots(path, QStringLiteral("_Classes\\") + below, all, tag);
        }
        AddMachineRootWith64(path, tag);
    };
    // For example, tag 1 gives "\Software\Classes\" under HKEY_CURRENT_USER and
    // ".DEFAULT\Software\Classes\" under HKEY_USERS. Tag 2 appends "Applications\" to both.
    addClasses(QString(), 1);
    addClasses(QStringLiteral("Applications\\"), 2);
    AddUserRootsOf(QStringLiteral("\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\"), 3);
}

// `descend` is cleared before anything else, so the caller never walks below the root on its own.
// A missing current entry gives tag -1, and any tag outside 1 to 3 leaves the root unscanned.
void TClassScanRegForInvalidExts::ScanRoot(HKEY key, const QString& /*startName*/, bool& descend)
{
    descend = false;
    const TRegEntry* start = CurrentKeyEntry();
    const int tag = start ? start->iRootTag : -1;
    if (tag < 1 || tag > 3)
        return;
    // A value sitting directly on a root is reported as unknown under every tag. Each subkey then
    // goes to the handler for its root's tag.
    EnumValues(key, descend, [this](HKEY, const QString& name, bool&) { ReportUnknownValue(name); });
    EnumSubKeys(key, descend, [this, tag](HKEY k, const QString& name, bool&) {
        if (tag == 1)
            ClassKey(k, name);
        else if (tag == 2)
            ApplicationKey(k, name);
        else
            ExtensionRecord(k, name);
    });
}

// Whether ReadString reported anything is dropped here. The result is false when the read fails or
// when the text is an excluded name, so callers check only text that is neither.
bool TClassScanRegForInvalidExts::ReadChecked(HKEY key, const QString& name, std::uint8_t flags, QString& text)
{
    bool reported = false;
    return ReadString(key, name, flags, text, reported) && !IsExcludedName(text);
}

// A value that CheckValueAsPath does not accept is reported as unknown instead.
void TClassScanRegForInvalidExts::PathOrUnknownCheck(HKEY key, const QString& name)
{
    if (!CheckValueAsPath(key, name))
        ReportUnknownValue(name);
}

// wsRegValueName is stored before CheckDataAsPath, which is passed only the text, so the value's
// name is already current when the data is checked. A failed read returns before either step.
void TClassScanRegForInvalidExts::FriendlyNameCheck(HKEY key, const QString& name)
{
    QString text;
    bool reported = false;
    if (!ReadString(key, name, ReadAllChecks, text, reported))
        return;
    wsRegValueName = name;
    (void)CheckDataAsPath(text);
}

// ---------------------------------------------------------------------------------------------
// Classes keys (tag 1)

bool TClassScanRegForInvalidExts::ClassKey(HKEY key, const QString& name)
{
    // Worked cases: ".txt" starts with a dot and is an extension key. "CLSID" is skipped and not
    // entered. "Folder" is a system key. "txtfile" is a ProgID.
    const TClassKeyKind kind = ClassKeyKind(name);
    switch (kind) {
    // Extension keys are walked with the extension rules. ecEmpty lets an empty extension key be
    // reported, and ReportIfNotOpened files a finding from the walk's result.
    case TClassKeyKind::ckExtension:
        (void)ReportIfNotOpened(
            name, WalkSubBranch(
                      key, name, [this](HKEY k, const QString& n, TCb) { return ExtensionSubKey(k, n); },
                      [this](HKEY k, const QString& n, TCb) { return ExtensionValue(k, n); }, TEmptyCheck::ecEmpty));
        break;
    case TClassKeyKind::ckSkipped:
        break;
    // System keys follow the ProgID rules but are walked with ecNever and no ReportIfNotOpened, so
    // they are never reported empty or unopened. Other ProgIDs go through WalkNamedClassKey, with
    // the key name also serving as the class path.
    case TClassKeyKind::ckSystem:
    case TClassKeyKind::ckProgId: {
        const bool system = kind == TClassKeyKind::ckSystem;
        const auto onSubKey = [this](HKEY k, const QString& n, TCb) { return ProgIdSubKey(k, n); };
        const auto onValue = [this](HKEY k, const QString& n, TCb) { return ProgIdValue(k, n); };
        if (system)
            (void)WalkSubBranch(key, name, onSubKey, onValue, TEmptyCheck::ecNever);
        else
            (void)ReportIfNotOpened(name, WalkNamedClassKey(key, name, name, onSubKey, onValue));
        break;
    }
    }
    // Every class key returns true, whatever was reported, so a finding never stops the
    // enumeration.
    return true;
}

bool TClassScanRegForInvalidExts::ExtensionValue(HKEY key, const QString& name)
{
    QString text;
    // The default value is checked as a ProgID. A content type is reported only when the read
    // succeeds and gives empty text.
    switch (ExtValueRule(name)) {
    case TExtValueRule::evProgId:
        (void)CheckProgIDValue(key, name, true);
        break;
    case TExtValueRule::evContentType: {
        bool reported = false;
        if (ReadString(key, name, ReadAllChecks, text, reported) && text.isEmpty())
            ReportEntry(name, QString(), QString(), {itExtEmptyReferenceContentType, itEmptyValue, itInvalidValueName});
        break;
    }
    // An empty perceived type is an empty reference. Otherwise the type is valid only if a
    // SystemFileAssociations key of that name exists or it is built in. For example, "Document"
    // passes as built in, while "video" needs SystemFileAssociations\video.
    case TExtValueRule::evPerceivedType:
        if (!ReadChecked(key, name, ReadAllChecks, text))
            break;
        if (text.isEmpty())
            ReportEntry(name, QString(), name, {itExtEmptyReferencePerceivedType, itEmptyValue, itInvalidValueName});
        else if (!ClassKeyExists(QStringLiteral("SystemFileAssociations\\") + text) && !IsBuiltInPerceivedType(text))
            ReportEntry(name, text, text, {itExtInvalidReferencePerceivedType, itUnusedValue, itInvalidValueData});
        break;
    case TExtValueRule::evTypeOnly:
        (void)ReportIfNotString(key, name);
        break;
    case TExtValueRule::evPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidExts::ExtensionSubKey(HKEY key, const QString& name)
{
    // Any subkey name outside the seven fixed names is taken as a ProgID-named subkey.
    switch (ExtSubKeyRule(name)) {
    case TExtSubKeyRule::esPersistentHandler:
        CheckPersistentHandlerKey(key, name, nullptr);
        break;
    case TExtSubKeyRule::esShellNew:
        ShellNewCheck(key, name);
        break;
    case TExtSubKeyRule::esOpenWithProgIds:
        OpenWithProgIdsCheck(key, name);
        break;
    case TExtSubKeyRule::esOpenWithList:
        OpenWithListCheck(key, name);
        break;
    case TExtSubKeyRule::esDefaultIcon:
        CheckDefaultIconKey(key, name, nullptr);
        break;
    case TExtSubKeyRule::esShellEx:
        ShellExCheck(key, name);
        break;
    case TExtSubKeyRule::esShell:
        CheckShellKey(key, name, nullptr);
        break;
    case TExtSubKeyRule::esProgIdNamed:
        ProgIdNamedSubKey(key, name);
        break;
    }
    return true;
}

void TClassScanRegForInvalidExts::ProgIdNamedSubKey(HKEY key, const QString& name)
{
    // A subkey named after a ProgID holds that ProgID's "New" template for this extension; the
    // template of a ProgID that is not registered is left over.
    HKEY shellNew = 0;
    // The handle is opened only to learn whether a ShellNew subkey exists, and it is closed at
    // once.
    if (RegOpenKeyExW(key, name + QStringLiteral("\\ShellNew"), 0, KEY_READ, &shellNew) == ERROR_SUCCESS) {
        RegCloseKey(shellNew);
        // When the named ProgID has no class key, the whole subkey is reported and not walked.
        // Without a ShellNew subkey, the missing ProgID is not reported here.
        if (ClassKeyMissing(name)) {
            ReportSubKey(name, {itInvalidReferenceProgID, itUnusedKey, itInvalidKeyName});
            return;
        }
    }
    // A subkey named ShellNew is checked with the ShellNew rules. Any other subkey is walked with
    // no callbacks, under ecEmpty. Values of the ProgID-named subkey are reported as unknown.
    WalkSubBranch(
        key, name,
        [this](HKEY k, const QString& n, TCb) {
            if (IsUpperNameInList(n, {"SHELLNEW"}))
                ShellNewCheck(k, n);
            else
                WalkSubBranch(k, n, nullptr, nullptr, TEmptyCheck::ecEmpty);
            return true;
        },
        UnknownValueCallback(), TEmptyCheck::ecEmpty);
}

// Subkeys of a ShellNew key are walked with no callbacks, under ecEmpty. Each of its values is
// judged by ShellNewValue.
bool TClassScanRegForInvalidExts::ShellNewCheck(HKEY key, const QString& name)
{
    return WalkSubBranch(
        key, name,
        [this](HKEY k, const QString& n, TCb) {
            WalkSubBranch(k, n, nullptr, nullptr, TEmptyCheck::ecEmpty);
            return true;
        },
        [this](HKEY k, const QString& n, TCb) { return ShellNewValue(k, n); }, TEmptyCheck::ecEmpty);
}

bool TClassScanRegForInvalidExts::TemplateExists(const QString& name)
{
    // The user's and the common template folders are looked in first, then the ShellNew folder in
    // the Windows directory. A folder that resolves to empty text is passed over.
    for (const int csidl : {CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES}) {
        const QString folder = GetSpecialFolderW(csidl);
        if (!folder.isEmpty() && FileExistsW(folder + name))
            return true;
    }
    const QString windows = GetWindowsDirW();
    return !windows.isEmpty() && FileExistsW(windows + QStringLiteral("\\ShellNew\\") + name);
}

bool TClassScanRegForInvalidExts::ShellNewValue(HKEY key, const QString& name)
{
    QString text;
    bool reported = false;
    switch (ShellNewValueRule(name)) {
    case TShellNewValueRule::snCommand:
        // The read uses ReadChecks, so empty data is not flagged by the read. Here an empty
        // command is reported as an empty value, with the value name as its data.
        if (ReadString(key, name, ReadChecks, text, reported) && text.isEmpty())
            ReportEntry(name, QString(), name, {itEmptyValue, itInvalidValueData});
        break;
    case TShellNewValueRule::snNone:
        break;
    case TShellNewValueRule::snFileName: {
        if (!ReadString(key, name, ReadChecks, text, reported))
            break;
        // An empty file name is reported as an invalid file path. Excluded names are then passed
        // over before anything else is checked.
        if (text.isEmpty()) {
            ReportEntry(name, QString(), QString(), {itInvalidValueData, itInvalidFilePath});
            break;
        }
        if (IsExcludedName(text))
            break;
        // Only the expanded name is checked for a drive path and looked up, but the report shows
        // the text as stored. For example, "C:\Templates\a.dot" contains ":\" and is not looked
        // up, while "a.dot" is looked for in the three template folders.
        const QString expanded = ExpandEnvStrW(text);
        // A template named with a drive path is not looked for here.
        if (IsBareTemplateName(expanded) && !TemplateExists(expanded))
            ReportEntry(name, text, text, {itInvalidValueData, itInvalidFilePath});
        break;
    }
    case TShellNewValueRule::snTypeOnly:
        (void)ReportIfNotString(key, name);
        break;
    case TShellNewValueRule::snPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

// Subkeys here are reported as unknown. Each value name is a ProgID, and an empty name or one with
// no class key is reported as an unused value.
bool TClassScanRegForInvalidExts::OpenWithProgIdsCheck(HKEY key, const QString& name)
{
    return WalkSubBranch(
        key, name, UnknownSubKeyCallback(),
        [this](HKEY, const QString& n, TCb) {
            if (n.isEmpty() || ClassKeyMissing(n))
                ReportEntry(n, QString(), n, {itInvalidReferenceProgID, itUnusedValue, itInvalidValueName});
            return true;
        },
        TEmptyCheck::ecEmpty);
}

bool TClassScanRegForInvalidExts::OpenWithListCheck(HKEY key, const QString& name)
{
    // Both the subkeys and the value names of an OpenWithList name applications. Each is looked up
    // with ApplicationKeyMissing.
    return WalkSubBranch(
        key, name,
        [this](HKEY, const QString& n, TCb) {
            // Reported on the subkey itself: the finding's correction deletes the key it names, and
            // that must be the stale application's subkey, not the whole list.
            if (ApplicationKeyMissing(n))
                ReportSubKey(n, {itExtInvalidReferenceApplication, itUnusedKey, itInvalidKeyName});
            return true;
        },
        [this](HKEY, const QString& n, TCb) {
            // An empty value name is reported even without a lookup.
            if (n.isEmpty() || ApplicationKeyMissing(n))
                ReportEntry(n, QString(), n, {itExtInvalidReferenceApplication, itUnusedValue, itInvalidValueName});
            return true;
        },
        TEmptyCheck::ecEmpty);
}

bool TClassScanRegForInvalidExts::ShellExCheck(HKEY key, const QString& name)
{
    // No subkey callback is given. Every value of a shellex key is reported as unknown.
    return WalkSubBranch(key, name, nullptr, UnknownValueCallback(), TEmptyCheck::ecEmpty);
}

// ---------------------------------------------------------------------------------------------
// ProgID keys

bool TClassScanRegForInvalidExts::ProgIdValue(HKEY key, const QString& name)
{
    switch (ProgIdValueRule(name)) {
    case TProgIdValueRule::pvNone:
        break;
    case TProgIdValueRule::pvTypeOnly:
        (void)ReportIfNotString(key, name);
        break;
    case TProgIdValueRule::pvFriendlyTypeName:
        FriendlyNameCheck(key, name);
        break;
    // Only the type and size are queried, with no data buffer. A failed query reports nothing. A
    // value of any type other than REG_BINARY or REG_DWORD is reported as the wrong type.
    case TProgIdValueRule::pvEditFlags: {
        DWORD type = REG_NONE;
        DWORD size = 0;
        if (RegQueryValueExW(key, name, &type, nullptr, &size) == ERROR_SUCCESS && type != REG_BINARY &&
            type != REG_DWORD)
            ReportWrongType(name);
        break;
    }
    case TProgIdValueRule::pvPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidExts::ProgIdSubKey(HKEY key, const QString& name)
{
    switch (ProgIdSubKeyRule(name)) {
    case TProgIdSubKeyRule::psShell:
        CheckShellKey(key, name, nullptr);
        break;
    case TProgIdSubKeyRule::psShellEx:
        ShellExCheck(key, name);
        break;
    case TProgIdSubKeyRule::psNone:
        break;
    case TProgIdSubKeyRule::psOpenWithList:
        OpenWithListCheck(key, name);
        break;
    case TProgIdSubKeyRule::psDefaultIcon:
        CheckDefaultIconKey(key, name, nullptr);
        break;
    case TProgIdSubKeyRule::psPersistentHandler:
        CheckPersistentHandlerKey(key, name, nullptr);
        break;
    case TProgIdSubKeyRule::psShellNew:
        ShellNewCheck(key, name);
        break;
    // Named values must pass as paths or are reported as unknown. Only the default value is read
    // as a ProgID, and it is reported when no class key of that name exists.
    case TProgIdSubKeyRule::psProgIdReference:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                QString text;
                if (!n.isEmpty())
                    PathOrUnknownCheck(k, n);
                else if (ReadChecked(k, n, ReadChecks, text) && ClassKeyMissing(text))
                    ReportEntry(QString(), text, text, {itInvalidReferenceProgID, itUnusedValue, itInvalidValueData});
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    // The same pattern as the ProgID reference, except the default value must name an existing
    // CLSID key.
    case TProgIdSubKeyRule::psClassReference:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                QString text;
                if (!n.isEmpty())
                    PathOrUnknownCheck(k, n);
                else if (ReadChecked(k, n, ReadChecks, text) && CLSIDKeyMissing(text))
                    ReportEntry(n, text, text, {itInvalidReferenceCLSID, itUnusedValue, itInvalidValueData});
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    // Every value and subkey of a marker key is unknown. ecNever keeps an empty marker key from
    // being reported.
    case TProgIdSubKeyRule::psMarker:
        WalkSubBranch(key, name, UnknownSubKeyCallback(), UnknownValueCallback(), TEmptyCheck::ecNever);
        break;
    case TProgIdSubKeyRule::psShellFolder:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                // The Attributes value is not checked. Every other value of ShellFolder must pass
                // as a path or is reported as unknown.
                if (!IsUpperNameInList(n, {"ATTRIBUTES"}))
                    PathOrUnknownCheck(k, n);
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    // Subkeys with no rule are walked without callbacks and can only be reported through ecEmpty.
    case TProgIdSubKeyRule::psOther:
        WalkSubBranch(key, name, nullptr, nullptr, TEmptyCheck::ecEmpty);
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Applications (tag 2)

bool TClassScanRegForInvalidExts::ApplicationKey(HKEY key, const QString& name)
{
    (void)ReportIfNotOpened(name, WalkNamedClassKey(
                                      key, name, QStringLiteral("Applications\\") + name,
                                      [this](HKEY k, const QString& n, TCb) {
                                          if (IsUpperNameInList(n, {"SUPPORTEDTYPES"}))
                                              WalkSubBranch(k, n, nullptr, nullptr, TEmptyCheck::ecNoValues);
                                          else
                                              ProgIdSubKey(k, n);
                                          return true;
                                      },
                                      [this](HKEY k, const QString& n, TCb) { return ApplicationValue(k, n); }));
    return true;
}

bool TClassScanRegForInvalidExts::ApplicationValue(HKEY key, const QString& name)
{
    switch (ApplicationValueRule(name)) {
    case TApplicationValueRule::avNone:
        break;
    // Every path in the data is checked through CheckValueDataPaths. The default value and the
    // application flag values are not checked.
    case TApplicationValueRule::avTaskbarGroupIcon:
        (void)CheckValueDataPaths(key, name);
        break;
    case TApplicationValueRule::avFriendlyAppName:
        FriendlyNameCheck(key, name);
        break;
    case TApplicationValueRule::avPath:
        (void)CheckValueAsPath(key, name);
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Explorer's file-extension records (tag 3)

bool TClassScanRegForInvalidExts::ExtensionRecord(HKEY key, const QString& name)
{
    // A subkey in the skipped records, such as DDECACHE, is passed over without being walked.
    if (IsSkippedExtensionRecord(name))
        return true;
    (void)ReportIfNotOpened(name, WalkSubBranch(
                                      key, name,
                                      [this, name](HKEY k, const QString& n, TCb) { return RecordSubKey(k, n, name); },
                                      UnknownValueCallback(), TEmptyCheck::ecEmpty));
    return true;
}

bool TClassScanRegForInvalidExts::RecordSubKey(HKEY key, const QString& name, const QString& extension)
{
    switch (RecordSubKeyRule(name)) {
    // Values in a record's OpenWithList are judged as MRU values, and any subkey there is reported
    // as unknown.
    case TRecordSubKeyRule::rsOpenWithList:
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(), [this](HKEY k, const QString& n, TCb) { return MruValue(k, n); },
            TEmptyCheck::ecNoValues);
        break;
    case TRecordSubKeyRule::rsOpenWithProgIds:
        OpenWithProgIdsCheck(key, name);
        break;
    case TRecordSubKeyRule::rsUserChoice:
        // For an extension in the no-user-choice list, the whole UserChoice key is reported and
        // not walked.
        if (IsNoUserChoiceExtension(extension)) {
            ReportSubKey(name, {itInvalidExplorerExtsNoUserChoice, itInvalidKeyName});
            break;
        }
        WalkSubBranch(
            key, name, UnknownSubKeyCallback(),
            [this](HKEY k, const QString& n, TCb) {
                QString text;
                // Only the ProgId value is checked, and only against the class keys. Other values
                // in UserChoice are not reported.
                if (IsUpperNameInList(n, {"PROGID"}) && ReadChecked(k, n, ReadAllChecks, text) && ClassKeyMissing(text))
                    ReportEntry(n, text, text, {itInvalidReferenceProgID, itUnusedValue, itInvalidValueData});
                return true;
            },
            TEmptyCheck::ecNoValues);
        break;
    case TRecordSubKeyRule::rsUnknown:
        ReportUnknownSubKey(name);
        break;
    }
    return true;
}

bool TClassScanRegForInvalidExts::MruValue(HKEY key, const QString& name)
{
    QString text;
    bool reported = false;
    switch (MruValueRule(name)) {
    // A single-letter item is only read, so any report comes from ReadString's own flags. Its text
    // is not checked further.
    case TMruValueRule::mrItem:
        (void)ReadString(key, name, ReadAllChecks, text, reported);
        break;
    case TMruValueRule::mrList: {
        if (!ReadString(key, name, ReadAllChecks, text, reported))
            break;
        QString repaired;
        // Each character of the MRU list is tested against a value named by that letter.
        const auto exists = [this, key](QChar letter) { return ValueExists(key, QString(letter)); };
        // For example, with "cab" and no value "b", `repaired` becomes "ca" and the list is
        // reported. The repaired order is stored in wsExtraText before the report is filed.
        if (!CheckMruList(text, exists, repaired)) {
            wsExtraText = repaired;
            ReportEntry(name, text, text, {itInvalidExplorerExtsMRUList, itInvalidValueData});
        }
        break;
    }
    case TMruValueRule::mrUnknown:
        ReportUnknownValue(name);
        break;
    }
    return true;
}

} // namespace cvn
