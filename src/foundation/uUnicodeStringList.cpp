/*
 * Implements a list of UTF-16 strings on top of TMyList: each node's data is a heap-allocated
 * TWsRec holding the string, and its object slot holds an untyped pointer. Adding and inserting
 * allocate a record. FreeItem deletes the record only after the base has released the object, and
 * the destructor frees the records itself when Clear raises. The text form joins lines with CR LF
 * and splits on CR, LF or CR LF. Searches walk the nodes in order with a running index, and the
 * case-insensitive ones lower-case the query once. Free functions keep sub-string and folder lists
 * minimal, shorten paths for display and split text at a character.
 */
#include "foundation/uUnicodeStringList.h"

#include "foundation/uStrTools.h"

#include <QStringList>

#include <vector>

namespace cvn {

namespace {

// Lowers a single UTF-16 unit, so both search helpers fold case unit by unit rather than by whole
// characters.
inline char16_t LowerUnitOf(QChar c)
{
    return LowerCaseCharW(c.unicode());
}

// Does `needle` occur in `lowHay` (already lower case), comparing `needle` in lower case?
// No copy of `needle` is made: the lists are searched for every key a scan visits.
bool ContainsLowered(QStringView lowHay, QStringView needle)
{
    const qsizetype n = needle.size(), h = lowHay.size();
    // An empty needle never matches, and a needle longer than the hay cannot fit anywhere.
    if (n == 0 || n > h)
        return false;
    // Lower-case the needle's first unit once; compare the rest unit by unit.
    const char16_t first = LowerUnitOf(needle[0]);
    // Tries each start where the needle still fits. For example, with lowHay "xab" and needle
    // "Ab", `first` is 'a': start 0 fails on 'x', and start 1 matches 'b' against the lowered 'B',
    // giving true.
    for (qsizetype start = 0; start + n <= h; ++start) {
        if (lowHay[start].unicode() != first)
            continue;
        // Unit 0 already equals `first`, so the inner comparison starts at 1.
        qsizetype k = 1;
        while (k < n && lowHay[start + k].unicode() == LowerUnitOf(needle[k]))
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// Does `lowNeedle` (already lower case) occur in `hay`, comparing `hay` in lower case?
bool ContainsInLowered(QStringView hay, QStringView lowNeedle)
{
    const qsizetype n = lowNeedle.size(), h = hay.size();
    if (n == 0 || n > h)
        return false;
    for (qsizetype start = 0; start + n <= h; ++start) {
        qsizetype k = 0;
        // Here the hay is lowered on every comparison, while the needle was lowered once by the
        // caller.
        while (k < n && LowerUnitOf(hay[start + k]) == lowNeedle[k].unicode())
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// Folder form for comparisons: without leading and trailing backslashes, lower case, plus one
// backslash. An empty folder gives just the backslash.
QString FolderKey(const QString& path)
{
    // For example, "\Dir\Sub\\" gives "dir\sub\", and "" or "\\" gives "\".
    return LowerCaseW(TrimCharW(path, u'\\')) + u'\\';
}

bool IsBlankFolderKey(const QString& key)
{
    // A key of size 1 is the lone backslash that FolderKey gives for an empty or backslash-only
    // folder.
    return key.size() == 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Items

TWStrList::~TWStrList()
{
    // Clear runs under try so that an EMyListError it raises does not leave the destructor.
    try {
        Clear();
    } catch (const EMyListError&) {
        // Items whose objects nobody released: the base destructor frees the rest of the nodes.
        for (TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node)) {
            delete static_cast<TWsRec*>(NodeDataRef(node));
            // Nulled after the delete so the nodes keep no pointer to the freed record or to the
            // unreleased object.
            NodeDataRef(node) = nullptr;
            NodeObjectRef(node) = nullptr;
        }
        qWarning("TWStrList: destroyed with attached objects that were not released");
    }
}

void* TWStrList::NewItem()
{
    // Records are created with new here and in the adders, and freed with delete as TWsRec in
    // FreeItem and the destructor.
    return new TWsRec;
}

bool TWStrList::FreeItem(void*& data, void*& obj)
{
    // The object first: when it is not released the item must stay whole.
    void* none = nullptr;
    // The base gets a null data pointer, so it handles the object alone and never touches the
    // TWsRec, which is deleted here with its real type.
    if (!TMyList::FreeItem(none, obj))
        return false;
    delete static_cast<TWsRec*>(data);
    data = nullptr;
    return true;
}

void TWStrList::Clear()
{
    TMyList::Clear();
}

int TWStrList::Add(const QString& s)
{
    return AddObject(s, nullptr);
}

int TWStrList::AddObject(const QString& s, void* obj)
{
    // The record is allocated here and belongs to the node from then on.
    return TMyList::AddObject(new TWsRec{s}, obj);
}

void TWStrList::Insert(int index, const QString& s)
{
    InsertObject(index, s, nullptr);
}

void TWStrList::InsertObject(int index, const QString& s, void* obj)
{
    // An index equal to the count appends; any other out-of-range index returns before a record is
    // allocated.
    if (index < 0 || index > GetCount())
        return;
    InsertItem(index, new TWsRec{s}, obj);
}

QString TWStrList::Strings(int index) const
{
    const TMyListNode* node = GetNodeAt(index);
    return node ? NodeString(node) : QString();
}

void TWStrList::SetStrings(int index, const QString& s)
{
    // A null node means there is no item at that index, and nothing is changed.
    if (TMyListNode* node = GetNodeAt(index))
        static_cast<TWsRec*>(NodeDataRef(node))->S = s;
}

void TWStrList::AddStrings(const TWStrList* other)
{
    if (!other)
        return;
    // Counted first: adding a list to itself copies it once.
    const TMyListNode* node = other->GetFirstNode();
    // For example, adding {"a"} to itself: n is 1, so one "a" is appended and the walk stops
    // before reaching the new node, giving {"a","a"}.
    for (int n = other->GetCount(); n > 0 && node; --n, node = GetNextNode(node))
        Add(NodeString(node));
}

void TWStrList::AddStringsWithObjects(const TWStrList* other)
{
    if (!other)
        return;
    const TMyListNode* node = other->GetFirstNode();
    // Objects are shared by pointer, not duplicated, so both lists then hold the same object.
    for (int n = other->GetCount(); n > 0 && node; --n, node = GetNextNode(node))
        AddObject(NodeString(node), node->Object());
}

int TWStrList::IndexOfText(const QString& s) const
{
    int i = 0;
    // The index advances together with the node, so i is always the position of the node being
    // tested.
    for (const TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node), ++i)
        if (EqualTextW(NodeString(node), s))
            return i;
    return -1;
}

int TWStrList::IndexOfObject(const void* obj) const
{
    int i = 0;
    for (const TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node), ++i)
        if (node->Object() == obj)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Text

QString TWStrList::Text() const
{
    qsizetype size = 0;
    // The first pass sums the lengths plus 2 per line for CR LF so the text is reserved once. For
    // example, {"a","bc"} reserves 7 for "a\r\nbc\r\n".
    for (const QString& s : *this)
        size += s.size() + 2;
    QString text;
    text.reserve(size);
    for (const QString& s : *this) {
        text.append(s);
        text.append(QStringView(CrLfW));
    }
    return text;
}

QByteArray TWStrList::TextA() const
{
    return WideToAnsi(Text());
}

QByteArray TWStrList::TextUTF8() const
{
    return WideToUTF8(Text());
}

void TWStrList::SetText(const QString& text)
{
    Clear();
    QStringView rest(text);
    // Only the text before the first NUL is split; everything after it is dropped.
    if (const qsizetype nul = rest.indexOf(QChar(u'\0')); nul >= 0)
        rest = rest.left(nul);
    const qsizetype n = rest.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype end = i;
        // Scans to the next CR or LF; the piece before it is one line, which may be empty.
        while (end < n && rest[end] != u'\r' && rest[end] != u'\n')
            ++end;
        Add(rest.mid(i, end - i).toString());
        i = end;
        // One CR and then one LF are consumed at most, so "a\r\n\nb" gives "a", "" and "b". A
        // final break leaves i at n, so no empty line is added.
        if (i < n && rest[i] == u'\r')
            ++i;
        if (i < n && rest[i] == u'\n')
            ++i;
    }
}

void TWStrList::SetTextA(const QByteArray& text)
{
    const qsizetype nul = text.indexOf('\0');
    // The bytes are cut at the first NUL before conversion, matching the cut SetText makes on wide
    // text.
    SetText(AnsiToWide(nul >= 0 ? text.left(nul) : text));
}

void TWStrList::SetTextUTF8(const QByteArray& text)
{
    SetText(UTF8ToWide(text));
}

// ---------------------------------------------------------------------------------------------
// Searches

int TWStrList::IndexOfItemInStr(const QString& s, bool caseSensitive) const
{
    if (s.isEmpty())
        return -1;
    // The query is lowered once. Each entry is lowered unit by unit inside ContainsLowered, so no
    // lowered copy is made per entry.
    const QString hay = caseSensitive ? s : LowerCaseW(s);
    int i = 0;
    for (const TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node), ++i) {
        const QString& t = NodeString(node);
        // An entry longer than s cannot occur in it, so it is skipped before any comparison.
        if (t.isEmpty() || t.size() > s.size())
            continue;
        if (caseSensitive ? hay.contains(t) : ContainsLowered(hay, t))
            return i;
    }
    return -1;
}

int TWStrList::IndexOfItemContaining(const QString& s, bool caseSensitive) const
{
    if (s.isEmpty())
        return -1;
    const QString needle = caseSensitive ? s : LowerCaseW(s);
    int i = 0;
    for (const TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node), ++i) {
        const QString& t = NodeString(node);
        // Only entries at least as long as s can contain it.
        if (t.size() < s.size())
            continue;
        if (caseSensitive ? t.contains(s) : ContainsInLowered(t, needle))
            return i;
    }
    return -1;
}

int TWStrList::IndexOfStr(const QString& s, bool caseSensitive) const
{
    if (s.isEmpty())
        return -1;
    int i = 0;
    for (const TMyListNode* node = GetFirstNode(); node; node = GetNextNode(node), ++i) {
        const QString& t = NodeString(node);
        // Lengths must match first, so the case-insensitive test is tried only on strings of the
        // same length.
        if (t.size() != s.size())
            continue;
        if (caseSensitive ? t == s : IsSubTextAtW(s, t, 1))
            return i;
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Sub-string and folder lists

int FindSubStrInList(const QString& s, const TWStrList* list, int& index)
{
    index = -1;
    if (!list || s.isEmpty())
        return -1;
    // Worked cases with list {"abc"}: s "xabcy" contains entry 0, giving index 0 and result -1.
    // For s "b", entry 0 contains it, giving index and result 0. For s "z" nothing matches, giving
    // result 1 (the count) with index -1.
    const int a = list->IndexOfItemInStr(s, false);
    index = a;
    if (a != -1)
        return -1; // an entry occurs in `s`: `s` is covered already
    const int b = list->IndexOfItemContaining(s, false);
    if (b < 0)
        return list->GetCount();
    index = b;
    return b;
}

int AddSubStrToList(const QString& s, TWStrList* list, int& index)
{
    const int r = FindSubStrInList(s, list, index);
    if (r < 0)
        return -1;
    // Index -1 means no entry contains s, so s is appended and its new index returned. Otherwise s
    // replaces the longer entry, so the list keeps the shorter sub-string.
    if (index < 0)
        return list->Add(s);
    list->SetStrings(index, s);
    return r;
}

bool AddPathToList(const QString& path, TWStrList* list)
{
    // p keeps the caller's case for storage, while l is the lowered key used for comparisons.
    // Leading and trailing backslashes are trimmed and then exactly one is added.
    const QString p = TrimCharW(path, u'\\') + u'\\';
    const QString l = LowerCaseW(p);
    if (IsBlankFolderKey(l) || !list)
        return false;
    bool changed = false;
    bool found = false;
    // Walks backwards from the last entry. Deleting a node then never shifts the indices still to
    // be visited, so `index` stays in step with `node`.
    TMyListNode* node = list->GetLastNode();
    int index = list->GetCount() - 1;
    while (node) {
        // prev is taken before the node may be deleted.
        TMyListNode* prev = TMyList::GetPrevNode(node);
        const QString e = FolderKey(static_cast<const TWsRec*>(node->Data())->S);
        if (!IsBlankFolderKey(e)) {
            if (e.startsWith(l)) { // the listed folder is the new one or lies inside it
                // The first match met, nearest the end, takes the new text, and later matches are
                // deleted. For example, {"C:\A\B\","D:\"} plus "c:\a" turns entry 0 into "c:\a\"
                // and returns true. An equal entry keeps its text but still sets `changed`.
                if (changed)
                    list->DeleteNode(node);
                else if (e.size() != l.size())
                    list->SetStrings(index, p);
                changed = true;
                found = true;
            } else if (l.startsWith(e)) { // a listed folder covers the new one
                found = true;
                break;
            }
        }
        node = prev;
        --index;
    }
    // Nothing covered, replaced or equalled the folder, so it is appended.
    if (!found) {
        list->Add(p);
        changed = true;
    }
    return changed;
}

bool AddPathsToList(const TWStrList* source, TWStrList* target)
{
    if (!source)
        return false;
    bool any = false;
    // Counted first, so a list added to itself is walked once.
    const int n = source->GetCount();
    for (int i = 0; i < n; ++i)
        any = AddPathToList(source->Strings(i), target) || any;
    // Runs on target even when no path was added.
    TidyPathList(target);
    return any;
}

void TidyPathList(TWStrList* list)
{
    if (!list)
        return;
    // Decide on a snapshot of the keys, then delete. Each entry is judged against the entries that
    // are still alive, whatever was deleted before it.
    std::vector<QString> keys;
    // Nodes are kept parallel to the keys, so the deletion step needs no second walk.
    std::vector<TMyListNode*> nodes;
    keys.reserve(std::size_t(list->GetCount()));
    for (TMyListNode* node = list->GetFirstNode(); node; node = TMyList::GetNextNode(node)) {
        keys.push_back(FolderKey(static_cast<const TWsRec*>(node->Data())->S));
        nodes.push_back(node);
    }
    std::vector<char> dead(keys.size(), 0);
    // From the last entry down, each live entry marks the earlier entries that equal it or lie
    // inside it, and dies itself when an earlier live entry covers it. For example, the keys
    // "c:\a\", "c:\a\b\", "c:\a\" keep only the last one, with its own text.
    for (std::ptrdiff_t i = std::ptrdiff_t(keys.size()) - 1; i >= 0; --i) {
        if (dead[std::size_t(i)])
            continue;
        const QString& ki = keys[std::size_t(i)];
        if (IsBlankFolderKey(ki)) {
            dead[std::size_t(i)] = 1;
            continue;
        }
        for (std::ptrdiff_t j = i - 1; j >= 0; --j) {
            if (dead[std::size_t(j)])
                continue;
            const QString& kj = keys[std::size_t(j)];
            if (IsBlankFolderKey(kj) || kj.startsWith(ki)) { // j is empty, the same folder or inside i
                dead[std::size_t(j)] = 1;
            } else if (ki.startsWith(kj)) { // i lies inside j
                dead[std::size_t(i)] = 1;
                // Once i is covered, no further j needs checking for it.
                break;
            }
        }
    }
    // Deletion runs last to first over the nodes gathered before any deletion.
    for (std::size_t k = nodes.size(); k-- > 0;)
        if (dead[k])
            list->DeleteNode(nodes[k]);
}

void ShortenPathW(QString& result, const QString& path, std::uint16_t maxLen, bool keepEnd)
{
    // A path that fits, or an empty one, is returned unchanged.
    if (path.isEmpty() || path.size() <= maxLen) {
        result = path;
        return;
    }
    QStringList elements = path.split(u'\\');
    if (elements.size() > 1 && elements.back().isEmpty())
        elements.removeLast(); // a final backslash adds no element
    // A first element such as "C:" counts as a drive and is kept in front.
    const bool hasDrive = elements.front().size() >= 2 && elements.front().endsWith(u':');
    const QString last = elements.back();
    const QString dots = QStringLiteral("...\\");
    // fixed counts what every shortened result contains: "...\", the last element and, after the
    // check below, the drive head.
    qsizetype fixed = dots.size() + last.size();
    const QString head = hasDrive ? elements.front() + u'\\' : QString();
    const qsizetype firstMid = hasDrive ? 1 : 0;
    const qsizetype lastMid = elements.size() - 2;
    // When head, dots and last element already reach maxLen, no folder can be added and the drive
    // is dropped too.
    if (head.size() + fixed >= maxLen) {
        result = dots + last;
        return;
    }
    fixed += head.size();
    QString mid;
    if (!keepEnd) {
        // For example, "C:\Program Files\App\Data\file.txt" with maxLen 20 gives fixed 15.
        // "Program Files\" does not fit, so the result is "C:\...\file.txt".
        for (qsizetype k = firstMid; k <= lastMid; ++k) {
            QString candidate = mid + elements[k] + u'\\';
            if (candidate.size() + fixed > maxLen)
                break;
            mid = std::move(candidate);
        }
        result = head + mid + dots + last;
    } else {
        // For the same path with keepEnd, "Data\" fits (5+15=20) but "App\Data\" does not, giving
        // "C:\...\Data\file.txt".
        for (qsizetype k = lastMid; k >= firstMid; --k) {
            QString candidate = elements[k] + u'\\' + mid;
            if (candidate.size() + fixed > maxLen)
                break;
            mid = std::move(candidate);
        }
        result = head + dots + mid + last;
    }
}

bool SplitStrByCharW(QChar ch, const QString& s, TWStrList* list)
{
    if (!list)
        return false;
    list->Clear();
    qsizetype start = 0;
    bool found = false;
    // For example, ',' in ",a,,b": the empty pieces at 0 and 3 are skipped, "a" is added, and the
    // tail "b" is added after the loop, giving {"a","b"} and true.
    for (qsizetype p = s.indexOf(ch); p >= 0; p = s.indexOf(ch, start)) {
        found = true;
        if (p > start)
            list->Add(s.mid(start, p - start));
        start = p + 1;
    }
    // The tail after the last ch is added only when ch occurred, so a string without ch leaves the
    // list empty.
    if (found && start < s.size())
        list->Add(s.mid(start));
    return found;
}

} // namespace cvn
