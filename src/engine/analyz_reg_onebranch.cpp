// The one-branch analyzer base: branch walks, reports, class lookups and the shared key checks.

#include "engine/analyz_reg_onebranch.h"

#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"

#include <chrono>
#include <thread>
#include <utility>

namespace cvn {

using enum TErrorType;

namespace {

constexpr QChar Backslash = QLatin1Char('\\');
// Starting length, in characters, of the buffer for subkey names. EnumName grows the buffer when a
// name does not fit.
constexpr DWORD FirstKeyNameChars = 260;
// Starting length, in characters, of the buffer for value names. It grows in the same way as the
// subkey buffer.
constexpr DWORD ValueNameChars = 16383;

/// An enumeration error after which every further index would fail too.
bool IsHandleFailure(LONG rc)
{
    // Only these four codes end an enumeration loop below. Any other failing code skips just that
    // index, and the loop moves on to the next one.
    return rc == ERROR_INVALID_HANDLE || rc == ERROR_KEY_DELETED || rc == ERROR_ACCESS_DENIED || rc == ERROR_BADDB;
}

/// The name at `index` of a key's values (`values`) or subkeys; ERROR_SUCCESS with the name, or
/// the error of the enumeration.
LONG EnumName(HKEY key, DWORD index, bool values, std::u16string& buffer, QString& name)
{
    // len works both ways: on input it is the buffer's capacity in characters, and on output it is
    // the name's length without the terminator.
    DWORD len = DWORD(buffer.size());
    LONG rc = values ? RegEnumValueW(key, index, buffer.data(), &len, nullptr, nullptr, nullptr)
                     : RegEnumKeyExW(key, index, buffer.data(), &len, nullptr);
    // The buffer is regrown to the length the failed call left in len, plus one for the
    // terminator, and the call is retried once. A second failure goes back to the caller, whose
    // loop skips that index. The buffer is passed by reference, so later indices keep the larger
    // size.
    if (rc == ERROR_MORE_DATA) {
        buffer.assign(std::size_t(len) + 1, u'\0');
        len = DWORD(buffer.size());
        rc = values ? RegEnumValueW(key, index, buffer.data(), &len, nullptr, nullptr, nullptr)
                    : RegEnumKeyExW(key, index, buffer.data(), &len, nullptr);
    }
    if (rc == ERROR_SUCCESS)
        name = QString(reinterpret_cast<const QChar*>(buffer.data()), qsizetype(len));
    return rc;
}

// The key counts as present only if it opens with KEY_READ, so a key that exists but refuses read
// access counts as missing.
bool KeyExists(HKEY root, const QString& path)
{
    HKEY key = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

/// Whether the key exists and holds a value or a subkey (a key whose counts cannot be read does).
bool KeyHoldsAnything(HKEY root, const QString& path)
{
    HKEY key = 0;
    if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD subKeys = 0;
    DWORD values = 0;
    const LONG rc = RegQueryInfoKeyW(key, &subKeys, nullptr, &values, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    // A failed count query counts as holding something, so an unreadable key is never judged
    // empty.
    return rc != ERROR_SUCCESS || subKeys > 0 || values > 0;
}

bool IsStringType(DWORD type) noexcept
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// ReadChecks leaves out rfEmptyData, so empty strings reach the callers that use it. Those callers
// test data.isEmpty() themselves or pass the data on to CLSIDKeyMissing, which treats empty as
// missing.
constexpr std::uint8_t ReadChecks = rfWrongType | rfWrongSize;                  // 5
constexpr std::uint8_t ReadAllChecks = rfWrongType | rfEmptyData | rfWrongSize; // 7

} // namespace

// ---------------------------------------------------------------------------------------------
// Normalised key of a subkey

class TClassScanRegOneBranch::TNormScope
{
public:
    // Saves the walker's normalised root, path and level. It then appends the lowercased subkey
    // name between backslashes and runs the three normalisers on the result. For example, a path
    // "software\vendor" with subkey "App" becomes "software\vendor\app\" before normalising.
    TNormScope(TClassScanRegOneBranch& w, const QString& subKeyName)
        : m_w(w), m_root(w.hNormRootKey), m_path(w.wsNormPath), m_level(w.iNormLevel)
    {
        if (!w.wsNormPath.endsWith(Backslash))
            w.wsNormPath += Backslash;
        w.wsNormPath += LowerCaseW(subKeyName);
        w.wsNormPath += Backslash;
        // A normalisation changes the depth of the key, so exclusions are tested without a depth
        // hint, as the generic walk does.
        w.iNormLevel = -1;
        (void)NormalizeUserHivePath(w.hNormRootKey, w.wsNormPath, w.iNormLevel);
        (void)NormalizeClassesPath(w.hNormRootKey, w.wsNormPath, w.iNormLevel);
        (void)NormalizeControlSetPath(w.hNormRootKey, w.wsNormPath, w.iNormLevel);
    }
    // Puts back the saved normalised state. A scope built inside an enumeration loop therefore
    // leaves the parent's path intact for the next sibling.
    ~TNormScope()
    {
        m_w.hNormRootKey = m_root;
        m_w.wsNormPath = std::move(m_path);
        m_w.iNormLevel = m_level;
    }
    // Copying is not allowed, because two copies would each restore the saved state.
    TNormScope(const TNormScope&) = delete;
    TNormScope& operator=(const TNormScope&) = delete;

    // Passes an empty value name, so the exclusion rules are matched against the subkey itself
    // rather than one of its values.
    [[nodiscard]] bool Excluded() const
    {
        return m_w.IsExcludedKey(m_w.hNormRootKey, m_w.wsNormPath, QString(), m_w.iNormLevel, true);
    }

private:
    // The walker whose normalised root, path and level this scope changes and later restores.
    TClassScanRegOneBranch& m_w;
    HKEY m_root;
    QString m_path;
    int m_level;
};

// ---------------------------------------------------------------------------------------------
// TClassScanRegOneBranch

TClassScanRegOneBranch::TClassScanRegOneBranch(TEntryType category) : TClassScanRegPathCheck(category)
{
    // A negative iMaxLevel lifts the depth limit in EnumSubKeys and WalkBranch. Zero is only the
    // starting value.
    iMaxLevel = 0;
    bKeyCheckInCountMode = true;
    CurrentBranchResult = nullptr;
    // Routes every key the generic walk visits through OnStartKey. The walker pointer and the
    // intptr_t argument are ignored.
    OnKeyCheck = [this](TClassScanReg*, HKEY key, int level, bool& descend, std::intptr_t&, bool& scanValues) {
        OnStartKey(key, level, descend, scanValues);
    };
}

TClassScanRegOneBranch::~TClassScanRegOneBranch() = default;

// Turns off value scanning by the generic walk. Only the start key (level 0) goes on to ScanRoot,
// and deeper keys get descend = false, so the branch walks below do all further descent.
void TClassScanRegOneBranch::OnStartKey(HKEY key, int level, bool& descend, bool& scanValues)
{
    scanValues = false;
    if (level != 0) {
        descend = false;
        return;
    }
    // Trailing backslashes are dropped and the last segment is taken as the name. For example,
    // "Software\Classes\" gives "Classes". A path without a backslash gives the whole path,
    // because lastIndexOf returns -1 and adding 1 gives 0.
    QString path = wsRegPath;
    while (path.endsWith(Backslash))
        path.chop(1);
    const QString name = path.mid(path.lastIndexOf(Backslash) + 1);
    // An empty name, such as a bare root, skips ScanRoot and leaves descend as the caller set it.
    if (!name.isEmpty())
        ScanRoot(key, name, descend);
}

bool TClassScanRegOneBranch::WalkTakesIn(const TRegEntry& walked, const TRegEntry& start,
                                         const QStringList& below) const
{
    // True only when no names are listed below the entry and both entries carry the same root tag.
    return below.isEmpty() && walked.iRootTag == start.iRootTag;
}

// Marks the result of the innermost running WalkBranch. Callers can then tell whether a walk
// reported anything; onDdeSubKey relies on this.
void TClassScanRegOneBranch::DoEntryFound()
{
    TClassScanRegPathCheck::DoEntryFound();
    if (CurrentBranchResult)
        CurrentBranchResult->bFound = true;
}

// A match is also recorded in the current branch result, so the caller of WalkBranch can see that
// data was skipped by a rule.
bool TClassScanRegOneBranch::IsExcludedName(const QString& text) const
{
    if (!TClassScanRegPathCheck::IsExcludedName(text))
        return false;
    if (CurrentBranchResult)
        CurrentBranchResult->bExcludedName = true;
    return true;
}

// In threaded mode, a PausePoint callback that returns false sets bStop, and a pause is waited out
// by sleeping in 2 ms steps. Otherwise a pause is waited out through WaitPumping. Returns true
// while the walk may go on.
bool TClassScanRegOneBranch::BranchPausePoint()
{
    if (bThreaded) {
        if (PausePoint && !PausePoint())
            bStop = true;
        while (bPaused.load() && !bStop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else if (bPaused.load() && !bStop.load()) {
        (void)WaitPumping([this] { return !bPaused.load() || bStop.load(); });
    }
    return !bStop.load();
}

// The pause point is checked once before the loop, and bStop at every index. flag is cleared for
// an excluded value; for any other value it is handed to onValue, which may change it.
void TClassScanRegOneBranch::EnumValues(HKEY key, bool& flag, const TEnumEvent& onValue)
{
    if (!BranchPausePoint())
        return;
    std::u16string buffer(ValueNameChars + 1, u'\0');
    QString name;
    for (DWORD index = 0; !bStop.load(); ++index) {
        const LONG rc = EnumName(key, index, true, buffer, name);
        if (rc == ERROR_NO_MORE_ITEMS || IsHandleFailure(rc))
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        if (IsExcludedValueName(name))
            flag = false;
        else if (onValue)
            onValue(key, name, flag);
    }
}

void TClassScanRegOneBranch::EnumSubKeys(HKEY key, bool& flag, const TEnumEvent& onSubKey)
{
    if (!BranchPausePoint())
        return;
    // A key is enumerated while iCurrentLevel is at most iMaxLevel. For example, with iMaxLevel 2,
    // the call runs at level 2 and returns at level 3.
    if (iMaxLevel >= 0 && iMaxLevel < iCurrentLevel)
        return;
    std::u16string buffer(FirstKeyNameChars + 1, u'\0');
    QString name;
    for (DWORD index = 0; !bStop.load(); ++index) {
        const LONG rc = EnumName(key, index, false, buffer, name);
        if (rc == ERROR_NO_MORE_ITEMS || IsHandleFailure(rc))
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        // The scope lasts for one iteration only. The normalised path holds this subkey during the
        // exclusion test and the callback, and is restored before the next index.
        TNormScope norm(*this, name);
        if (norm.Excluded())
            flag = false;
        else if (onSubKey)
            onSubKey(key, name, flag);
    }
}

bool TClassScanRegOneBranch::IsExcludedValueName(const QString& valueName)
{
    // The unnamed default value is never excluded.
    if (valueName.isEmpty())
        return false;
    // The lowercased value name is tested against the normalised path of the key now being walked.
    if (!IsExcludedKey(hNormRootKey, wsNormPath, LowerCaseW(valueName), iNormLevel, true))
        return false;
    if (CurrentBranchResult)
        CurrentBranchResult->bExcludedKey = true;
    return true;
}

bool TClassScanRegOneBranch::WalkBranch(HKEY parent, const QString& subKeyName, const TBranchCallbacks& callbacks)
{
    // Refusing because of depth returns false, just like a key that could not be opened.
    if (bStop.load() || (iMaxLevel >= 0 && iCurrentLevel >= iMaxLevel))
        return false;

    // Installing the local result lets DoEntryFound, IsExcludedName and IsExcludedValueName mark
    // this walk. A nested walk installs its own result, so findings inside it do not mark this
    // one; the outer result comes back at the end.
    TBranchResult local;
    TBranchResult* const previous = CurrentBranchResult;
    CurrentBranchResult = &local;

    bool opened = false;
    HKEY key = 0;
    bool write = false;
    // A branch deeper than any real one can only come from a link that leads back up.
    if (iAbsoluteLevel < MaxWalkKeyDepth && OpenScanKey(parent, subKeyName, bOnlyWritableKeys, key, write)) {
        opened = true;
        const int savedLevel = iCurrentLevel;
        const int savedAbsolute = iAbsoluteLevel;
        const bool savedWrite = bHasWriteAccess;
        QString savedPath = wsRegPath;
        // The destructor closes the key and puts back the level counters, the write flag and the
        // path however the block is left, including an early break or an exception from a
        // callback.
        struct TRestore
        {
            TClassScanRegOneBranch& w;
            HKEY key;
            int level;
            int absolute;
            bool write;
            QString& path;
            ~TRestore()
            {
                RegCloseKey(key);
                w.iCurrentLevel = level;
                w.iAbsoluteLevel = absolute;
                w.bHasWriteAccess = write;
                w.wsRegPath = std::move(path);
            }
        } restore{*this, key, savedLevel, savedAbsolute, savedWrite, savedPath};

        bHasWriteAccess = write;
        ++iCurrentLevel;
        ++iAbsoluteLevel;
        // The level counters and wsRegPath now describe the opened key, so OnKey and every
        // callback below see it as current.
        CountOpenedKey();
        if (!wsRegPath.isEmpty() && !wsRegPath.endsWith(Backslash))
            wsRegPath += Backslash;
        wsRegPath += subKeyName;
        if (OnKey)
            OnKey(this);

        // Values.
        iBranchValues = 0;
        std::u16string buffer(ValueNameChars + 1, u'\0');
        QString name;
        // The loop condition has no bStop test. A stop ends the loop through BranchPausePoint
        // instead.
        for (DWORD index = 0;; ++index) {
            const LONG rc = EnumName(key, index, true, buffer, name);
            if (rc == ERROR_NO_MORE_ITEMS || IsHandleFailure(rc))
                break;
            if (rc != ERROR_SUCCESS)
                continue;
            ++iBranchValues;
            if (!BranchPausePoint())
                break;
            if (IsExcludedValueName(name))
                continue;
            if (!callbacks.OnBranchValue)
                continue;
            // Set before each callback, with the data cleared, so nothing that reads them during
            // the callback sees the previous value's data.
            wsRegValueName = name;
            wsRegValueData.clear();
            // A value callback that returns false ends the value loop for this key.
            if (!callbacks.OnBranchValue(key, name, callbacks))
                break;
        }
        const bool noValues = iBranchValues == 0;

        // Subkeys.
        bool noSubKeys = false;
        // At the depth limit, subkeys are not enumerated and noSubKeys stays false, so the empty
        // check does not treat the key as lacking subkeys.
        if (iMaxLevel < 0 || iCurrentLevel < iMaxLevel) {
            iBranchSubKeys = 0;
            bool stoppedByRule = false;
            // The shared buffer is reset to the subkey-name size, whatever size the value loop
            // grew it to.
            buffer.assign(FirstKeyNameChars + 1, u'\0');
            for (DWORD index = 0; !stoppedByRule; ++index) {
                const LONG rc = EnumName(key, index, false, buffer, name);
                if (rc == ERROR_NO_MORE_ITEMS || IsHandleFailure(rc))
                    break;
                if (rc != ERROR_SUCCESS)
                    continue;
                ++iBranchSubKeys;
                if (!BranchPausePoint())
                    break;
                TNormScope norm(*this, name);
                local.bExcludedKey = norm.Excluded();
                if (local.bExcludedKey || !callbacks.OnBranchSubKey)
                    continue;
                // A nested WalkBranch inside the callback resets iBranchValues and iBranchSubKeys.
                // Saving and restoring them keeps the counts of this key correct for the checks
                // that follow.
                const std::int32_t values = iBranchValues;
                const std::int32_t subKeys = iBranchSubKeys;
                const bool goOn = callbacks.OnBranchSubKey(key, name, callbacks);
                iBranchValues = values;
                iBranchSubKeys = subKeys;
                stoppedByRule = !goOn;
            }
            // A subkey callback that returns false also makes the key count as having no subkeys
            // for the empty check.
            noSubKeys = iBranchSubKeys == 0 || stoppedByRule;
        }

        local.bEmpty = noSubKeys && noValues;
        // A walk cut short by a stop has not seen the whole key.
        if (!bStop.load() && EmptyCheckSelects(callbacks.EmptyCheck, noSubKeys, noValues))
            ReportEntry(QString(), QString(), subKeyName, {itEmptyKey, itInvalidKeyName});
    }

    // The result is copied even when the key could not be opened; in that case it is the default
    // TBranchResult.
    if (callbacks.Result)
        *callbacks.Result = local;
    CurrentBranchResult = previous;
    // The return value tells only whether the key was opened, not whether anything was found in
    // it.
    return opened;
}

bool TClassScanRegOneBranch::WalkSubBranch(HKEY parent, const QString& subKeyName, TBranchItemEvent onSubKey,
                                           TBranchItemEvent onValue, TEmptyCheck emptyCheck, TBranchResult* result)
{
    // A single-level walk: what happens with each subkey is left entirely to onSubKey.
    TBranchCallbacks callbacks;
    callbacks.OnBranchSubKey = std::move(onSubKey);
    callbacks.OnBranchValue = std::move(onValue);
    callbacks.EmptyCheck = emptyCheck;
    callbacks.Result = result;
    return WalkBranch(parent, subKeyName, callbacks);
}

bool TClassScanRegOneBranch::WalkBranchRecursive(HKEY parent, const QString& subKeyName, TBranchItemEvent onFilter,
                                                 TBranchItemEvent onValue, TEmptyCheck emptyCheck,
                                                 TBranchResult* result)
{
    TBranchCallbacks callbacks;
    callbacks.OnBranchFilter = std::move(onFilter);
    callbacks.OnBranchValue = std::move(onValue);
    callbacks.EmptyCheck = emptyCheck;
    callbacks.Result = result;
    // Every subkey that passes the filter is walked with a copy of these same callbacks. The
    // filter and the value callback therefore apply at every depth, bounded only by iMaxLevel and
    // MaxWalkKeyDepth. Returning true keeps the parent's subkey loop going.
    callbacks.OnBranchSubKey = [this](HKEY key, const QString& name, const TBranchCallbacks& self) {
        if (!self.OnBranchFilter || self.OnBranchFilter(key, name, self)) {
            // The subkeys of a subkey report to nobody but their own walk.
            TBranchCallbacks inner = self;
            inner.Result = nullptr;
            WalkBranch(key, name, inner);
        }
        return true;
    };
    return WalkBranch(parent, subKeyName, callbacks);
}

// ---------------------------------------------------------------------------------------------
// Reports

void TClassScanRegOneBranch::ReportUnknownValue(const QString& valueName)
{
    // The value name is passed both as the value and as the reported item.
    ReportEntry(valueName, QString(), valueName, {itUnknownValue, itInvalidValueName});
}

void TClassScanRegOneBranch::ReportWrongType(const QString& valueName)
{
    ReportEntry(valueName, QString(), valueName, {itInvalidDataType, itInvalidValueName});
}

bool TClassScanRegOneBranch::ReportIfNotString(HKEY key, const QString& valueName)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Only the type is queried. A missing value or a failed query reports nothing and returns
    // false, so a caller going on to a path check still makes it.
    if (RegQueryValueExW(key, valueName, &type, nullptr, &size) != ERROR_SUCCESS || IsStringType(type))
        return false;
    ReportWrongType(valueName);
    return true;
}

// The finding is made as if wsRegPath already named the subkey; the path and write flag are put
// back afterwards. Write access is probed by opening the subkey from hRegRootKey with
// KEY_ALL_ACCESS.
void TClassScanRegOneBranch::ReportSubKey(const QString& subKeyName, const TErrorSet& errors)
{
    const QString savedPath = wsRegPath;
    const bool savedWrite = bHasWriteAccess;
    if (!wsRegPath.isEmpty() && !wsRegPath.endsWith(Backslash))
        wsRegPath += Backslash;
    wsRegPath += subKeyName;
    // The finding is the subkey's, and so is the right to change it.
    HKEY key = 0;
    bHasWriteAccess = RegOpenKeyExW(hRegRootKey, wsRegPath, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (bHasWriteAccess)
        RegCloseKey(key);
    ReportEntry(QString(), QString(), subKeyName, errors);
    wsRegPath = savedPath;
    bHasWriteAccess = savedWrite;
}

void TClassScanRegOneBranch::ReportUnknownSubKey(const QString& subKeyName)
{
    ReportSubKey(subKeyName, {itUnknownKey, itInvalidKeyName});
}

void TClassScanRegOneBranch::ReportEmptySubKey(const QString& subKeyName)
{
    ReportSubKey(subKeyName, {itEmptyKey, itInvalidKeyName});
}

bool TClassScanRegOneBranch::ReportIfNotOpened(const QString& subKeyName, bool opened)
{
    // No report is made once a stop is set, because WalkBranch also returns false when stopped.
    if (opened || bStop.load())
        return false;
    ReportUnknownSubKey(subKeyName);
    return true;
}

TBranchItemEvent TClassScanRegOneBranch::UnknownValueCallback()
{
    // Like the other callback factories, the returned callback returns true so the walk goes on
    // after reporting.
    return [this](HKEY, const QString& name, const TBranchCallbacks&) {
        ReportUnknownValue(name);
        return true;
    };
}

TBranchItemEvent TClassScanRegOneBranch::UnknownNamedValueCallback()
{
    return [this](HKEY, const QString& name, const TBranchCallbacks&) {
        // The unnamed default value is left alone.
        if (!name.isEmpty())
            ReportUnknownValue(name);
        return true;
    };
}

TBranchItemEvent TClassScanRegOneBranch::UnknownSubKeyCallback()
{
    return [this](HKEY, const QString& name, const TBranchCallbacks&) {
        ReportUnknownSubKey(name);
        return true;
    };
}

TBranchItemEvent TClassScanRegOneBranch::PathValueCallback()
{
    return [this](HKEY key, const QString& name, const TBranchCallbacks&) {
        (void)CheckValueAsPath(key, name);
        return true;
    };
}

bool TClassScanRegOneBranch::ListHasName(const QString& name, const QStringList& list)
{
    // The comparison is exact and case-sensitive.
    for (const QString& item : list)
        if (item == name)
            return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Class lookups

bool TClassScanRegOneBranch::ClassKeyFound(const QString& relativePath, bool registered) const
{
    // In registered mode the key must also hold a value or a subkey; otherwise opening it is
    // enough.
    const auto found = [registered](HKEY root, const QString& path) {
        return registered ? KeyHoldsAnything(root, path) : KeyExists(root, path);
    };
    // Leading backslashes are stripped, and an empty path is never found.
    QString path = relativePath;
    while (path.startsWith(Backslash))
        path.remove(0, 1);
    if (path.isEmpty())
        return false;
    // HKEY_CLASSES_ROOT and its Wow6432Node view are tried before any per-user classes.
    if (found(HKEY_CLASSES_ROOT, path) || found(HKEY_CLASSES_ROOT, QStringLiteral("Wow6432Node\\") + path))
        return true;
    // The classes of a hive below HKEY_USERS, or of HKEY_CURRENT_USER for an empty hive name. A
    // user's classes hive holds the classes at its top; any other hive (".DEFAULT" and the users'
    // own hives) holds them below Software\Classes.
    const auto inUserClasses = [&found, &path](HKEY root, const QString& hive) {
        // For example, with hive "abc_Classes" the lookup tries "abc_Classes\path" and then
        // "abc_Classes\Wow6432Node\path". With hive "abc" it tries the three Software layouts
        // under "abc\".
        if (LowerCaseW(hive).endsWith(QLatin1String("_classes")))
            return found(root, hive + Backslash + path) || found(root, hive + QStringLiteral("\\Wow6432Node\\") + path);
        const QString prefix = hive.isEmpty() ? QString() : hive + Backslash;
        return found(root, prefix + QStringLiteral("Software\\Classes\\") + path) ||
               found(root, prefix + QStringLiteral("Software\\Wow6432Node\\Classes\\") + path) ||
               found(root, prefix + QStringLiteral("Software\\Classes\\Wow6432Node\\") + path);
    };
    if (hRegRootKey == HKEY_LOCAL_MACHINE) {
        // A machine key serves every user, each through the classes view of its own: what one
        // loaded user's classes hold works for that user, so a scan of all users' hives never
        // judges it missing. Without them the view of the current user is all that can be seen.
        if (!m_loadUserHives)
            return false;
        // The first loaded user hive whose classes hold the key settles the answer.
        for (const QString& hive : std::as_const(UserHives()))
            if (inUserClasses(HKEY_USERS, hive))
                return true;
        return false;
    }
    // The classes branches of the user whose key is walked.
    if (hRegRootKey == HKEY_CURRENT_USER)
        return inUserClasses(HKEY_CURRENT_USER, QString());
    // For other roots the first non-empty segment of wsRegPath is the hive. For example,
    // "abc\Software\Classes\x" gives "abc", and an empty path gives no hive, so the key is not
    // found.
    const QString hive = wsRegPath.section(Backslash, 0, 0, QString::SectionSkipEmpty);
    return !hive.isEmpty() && inUserClasses(hRegRootKey, hive);
}

bool TClassScanRegOneBranch::ClassKeyExists(const QString& relativePath) const
{
    return ClassKeyFound(relativePath, false);
}

bool TClassScanRegOneBranch::ClassKeyRegistered(const QString& relativePath) const
{
    return ClassKeyFound(relativePath, true);
}

bool TClassScanRegOneBranch::WalkNamedClassKey(HKEY parent, const QString& subKeyName, const QString& relativePath,
                                               TBranchItemEvent onSubKey, TBranchItemEvent onValue)
{
    TBranchResult result;
    // ecNever keeps the walk from reporting emptiness itself, so the decision below can take class
    // references into account.
    const bool opened =
        WalkSubBranch(parent, subKeyName, std::move(onSubKey), std::move(onValue), TEmptyCheck::ecNever, &result);
    // An empty class key is reported only when m_classReferences holds no names for
    // ClassReferenceNameOf(relativePath).
    if (opened && result.bEmpty && !bStop.load() && !m_classReferences.Names(ClassReferenceNameOf(relativePath)))
        ReportEmptySubKey(subKeyName);
    return opened;
}

bool TClassScanRegOneBranch::ApplicationKeyMissing(const QString& name) const
{
    // An empty name counts as missing. Applications and CLSID go through ClassKeyMissing, while
    // AppID and TypeLib need only the key to exist.
    return name.isEmpty() || ClassKeyMissing(QStringLiteral("Applications\\") + name);
}

bool TClassScanRegOneBranch::AppIDKeyMissing(const QString& id) const
{
    return id.isEmpty() || !ClassKeyExists(QStringLiteral("AppID\\") + id);
}

bool TClassScanRegOneBranch::CLSIDKeyMissing(const QString& id) const
{
    return id.isEmpty() || ClassKeyMissing(QStringLiteral("CLSID\\") + id);
}

bool TClassScanRegOneBranch::TypeLibKeyMissing(const QString& id) const
{
    return id.isEmpty() || !ClassKeyExists(QStringLiteral("TypeLib\\") + id);
}

// ---------------------------------------------------------------------------------------------
// Shared key checks

bool TClassScanRegOneBranch::CheckDefaultIconKey(HKEY key, const QString& name, TBranchResult* result)
{
    // Values that are not icon references are checked as paths or else reported as unknown. The
    // reference value is read, and empty data is reported as an invalid path. Otherwise the first
    // invalid path in the data is reported. All subkeys are unknown.
    auto onValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        if (!IsDefaultIconReferenceValue(valueName)) {
            if (!CheckValueAsPath(k, valueName))
                ReportUnknownValue(valueName);
            return true;
        }
        QString data;
        bool reported = false;
        if (!ReadString(k, valueName, ReadChecks, data, reported) || IsExcludedName(data))
            return true;
        if (data.isEmpty()) {
            ReportEntry(valueName, data, QString(), {itInvalidValueData, itInvalidFilePath});
            return true;
        }
        QString path;
        if (GetFirstInvalidPath(data, path))
            ReportEntry(valueName, data, path, {itInvalidValueData, itInvalidFilePath});
        return true;
    };
    return WalkSubBranch(key, name, UnknownSubKeyCallback(), onValue, TEmptyCheck::ecEmpty, result);
}

bool TClassScanRegOneBranch::CheckPersistentHandlerKey(HKEY key, const QString& name, TBranchResult* result)
{
    // Only the default value is treated as a CLSID. Empty data reaches CLSIDKeyMissing, which
    // treats it as missing, so it is reported as well. Named values are checked as paths, and
    // their result is ignored.
    auto onValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        if (!valueName.isEmpty()) {
            (void)CheckValueAsPath(k, valueName);
            return true;
        }
        QString data;
        bool reported = false;
        if (ReadString(k, valueName, ReadChecks, data, reported) && !IsExcludedName(data) && CLSIDKeyMissing(data))
            ReportEntry(QString(), data, data, {itInvalidReferenceCLSID, itUnusedValue, itInvalidValueData});
        return true;
    };
    return WalkSubBranch(key, name, UnknownSubKeyCallback(), onValue, TEmptyCheck::ecNoValues, result);
}

bool TClassScanRegOneBranch::CheckShellKey(HKEY key, const QString& name, TBranchResult* result)
{
    // Each subkey is walked as a verb. Named values are reported as unknown, and the default value
    // is accepted.
    auto onVerb = [this](HKEY k, const QString& verb, const TBranchCallbacks&) { return ShellVerbCallback(k, verb); };
    return WalkSubBranch(key, name, onVerb, UnknownNamedValueCallback(), TEmptyCheck::ecNoSubKeys, result);
}

bool TClassScanRegOneBranch::ShellVerbCallback(HKEY key, const QString& verb)
{
    // What is checked for each verb value depends on VerbValueRule. With the string-then-path
    // rule, the path check runs only if no wrong-type report was made.
    auto onVerbValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        switch (VerbValueRule(valueName)) {
        case TVerbValueRule::vvNone:
            break;
        case TVerbValueRule::vvStringOnly:
            (void)ReportIfNotString(k, valueName);
            break;
        case TVerbValueRule::vvStringThenPath:
            if (!ReportIfNotString(k, valueName))
                (void)CheckValueDataAsPath(k, valueName);
            break;
        case TVerbValueRule::vvPath:
            (void)CheckValueAsPath(k, valueName);
            break;
        }
        return true;
    };

    auto onCommandValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        switch (CommandValueRule(valueName)) {
        case TCommandValueRule::cvNone:
            break;
        case TCommandValueRule::cvStringThenPath:
            if (!ReportIfNotString(k, valueName))
                (void)CheckValueDataAsPath(k, valueName);
            break;
        case TCommandValueRule::cvStringOnly:
            (void)ReportIfNotString(k, valueName);
            break;
        case TCommandValueRule::cvPathOrUnknown:
            if (!CheckValueAsPath(k, valueName))
                ReportUnknownValue(valueName);
            break;
        }
        return true;
    };

    // Only the DDE values picked by IsCheckedDdeValue are checked. Those whose data is not a valid
    // path are reported as unknown.
    auto onDdeValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        if (IsCheckedDdeValue(valueName) && !CheckValueAsPath(k, valueName))
            ReportUnknownValue(valueName);
        return true;
    };

    auto onDdeSubKey = [this](HKEY k, const QString& subKey, const TBranchCallbacks&) {
        if (IsKnownDdeSubKey(subKey)) {
            WalkSubBranch(k, subKey, UnknownSubKeyCallback(), UnknownNamedValueCallback(), TEmptyCheck::ecNoValues);
            return true;
        }
        // inner collects the findings of this walk alone, so bFound shows whether its empty check
        // reported the subkey.
        TBranchResult inner;
        WalkSubBranch(k, subKey, nullptr, nullptr, TEmptyCheck::ecEmpty, &inner);
        // An empty one has been reported as empty already.
        if (!inner.bFound && !bStop.load())
            ReportUnknownSubKey(subKey);
        return true;
    };

    auto onDropTargetValue = [this](HKEY k, const QString& valueName, const TBranchCallbacks&) {
        // ReadAllChecks includes rfEmptyData, so empty CLSID data is left to ReadString and not
        // passed on to CLSIDKeyMissing.
        if (IsUpperNameInList(valueName, {"CLSID"})) {
            QString data;
            bool reported = false;
            if (ReadString(k, valueName, ReadAllChecks, data, reported) && !IsExcludedName(data) &&
                CLSIDKeyMissing(data))
                ReportEntry(valueName, data, data, {itInvalidReferenceCLSID, itUnusedValue, itInvalidValueData});
            return true;
        }
        if (!CheckValueAsPath(k, valueName))
            ReportUnknownValue(valueName);
        return true;
    };

    // Takes copies of the lambdas above, because the returned callback is stored in the callbacks
    // of the verb walk.
    auto onVerbSubKey = [=, this](HKEY k, const QString& subKey, const TBranchCallbacks&) {
        switch (VerbSubKeyRule(subKey)) {
        case TVerbSubKeyRule::vsCommand:
            WalkSubBranch(k, subKey, UnknownSubKeyCallback(), onCommandValue, TEmptyCheck::ecNoValues);
            break;
        case TVerbSubKeyRule::vsDdeExec:
            WalkSubBranch(k, subKey, onDdeSubKey, onDdeValue, TEmptyCheck::ecEmpty);
            break;
        case TVerbSubKeyRule::vsDropTarget:
            WalkSubBranch(k, subKey, UnknownSubKeyCallback(), onDropTargetValue, TEmptyCheck::ecNoValues);
            break;
        case TVerbSubKeyRule::vsOther:
            WalkSubBranch(k, subKey, nullptr, nullptr, TEmptyCheck::ecEmpty);
            break;
        }
        return true;
    };

    WalkSubBranch(key, verb, onVerbSubKey, onVerbValue, TEmptyCheck::ecNoSubKeys);
    // Always returns true, so CheckShellKey goes on to the next verb.
    return true;
}

// Returns true only when this function made a report itself. It returns false when ReadString
// reported the value, when nothing was wrong, and when reportMissing is false for an unreadable or
// empty value.
bool TClassScanRegOneBranch::CheckProgIDValue(HKEY key, const QString& valueName, bool reportMissing)
{
    QString data;
    bool reported = false;
    if (!ReadString(key, valueName, ReadChecks, data, reported)) {
        // An unreadable value not reported by ReadString is reported as an empty ProgID reference,
        // with the value name as the item.
        if (!reported && reportMissing) {
            ReportEntry(valueName, QString(), valueName, {itExtEmptyReferenceProgID, itEmptyValue, itInvalidValueName});
            return true;
        }
        return false;
    }
    if (!data.isEmpty()) {
        if (!IsExcludedName(data) && ClassKeyMissing(data)) {
            ReportEntry(valueName, data, data, {itInvalidReferenceProgID, itUnusedValue, itInvalidValueData});
            return true;
        }
        return false;
    }
    // Data that is present but empty is reported as an empty reference with no item, and only when
    // reportMissing is set.
    if (reportMissing) {
        ReportEntry(valueName, QString(), QString(), {itExtEmptyReferenceProgID, itEmptyValue, itInvalidValueData});
        return true;
    }
    return false;
}

} // namespace cvn
