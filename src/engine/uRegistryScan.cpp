// Start-key and exclusion lists, key paths, the normalisations and the matching rule of excluded
// entries, and the multi-string and key-list helpers. The walk itself is in uRegistryScan_Walk.cpp.

#include "engine/uRegistryScan.h"

#include "foundation/uStrTools.h"
#include "platform/uMachine.h"
#include "platform/uRegistryStore.h"

namespace cvn {

namespace {

constexpr QChar Backslash = QLatin1Char('\\');

/// `path` with one backslash at each end, unless it is empty or already has them.
QString WithBothBackslashes(const QString& path)
{
    // An empty path stands for the whole root and must stay empty, and a path that already has
    // both backslashes is returned as it is, so the common case makes no new string.
    if (path.isEmpty() || (path.startsWith(Backslash) && path.endsWith(Backslash)))
        return path;
    QString out = path;
    EnsureKeyPathBackslashes(out);
    return out;
}

/// `path` prepared for a list entry: a trailing backslash when a value name is given, a leading
/// one when a root is given.
QString EntryPath(HKEY root, const QString& path, const QString& valueName)
{
    // Example: root HKEY_LOCAL_MACHINE, path "software\foo", value "bar" gives "\software\foo\".
    // With root 0 and no value name, "foo" stays "foo"; `RegEntryMatches` adds the missing
    // backslashes when it compares.
    QString out = path;
    if (out.isEmpty())
        return out;
    if (!valueName.isEmpty() && !out.endsWith(Backslash))
        out += Backslash;
    if (root != 0 && !out.startsWith(Backslash))
        out.prepend(Backslash);
    return out;
}

} // namespace

// Any ordinal outside the three enumerators, such as one read back from a stored byte, falls
// through the switch and gives an empty name.
QString SearchInName(TSearchIn where)
{
    switch (where) {
    case TSearchIn::siRegPath:
        return QStringLiteral("siRegPath");
    case TSearchIn::siRegValueName:
        return QStringLiteral("siRegValueName");
    case TSearchIn::siRegData:
        return QStringLiteral("siRegData");
    }
    return QString();
}

// ---------------------------------------------------------------------------------------------
// TListRegEntries

TListRegEntries::~TListRegEntries()
{
    // The base destructor cannot reach this class's FreeItem.
    TMyList::Clear();
}

void* TListRegEntries::NewItem()
{
    return new TRegEntry();
}

// A null record is reported as not freed. Both pointers are cleared after the delete so the node
// no longer refers to the freed record.
bool TListRegEntries::FreeItem(void*& data, void*& obj)
{
    if (!data)
        return false;
    delete static_cast<TRegEntry*>(data);
    data = nullptr;
    obj = nullptr;
    return true;
}

// `AddNew` appends a record made by `NewItem`. The texts are stored exactly as given, with no
// lower-casing and no backslash changes. `iData2` and `iRootTag` keep their defaults.
TRegEntry* TListRegEntries::NewEntry(HKEY root, const QString& path, const QString& valueName, const QString& extraText,
                                     std::int64_t data, TSearchInSet reportSet)
{
    auto* e = static_cast<TRegEntry*>(AddNew());
    e->hRootKey = root;
    e->wsRootName = RootKeyToNameW(root);
    e->wsKeyPath = path;
    e->wsValueName = valueName;
    e->wsExtraText = extraText;
    e->iData = data;
    e->ReportSet = reportSet;
    e->iPathDepth = KeyPathDepth(path);
    return e;
}

// There is no duplicate check: adding the same key twice gives two records. Example:
// (HKEY_LOCAL_MACHINE, "Software\Foo", "Bar") is stored as path "\software\foo\", value "bar",
// depth 2, and the index of that last record is returned.
int TListRegEntries::AddEntry(HKEY root, const QString& path, const QString& valueName, TSearchInSet reportSet,
                              bool alreadyLower)
{
    if (root == 0 && path.isEmpty() && valueName.isEmpty())
        return -1;
    const QString lowerPath = alreadyLower ? path : LowerCaseW(path);
    const QString lowerName = alreadyLower ? valueName : LowerCaseW(valueName);
    NewEntry(root, EntryPath(root, lowerPath, lowerName), lowerName, QString(), 0, reportSet);
    return GetCount() - 1;
}

// This is a linear scan. Example with level 2: every entry of depth 2 is tested, and so is every
// root-less entry of depth 0 or 1, which includes value-name-only patterns. Rooted entries of
// other depths are skipped.
bool TListRegEntries::HasMatch(int level, HKEY root, const QString& path, const QString& valueName,
                               bool alreadyLower) const
{
    const QString p = alreadyLower ? path : LowerCaseW(path);
    const QString v = alreadyLower ? valueName : LowerCaseW(valueName);
    for (const TMyListNode* n = GetFirstNode(); n; n = GetNextNode(n)) {
        const auto* e = static_cast<const TRegEntry*>(n->Data());
        if (!e)
            continue;
        if (level >= 0 && level != e->iPathDepth && !(e->hRootKey == 0 && e->iPathDepth < level))
            continue;
        if (RegEntryMatches(e->hRootKey, e->wsKeyPath, e->wsValueName, root, p, v))
            return true;
    }
    return false;
}

// First, if an existing entry already covers the new one, nothing is added. Then the first
// existing entry that the new one covers is rewritten in place; later entries it also covers stay.
// Example: with HKEY_LOCAL_MACHINE "\software\foo\bar\" listed, adding "\software\foo\" overwrites
// that record and returns its index. `iData`, `iData2` and `iRootTag` of that record are kept.
int TListRegEntries::AddCovering(HKEY root, const QString& path, const QString& valueName, TSearchInSet reportSet,
                                 bool alreadyLower)
{
    if (root == 0 && path.isEmpty() && valueName.isEmpty())
        return -1;
    const QString lowerName = alreadyLower ? valueName : LowerCaseW(valueName);
    const QString p = EntryPath(root, alreadyLower ? path : LowerCaseW(path), lowerName);
    // `p` is already lower case and in entry form, so the test passes `alreadyLower` as true.
    if (HasMatch(-1, root, p, lowerName, true))
        return -1;
    int index = 0;
    for (TMyListNode* n = GetFirstNode(); n; n = GetNextNode(n), ++index) {
        auto* e = static_cast<TRegEntry*>(n->Data());
        // The arguments are swapped here: the new entry is the pattern and the listed entry is the
        // candidate.
        if (!e || !RegEntryMatches(root, p, lowerName, e->hRootKey, e->wsKeyPath, e->wsValueName))
            continue;
        e->hRootKey = root;
        e->wsRootName = RootKeyToNameW(root);
        e->wsKeyPath = p;
        e->iPathDepth = KeyPathDepth(p);
        e->wsValueName = lowerName;
        e->ReportSet = reportSet;
        e->wsExtraText.clear();
        return index;
    }
    NewEntry(root, p, lowerName, QString(), 0, reportSet);
    return GetCount() - 1;
}

// Each record is copied by assignment into a fresh record from `AddNew`. Nodes without data are
// skipped.
bool TListRegEntries::AddCopies(const TListRegEntries* list)
{
    if (!list)
        return false;
    for (const TMyListNode* n = list->GetFirstNode(); n; n = GetNextNode(n))
        if (const auto* e = static_cast<const TRegEntry*>(n->Data()))
            *static_cast<TRegEntry*>(AddNew()) = *e;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Key paths

void EnsureKeyPathBackslashes(QString& path)
{
    // An empty path means the whole root and gets no backslashes. "foo" becomes "\foo\".
    if (path.isEmpty())
        return;
    if (!path.startsWith(Backslash))
        path.prepend(Backslash);
    if (!path.endsWith(Backslash))
        path += Backslash;
}

// Depth counts runs of non-backslash characters, so doubled or missing backslashes change nothing:
// "a\\b" and "\a\b\" both give 2.
int KeyPathDepth(const QString& path)
{
    int depth = 0;
    bool inName = false;
    for (const QChar c : path) {
        if (c == Backslash) {
            inName = false;
        } else if (!inName) {
            inName = true;
            ++depth;
        }
    }
    return depth;
}

// Trace "\software\classes\" (18 characters): the first loop drops the trailing backslash (end
// 17), the second drops "classes" (end 10), and the third drops the backslash before it (end 9),
// giving "\software". The result never ends in a backslash.
QString ExtractParentKeyPath(const QString& path)
{
    qsizetype end = path.size();
    while (end > 0 && path[end - 1] == Backslash)
        --end;
    while (end > 0 && path[end - 1] != Backslash)
        --end;
    while (end > 0 && path[end - 1] == Backslash)
        --end;
    return path.left(end);
}

// The hive name lies between an optional leading backslash and the next backslash. With no
// backslash after it, `indexOf` gives -1 and the path stays. Example: "\abc_classes\foo\" becomes
// HKEY_CLASSES_ROOT "\foo\". Every hive name not ending in "_classes" maps to HKEY_CURRENT_USER.
// The suffix test is case-sensitive, so it needs lower-case input.
bool NormalizeUserHivePath(HKEY& root, QString& path, int& depth)
{
    if (root != HKEY_USERS || path.size() < 2)
        return false;
    const qsizetype from = path.startsWith(Backslash) ? 1 : 0;
    const qsizetype slash = path.indexOf(Backslash, from);
    if (slash <= from)
        return false;
    const QStringView hive = QStringView(path).mid(from, slash - from);
    root = hive.endsWith(u"_classes") ? HKEY_CLASSES_ROOT : HKEY_CURRENT_USER;
    path.remove(0, slash); // the backslash after the hive name stays as the leading one
    depth = -1;
    return true;
}

// Offsets 0 and 1 allow a path with or without its leading backslash. The match must end at the
// end of the path or at a backslash, so "software\classesx" stays.
bool NormalizeClassesPath(HKEY& root, QString& path, int& depth)
{
    if (root != HKEY_CURRENT_USER && root != HKEY_LOCAL_MACHINE)
        return false;
    // "software\classes\" at the first or second character of the path with a backslash appended.
    static const QString classes = QStringLiteral("software\\classes");
    qsizetype at = -1;
    for (qsizetype from : {qsizetype(0), qsizetype(1)}) {
        if (path.size() < from + classes.size() || !QStringView(path).mid(from).startsWith(classes))
            continue;
        // Example: "\software\classes\clsid\" matches at offset 1, so `after` is 17 and the path
        // becomes "\clsid\". A path ending right after "classes" becomes "\".
        const qsizetype after = from + classes.size();
        if (after == path.size() || path[after] == Backslash) {
            at = after;
            break;
        }
    }
    if (at < 0)
        return false;
    // The rest from the backslash after "classes".
    path = at == path.size() ? QString(Backslash) : path.mid(at);
    root = HKEY_CLASSES_ROOT;
    depth = -1;
    return true;
}

// `set` is 19 characters long. The character after it is the set's last digit and is not checked.
// The character after that must be a backslash, so a longer number such as "controlset0010" stays
// unchanged.
bool NormalizeControlSetPath(HKEY& root, QString& path, int& depth)
{
    if (root != HKEY_LOCAL_MACHINE)
        return false;
    static const QString set = QStringLiteral("system\\controlset00");
    for (qsizetype at : {qsizetype(0), qsizetype(1)}) {
        const qsizetype end = at + set.size(); // index of the set's last digit
        if (path.size() > end + 1 && QStringView(path).mid(at).startsWith(set) && path[end + 1] == Backslash) {
            // Example: "\system\controlset001\services\": at 1, the 20 characters
            // "system\controlset001" are replaced, giving "\system\currentcontrolset\services\".
            // The root stays HKEY_LOCAL_MACHINE.
            path.replace(at, set.size() + 1, QStringLiteral("system\\currentcontrolset"));
            depth = -1;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Matching rule of excluded entries

bool RegEntryMatches(HKEY patternRoot, const QString& patternPath, const QString& patternValueName, HKEY root,
                     const QString& path, const QString& valueName)
{
    // A pattern with no root, no path and no value name covers nothing, so an all-empty entry can
    // never exclude everything.
    if (patternRoot == 0 && patternPath.isEmpty() && patternValueName.isEmpty())
        return false;
    if (!patternValueName.isEmpty() && valueName.isEmpty())
        return false;
    // Paths are compared as whole components, so both carry both backslashes here; the list and
    // the walker already store them that way, so this rarely copies.
    const QString pp = WithBothBackslashes(patternPath);
    const QString cp = WithBothBackslashes(path);
    if (patternRoot != 0) {
        if (root != patternRoot)
            return false;
        // With a root and an empty path, the whole root is covered. If the pattern also has a
        // value name, only that value name is covered, anywhere in the root.
        if (pp.isEmpty())
            return patternValueName.isEmpty() || patternValueName == valueName;
        if (!patternValueName.isEmpty())
            return patternValueName == valueName && pp == cp;
        // Both paths end in a backslash, so this prefix test covers the key itself, its subkeys
        // and all their values, but never a sibling that merely shares the same leading letters.
        return cp.startsWith(pp);
    }
    // Without a root, a path with a value name must end the candidate's path. A path alone may
    // occur anywhere in it as whole components.
    if (!pp.isEmpty() && !patternValueName.isEmpty())
        return patternValueName == valueName && cp.endsWith(pp);
    if (!pp.isEmpty())
        return cp.contains(pp);
    return patternValueName == valueName;
}

// ---------------------------------------------------------------------------------------------
// TRegEntryIndex

std::size_t TRegEntryIndex::PrefixHash(HKEY root, QStringView prefix) noexcept
{
    // Only a bucket key: hash collisions are harmless because every bucket member is confirmed by
    // `RegEntryMatches`.
    return qHash(prefix, std::size_t(root) * 0x9E3779B97F4A7C15ull);
}

void TRegEntryIndex::Clear()
{
    m_byPrefix.clear();
    m_byValue.clear();
    m_rest.clear();
    m_count = 0;
}

// The buckets are keyed by hash only, so unequal texts may share one. Rooted key patterns are
// hashed with both backslashes, as `Matches` rebuilds them from the candidate's prefixes; an empty
// path hashes as the empty prefix. `m_count` counts only the entries that can cover something.
void TRegEntryIndex::Build(const TListRegEntries& list)
{
    Clear();
    for (const TMyListNode* n = list.GetFirstNode(); n; n = TMyList::GetNextNode(n)) {
        const auto* e = static_cast<const TRegEntry*>(n->Data());
        if (!e || (e->hRootKey == 0 && e->wsKeyPath.isEmpty() && e->wsValueName.isEmpty()))
            continue; // covers nothing
        ++m_count;
        if (!e->wsValueName.isEmpty())
            m_byValue[qHash(QStringView(e->wsValueName))].push_back(e);
        else if (e->hRootKey != 0)
            m_byPrefix[PrefixHash(e->hRootKey, QStringView(WithBothBackslashes(e->wsKeyPath)))].push_back(e);
        else
            m_rest.push_back(e);
    }
}

// A pattern with a value name needs an equal value name, so only the bucket of this name can hold
// a match.
bool TRegEntryIndex::MatchesValuePattern(HKEY root, const QString& path, const QString& valueName) const
{
    if (valueName.isEmpty() || m_byValue.empty())
        return false;
    const auto it = m_byValue.find(qHash(QStringView(valueName)));
    if (it == m_byValue.end())
        return false;
    for (const TRegEntry* e : it->second)
        if (RegEntryMatches(e->hRootKey, e->wsKeyPath, e->wsValueName, root, path, valueName))
            return true;
    return false;
}

// The order of tests does not change the result, only the cost. Rooted patterns with value names
// sit in `m_byValue`, so the first step already handles them. A candidate with root 0 can never
// match a rooted pattern, so that step is skipped for it.
bool TRegEntryIndex::Matches(HKEY root, const QString& path, const QString& valueName) const
{
    if (m_count == 0)
        return false;
    if (MatchesValuePattern(root, path, valueName))
        return true;
    const QString cp = WithBothBackslashes(path);
    if (!m_byPrefix.empty() && root != 0) {
        // A rooted key pattern covers the candidate when its path is the candidate's path up to a
        // backslash (or empty: the whole root).
        const auto tryPrefix = [&](QStringView prefix) {
            const auto it = m_byPrefix.find(PrefixHash(root, prefix));
            if (it == m_byPrefix.end())
                return false;
            for (const TRegEntry* e : it->second)
                if (RegEntryMatches(e->hRootKey, e->wsKeyPath, e->wsValueName, root, cp, valueName))
                    return true;
            return false;
        };
        if (tryPrefix(QStringView()))
            return true;
        // Example: for cp "\software\foo\bar\", the prefixes "\", "\software\", "\software\foo\"
        // and the whole path are tried after the empty one. Between them they take in every rooted
        // pattern that is this key or one of its ancestors.
        for (qsizetype i = 0; i < cp.size(); ++i)
            if (cp[i] == Backslash && tryPrefix(QStringView(cp).left(i + 1)))
                return true;
    }
    for (const TRegEntry* e : m_rest)
        if (RegEntryMatches(e->hRootKey, e->wsKeyPath, e->wsValueName, root, cp, valueName))
            return true;
    return false;
}

// Full access is tried first, so a handle's write access is known without a second open. `key` is
// reset after each failed open, so a false return always leaves it at 0. `options` are passed to
// both opens unchanged.
bool OpenScanKey(HKEY parent, const QString& subKey, bool writeRequired, HKEY& key, bool& hasWriteAccess, DWORD options)
{
    key = 0;
    hasWriteAccess = RegOpenKeyExW(parent, subKey, options, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS;
    if (hasWriteAccess)
        return true;
    key = 0;
    if (writeRequired)
        return false;
    if (RegOpenKeyExW(parent, subKey, options, KEY_READ, &key) == ERROR_SUCCESS)
        return true;
    key = 0;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Multi-string display text and key lists

void StringsToDisplayText(const TWStrList* strings, QString& text)
{
    // Every item is followed by the separator, the last one too: {"a","b"} gives "a | b | ". A
    // null list leaves the text empty.
    text.clear();
    if (!strings)
        return;
    for (const QString& s : *strings) {
        text += s;
        text += QStringView(MultiStringSeparator);
    }
}

QString StringsToDisplayText(const QStringList& strings)
{
    QString text;
    for (const QString& s : strings) {
        text += s;
        text += QStringView(MultiStringSeparator);
    }
    return text;
}

// Example: "a |  | b" gives "a", "" and "b". The separator after a last item adds no empty piece,
// so a list survives the round trip through `StringsToDisplayText` unless an item itself holds " |
// ".
void DisplayTextToStrings(const QString& text, TWStrList* strings)
{
    if (!strings)
        return;
    strings->Clear();
    const QStringView sep(MultiStringSeparator);
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        strings->Add(text.mid(from, at - from));
        from = at + sep.size();
    }
    if (from < text.size())
        strings->Add(text.mid(from));
}

bool IsKeyInList(const QString& text, const TWStrList* list, bool caseSensitive)
{
    if (!list)
        return false;
    const QString t = caseSensitive ? text : LowerCaseW(text);
    for (const QString& item : *list) {
        const QString i = caseSensitive ? item : LowerCaseW(item);
        // An empty item is skipped: `contains` of an empty string would be true for every text.
        if (i.isEmpty())
            continue;
        // A full key name is told by its root, whatever the case it is written in.
        if (i.size() >= 5 && i.contains(QStringLiteral("hkey_"), Qt::CaseInsensitive)) {
            if (t.startsWith(i))
                return true;
        } else if (t.contains(i)) {
            return true;
        }
    }
    return false;
}

bool LinkKeyTarget(HKEY linkKey, HKEY fromRoot, HKEY& targetRoot, QString& targetPath)
{
    DWORD type = REG_NONE;
    QByteArray data;
    if (RegQueryValueBytes(linkKey, QStringLiteral("SymbolicLinkValue"), &type, &data) != ERROR_SUCCESS ||
        type != REG_LINK || data.size() < 2)
        return false;
    // The value is UTF-16 data: an odd last byte is dropped by the halving, and trailing NULs are
    // chopped before parsing.
    QString target(reinterpret_cast<const QChar*>(data.constData()), data.size() / 2);
    while (target.endsWith(QChar(0)))
        target.chop(1);
    QStringList parts = target.split(Backslash, Qt::SkipEmptyParts);
    // Only "\Registry\Machine\..." and "\Registry\User\..." are accepted. For example,
    // "\Registry\Machine\T\U" gives HKEY_LOCAL_MACHINE with "T\U", keeping the target's case. A
    // bare "\Registry\Machine" gives the root itself with an empty path.
    if (!target.startsWith(Backslash) || parts.size() < 2 || LowerCaseW(parts[0]) != QStringLiteral("registry"))
        return false;
    const QString hive = LowerCaseW(parts[1]);
    parts.remove(0, 2);
    if (hive == QStringLiteral("machine")) {
        targetRoot = HKEY_LOCAL_MACHINE;
    } else if (hive == QStringLiteral("user")) {
        targetRoot = HKEY_USERS;
        // The user's own hive is what the walk knows as HKEY_CURRENT_USER.
        if (fromRoot == HKEY_CURRENT_USER && !parts.isEmpty() && TMachine::HasCurrent() &&
            LowerCaseW(parts[0]) == LowerCaseW(TMachine::Current().Registry().UserSid())) {
            targetRoot = HKEY_CURRENT_USER;
            parts.remove(0);
        }
    } else {
        return false;
    }
    targetPath = parts.join(Backslash);
    return true;
}

bool ResolveKeyLinks(HKEY root, const QString& path, HKEY& ownRoot, QString& ownPath)
{
    // The outputs are set up front, so every false return leaves the root as given and the path
    // trimmed of empty components.
    QStringList rest = path.split(Backslash, Qt::SkipEmptyParts);
    ownRoot = root;
    ownPath = rest.join(Backslash);
    HKEY at = root;
    QStringList done;
    int links = 0;
    while (!rest.isEmpty()) {
        const QString next = rest.takeFirst();
        HKEY key = 0;
        // Every component before this one is a key itself: only the last can be a link here.
        if (RegOpenKeyExW(at, (done + QStringList{next}).join(Backslash), REG_OPTION_OPEN_LINK, KEY_READ, &key) !=
            ERROR_SUCCESS) {
            // A component that cannot be opened ends the walk. It and everything after it stay as
            // given, unresolved.
            done << next << rest;
            break;
        }
        DWORD type = REG_NONE;
        DWORD size = 0;
        const bool link =
            RegQueryValueExW(key, QStringLiteral("SymbolicLinkValue"), &type, nullptr, &size) == ERROR_SUCCESS &&
            type == REG_LINK;
        HKEY targetRoot = 0;
        QString targetPath;
        // `at` is passed as `fromRoot`, so a link found under HKEY_CURRENT_USER to the user's own
        // hive stays under HKEY_CURRENT_USER.
        const bool named = link && LinkKeyTarget(key, at, targetRoot, targetPath);
        RegCloseKey(key);
        if (!link) {
            done << next;
            continue;
        }
        if (!named)
            return false;
        if (++links > MaxWalkLinkDepth)
            return false;
        // The target may itself pass through links: it is resolved from its root again.
        at = targetRoot;
        // Example: for "a\L\b" where L names "\Registry\Machine\T", the walk restarts at
        // HKEY_LOCAL_MACHINE with "T", "b", and gives "T\b" unless T itself is a link.
        rest = targetPath.split(Backslash, Qt::SkipEmptyParts) + rest;
        done.clear();
    }
    if (links == 0)
        return false;
    ownRoot = at;
    ownPath = done.join(Backslash);
    return true;
}

QString KeyPlaceIdentity(HKEY root, const QString& path)
{
    HKEY ownRoot = root;
    QString ownPath;
    (void)ResolveKeyLinks(root, path, ownRoot, ownPath);
    QStringList parts = LowerCaseW(ownPath).split(Backslash, Qt::SkipEmptyParts);
    // Without a known user id, HKEY_CURRENT_USER stays its own root, so its keys then never
    // compare equal to their HKEY_USERS names.
    if (ownRoot == HKEY_CURRENT_USER && TMachine::HasCurrent()) {
        const QString current = TMachine::Current().Registry().UserSid();
        if (!current.isEmpty()) {
            ownRoot = HKEY_USERS;
            parts.prepend(LowerCaseW(current));
        }
    }
    if (ownRoot == HKEY_USERS && !parts.isEmpty()) {
        const QString owner = RegClassesMountOwner(parts[0]);
        // The replacement text holds backslashes itself. The join then yields
        // "owner\software\classes\...", the same text the owner's own Software\Classes path gives.
        if (!owner.isEmpty())
            parts.replace(0, LowerCaseW(owner) + QStringLiteral("\\software\\classes"));
    }
    // The root handle, written in hex, prefixes the path, so equal paths under different roots
    // give different texts.
    return QString::number(quintptr(ownRoot), 16) + u'|' + parts.join(Backslash);
}

} // namespace cvn
