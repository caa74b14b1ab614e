// The walk of `TClassScanReg`: start keys, keys, values and their data.

#include "engine/uRegistryScan.h"

#include "foundation/uStrTools.h"
#include "foundation/uSynchronize.h"
#include "platform/uCvnException.h"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <thread>

namespace cvn {

namespace {

constexpr QChar Backslash = QLatin1Char('\\');
constexpr DWORD FirstKeyNameChars = 260;
constexpr DWORD ValueNameChars = 16383;

const QString& SymbolicLinkValueName()
{
    static const QString name = QStringLiteral("SymbolicLinkValue");
    return name;
}

/// An enumeration error after which every further index would fail too.
bool IsHandleFailure(LONG rc)
{
    return rc == ERROR_INVALID_HANDLE || rc == ERROR_KEY_DELETED || rc == ERROR_ACCESS_DENIED || rc == ERROR_BADDB;
}

bool IsLinkKey(HKEY key)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    return RegQueryValueExW(key, SymbolicLinkValueName(), &type, nullptr, &size) == ERROR_SUCCESS && type == REG_LINK;
}

/// What a key tells of itself: its counts, longest names and data, and last write.
struct TKeyInfo
{
    DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
    FILETIME written{};
    bool read = false;

    TKeyInfo(HKEY parent, const QString& path)
    {
        HKEY key = 0;
        if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return;
        read = RegQueryInfoKeyW(key, &subKeys, &maxSubKeyLen, &values, &maxValueNameLen, &maxValueLen, &written) ==
               ERROR_SUCCESS;
        RegCloseKey(key);
    }
    bool operator==(const TKeyInfo& o) const
    {
        return read && o.read && subKeys == o.subKeys && maxSubKeyLen == o.maxSubKeyLen && values == o.values &&
               maxValueNameLen == o.maxValueNameLen && maxValueLen == o.maxValueLen &&
               written.dwLowDateTime == o.written.dwLowDateTime && written.dwHighDateTime == o.written.dwHighDateTime;
    }
};

/// Whether `sub`, a key right below HKEY_USERS (`users`), is a user's "<hive>_Classes" key showing
/// the Software\Classes of that user's hive "<hive>" beside it, which the walk of the hive reaches
/// already: a walk of HKEY_USERS lists each of those keys once, under the hive's name. A hive loaded
/// under such a name on its own holds keys of its own and is walked.
bool IsClassesOfWalkedHive(HKEY users, const QString& sub)
{
    static const QString classes = QStringLiteral("_classes");
    if (sub.size() <= classes.size() || !LowerCaseW(sub).endsWith(classes))
        return false;
    return TKeyInfo(users, sub) == TKeyInfo(users, sub.chopped(classes.size()) + QStringLiteral("\\Software\\Classes"));
}

/// Closes a handle when it goes out of scope (also when a hook throws).
class TScanKeyCloser
{
public:
    explicit TScanKeyCloser(HKEY key) noexcept : m_key(key) {}
    ~TScanKeyCloser() { RegCloseKey(m_key); }
    TScanKeyCloser(const TScanKeyCloser&) = delete;
    TScanKeyCloser& operator=(const TScanKeyCloser&) = delete;

private:
    HKEY m_key;
};

/// Restores the walker's current-key fields when a subkey's walk is left, also by an exception.
class TKeyStateSaver
{
public:
    explicit TKeyStateSaver(TClassScanReg& w)
        : m_w(w), m_level(w.iCurrentLevel), m_abs(w.iAbsoluteLevel), m_path(w.wsRegPath), m_normRoot(w.hNormRootKey),
          m_normPath(w.wsNormPath), m_normLevel(w.iNormLevel)
    {
    }
    ~TKeyStateSaver()
    {
        m_w.iCurrentLevel = m_level;
        m_w.iAbsoluteLevel = m_abs;
        m_w.wsRegPath = std::move(m_path);
        m_w.hNormRootKey = m_normRoot;
        m_w.wsNormPath = std::move(m_normPath);
        m_w.iNormLevel = m_normLevel;
    }
    TKeyStateSaver(const TKeyStateSaver&) = delete;
    TKeyStateSaver& operator=(const TKeyStateSaver&) = delete;

private:
    TClassScanReg& m_w;
    int m_level;
    int m_abs;
    QString m_path;
    HKEY m_normRoot;
    QString m_normPath;
    int m_normLevel;
};

} // namespace

TClassScanReg::TClassScanReg() = default;

TClassScanReg::~TClassScanReg() = default;

void TClassScanReg::ClearKeys()
{
    KeysToScan.Clear();
}

int TClassScanReg::AddKey(HKEY root, const QString& keyPath, const QString& valueName, TSearchInSet reportSet)
{
    QString path = LowerCaseW(keyPath);
    qsizetype from = 0;
    qsizetype to = path.size();
    while (from < to && path[from] == Backslash)
        ++from;
    while (to > from && path[to - 1] == Backslash)
        --to;
    path = path.mid(from, to - from);
    EnsureKeyPathBackslashes(path);
    KeysToScan.NewEntry(root, path, LowerCaseW(valueName), QString(), 0, reportSet);
    return KeysToScan.GetCount() - 1;
}

void TClassScanReg::ClearExcludedKeys()
{
    // The index points into the list: a list changed during a walk is tested one by one.
    m_exclusionsIndexed = false;
    m_exclusionIndex.Clear();
    ExcludedKeys.Clear();
}

bool TClassScanReg::AddExcludedKeys(const TListRegEntries* list)
{
    m_exclusionsIndexed = false;
    m_exclusionIndex.Clear();
    return ExcludedKeys.AddCopies(list);
}

void TClassScanReg::SetExcludedNames(const TWStrList* list)
{
    if (!list)
        return;
    ExcludedNames.Clear();
    for (const QString& s : *list)
        if (!s.isEmpty())
            ExcludedNames.Add(LowerCaseW(s));
}

bool TClassScanReg::IsExcludedKey(HKEY root, const QString& keyPath, const QString& valueName, int level,
                                  bool alreadyLower) const
{
    if (ExcludedKeys.GetCount() == 0)
        return false;
    if (m_exclusionsIndexed && level < 0)
        return alreadyLower ? m_exclusionIndex.Matches(root, keyPath, valueName)
                            : m_exclusionIndex.Matches(root, LowerCaseW(keyPath), LowerCaseW(valueName));
    return ExcludedKeys.HasMatch(level, root, keyPath, valueName, alreadyLower);
}

bool TClassScanReg::IsExcludedValueOfWalkedKey() const
{
    if (!m_exclusionsIndexed)
        return IsExcludedKey(hNormRootKey, wsNormPath, LowerCaseW(wsRegValueName), iNormLevel, true);
    // The walk reads the values of a key no pattern without a value name covers (it would not
    // have read them otherwise), so only the patterns that name a value are left to test.
    if (!m_exclusionIndex.HasValuePatterns())
        return false;
    return m_exclusionIndex.MatchesValuePattern(hNormRootKey, wsNormPath, LowerCaseW(wsRegValueName));
}

bool TClassScanReg::IsExcludedName(const QString& text) const
{
    if (ExcludedNames.GetCount() == 0 || text.isEmpty())
        return false;
    const QString lower = LowerCaseW(text);
    for (const QString& fragment : ExcludedNames) {
        if (fragment.size() > lower.size())
            continue;
        if (lower.contains(fragment))
            return true;
    }
    return false;
}

void TClassScanReg::SetMode(bool countMode, int level, TNotifyEvent onFound, TNotifyEvent onKey, TNotifyEvent onEnd)
{
    bCountMode = countMode;
    OnKey = std::move(onKey);
    OnEnd = std::move(onEnd);
    if (countMode) {
        OnFound = nullptr;
        if (level > 0)
            iMaxLevel = level;
        else if (level == 0)
            iMaxLevel = -1;
        iCountLevel = iMaxLevel;
    } else {
        OnFound = std::move(onFound);
        iMaxLevel = -1;
        iCountLevel = level;
    }
}

bool TClassScanReg::PrepareScan(QString& /*error*/)
{
    return true;
}

void TClassScanReg::Scan()
{
    bStop = false;
    // A leader that does not walk must not leave the other walkers of its share waiting.
    struct TLeaderDone
    {
        TClassScanReg& walker;
        ~TLeaderDone()
        {
            if (walker.WalkShare && walker.bWalkLeader) {
                // What the leader found before it failed still reaches the share.
                walker.FlushWorksOrDrop();
                walker.WalkShare->LeaderDone();
            }
        }
    } leaderDone{*this};
    if (bPaused)
        return;
    bScanComplete = false;
    ScanErrors.clear();
    QString refusal;
    bool accepted = false;
    try {
        accepted = PrepareScan(refusal);
    } catch (...) {
        refusal = CurrentExceptionText();
    }
    if (accepted) {
        // The list stays as it is for the whole walk: its index is made once.
        m_exclusionIndex.Build(ExcludedKeys);
        m_exclusionsIndexed = true;
        try {
            PrepareOwnStarts();
            if (WalkShare)
                ScanShared();
            else
                ScanKeys();
        } catch (...) {
            m_exclusionsIndexed = false;
            m_exclusionIndex.Clear();
            throw;
        }
        m_exclusionsIndexed = false;
        m_exclusionIndex.Clear();
    } else
        ScanErrors << refusal;
    bScanComplete = accepted && ScanErrors.isEmpty() && !bStop;
    bStop = true;
    iCurrentLevel = -1;
    iAbsoluteLevel = -1;
    m_currentKeyEntry = nullptr;
    if (OnEnd)
        OnEnd(this);
}

void TClassScanReg::Stop()
{
    if (WalkShare)
        WalkShare->Stop();
    bPaused = false;
    bStop = true;
}

void TClassScanReg::TogglePause()
{
    bPaused = !bPaused.load();
}

void TClassScanReg::DoEntryFound()
{
    if (OnFound)
        OnFound(this);
}

bool TClassScanReg::ReadKeyDate(HKEY key)
{
    FILETIME ft;
    if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, &ft) != ERROR_SUCCESS)
        return false;
    ftLastWriteTime = ft;
    // 100-ns ticks since 1601; the calendar conversion refuses values with the top bit set.
    const std::uint64_t ticks = ft.Value();
    if (ticks >= (std::uint64_t(1) << 63)) {
        wsRegValueDate = QStringLiteral("unknown");
        return false;
    }
    constexpr std::int64_t TicksPerMs = 10000;
    constexpr std::int64_t MsFrom1601To1970 = 11644473600000LL;
    const std::int64_t ms = std::int64_t(ticks / TicksPerMs) - MsFrom1601To1970;
    const QDateTime dt = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    if (!dt.isValid()) {
        wsRegValueDate = QStringLiteral("unknown");
        return false;
    }
    const QDate d = dt.date();
    const QTime t = dt.time();
    int hour12 = t.hour() % 12;
    if (hour12 == 0)
        hour12 = 12;
    wsRegValueDate = QStringLiteral("%1/%2/%3 %4:%5%6")
                         .arg(d.month(), 2, 10, QLatin1Char('0'))
                         .arg(d.day(), 2, 10, QLatin1Char('0'))
                         .arg(d.year(), 4, 10, QLatin1Char('0'))
                         .arg(hour12, 2, 10, QLatin1Char('0'))
                         .arg(t.minute(), 2, 10, QLatin1Char('0'))
                         .arg(t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    return true;
}

void TClassScanReg::WaitWhilePaused()
{
    if (bThreaded) {
        // A worker thread waits at its thread's pause point; a stop request of the thread ends
        // the walk here.
        if (PausePoint && !PausePoint())
            bStop = true;
        while (bPaused.load() && !bStop.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return;
    }
    if (bPaused.load() && !bStop.load())
        (void)WaitPumping([this] { return !bPaused.load() || bStop.load(); });
}

void TClassScanReg::Normalize()
{
    bool changed = NormalizeUserHivePath(hNormRootKey, wsNormPath, iNormLevel);
    changed = NormalizeClassesPath(hNormRootKey, wsNormPath, iNormLevel) || changed;
    changed = NormalizeControlSetPath(hNormRootKey, wsNormPath, iNormLevel) || changed;
    (void)changed;
}

QString TClassScanReg::RegistryCasePath(HKEY root, const QString& path) const
{
    const QStringList parts = path.split(Backslash, Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return QString();
    QStringList out;
    HKEY parent = root;
    bool ownParent = false;
    std::u16string buf(FirstKeyNameChars + 1, u'\0');
    for (const QString& part : parts) {
        QString found = part;
        for (DWORD index = 0; parent != 0; ++index) {
            DWORD len = DWORD(buf.size());
            LONG rc = RegEnumKeyExW(parent, index, buf.data(), &len, nullptr);
            if (rc == ERROR_MORE_DATA) {
                buf.assign(std::size_t(len) + 1, u'\0');
                len = DWORD(buf.size());
                rc = RegEnumKeyExW(parent, index, buf.data(), &len, nullptr);
            }
            if (rc == ERROR_NO_MORE_ITEMS || IsHandleFailure(rc))
                break;
            if (rc != ERROR_SUCCESS)
                continue;
            const QString name = QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(len));
            if (LowerCaseW(name) == LowerCaseW(part)) {
                found = name;
                break;
            }
        }
        out << found;
        HKEY next = 0;
        if (parent != 0 && RegOpenKeyExW(parent, part, 0, KEY_READ, &next) != ERROR_SUCCESS)
            next = 0;
        if (ownParent)
            RegCloseKey(parent);
        parent = next;
        ownParent = next != 0;
    }
    if (ownParent)
        RegCloseKey(parent);
    return out.join(Backslash);
}

namespace {

/// Whether `path` is `ancestor` or lies below it (both lower case with both backslashes).
bool IsAtOrBelow(const QString& path, const QString& ancestor)
{
    return path.startsWith(ancestor);
}

} // namespace

void TClassScanReg::PrepareOwnStarts()
{
    m_ownStarts.clear();
    m_linkTargets.clear();
    for (const TMyListNode* node = KeysToScan.GetFirstNode(); node; node = TMyList::GetNextNode(node)) {
        const auto* entry = static_cast<const TRegEntry*>(node->Data());
        TOwnStart own;
        if (entry) {
            HKEY root = 0;
            QString path;
            own.bViaLink = ResolveKeyLinks(entry->hRootKey, entry->wsKeyPath, root, path);
            own.hRoot = own.bViaLink ? root : entry->hRootKey;
            own.wsLowerPath = LowerCaseW(path);
            EnsureKeyPathBackslashes(own.wsLowerPath);
            if (own.wsLowerPath.isEmpty())
                own.wsLowerPath = Backslash;
        }
        m_ownStarts.push_back(std::move(own));
    }
    // A start key reached through a link is left out when another start key walks the same key
    // (or a key above it, to every depth, with every hook it asks for).
    std::size_t i = 0;
    for (const TMyListNode* node = KeysToScan.GetFirstNode(); node; node = TMyList::GetNextNode(node), ++i) {
        const auto* entry = static_cast<const TRegEntry*>(node->Data());
        TOwnStart& own = m_ownStarts[i];
        if (!entry || !own.bViaLink)
            continue;
        std::size_t j = 0;
        bool inBranch = false;
        for (const TMyListNode* other = KeysToScan.GetFirstNode(); other && !own.bCovered;
             other = TMyList::GetNextNode(other), ++j) {
            const auto* otherEntry = static_cast<const TRegEntry*>(other->Data());
            const TOwnStart& o = m_ownStarts[j];
            if (j == i || !otherEntry || o.bCovered || o.hRoot != own.hRoot || (o.bViaLink && j > i))
                continue;
            const bool same = o.wsLowerPath == own.wsLowerPath;
            const bool below = IsAtOrBelow(own.wsLowerPath, o.wsLowerPath);
            inBranch = inBranch || (below && !o.bViaLink);
            const bool hooks = (otherEntry->ReportSet.Byte() & entry->ReportSet.Byte()) == entry->ReportSet.Byte();
            // A count leaves out what the pass it counts for leaves out: the pass walks every depth.
            if (!hooks || !(same || (below && (iMaxLevel < 0 || bCountMode))))
                continue;
            // Only a walk that really enters the key takes it in: an analyzer may pass over keys
            // below its start keys, or walk them with other rules than the start key's.
            const QStringList rest = own.wsLowerPath.mid(o.wsLowerPath.size()).split(Backslash, Qt::SkipEmptyParts);
            own.bCovered = WalkTakesIn(*otherEntry, *entry, rest);
        }
        // Walked itself inside another start key's branch: its keys are named as that branch names
        // them, so that an entry, its exclusions, its risk and its twins in other categories are
        // one key whichever start key reaches it.
        own.bOwnName = !own.bCovered && inBranch && own.hRoot == entry->hRootKey;
    }
}

bool TClassScanReg::WalkTakesIn(const TRegEntry& /*walked*/, const TRegEntry& /*start*/,
                                const QStringList& /*below*/) const
{
    return true;
}

bool TClassScanReg::TakeLinkTarget(HKEY root, const QString& lowerPath)
{
    for (const TOwnStart& own : m_ownStarts)
        if (!own.bCovered && own.hRoot == root && !own.wsLowerPath.isEmpty() && IsAtOrBelow(lowerPath, own.wsLowerPath))
            return false;
    QString linkPath = LowerCaseW(wsRegPath);
    EnsureKeyPathBackslashes(linkPath);
    if (IsAtOrBelow(linkPath, lowerPath))
        return false;
    for (const auto& [r, p] : m_linkTargets)
        if (r == root && IsAtOrBelow(lowerPath, p))
            return false;
    m_linkTargets.emplace_back(root, lowerPath);
    return true;
}

bool TClassScanReg::CountsLastLevelFromParent() const
{
    // Only a plain count: nothing looks at the keys of the last level, none of them can be
    // excluded, and none is refused for want of write access.
    return bCountMode && iMaxLevel > 0 && CountTakesLastLevelFromParent() && iAbsoluteLevel < MaxWalkKeyDepth;
}

bool TClassScanReg::CountTakesLastLevelFromParent() const
{
    // A count keeps the key check only where the walker asks for it in count mode.
    return !(OnKeyCheck && (bCountMode || bKeyCheckInCountMode)) && !bOnlyWritableKeys &&
           ExcludedKeys.GetCount() == 0 && ExcludedNames.GetCount() == 0;
}

bool TClassScanReg::NeedsValues() const
{
    return OnValueNameCheck || OnValueDataQuery || OnStringValueCheck || OnOtherValueCheck || OnKeyDone;
}

void TClassScanReg::ScanKeys()
{
    iKeysScanned = 0;
    iCountedKeysScanned = 0;
    if (bCountMode) {
        OnFound = nullptr;
        OnKeyDone = nullptr;
        OnValueNameCheck = nullptr;
        OnValueDataQuery = nullptr;
        OnStringValueCheck = nullptr;
        OnOtherValueCheck = nullptr;
        if (!bKeyCheckInCountMode)
            OnKeyCheck = nullptr;
    }
    int startIndex = -1;
    for (const TMyListNode* node = KeysToScan.GetFirstNode(); node && !bStop.load();
         node = TMyList::GetNextNode(node)) {
        ++startIndex;
        m_startIndex = startIndex;
        const auto* entry = static_cast<const TRegEntry*>(node->Data());
        QString where;
        try {
            if (!entry)
                throw ECvnException(QStringLiteral("Empty Key record to scan"));
            m_currentKeyEntry = entry;
            const TOwnStart& own = m_ownStarts.at(std::size_t(startIndex));
            // A start key named through a link is left to the start key that walks the same key.
            if (own.bCovered)
                continue;
            hRegRootKey = entry->hRootKey;
            wsRegRootKey = entry->wsRootName;
            iAbsoluteLevel = KeyPathDepth(entry->wsKeyPath);
            QString trimmed = entry->wsKeyPath;
            while (trimmed.startsWith(Backslash))
                trimmed.remove(0, 1);
            while (trimmed.endsWith(Backslash))
                trimmed.chop(1);
            where = trimmed.isEmpty() ? wsRegRootKey : wsRegRootKey + Backslash + trimmed;
            // The start key's path stays as it was added (lower case from `AddKey`); the names below
            // it come as the registry keeps them (exclusions and entries compare paths without case).
            // A start key inside another start key's branch is named by its own path.
            wsRegPath = trimmed;
            if (own.bOwnName) {
                wsRegPath = RegistryCasePath(own.hRoot, own.wsLowerPath);
                iAbsoluteLevel = KeyPathDepth(wsRegPath);
            }
            iCurrentLevel = 0;
            // Exclusions are tested on the key itself, whatever link the start path passes through
            // (the exclusion lists hold the own path of every excluded key too).
            hNormRootKey = own.hRoot;
            wsNormPath = own.wsLowerPath == QString(Backslash) ? QString() : own.wsLowerPath;
            Normalize();
            // A start key is tested against every excluded entry, like any key below it (no depth
            // hint): a start key inside an excluded branch must not bring that branch back.
            iNormLevel = -1;
            ScanKey(hRegRootKey, wsRegPath, 0, entry->ReportSet, 0, 0);
        } catch (...) {
            ScanErrors << (where.isEmpty() ? CurrentExceptionText()
                                           : where + QStringLiteral(": ") + CurrentExceptionText());
        }
    }
}

bool TClassScanReg::ScanKey(HKEY parent, const QString& name, int level, TSearchInSet reportSet,
                            std::intptr_t branchTag, int linkDepth)
{
    WaitWhilePaused();
    if (bStop.load() || (iMaxLevel >= 0 && level > iMaxLevel))
        return false;
    if (iAbsoluteLevel > MaxWalkKeyDepth)
        return false;

    HKEY key = 0;
    bool write = false;
    if (level == 0) {
        if (!OpenScanKey(parent, name, bOnlyWritableKeys, key, write))
            return false;
    } else {
        // The link key itself first, so that the walk can count the links it follows.
        if (!OpenScanKey(parent, name, bOnlyWritableKeys, key, write, REG_OPTION_OPEN_LINK))
            return false;
        if (IsLinkKey(key)) {
            // Wine keeps some keys as links to others (the 32-bit App Paths to the 64-bit one): the
            // key a link names is walked under its own path, and only where no start key and no
            // earlier link of this walk reaches it, so that it is listed once and every exclusion
            // of it holds.
            HKEY targetRoot = 0;
            QString targetPath;
            const bool named = LinkKeyTarget(key, hRegRootKey, targetRoot, targetPath);
            RegCloseKey(key);
            // A count that ends at this level may count the subkeys from their parent, links to
            // keys walked elsewhere included: the progress then counts such a link as well.
            const auto leftToAnother = [this] {
                if (iCountLevel > 0 && iCurrentLevel == iCountLevel && CountTakesLastLevelFromParent())
                    ++iCountedKeysScanned;
                return false;
            };
            if (!named || linkDepth >= MaxWalkLinkDepth)
                return leftToAnother();
            HKEY ownRoot = targetRoot;
            QString ownPath = targetPath;
            (void)ResolveKeyLinks(targetRoot, targetPath, ownRoot, ownPath);
            QString lowerPath = LowerCaseW(ownPath);
            EnsureKeyPathBackslashes(lowerPath);
            if (lowerPath.isEmpty())
                lowerPath = Backslash;
            if (ownRoot != hRegRootKey || !TakeLinkTarget(ownRoot, lowerPath))
                return leftToAnother();
            ++linkDepth;
            wsRegPath = RegistryCasePath(ownRoot, ownPath);
            iAbsoluteLevel = KeyPathDepth(ownPath);
            hNormRootKey = ownRoot;
            wsNormPath = lowerPath;
            iNormLevel = -1;
            Normalize();
            if (iAbsoluteLevel > MaxWalkKeyDepth || !OpenScanKey(ownRoot, ownPath, bOnlyWritableKeys, key, write))
                return false;
        }
    }
    TScanKeyCloser closer(key);
    bHasWriteAccess = write;

    CountOpenedKey();
    rdRegDataType = TRegDataType::rdUnknown;
    if (OnKey)
        OnKey(this);

    tsiWhere = TSearchIn::siRegPath;
    bool descend = true;
    bool scanValues = true;
    if (IsExcludedKey(hNormRootKey, wsNormPath, QString(), iNormLevel, true)) {
        descend = false;
        scanValues = false;
    } else if (reportSet.Has(TSearchIn::siRegPath) && OnKeyCheck) {
        OnKeyCheck(this, key, level, descend, branchTag, scanValues);
    }

    bool noValues = scanValues && NeedsValues() ? ScanValues(key, reportSet, branchTag) : false;

    bool result = false;
    // The top of HKEY_USERS counts its keys one by one: a user's classes key beside its hive is left out.
    const bool usersTop = hRegRootKey == HKEY_USERS && iAbsoluteLevel == 0;
    if (descend && !usersTop && CountsLastLevelFromParent() && iCurrentLevel + 1 == iMaxLevel) {
        // A count that ends at the next level needs no handle on each of its keys: the parent
        // knows how many it has.
        DWORD subKeys = 0;
        if (RegQueryInfoKeyW(key, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
            // The subkeys are counted at their own level, as if each had been opened.
            ++iCurrentLevel;
            for (DWORD n = 0; n < subKeys && !bStop.load(); ++n) {
                CountOpenedKey();
                if (OnKey)
                    OnKey(this);
            }
            --iCurrentLevel;
            return false;
        }
    }
    if (descend && (iMaxLevel < 0 || iCurrentLevel < iMaxLevel)) {
        result = true;
        if (m_keyNameBuffers.size() <= std::size_t(level))
            m_keyNameBuffers.resize(std::size_t(level) + 1, std::u16string(FirstKeyNameChars + 1, u'\0'));
        for (DWORD index = 0; !bStop.load(); ++index) {
            std::u16string& buf = m_keyNameBuffers[std::size_t(level)];
            DWORD len = DWORD(buf.size());
            LONG rc = RegEnumKeyExW(key, index, buf.data(), &len, nullptr);
            if (rc == ERROR_MORE_DATA) {
                buf.assign(std::size_t(len) + 1, u'\0');
                len = DWORD(buf.size());
                rc = RegEnumKeyExW(key, index, buf.data(), &len, nullptr);
            }
            if (rc == ERROR_NO_MORE_ITEMS)
                break;
            if (rc != ERROR_SUCCESS) {
                // A handle that fails for good would fail at every index for ever.
                if (IsHandleFailure(rc))
                    break;
                continue;
            }
            const QString sub = QString(reinterpret_cast<const QChar*>(buf.data()), qsizetype(len));
            if (usersTop && IsClassesOfWalkedHive(key, sub))
                continue;
            bool childEmpty = false;
            {
                TKeyStateSaver saved(*this);
                ++iCurrentLevel;
                ++iAbsoluteLevel;
                if (!wsRegPath.isEmpty() && !wsRegPath.endsWith(Backslash))
                    wsRegPath += Backslash;
                wsRegPath += sub;
                if (!wsNormPath.endsWith(Backslash))
                    wsNormPath += Backslash;
                wsNormPath += LowerCaseW(sub);
                wsNormPath += Backslash;
                iNormLevel = -1;
                Normalize();
                if (!(WalkShare && iCurrentLevel == WalkShare->SplitLevel() &&
                      QueueBranch(key, sub, reportSet, branchTag, linkDepth)))
                    childEmpty = ScanKey(key, sub, iCurrentLevel, reportSet, branchTag, linkDepth);
            }
            result = result && childEmpty;
        }
        if (reportSet.Has(TSearchIn::siRegPath)) {
            tsiWhere = TSearchIn::siRegPath;
            bool unused = false;
            if (OnKeyDone)
                OnKeyDone(this, key, noValues, result, unused);
        } else {
            noValues = false;
        }
    } else {
        noValues = false;
    }
    return result && noValues;
}

void TClassScanReg::QueueWork(TWalkShare::TWork work)
{
    constexpr std::size_t WorksPerRun = 64;
    if (!WalkShare)
        return;
    if (!m_works.empty() && m_worksPiece != iWalkPiece)
        FlushWorks();
    m_worksPiece = iWalkPiece;
    m_works.push_back(std::move(work));
    if (m_works.size() >= WorksPerRun)
        FlushWorks();
}

void TClassScanReg::FlushWorks()
{
    if (WalkShare && !m_works.empty())
        WalkShare->QueueMany(m_worksPiece, m_works);
    m_works.clear();
}

void TClassScanReg::FlushWorksOrDrop() noexcept
{
    // Called where the walk of a piece ends, also by an exception: were there no memory to hand the
    // findings over, they are dropped and the scan records the failure.
    try {
        FlushWorks();
    } catch (...) {
        m_works.clear();
        try {
            ScanErrors << CurrentExceptionText();
        } catch (...) {
        }
    }
}

void TClassScanReg::ScanShared()
{
    iKeysScanned = 0;
    iCountedKeysScanned = 0;
    if (bWalkLeader) {
        // Done before the leader takes branches itself (a failure is made done by Scan).
        iWalkPiece = WalkShare->LeaderPiece();
        ScanKeys();
        FlushWorks();
        WalkShare->LeaderDone();
    }
    TWalkShare::TBranch branch;
    while (!bStop.load() && WalkShare->TakeBranch(branch))
        ScanBranch(branch);
}

bool TClassScanReg::QueueBranch(HKEY parent, const QString& name, TSearchInSet reportSet, std::intptr_t branchTag,
                                int linkDepth)
{
    // The branch gets a handle of its own: the parent's is closed when the leader moves on.
    TWalkShare::TBranch branch;
    if (RegOpenKeyExW(parent, QString(), 0, KEY_READ, &branch.hParent) != ERROR_SUCCESS)
        return false;
    branch.wsName = name;
    branch.iStartIndex = m_startIndex;
    branch.iLevel = iCurrentLevel;
    branch.iAbsoluteLevel = iAbsoluteLevel;
    branch.wsRegPath = wsRegPath;
    branch.hNormRootKey = hNormRootKey;
    branch.wsNormPath = wsNormPath;
    branch.iNormLevel = iNormLevel;
    branch.ReportSet = reportSet.Byte();
    branch.BranchTag = branchTag;
    branch.iLinkDepth = linkDepth;
    // The leader's findings so far belong to the piece that ends here.
    FlushWorks();
    iWalkPiece = WalkShare->QueueBranch(std::move(branch));
    return true;
}

void TClassScanReg::ScanBranch(TWalkShare::TBranch& branch)
{
    struct TBranchDone
    {
        TWalkShare& share;
        TWalkShare::TBranch& branch;
        ~TBranchDone()
        {
            RegCloseKey(branch.hParent);
            branch.hParent = 0;
            share.PieceDone(branch.iPiece);
        }
    } done{*WalkShare, branch};
    struct TFlush
    {
        TClassScanReg& walker;
        // The branch's findings reach the share before its piece is marked done.
        ~TFlush() { walker.FlushWorksOrDrop(); }
    } flush{*this};
    const TRegEntry* entry = KeysToScan.Entry(branch.iStartIndex);
    if (!entry)
        return;
    m_currentKeyEntry = entry;
    m_startIndex = branch.iStartIndex;
    hRegRootKey = entry->hRootKey;
    wsRegRootKey = entry->wsRootName;
    iWalkPiece = branch.iPiece;
    iCurrentLevel = branch.iLevel;
    iAbsoluteLevel = branch.iAbsoluteLevel;
    wsRegPath = branch.wsRegPath;
    hNormRootKey = branch.hNormRootKey;
    wsNormPath = branch.wsNormPath;
    iNormLevel = branch.iNormLevel;
    try {
        (void)ScanKey(branch.hParent, branch.wsName, branch.iLevel, TSearchInSet::FromByte(branch.ReportSet),
                      branch.BranchTag, branch.iLinkDepth);
    } catch (...) {
        ScanErrors << wsRegRootKey + Backslash + branch.wsRegPath + QStringLiteral(": ") + CurrentExceptionText();
    }
}

bool TClassScanReg::ScanValues(HKEY key, TSearchInSet reportSet, std::intptr_t branchTag)
{
    WaitWhilePaused();
    if (m_valueNameBuffer.empty())
        m_valueNameBuffer.assign(ValueNameChars + 1, u'\0');
    // With the data wanted, type and data come with the name: one call per value instead of three.
    const bool withData = reportSet.Has(TSearchIn::siRegData);
    if (withData && m_dataBuffer.size() < 1024)
        m_dataBuffer.resize(1024);
    DWORD calls = 0;
    for (DWORD index = 0; !bStop.load(); ++index) {
        ++calls;
        LONG rc = ERROR_MORE_DATA;
        DWORD len = 0;
        for (int attempt = 0; attempt < 2 && rc == ERROR_MORE_DATA; ++attempt) {
            len = DWORD(m_valueNameBuffer.size());
            m_valueType = REG_NONE;
            m_valueSize = withData ? DWORD(m_dataBuffer.size() - 2) : 0;
            rc = RegEnumValueW(key, index, m_valueNameBuffer.data(), &len, withData ? &m_valueType : nullptr,
                               withData ? reinterpret_cast<BYTE*>(m_dataBuffer.data()) : nullptr,
                               withData ? &m_valueSize : nullptr);
            if (rc == ERROR_MORE_DATA) {
                if (len + 1 > m_valueNameBuffer.size())
                    m_valueNameBuffer.assign(std::size_t(len) + 1, u'\0');
                // Two bytes of room beyond the data for the NUL an odd-sized string is given.
                if (withData && qsizetype(m_valueSize) + 2 > m_dataBuffer.size())
                    m_dataBuffer.resize(qsizetype(m_valueSize) + 2);
            }
        }
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS) {
            if (IsHandleFailure(rc))
                break;
            continue;
        }
        wsRegValueName = QString(reinterpret_cast<const QChar*>(m_valueNameBuffer.data()), qsizetype(len));
        wsRegValueDate.clear();
        wsRegValueData.clear();
        wsInvalidSubString.clear();
        wsComment.clear();
        rdRegDataType = TRegDataType::rdUnknown;
        if (!wsRegValueName.isEmpty() && ExcludedKeys.GetCount() > 0 && IsExcludedValueOfWalkedKey())
            continue;
        tsiWhere = TSearchIn::siRegValueName;
        bool proceed = !IsExcludedName(wsRegValueName);
        if (proceed && reportSet.Has(TSearchIn::siRegValueName) && OnValueNameCheck)
            OnValueNameCheck(this, key, branchTag, proceed);
        if (proceed) {
            tsiWhere = TSearchIn::siRegData;
            if (withData)
                DataStep(key, branchTag);
        }
    }
    return calls == 1;
}

void TClassScanReg::DataStep(HKEY key, std::intptr_t branchTag)
{
    bool proceed = true;
    if (OnValueDataQuery)
        OnValueDataQuery(this, key, branchTag, proceed);
    if (!proceed)
        return;
    const DWORD type = m_valueType;
    const DWORD size = m_valueSize;
    rdRegDataType = RegTypeToDataType(type);
    wsRegValueData.clear();
    const bool isString = (type == REG_SZ && size > 0) || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
    if (!isString) {
        bool other = true;
        if (OnOtherValueCheck)
            OnOtherValueCheck(this, key, branchTag, other);
        return;
    }
    if (type == REG_MULTI_SZ) {
        if (size > 0)
            wsRegValueData = StringsToDisplayText(MultiSzBytesToStrings(m_dataBuffer.left(qsizetype(size))));
    } else {
        // An odd last byte becomes a character with a zero high byte; the terminating NUL is
        // dropped, NULs inside the data stay and data without a terminator is kept whole.
        m_dataBuffer[qsizetype(size)] = '\0';
        qsizetype chars = qsizetype((size + 1) / 2);
        const auto* units = reinterpret_cast<const char16_t*>(m_dataBuffer.constData());
        if (chars > 0 && units[chars - 1] == u'\0')
            --chars;
        wsRegValueData = QString(reinterpret_cast<const QChar*>(units), chars);
    }
    proceed = !IsExcludedName(wsRegValueData);
    if (proceed && OnStringValueCheck)
        OnStringValueCheck(this, key, branchTag, proceed);
}

} // namespace cvn
