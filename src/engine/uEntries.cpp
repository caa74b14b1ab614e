// The entry record's routines and the parts of the entry list that do not touch the registry:
// items, checked count, corrections offered, risk and error description.

#include "engine/uEntries.h"

#include "engine/uEntries_Internal.h"
#include "engine/uRegistryScan.h"
#include "foundation/Fileman.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <algorithm>

namespace cvn {

using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;
using enum TRiskLevel;

// ---------------------------------------------------------------------------------------------
// Entry routines

void InitEntry(TEntry* Entry, HKEY RootKey, const QString& RootText, const QString& KeyPath, const QString& ValueName,
               const QString& ValueData, const QString& InvalidSubString, const QString& KeyDate,
               const QString& Comment, std::uint8_t Mode)
{
    // Mode is a mask of the ie flags, and only the fields whose flag is set are written, so a
    // caller can refresh one part and keep the rest; NewItem passes 255 to set them all.
    if (!Entry)
        return;
    const std::uint8_t Mask = Mode;
    // The display path is rebuilt whenever the root or the key path changes, from whichever root
    // is current after this step.
    if (Mask & (ieRootKey | ieRootText | ieKeyPath)) {
        QString rootName;
        // A non-zero RootKey wins over RootText when both are flagged; when neither is usable, the
        // entry's present root only supplies the name for the display path.
        if ((Mask & ieRootKey) && RootKey != 0) {
            Entry->RootKey = RootKey;
            rootName = RootKeyToNameW(RootKey);
        } else if (Mask & ieRootText) {
            Entry->RootKey = RootKeyFromNameW(RootText);
            rootName = RootText;
        } else {
            rootName = RootKeyToNameW(Entry->RootKey);
        }
        if (Mask & ieKeyPath) {
            Entry->KeyPath = KeyPath;
            Entry->KeyPathLower = LowerCaseW(KeyPath);
        }
        // With a root named R and the path Software\X this gives "[R] \Software\X"; each text here
        // is stored with its lower-case copy, and the two must be set together to stay in step.
        Entry->DisplayPath = u'[' + rootName + QStringLiteral("] \\") + Entry->KeyPath;
        Entry->DisplayPathLower = LowerCaseW(Entry->DisplayPath);
    }
    if (Mask & ieValueName) {
        Entry->ValueName = ValueName;
        Entry->ValueNameLower = LowerCaseW(ValueName);
    }
    if (Mask & ieValueData) {
        Entry->ValueData = ValueData;
        Entry->ValueDataLower = LowerCaseW(ValueData);
    }
    if (Mask & ieInvalidSubString) {
        Entry->InvalidSubString = InvalidSubString;
        Entry->InvalidSubStringLower = LowerCaseW(InvalidSubString);
    }
    if (Mask & ieKeyDate)
        Entry->KeyDate = KeyDate;
    if (Mask & ieComment)
        Entry->Comment = Comment;
}

int AddEntryCorrection(TEntry* Entry, TCorrectionAction Action, TCorrectionTypeDescr Kind, const QString& Text)
{
    // caNone is never stored, so a correction that does nothing gets no index.
    if (!Entry || Action == caNone)
        return -1;
    TCorrection c;
    c.Action = Action;
    c.Kind = Kind;
    // Only a replacement carries text; the other actions take their caption from the owner's
    // template table.
    if (Action == caReplace)
        c.Text = Text;
    Entry->Corrections.push_back(std::move(c));
    // The new correction is the last one, so its index is the size less one.
    return int(Entry->Corrections.size()) - 1;
}

bool SetEntryCorrection(TEntry* Entry, int Index, TCorrectionAction Action, TCorrectionTypeDescr Kind,
                        const QString& Text)
{
    // Rewrites a correction in place; an index outside the list or the action caNone changes
    // nothing.
    if (!Entry || Index < 0 || Index >= int(Entry->Corrections.size()) || Action == caNone)
        return false;
    TCorrection& c = Entry->Corrections[std::size_t(Index)];
    c.Action = Action;
    c.Kind = Kind;
    // Text is cleared for every action but a replacement, as AddEntryCorrection never stores it
    // either.
    c.Text = Action == caReplace ? Text : QString();
    // The score belonged to the old text; UpdateEntryFoundFileScore must compute it again.
    c.Score = 0;
    return true;
}

namespace {

/// The text that holds the invalid part of an entry: its value data, value name or key path, as
/// its errors say; false when none of them is marked.
bool InvalidPartHolder(const TEntry& Entry, QString& source)
{
    // Data is looked at first, then the value name, then the key path, so an entry marked in more
    // than one place takes its data.
    if (Entry.ErrorSet.Has(itInvalidValueData))
        source = Entry.ValueData;
    else if (Entry.ErrorSet.Has(itInvalidValueName))
        source = Entry.ValueName;
    else if (Entry.ErrorSet.Has(itInvalidKeyName))
        source = Entry.KeyPath;
    else
        return false;
    return true;
}

} // namespace

int AddEntryUserStrCorrection(TEntry* Entry, const QString& UserText)
{
    if (!Entry)
        return -1;
    QString source;
    if (!InvalidPartHolder(*Entry, source))
        return -1;
    // In data, only the text up to a NUL inside it is replaced (what a program reads and the list
    // shows); the NUL and what follows it stay as they are.
    QString tail;
    // For data "C:\a.exe" followed by a NUL and "junk", source becomes "C:\a.exe" and tail keeps
    // the NUL and "junk".
    if (Entry->ErrorSet.Has(itInvalidValueData)) {
        const qsizetype nul = source.indexOf(QChar(u'\0'));
        if (nul >= 0) {
            tail = source.mid(nul);
            source.truncate(nul);
        }
    }
    // In a key path, only the key's own name: the search matched it, and a parent's part replaced
    // would move the key to another branch.
    QString parent;
    // An entry marked in neither value part is a key finding: for the path "Software\Foo\Bad"
    // parent becomes "Software\Foo\" and source "Bad".
    if (!Entry->ErrorSet.Meets({itInvalidValueData, itInvalidValueName}))
        SplitKeyName(source, parent, source);
    QString result;
    // When StrReplaceTextW reports no replacement the source is kept unchanged, so the correction
    // still exists but changes nothing.
    if (!StrReplaceTextW(result, Entry->InvalidSubString, UserText, source))
        result = source;
    // The pieces are put back in order, so only the key's own name or the text before the NUL can
    // differ from the stored text.
    return AddEntryCorrection(Entry, caReplace, tcsReplaceToUserStrDefined, parent + result + tail);
}

void ResetEntryCorrections(TEntry* Entry)
{
    if (!Entry)
        return;
    // Every index is set to -1 (none) and the scores to their starting values, so the next
    // found-file candidate is judged from scratch.
    Entry->Corrections.clear();
    Entry->SelectedCorrection = -1;
    Entry->DefaultCorrection = -1;
    Entry->BestFoundFileCorrection = -1;
    Entry->Changed = false;
    Entry->BestScore = ResetBestScore;
    Entry->ScoreThreshold = DefaultScoreThreshold;
}

const TCorrection* GetEntryCorrection(const TEntry* Entry, int Index)
{
    // Any index outside the list, -1 included, gives null; the action getters below turn that into
    // caNone.
    if (!Entry || Index < 0 || Index >= int(Entry->Corrections.size()))
        return nullptr;
    return &Entry->Corrections[std::size_t(Index)];
}

const TCorrection* GetEntrySelectedCorrection(const TEntry* Entry)
{
    return Entry ? GetEntryCorrection(Entry, Entry->SelectedCorrection) : nullptr;
}

int GetEntrySelectedCorrectionIndex(const TEntry* Entry)
{
    return Entry ? Entry->SelectedCorrection : -1;
}

int GetEntryCorrectionCount(const TEntry* Entry)
{
    return Entry ? int(Entry->Corrections.size()) : 0;
}

TCorrectionAction GetEntryCorrectionAction(const TEntry* Entry, int Index)
{
    const TCorrection* c = GetEntryCorrection(Entry, Index);
    return c ? c->Action : caNone;
}

TCorrectionAction GetEntrySelectedCorrectionAction(const TEntry* Entry)
{
    return Entry ? GetEntryCorrectionAction(Entry, Entry->SelectedCorrection) : caNone;
}

TCorrectionAction GetEntryDefaultCorrectionAction(const TEntry* Entry)
{
    return Entry ? GetEntryCorrectionAction(Entry, Entry->DefaultCorrection) : caNone;
}

int FindEntryCorrectionByAction(const TEntry* Entry, TCorrectionAction Action)
{
    if (!Entry)
        return -1;
    // The first correction with the action wins, in the order the corrections were added.
    for (std::size_t i = 0; i < Entry->Corrections.size(); ++i)
        if (Entry->Corrections[i].Action == Action)
            return int(i);
    return -1;
}

int CountEntryCorrections(const TEntry* Entry, TCorrectionAction Action)
{
    if (!Entry)
        return 0;
    int n = 0;
    for (const TCorrection& c : Entry->Corrections)
        if (c.Action == Action)
            ++n;
    return n;
}

void SetEntrySelectedCorrection(TEntry* Entry, int Index)
{
    // Index -1 clears the selection; choosing the index already selected returns early, so Changed
    // stays as it was.
    if (!Entry || Index == Entry->SelectedCorrection || Index < -1 || Index >= int(Entry->Corrections.size()))
        return;
    Entry->SelectedCorrection = Index;
    Entry->Changed = true;
}

void SetEntryDefaultCorrection(TEntry* Entry, int Index)
{
    // Unlike the selection, changing the default does not set Changed.
    if (!Entry || Index == Entry->DefaultCorrection || Index < -1 || Index >= int(Entry->Corrections.size()))
        return;
    Entry->DefaultCorrection = Index;
}

int SelectEntryCorrectionByAction(TEntry* Entry, TCorrectionAction Action)
{
    if (!Entry)
        return -1;
    // When no correction has the action, the index is -1 and the selection is cleared.
    SetEntrySelectedCorrection(Entry, FindEntryCorrectionByAction(Entry, Action));
    return Entry->SelectedCorrection;
}

int SetEntryDefaultCorrectionByAction(TEntry* Entry, TCorrectionAction Action)
{
    if (!Entry)
        return -1;
    SetEntryDefaultCorrection(Entry, FindEntryCorrectionByAction(Entry, Action));
    return Entry->DefaultCorrection;
}

void SelectEntryDefaultCorrection(TEntry* Entry)
{
    if (Entry)
        SetEntrySelectedCorrection(Entry, Entry->DefaultCorrection);
}

QString GetEntryCorrectionText(const TEntry* Entry, int Index)
{
    const TCorrection* c = GetEntryCorrection(Entry, Index);
    return c && c->Action == caReplace ? c->Text : QString();
}

QString GetEntryCorrectionCaption(const TEntry* Entry, int Index)
{
    const TCorrection* c = GetEntryCorrection(Entry, Index);
    if (!c)
        return {};
    QString templ;
    // The owner's caption table is indexed by the correction's Kind; tcsNone or an empty template
    // falls back to the correction's own text, as for a found-file replacement.
    if (Entry->Owner && Entry->Owner->CorrectionCaptions && c->Kind != tcsNone)
        templ = (*Entry->Owner->CorrectionCaptions)[std::size_t(c->Kind)];
    if (templ.isEmpty())
        templ = c->Text;
    if (templ.isEmpty())
        return {};
    // For a length correction whose template has "%d", the arguments are the length and the text:
    // text "abc" fills in 3 and "abc".
    if (c->Kind == tcsReplaceStrLength && templ.contains(QStringLiteral("%d")))
        return FormatWinW(templ, {int(c->Text.size()), c->Text});
    switch (c->Action) {
    case caLeave:
    case caDelete:
        // Leave and delete captions name the value; a cut names the substring cut out, or the
        // whole data when no substring is known.
        return FormatWinW(templ, {Entry->ValueName});
    case caCut:
        return FormatWinW(templ, {Entry->InvalidSubString.isEmpty() ? Entry->ValueData : Entry->InvalidSubString});
    case caReplace:
        // A replacement without a caption kind shows its text as it stands, with no formatting.
        if (c->Kind == tcsNone)
            return templ;
        return FormatWinW(templ, {c->Text});
    case caNone:
        break;
    }
    return templ;
}

QString GetEntrySelectedCorrectionText(const TEntry* Entry)
{
    if (!Entry || Entry->SelectedCorrection < 0)
        return {};
    return GetEntryCorrectionCaption(Entry, Entry->SelectedCorrection);
}

bool IsCutRemainderEmpty(const QString& Text)
{
    // Only blanks and the separators below are allowed: the empty text and "\"; '" both count as
    // empty, while any letter or digit does not.
    for (const QChar c : Text) {
        if (c.isSpace())
            continue;
        switch (c.unicode()) {
        case u'\\':
        case u'/':
        case u'"':
        case u'\'':
        case u';':
        case u'|':
        case u',':
            continue;
        default:
            return false;
        }
    }
    return true;
}

bool CutKeepsEmptiedData(const TEntry* Entry)
{
    return Entry && Entry->EntryType == TEntryType::etSrchMatch && Entry->ErrorSet.Has(itInvalidValueData);
}

namespace {

/// Whether the text before At closes a list item: At is the start of the text, or a ";" or the
/// " | " of a multi-string stands before it (blanks after the separator allowed).
bool StartsListItem(QStringView text, qsizetype at)
{
    // Blanks before At are skipped: in "a; b" with At 3 the blank at 2 is passed and the ';' at 1
    // makes it the start of an item.
    while (at > 0 && text[at - 1] == u' ')
        --at;
    return at == 0 || text[at - 1] == u';' || text[at - 1] == u'|';
}

} // namespace

// Removes the last occurrence of SubString from the text before the first NUL; a whole list item
// takes the separator after it along.
QString CutFromDataText(const QString& Data, const QString& SubString)
{
    // A program reads a string up to its first NUL: only that text is cut, what follows it stays.
    if (SubString.isEmpty())
        return Data;
    const qsizetype nul = Data.indexOf(QChar(u'\0'));
    QString shown = nul < 0 ? Data : Data.left(nul);
    // The last occurrence is cut, not the first: for "C:\x;C:\x" and "C:\x" the item after the ';'
    // goes and "C:\x;" is left.
    const qsizetype at = shown.lastIndexOf(SubString);
    if (at < 0)
        return Data;
    qsizetype len = SubString.size();
    // The separator goes along only with a whole item; text cut out of an item leaves the list
    // as it is.
    if (StartsListItem(shown, at)) {
        const QStringView rest = QStringView(shown).mid(at + len);
        // For "C:\x;C:\y" and "C:\x", the text at 0 starts an item and a ';' follows, so len grows
        // by one and "C:\y" is left.
        if (rest.startsWith(entries::DisplaySeparator()))
            len += entries::DisplaySeparator().size();
        else if (rest.startsWith(u';'))
            len += 1;
    }
    shown.remove(at, len);
    return nul < 0 ? shown : shown + Data.mid(nul);
}

QString GetEntryCutFromData(const TEntry* Entry)
{
    return Entry ? CutFromDataText(Entry->ValueData, Entry->InvalidSubString) : QString();
}

namespace {

QString CutFirst(const QString& text, const QString& sub)
{
    if (sub.isEmpty())
        return text;
    QString out = text;
    // Unlike CutFromDataText, the first occurrence is cut and no separator goes along; an empty
    // substring leaves the text as it is.
    const qsizetype at = out.indexOf(sub);
    if (at >= 0)
        out.remove(at, sub.size());
    return out;
}

} // namespace

QString GetEntryCutFromValueName(const TEntry* Entry)
{
    return Entry ? CutFirst(Entry->ValueName, Entry->InvalidSubString) : QString();
}

QString GetEntryCutFromKeyPath(const TEntry* Entry)
{
    if (!Entry)
        return QString();
    QString parent, name;
    SplitKeyName(Entry->KeyPath, parent, name);
    // Only the key's own name is cut, as in AddEntryUserStrCorrection; a parent path that happens
    // to hold the substring stays.
    const QString cut = CutFirst(name, Entry->InvalidSubString);
    // Nothing cut: the path as it stands, so that a cut that takes nothing is seen as such.
    return cut == name ? Entry->KeyPath : parent + cut;
}

void SplitKeyName(const QString& Path, QString& Parent, QString& Name)
{
    qsizetype end = Path.size();
    // Trailing backslashes are dropped first: "A\B\C\" gives parent "A\B\" and name "C"; "Key"
    // without a backslash gives an empty parent; an empty path gives two empty strings.
    while (end > 0 && Path.at(end - 1) == u'\\')
        --end;
    const qsizetype start = end == 0 ? 0 : Path.lastIndexOf(u'\\', end - 1) + 1;
    // Read both before writing: Name or Parent may be Path itself.
    QString parent = Path.left(start);
    QString name = Path.mid(start, end - start);
    Parent = std::move(parent);
    Name = std::move(name);
}

QString KeyNameOfNewPath(const QString& KeyPath, const QString& NewPath)
{
    QString parent, name;
    SplitKeyName(KeyPath, parent, name);
    // For the key "Software\Old" and the new path "Software\New" the result is "New"; a new path
    // under another parent is returned whole, and its backslashes make IsKeyNameUnusable refuse
    // it.
    if (!parent.isEmpty() && NewPath.startsWith(parent))
        return NewPath.mid(parent.size());
    return NewPath;
}

bool IsKeyNameUnusable(const QString& Name)
{
    // A name of blanks only, or one holding a backslash, cannot name a single key below the same
    // parent.
    return Name.trimmed().isEmpty() || Name.contains(u'\\');
}

// Combines the search matches of one value or key into one change: the first part decides which,
// parts of the other kind or without a usable correction come back through Left, and a deletion
// anywhere wins over every other change.
TSearchMatchesChange GetSearchMatchesChange(const std::vector<TEntry*>& Parts, std::vector<TEntry*>* Left)
{
    TSearchMatchesChange change;
    std::vector<TEntry*> left;
    // Every exit goes through here: a deletion wipes the other changes and the leftovers, since
    // the whole value or key goes.
    const auto done = [&] {
        if (change.Delete) {
            // Every match of the value or key goes with it.
            change.NewData = change.Rename = change.Move = change.NoName = false;
            change.Data.clear();
            change.Name.clear();
            change.Path.clear();
            left.clear();
        }
        if (Left)
            *Left = left;
        return change;
    };
    // The parts by what they change: a value's data or name, or a key's path. The first part says
    // whether the change is one of a value or one of a key.
    std::vector<TEntry*> dataParts, nameParts, keyParts;
    const TEntry* first = nullptr;
    for (TEntry* e : Parts) {
        if (!e)
            continue;
        const bool inValue = e->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
        const bool inKey = !inValue && e->ErrorSet.Has(itInvalidKeyName);
        // The first part marked in a value or a key fixes which kind this change is; later parts
        // of the other kind, and parts marked in neither, go to Left.
        if (!first && (inValue || inKey))
            first = e;
        const bool valueChange = first && first->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
        if (!first || (inValue != valueChange) || (!inValue && !inKey))
            left.push_back(e);
        else if (e->ErrorSet.Has(itInvalidValueData))
            dataParts.push_back(e);
        else if (inValue)
            nameParts.push_back(e);
        else
            keyParts.push_back(e);
    }
    if (!first)
        return done();
    // Each part's changes in turn, from the text the search read: its replacement first (its
    // text was made from that text), then every cut on what the changes before it left. A
    // second replacement of a part cannot join: its text would undo the first.
    const auto apply = [&](std::vector<TEntry*> parts, QString text, TErrorType where, bool& changed, bool& cut) {
        // Replacements are moved to the front, each group keeping its order, so a replacement sets
        // the text before any cut works on it.
        std::stable_partition(parts.begin(), parts.end(),
                              [](const TEntry* e) { return GetEntrySelectedCorrectionAction(e) == caReplace; });
        const auto cutOf = [where](const QString& from, const QString& sub) {
            return where == itInvalidValueData ? CutFromDataText(from, sub) : CutFirst(from, sub);
        };
        for (TEntry* e : parts) {
            const TCorrection* c = GetEntrySelectedCorrection(e);
            QString own = where == itInvalidValueData ? e->ValueData : e->ValueName;
            if (where == itInvalidKeyName) {
                QString parent;
                SplitKeyName(e->KeyPath, parent, own);
            }
            if (c && c->Action == caDelete) {
                // A deletion is recorded but the loop goes on; done() clears everything else
                // afterwards.
                change.Delete = true;
            } else if (c && c->Action == caCut && cutOf(own, e->InvalidSubString) != own) {
                // The cut is judged on the part's own text but applied to the running text, so
                // each cut works on what the changes before it left.
                text = cutOf(text, e->InvalidSubString);
                changed = true;
                cut = true;
            } else if (c && c->Action == caReplace && c->Kind != tcsReplaceToUserStrUnknown && !changed) {
                // A key's replacement holds its whole new path: its own name is what changes.
                text = where == itInvalidKeyName ? KeyNameOfNewPath(e->KeyPath, c->Text) : c->Text;
                // Once changed is set no later replacement joins, and since replacements come
                // first, only the first one counts.
                changed = true;
            } else {
                // A cut that takes nothing from the text the search read, a second replacement, a
                // replacement still without its text, nothing chosen.
                left.push_back(e);
            }
        }
        return text;
    };
    // A key's name changes where the key stands. One left without a usable name is neither moved
    // nor deleted: the user chose a new name, not the loss of the key and all below it.
    if (!keyParts.empty()) {
        QString parent, name;
        // The key's name comes from the first part, and every key part is applied to it in turn.
        SplitKeyName(first->KeyPath, parent, name);
        bool changed = false, cut = false;
        const QString newName = apply(keyParts, name, itInvalidKeyName, changed, cut);
        change.Path = parent + newName;
        // A cut that leaves only blanks, or a replacement whose new path lies under another
        // parent, sets NoName and not Move, so the key stays where it is.
        change.NoName = changed && !change.Delete && IsKeyNameUnusable(newName);
        change.Move = changed && !change.NoName && newName != name;
        return done();
    }
    bool dataChanged = false, dataCut = false, nameChanged = false, nameCut = false;
    // A name's match holds no data: the data is a data match's.
    change.Data = apply(dataParts, dataParts.empty() ? QString() : dataParts.front()->ValueData, itInvalidValueData,
                        dataChanged, dataCut);
    change.Name = apply(nameParts, first->ValueName, itInvalidValueName, nameChanged, nameCut);
    // A cut of the data writes what is left, however little (`CutKeepsEmptiedData`).
    if (nameChanged && (change.Name.isEmpty() || (nameCut && IsCutRemainderEmpty(change.Name))))
        change.Delete = true;
    change.NewData = dataChanged;
    // A name changed back to its old text is no rename.
    change.Rename = nameChanged && change.Name != first->ValueName;
    return done();
}

bool IsListItemSubStrW(const QString& SubString, const QString& Text)
{
    if (SubString.isEmpty())
        return false;
    // Only the last occurrence is judged: in "a;b" the "b" at 2 ends the text and has a ';' before
    // it, so it is an item; in "ab" it is not.
    const qsizetype at = Text.lastIndexOf(SubString);
    if (at < 0)
        return false;
    const qsizetype end = at + SubString.size(); // index of the first character after it
    if (QStringView(Text).mid(end).startsWith(entries::DisplaySeparator()))
        return true;
    // Followed by more text, it is an item when it ends with ';' or a ';' comes next.
    if (end < Text.size())
        return SubString.back() == u';' || Text[end] == u';';
    return at > 0 && Text[at - 1] == u';';
}

QString GetFoundFileReplacement(const QString& Source, const QString& InvalidSubString, const QString& FoundPath)
{
    QString repl = FoundPath;
    // The found path loses its trailing backslashes; when the invalid text used a short name with
    // a tilde, the short form of the found path is taken if one can be had.
    while (repl.endsWith(u'\\'))
        repl.chop(1);
    if (HasTildeShortNameW(InvalidSubString)) {
        const QString shortPath = GetShortPathW(repl);
        if (!shortPath.isEmpty())
            repl = shortPath;
    }
    if (!InvalidSubString.isEmpty()) {
        static const QString separators = QStringLiteral(" ,;:'`!@#$%^&()=[]{}");
        const QChar last = InvalidSubString.back();
        // A backslash or separator that ends the invalid text belongs to the match and is put
        // back: replacing "C:\Old\a.exe," by "D:\New\a.exe" writes "D:\New\a.exe,".
        if (last == u'\\' || separators.contains(last))
            repl += last;
    }
    // Without a source text the replacement itself is the result.
    if (Source.isEmpty())
        return repl;
    QString result;
    if (!StrReplaceTextW(result, InvalidSubString, repl, Source))
        result = Source;
    return result;
}

namespace {

bool IsScoreSkipChar(QChar c)
{
    return c == u'-' || c == u'.' || c == u'_' || (c >= u'0' && c <= u'9');
}

/// Matching characters of two path elements (A lower-case, B as given).
int CountElementMatch(QStringView a, QStringView b)
{
    int count = 0;
    qsizetype i = 0;
    qsizetype j = 0;
    // Equal characters are counted; on a mismatch, dashes, dots, underscores and digits in A are
    // skipped, then B moves one step and skips the same: "app2" against "app" counts 3, "prog"
    // against "other" counts 0.
    while (i < a.size() && j < b.size()) {
        if (a[i] == b[j]) {
            ++i;
            ++j;
            ++count;
            continue;
        }
        while (i < a.size() && IsScoreSkipChar(a[i]))
            ++i;
        if (i >= a.size())
            break;
        ++j;
        while (j < b.size() && IsScoreSkipChar(b[j]))
            ++j;
        if (j >= b.size())
            break;
    }
    return count;
}

/// Splits `text` at its end position `end` (exclusive, 0-based): the element after the last
/// backslash before `end`, and the parent's end. False when there is no backslash or the element
/// or the parent would be shorter than 2 characters (so a drive is never an element).
bool SplitPathAt(const QString& text, qsizetype end, QStringView& element, qsizetype& parentEnd)
{
    if (end <= 0 || end > text.size())
        return false;
    const qsizetype bs = text.lastIndexOf(u'\\', end - 1);
    if (bs < 0)
        return false;
    const qsizetype elemLen = end - bs - 1;
    // In "C:\Prog\App" with End 11 the element is "App" and the parent ends at 7; from 7 the
    // element is "Prog"; from 2 no backslash is left, so "C:" is never an element.
    if (elemLen < 2 || bs < 2)
        return false;
    element = QStringView(text).mid(bs + 1, elemLen);
    parentEnd = bs;
    return true;
}

} // namespace

// Scores how well ComparePath fits the folder of the invalid path, stores the score on the
// correction at Index and returns it; a higher score is a better fit.
int UpdateEntryFoundFileScore(TEntry* Entry, int Index, const QString& ComparePath)
{
    if (!Entry || Index < 0 || Index >= int(Entry->Corrections.size()))
        return NoMatchScore;
    // A: the folder part of the invalid path (its file name and the backslashes before it dropped).
    QString a = Entry->InvalidSubStringLower;
    {
        // A keeps only the folder: "c:\prog\app\x.exe" gives "c:\prog\app", and a text without a
        // backslash gives an empty A and so no match at all.
        const qsizetype bs = a.lastIndexOf(u'\\');
        if (bs < 0) {
            a.clear();
        } else {
            qsizetype end = bs;
            while (end > 0 && a[end - 1] == u'\\')
                --end;
            a.truncate(end);
        }
    }
    QString b = ComparePath;
    if (HasTildeShortNameW(Entry->InvalidSubString)) {
        const QString shortPath = GetShortPathW(b);
        if (!shortPath.isEmpty())
            b = shortPath;
    }
    while (b.endsWith(u'\\'))
        b.chop(1);

    int score = 0;
    int weight = 100;
    bool matched = false;
    qsizetype aEnd = a.size();
    qsizetype bEnd = b.size();
    QStringView aElem;
    qsizetype aParent = 0;
    // Each element of A, from the last, is looked for in B from where the previous hit left off,
    // going upwards; a hit adds its matched characters and moves B's end to the hit's parent, each
    // miss costs the current penalty, which starts at the element's weight and drops by one per
    // miss, and the weight drops by one per element of A.
    while (SplitPathAt(a, aEnd, aElem, aParent)) {
        int penalty = weight;
        qsizetype walk = bEnd;
        QStringView bElem;
        qsizetype bParent = 0;
        while (SplitPathAt(b, walk, bElem, bParent)) {
            const int n = CountElementMatch(aElem, bElem);
            if (n > 0) {
                score += n;
                matched = true;
                bEnd = bParent;
                break;
            }
            score -= penalty;
            --penalty;
            walk = bParent;
        }
        aEnd = aParent;
        --weight;
    }
    // For A "c:\prog\app" and B "d:\other\app", "app" adds 3 and "other" costs 99 against "prog",
    // so the score is -96; with B "d:\prog\app" it would be 7; not one hit gives NoMatchScore.
    if (!matched)
        score = NoMatchScore;
    Entry->Corrections[std::size_t(Index)].Score = score;
    return score;
}

bool SelectEntryFoundFileCorrection(TEntry* Entry, int Index, const QString& ComparePath)
{
    if (!Entry || Index < 0 || Index >= int(Entry->Corrections.size()))
        return false;
    const int score = UpdateEntryFoundFileScore(Entry, Index, ComparePath);
    // The candidate must reach the best score so far and beat the threshold; on a tie it takes
    // over unless its text is longer than the best one's.
    if (score < Entry->BestScore || score <= Entry->ScoreThreshold)
        return false;
    if (score == Entry->BestScore) {
        const TCorrection* best = GetEntryCorrection(Entry, Entry->BestFoundFileCorrection);
        if (best && Entry->Corrections[std::size_t(Index)].Text.size() > best->Text.size())
            return false;
    }
    // Only recorded as the best candidate: the user decides whether a file found by its name
    // elsewhere is what the entry meant.
    Entry->BestFoundFileCorrection = Index;
    Entry->BestScore = score;
    return true;
}

bool IsEntryChecked(const TEntry* Entry)
{
    return Entry && Entry->Checked;
}

namespace {

void SetOneChecked(TEntry* Entry, bool Value)
{
    // Through the owner, so the list's checked count follows; an entry without an owner only
    // changes its own flag.
    if (Entry->Owner)
        Entry->Owner->SetChecked(Entry, Value);
    else
        Entry->Checked = Value;
}

/// The first correction of Entry that does what Model does (a replacement: with the same text);
/// -1 when it has none.
int MatchingCorrection(const TEntry* Entry, const TCorrection& Model)
{
    // A replacement without its text yet replaces nothing: no other entry can follow it.
    if (Model.Kind == TCorrectionTypeDescr::tcsReplaceToUserStrUnknown)
        return -1;
    for (int i = 0; i < int(Entry->Corrections.size()); ++i) {
        const TCorrection& c = Entry->Corrections[std::size_t(i)];
        if (c.Kind == TCorrectionTypeDescr::tcsReplaceToUserStrUnknown)
            continue;
        // The same action suffices, except that a replacement must also carry the same text.
        if (c.Action == Model.Action && (c.Action != caReplace || c.Text == Model.Text))
            return i;
    }
    return -1;
}

} // namespace

void SetEntryChecked(TEntry* Entry, bool Value)
{
    if (!Entry)
        return;
    SetOneChecked(Entry, Value);
    // Checking or unchecking one entry does the same to every other entry of its target.
    for (TEntry* twin : GetEntryTwins(Entry))
        SetOneChecked(twin, Value);
}

namespace {

bool IsKeyFinding(const TEntry* Entry)
{
    // A key finding is marked in the key name and in neither value part.
    return Entry->ErrorSet.Has(itInvalidKeyName) && !Entry->ErrorSet.Meets({itInvalidValueName, itInvalidValueData});
}

} // namespace

QString EntryPlaceKey(const TEntry* Entry)
{
    if (!Entry)
        return {};
    // The key itself, whatever name the entry's rule found it by: two entries of one key are one
    // target however their paths read.
    const QString key = KeyPlaceIdentity(Entry->RootKey, Entry->KeyPath);
    if (IsKeyFinding(Entry))
        return key + QStringLiteral("|key");
    // A value's place adds its name in lower case, so "X" and "x" name one value.
    return key + QStringLiteral("|value|") + Entry->ValueName.toLower();
}

QString EntryTargetKey(const TEntry* Entry)
{
    if (!Entry)
        return {};
    const bool keyFinding = IsKeyFinding(Entry);
    // Each match of a search is a change of its own: the matches in a value's name and in its
    // data, or of two strings in one text, are chosen and checked apart (a fix makes the changes of
    // one value or key together, `GetSearchMatchesChange`).
    const QString match = Entry->EntryType != etSrchMatch           ? QString()
                          : keyFinding                              ? QStringLiteral("|match|")
                          : Entry->ErrorSet.Has(itInvalidValueData) ? QStringLiteral("|match|data|")
                                                                    : QStringLiteral("|match|name|");
    // A data match of "C:\Old" gives the place key, then "|match|data|" and "c:\old"; entries that
    // are no search match use the place key alone.
    return EntryPlaceKey(Entry) + (match.isEmpty() ? QString() : match + Entry->InvalidSubStringLower);
}

bool ReadRegValueNow(HKEY Root, const QString& Path, const QString& Name, DWORD& Type, QByteArray& Data, bool& Gone)
{
    Gone = false;
    HKEY key = 0;
    const LONG rc = RegOpenKeyExW(Root, Path, 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS) {
        Gone = rc == ERROR_FILE_NOT_FOUND;
        return false;
    }
    DWORD size = 0;
    // The size is asked for first, then the data read into a buffer of that size; the buffer is
    // cut to the size the second call reports.
    LONG q = RegQueryValueExW(key, Name, &Type, nullptr, &size);
    if (q == ERROR_SUCCESS) {
        Data.resize(qsizetype(size));
        q = RegQueryValueExW(key, Name, &Type, reinterpret_cast<BYTE*>(Data.data()), &size);
        Data.resize(qsizetype(size));
    }
    RegCloseKey(key);
    // Gone is set only when the key or the value is reported not found; any other failure, such as
    // denied access, leaves it false.
    Gone = q == ERROR_FILE_NOT_FOUND;
    return q == ERROR_SUCCESS;
}

std::shared_ptr<const TScannedValue> ReadScannedValue(const TEntry* Entry)
{
    // Only an entry about a value's name or data: its value is what a fix compares.
    if (!Entry || !Entry->ErrorSet.Meets({TErrorType::itInvalidValueData, TErrorType::itInvalidValueName}))
        return nullptr;
    auto v = std::make_shared<TScannedValue>();
    bool gone = false;
    // A value that is gone while its key still exists gives a record with Missing set and no data;
    // a key gone as well, or any other failure, gives null.
    if (!ReadRegValueNow(Entry->RootKey, Entry->KeyPath, Entry->ValueName, v->Type, v->Data, gone)) {
        // A key without the value is what some findings are about (a default value never set).
        if (!gone || RegKeyIsGoneW(Entry->RootKey, Entry->KeyPath))
            return nullptr;
        v->Type = 0;
        v->Data.clear();
        v->Missing = true;
    }
    v->Root = Entry->RootKey;
    v->Path = Entry->KeyPath;
    v->Name = Entry->ValueName;
    return v;
}

// The hash is computed once from the text at construction.
TEntryTargetKey::TEntryTargetKey(QString Text_) : Text(std::move(Text_)), Hash(qHash(Text)) {}

std::vector<TEntry*> GetEntryTwins(const TEntry* Entry)
{
    std::vector<TEntry*> out;
    if (!Entry || !Entry->Target)
        return out;
    for (TEntry* e : Entry->Target->Entries)
        if (e != Entry)
            out.push_back(e);
    return out;
}

std::vector<TEntryType> GetEntryOtherCategories(const TEntry* Entry)
{
    std::vector<TEntryType> out;
    // Each other category appears once, sorted by its enum order, and the entry's own category is
    // left out.
    for (const TEntry* e : GetEntryTwins(Entry))
        if (e->EntryType != Entry->EntryType && std::find(out.begin(), out.end(), e->EntryType) == out.end())
            out.push_back(e->EntryType);
    std::sort(out.begin(), out.end());
    return out;
}

// Tells how much the selected correction would remove, following the rules of the correction
// routines named below.
TCorrectionReach TEntries::CorrectionReachAt(const TEntry* Entry, const TErrorSet& Where)
{
    if (!Entry)
        return TCorrectionReach::crNothing;
    // Where may differ from the entry's own error set, so a caller can ask what the correction
    // would reach in one part only.
    const bool data = Where.Has(itInvalidValueData);
    const bool name = Where.Has(itInvalidValueName);
    const bool key = Where.Has(itInvalidKeyName);
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    case caDelete:
        // As `DeleteEntryItem`: the key before the value.
        if (key)
            return TCorrectionReach::crKey;
        return data || name ? TCorrectionReach::crValue : TCorrectionReach::crNothing;
    case caCut: {
        // As `CutInvalidSubString`: a cut that leaves nothing of use deletes the value instead.
        QString rest;
        // A data cut of "C:\a.exe" that takes all of it leaves "", which IsCutRemainderEmpty
        // counts as empty, so the reach is the whole value.
        if (data)
            rest = GetEntryCutFromData(Entry);
        else if (name)
            rest = GetEntryCutFromValueName(Entry);
        else if (key)
            // A key's cut renames it, or is refused when it leaves no usable name.
            return IsKeyNameUnusable(KeyNameOfNewPath(Entry->KeyPath, GetEntryCutFromKeyPath(Entry)))
                       ? TCorrectionReach::crNothing
                       : TCorrectionReach::crText;
        else
            return TCorrectionReach::crNothing;
        if (!IsCutRemainderEmpty(rest))
            return TCorrectionReach::crText;
        return data || name ? TCorrectionReach::crValue : TCorrectionReach::crKey;
    }
    case caReplace: {
        // As `ReplaceByUserString`: an empty name deletes the value; a key without a usable name is
        // refused.
        const QString text = GetEntryCorrectionText(Entry, Entry->SelectedCorrection);
        if (data)
            return TCorrectionReach::crText;
        if (name)
            return text.isEmpty() ? TCorrectionReach::crValue : TCorrectionReach::crText;
        if (key)
            return IsKeyNameUnusable(KeyNameOfNewPath(Entry->KeyPath, text)) ? TCorrectionReach::crNothing
                                                                             : TCorrectionReach::crText;
        return TCorrectionReach::crNothing;
    }
    default:
        return TCorrectionReach::crNothing;
    }
}

TCorrectionReach TEntries::GetCorrectionReach(const TEntry* Entry) const
{
    return Entry ? CorrectionReachAt(Entry, Entry->ErrorSet) : TCorrectionReach::crNothing;
}

TCorrectionReach GetEntryCorrectionReach(const TEntry* Entry)
{
    return Entry && Entry->Owner ? Entry->Owner->GetCorrectionReach(Entry) : TCorrectionReach::crNothing;
}

// Picks the one entry of a target whose correction is carried out for all of them; an entry
// without a target, or with an empty one, leads itself.
TEntry* GetEntryTargetLead(const TEntry* Entry)
{
    if (!Entry)
        return nullptr;
    if (!Entry->Target || Entry->Target->Entries.empty())
        return const_cast<TEntry*>(Entry);
    const TEntryTarget& t = *Entry->Target;
    // Reaches are compared by their numeric order in TCorrectionReach.
    const auto reach = [](const TEntry* e) { return std::uint8_t(GetEntryCorrectionReach(e)); };
    if (t.Chosen && std::find(t.Entries.begin(), t.Entries.end(), t.Chosen) != t.Entries.end()) {
        // The user's choice holds; an entry that makes the same change as its own part takes
        // along what it removes with it.
        TEntry* lead = t.Chosen;
        // Another entry replaces the chosen one only when it makes the same change and reaches
        // further.
        for (TEntry* e : t.Entries)
            if (e != t.Chosen && reach(e) > reach(lead) && IsSameTargetChange(e, t.Chosen))
                lead = e;
        return lead;
    }
    // Each entry's own correction is what its category asks for: the one that removes most does
    // everything the others do too (a key deletion removes the value, a value deletion the text).
    TEntry* lead = t.Entries.front();
    for (TEntry* e : t.Entries) {
        const std::uint8_t r = reach(e);
        const std::uint8_t best = reach(lead);
        // On equal reach the entry with the lower entry type leads.
        if (r > best || (r == best && std::uint8_t(e->EntryType) < std::uint8_t(lead->EntryType)))
            lead = e;
    }
    return lead;
}

bool IsEntryTargetChecked(const TEntry* Entry)
{
    if (!Entry || !Entry->Checked)
        return false;
    // A target counts as checked only when this entry and every twin are checked.
    for (const TEntry* e : GetEntryTwins(Entry))
        if (!e->Checked)
            return false;
    return true;
}

bool IsEntryDueForFix(const TEntry* Entry)
{
    // Only the lead of a fully checked target is carried out, and only when its selected action is
    // neither leave nor none; the twins go along with it.
    if (!IsEntryTargetChecked(Entry) || GetEntryTargetLead(Entry) != Entry)
        return false;
    const TCorrectionAction a = GetEntrySelectedCorrectionAction(Entry);
    return a != caLeave && a != caNone;
}

void SetTargetSelectedCorrection(TEntry* Entry, int Index)
{
    if (!Entry)
        return;
    SetEntrySelectedCorrection(Entry, Index);
    if (!Entry->Target)
        return;
    // The entry becomes the target's choice, which GetEntryTargetLead follows.
    Entry->Target->Chosen = Entry;
    const TCorrection* chosen = GetEntrySelectedCorrection(Entry);
    for (TEntry* twin : GetEntryTwins(Entry)) {
        const int match = chosen ? MatchingCorrection(twin, *chosen) : -1;
        // A twin with a matching correction takes it; without a choice every twin's selection is
        // cleared; a twin with no match keeps its own selection.
        if (match >= 0 || !chosen)
            SetEntrySelectedCorrection(twin, match);
    }
}

bool IsSameTargetChange(const TEntry* A, const TEntry* B)
{
    const TCorrection* a = GetEntrySelectedCorrection(A);
    const TCorrection* b = GetEntrySelectedCorrection(B);
    if (!a || !b || a->Action != b->Action)
        return false;
    // Other actions, such as deletion, are the same change whenever the actions agree.
    if (a->Action != caCut && a->Action != caReplace)
        return true;
    const auto part = [](const TEntry* e) {
        const TErrorSet& s = e->ErrorSet;
        return s.Has(itInvalidValueData) ? 1 : s.Has(itInvalidValueName) ? 2 : s.Has(itInvalidKeyName) ? 3 : 0;
    };
    // A cut or replacement must touch the same part: data, value name or key name.
    if (part(A) != part(B))
        return false;
    // Two replacements agree only when both texts are known and equal.
    return a->Action != caReplace ||
           (a->Kind != TCorrectionTypeDescr::tcsReplaceToUserStrUnknown &&
            b->Kind != TCorrectionTypeDescr::tcsReplaceToUserStrUnknown && a->Text == b->Text);
}

bool IsEntryAutoChecked(const TEntry* Entry)
{
    return Entry && Entry->RiskLevel == rlLow && GetEntrySelectedCorrectionAction(Entry) != caLeave;
}

int GetEntryCorrectionAvailability(const TEntry* Entry)
{
    // The result is 3 without an entry or write access, 2 for the error kinds listed, 0 when a
    // replacement is offered, 1 for a deletion or a cut, and 3 otherwise.
    if (!Entry || !Entry->HasWriteAccess)
        return 3;
    const TErrorSet& s = Entry->ErrorSet;
    if (s.Meets({itInvalidDLLCount,
                 itKnownRunParameter,
                 itRunEntryIsOK,
                 itExtEmptyReferenceProgID,
                 itExtEmptyReferenceContentType,
                 itExtInvalidReferenceContentType,
                 itExtEmptyReferencePerceivedType,
                 itExtInvalidReferencePerceivedType,
                 itExtInvalidReferenceApplication,
                 itInvalidReferenceProgID,
                 itInvalidReferenceCLSID,
                 itInvalidReferenceAppID,
                 itInvalidInstallerComponent,
                 itInvalidExplorerExtsNoUserChoice,
                 itInvalidDataType,
                 itObsoleteKey,
                 itObsoleteValue,
                 itUnusedKey,
                 itUnusedValue,
                 itUnknownKey,
                 itUnknownValue,
                 itEmptyKey,
                 itEmptyValue}))
        return 2;
    if (CountEntryCorrections(Entry, caReplace) > 0)
        return 0;
    if (CountEntryCorrections(Entry, caDelete) > 0 || CountEntryCorrections(Entry, caCut) > 0)
        return 1;
    return 3;
}

bool IsLongStrW(const QString& Text)
{
    return Text.size() > 500;
}

QString EscapeControlCharsW(const QString& Text)
{
    QString out;
    out.reserve(Text.size());
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c.unicode() >= 32) {
            out += c;
            continue;
        }
        // Each control character becomes a quoted hex code joined by '+': "a", tab, "b" gives
        // "a+'0x09'+b", and tab, newline gives "'0x09'+'0x0A'" with one '+' between them.
        if (!out.isEmpty() && !out.endsWith(u'+'))
            out += u'+';
        out += QStringLiteral("'0x") + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0') + u'\'';
        if (i + 1 < Text.size())
            out += u'+';
    }
    return out;
}

bool SplitTitleW(const QString& Title, QString& Prefix, QString& Middle, QString& Suffix)
{
    // Splits at the first two "%s": "Found %s in %s." gives "Found ", " in " and "."; with one
    // "%s" the rest is Middle; with none the whole title is Prefix and false is returned.
    const qsizetype first = Title.indexOf(QStringLiteral("%s"));
    if (first < 0) {
        Prefix = Title;
        Middle.clear();
        Suffix.clear();
        return false;
    }
    Prefix = Title.left(first);
    const QString rest = Title.mid(first + 2);
    const qsizetype second = rest.indexOf(QStringLiteral("%s"));
    if (second < 0) {
        Middle = rest;
        Suffix.clear();
    } else {
        Middle = rest.left(second);
        Suffix = rest.mid(second + 2);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// TEntries: items

TEntries::TEntries(const TCorrectionTypeDescrArrayW* CorrectionCaptions_,
                   const TErrorTypeDescrArrayW* ErrorDescriptions_)
    : CorrectionCaptions(CorrectionCaptions_), ErrorDescriptions(ErrorDescriptions_),
      m_undoLines(std::make_unique<TWStrList>()), m_excludedKeys(std::make_unique<TListRegEntries>())
{
    // One list for each risk level, filled by AddRiskPath and read by UpdateEntryRisk.
    for (auto& l : m_riskLists)
        l = std::make_unique<TWStrList>();
}

TEntries::~TEntries()
{
    // The base destructor cannot reach this class's FreeItem.
    ClearEntries();
}

void* TEntries::NewItem()
{
    auto* e = new TEntry;
    e->Owner = this;
    // Mode 255 sets every field to empty; the list's threshold is written after
    // ResetEntryCorrections, which would otherwise leave the default.
    InitEntry(e, 0, {}, {}, {}, {}, {}, {}, {}, 255);
    ResetEntryCorrections(e);
    e->ScoreThreshold = ScoreThreshold;
    return e;
}

bool TEntries::FreeItem(void*& data, void*& obj)
{
    auto* e = static_cast<TEntry*>(data);
    if (e) {
        // The entry leaves the undo maps, the checked count and its target before it is deleted,
        // so no list or twin keeps a pointer to it.
        m_wholeKeyUndo.remove(e);
        m_namedKeyUndo.remove(e);
        if (e->Checked && m_checkedCount > 0)
            --m_checkedCount;
        if (e->Target) {
            // The other entries of its target no longer reach it.
            auto& members = e->Target->Entries;
            members.erase(std::remove(members.begin(), members.end(), e), members.end());
            // With its chosen entry gone, the target's lead falls back to the reach rule of
            // GetEntryTargetLead.
            if (e->Target->Chosen == e)
                e->Target->Chosen = nullptr;
        }
        delete e;
    }
    data = nullptr;
    obj = nullptr;
    return true;
}

void TEntries::ClearEntries()
{
    TMyList::Clear();
    // The count is reset outright, whatever FreeItem did with it.
    m_checkedCount = 0;
    m_undoLines->Clear();
}

bool TEntries::DeleteEntry(TEntry*& Entry)
{
    if (!Entry || !Remove(Entry)) {
        LastError = QStringLiteral("DeleteEntry: Entry is not found in the list");
        return false;
    }
    Entry = nullptr;
    return true;
}

void TEntries::SetChecked(TEntry* Entry, bool Value)
{
    // The count moves only on a real change and never below zero.
    if (!Entry || Entry->Checked == Value)
        return;
    Entry->Checked = Value;
    if (Value)
        ++m_checkedCount;
    else if (m_checkedCount > 0)
        --m_checkedCount;
}

namespace {

/// The first checked entry from `Node` on; `Node` is left at it (null when there is none).
TEntry* CheckedFrom(TMyListNode*& Node)
{
    while (Node) {
        auto* e = static_cast<TEntry*>(TMyList::GetNodeData(Node));
        if (e && e->Checked)
            return e;
        Node = TMyList::GetNextNode(Node);
    }
    return nullptr;
}

} // namespace

TEntry* TEntries::GetFirstChecked(TMyListNode*& Node) const
{
    Node = GetFirstNode();
    return CheckedFrom(Node);
}

TEntry* TEntries::GetNextChecked(TMyListNode*& Node) const
{
    if (!Node)
        return nullptr;
    // The current node is passed first, so repeated calls walk the checked entries once each.
    Node = GetNextNode(Node);
    return CheckedFrom(Node);
}

QByteArray TEntries::PopLastError()
{
    // The message is handed over once: reading it clears it.
    const QByteArray out = LastError.toUtf8();
    LastError.clear();
    return out;
}

QString TEntries::GetErrorTypeText(TErrorType Kind) const
{
    // A kind past the table, or no table at all, gives an empty text.
    if (!ErrorDescriptions || int(Kind) >= ErrorTypeCount)
        return {};
    return (*ErrorDescriptions)[std::size_t(Kind)];
}

bool TEntries::SetError(const QString& message)
{
    LastError = message;
    // Always false, so a failing method can return this call's result.
    return false;
}

// Adds a key or value text to the excluded list and returns its index, or -1 when the place cannot
// be found.
int TEntries::AddExcludedEntry(const QString& Text, int& ExistingIndex)
{
    ExistingIndex = -1;
    HKEY root = 0;
    QString keyPath;
    QString valueName;
    ParseRegEntryTextW(Text, true, root, keyPath, valueName);
    const auto exists = [&](HKEY r, const QString& path) {
        return valueName.isEmpty() ? RegKeyExistsW(r, path) : RegValueExistsW(r, path, valueName);
    };
    // Text that parses to nothing is refused.
    if (root == 0 && keyPath.isEmpty() && valueName.isEmpty())
        return -1;
    // When the parsed place does not exist, the user-hive, classes and control-set spellings are
    // tried; only a changed path that exists is taken, otherwise -1.
    if (!exists(root, keyPath)) {
        HKEY normRoot = root;
        QString normPath = keyPath;
        EnsureKeyPathBackslashes(normPath);
        int depth = -1;
        bool changed = NormalizeUserHivePath(normRoot, normPath, depth);
        changed = NormalizeClassesPath(normRoot, normPath, depth) || changed;
        changed = NormalizeControlSetPath(normRoot, normPath, depth) || changed;
        if (!changed || !exists(normRoot, normPath))
            return -1;
        root = normRoot;
        keyPath = normPath;
    }
    const int before = m_excludedKeys->GetCount();
    const int index = m_excludedKeys->AddCovering(root, keyPath, valueName, TSearchInSet(), true);
    // An index below the count before the call is an item that was already there, reported through
    // ExistingIndex.
    if (index >= 0 && index < before)
        ExistingIndex = index;
    return index;
}

// Returns the index of the item added or overwritten, or -1 when nothing was added.
int TEntries::AddRiskPath(TRiskLevel Level, const QString& Text, int& FoundIndex)
{
    FoundIndex = -1;
    TWStrList* list = RiskList(Level);
    if (!list || Text.isEmpty())
        return -1;
    // An item found by IndexOfItemInStr is reported in FoundIndex and nothing changes; an item
    // found by IndexOfItemContaining is overwritten with Text.
    const int inText = list->IndexOfItemInStr(Text, false);
    if (inText >= 0) {
        FoundIndex = inText;
        return -1;
    }
    const int containing = list->IndexOfItemContaining(Text, false);
    if (containing >= 0) {
        list->SetStrings(containing, Text);
        return containing;
    }
    HKEY root = 0;
    QString keyPath;
    QString valueName;
    ParseRegEntryTextW(Text, false, root, keyPath, valueName);
    // A new item is added only when the key, or the value when one is named, exists now.
    const bool exists = valueName.isEmpty() ? RegKeyExistsW(root, keyPath) : RegValueExistsW(root, keyPath, valueName);
    if (!exists)
        return -1;
    return list->Add(Text);
}

// ---------------------------------------------------------------------------------------------
// TEntries: corrections offered

namespace {

/// Whether the correction at Index of the list's entry, once selected, deletes a value and no key
/// of its own (the keys it leaves empty may go along).
bool DeleteReachesValueOnly(const TEntries& List, TEntry* Entry, int Index)
{
    if (!Entry || Index < 0)
        return false;
    // The reach follows the selected correction: asked with the deletion selected for a moment.
    const int selected = Entry->SelectedCorrection;
    Entry->SelectedCorrection = Index;
    const TCorrectionReach reach = List.GetCorrectionReach(Entry);
    Entry->SelectedCorrection = selected;
    return reach == TCorrectionReach::crValue || reach == TCorrectionReach::crValueAndKey;
}

} // namespace

// Builds the entry's corrections from its errors and type, then sets and selects the default.
void TEntries::FillCorrections(TEntry* Entry)
{
    if (!Entry)
        return;
    const TErrorSet& s = Entry->ErrorSet;
    if (!Entry->HasWriteAccess) {
        // A leave correction is always added before any other of this call.
        AddEntryCorrection(Entry, caLeave, tcsLeaveAsIsNoPermission);
    } else {
        AddEntryCorrection(Entry, caLeave, tcsLeaveAsIs);
        TCorrectionTypeDescr del = tcsDeleteSimpl;
        // The deletion caption: for a search match it depends on whether a value or a key is
        // matched; otherwise the empty, unused or obsolete kinds pick their own, and simple
        // deletion covers the rest.
        if (Entry->EntryType == etSrchMatch) {
            if (s.Meets({itInvalidValueData, itInvalidValueName}))
                del = Entry->ValueName.isEmpty() ? tcsDeleteValueDefault : tcsDeleteValue;
            else
                del = tcsDeleteAllSubkeys;
        } else if (s.Meets({itEmptyKey, itEmptyValue})) {
            del = tcsDeleteEmpty;
        } else if (s.Meets({itInvalidDataType, itUnusedKey, itUnusedValue, itUnknownKey, itUnknownValue})) {
            del = tcsDeleteUnused;
        } else if (s.Meets({itObsoleteKey, itObsoleteValue})) {
            del = tcsDeleteObsolete;
        }
        const int delIndex = AddEntryCorrection(Entry, caDelete, del);
        // An empty value whose deletion takes the value rather than its key: the caption names the
        // value.
        if (del == tcsDeleteEmpty && !s.Has(itEmptyKey) && DeleteReachesValueOnly(*this, Entry, delIndex))
            Entry->Corrections[std::size_t(delIndex)].Kind =
                Entry->ValueName.isEmpty() ? tcsDeleteValueDefault : tcsDeleteValue;
        const TEntryType t = Entry->EntryType;
        // A cut is offered only for path-like and search findings, and never for unknown or empty
        // keys and values.
        if ((t == etInvalidPath || t == etInvalidAppPath || t == etInvalidUninstall || t == etInvalidTypeLib ||
             t == etSrchMatch) &&
            !s.Meets({itUnknownKey, itUnknownValue, itEmptyKey, itEmptyValue}))
            AddEntryCorrection(Entry, caCut, tcsCutSubStr);
        if (s.Has(itInvalidDataSize)) {
            // The data-size correction replaces the data with its text up to the first NUL.
            const qsizetype nul = Entry->ValueData.indexOf(QChar(u'\0'));
            AddEntryCorrection(Entry, caReplace, tcsReplaceStrLength,
                               nul < 0 ? Entry->ValueData : Entry->ValueData.left(nul));
        }
        if (s.Has(itInvalidExplorerExtsMRUList))
            AddEntryCorrection(Entry, caReplace, tcsReplaceToUserStrDefined, Entry->UserString);
        // A search match also gets a replacement whose text the user has yet to give.
        if (t == etSrchMatch)
            AddEntryCorrection(Entry, caReplace, tcsReplaceToUserStrUnknown);
    }
    SetDefaultCorrection(Entry);
    SelectEntryDefaultCorrection(Entry);
}

void TEntries::SetDefaultCorrection(TEntry* Entry)
{
    if (!Entry)
        return;
    TCorrectionAction action = caDelete;
    // Leave is the default without write access, for search matches and for entries with no error;
    // a data-size error defaults to replacement and anything else to deletion; without a
    // correction of that action the default becomes -1.
    if (!Entry->HasWriteAccess || Entry->EntryType == etSrchMatch || Entry->ErrorSet.IsEmpty())
        action = caLeave;
    else if (Entry->ErrorSet.Has(itInvalidDataSize))
        action = caReplace;
    SetEntryDefaultCorrection(Entry, FindEntryCorrectionByAction(Entry, action));
}

void TEntries::SetAllDefaultCorrections()
{
    for (void* p : *this)
        SetDefaultCorrection(static_cast<TEntry*>(p));
}

// Offers a file found elsewhere as a replacement of the invalid part.
int TEntries::AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                                     const QString& ComparePath, const QString& /*Extra*/)
{
    if (!Entry)
        return -1;
    const QString path = entries::JoinFoundPath(Folder, FileName);
    // A joined path shorter than two characters is refused.
    if (path.size() < 2)
        return -1;
    QString source;
    if (!InvalidPartHolder(*Entry, source))
        return -1;
    const int index =
        AddEntryCorrection(Entry, caReplace, tcsNone, GetFoundFileReplacement(source, Entry->InvalidSubString, path));
    // The new replacement is scored and may become the best found-file candidate; it is not
    // selected.
    SelectEntryFoundFileCorrection(Entry, index, ComparePath);
    return index;
}

QString TEntries::GetEntryFileName(TEntry* Entry)
{
    if (!Entry || Entry->InvalidSubString.isEmpty())
        return {};
    QString name = ExtractFileNameW(Entry->InvalidSubString);
    // When ExtractFileNameW finds no file name, the last part of the path is used, without
    // trailing backslashes.
    if (name.isEmpty())
        name = ExtractLastPathPartW(Entry->InvalidSubString);
    while (name.endsWith(u'\\'))
        name.chop(1);
    return name;
}

bool TEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    Folder.clear();
    FileName.clear();
    if (!Entry)
        return false;
    Folder = ExtractFilePathW(Entry->InvalidSubString);
    FileName = ExtractFileNameW(Entry->InvalidSubString);
    return !Folder.isEmpty();
}

QString TEntries::GetEntryFullPath(TEntry* Entry)
{
    QString text;
    if (!Entry || !GetFullRegPathW(Entry->RootKey, Entry->KeyPath, Entry->ValueName, text))
        return {};
    return text;
}

TRiskLevel TEntries::UpdateEntryRisk(TEntry* Entry)
{
    if (!Entry)
        return DefaultRisk;
    QString text;
    if (!GetFullRegPathW(Entry->RootKey, Entry->KeyPath, Entry->ValueName, text))
        return DefaultRisk;
    // A key of a user's classes is one key under either of its names.
    const QString alias = entries::UserClassesAliasText(text);
    TRiskLevel level = DefaultRisk;
    // Lists are searched from rlHigh down to rlLow and the first hit wins; an entry in none keeps
    // DefaultRisk.
    for (int l = int(rlHigh); l >= int(rlLow); --l) {
        if (IsKeyInList(text, RiskList(TRiskLevel(l)), false) ||
            (!alias.isEmpty() && IsKeyInList(alias, RiskList(TRiskLevel(l)), false))) {
            level = TRiskLevel(l);
            break;
        }
    }
    Entry->RiskLevel = level;
    return level;
}

// Builds the title, name and value texts shown for an entry and which of them is highlighted.
TErrorDescriptionRec TEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    // The description is built once; a filled one is returned as stored.
    if (Entry->Description.Filled)
        return Entry->Description;
    TErrorDescriptionRec d;
    const TErrorSet& s = Entry->ErrorSet;
    // An unknown value is described first; when its title text is empty, the general rules below
    // run instead.
    if (s.Has(itUnknownValue)) {
        d.Title = GetErrorTypeText(itUnknownValue);
        d.NamePart = entries::EscapedNameOrDefault(Entry->ValueName);
        d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        d.Highlight = 4;
    }
    if (d.Title.isEmpty()) {
        // For a run entry marked as OK no highlight is set here; otherwise data size, data, and
        // name or key errors each set their own highlight.
        if (!s.Has(itRunEntryIsOK)) {
            if (s.Has(itInvalidDataSize)) {
                d.Title = GetErrorTypeText(itInvalidDataSize);
                d.Highlight = 2;
            } else if (s.Has(itInvalidValueData)) {
                d.Highlight = 4;
            } else if (s.Meets({itInvalidValueName, itInvalidKeyName})) {
                d.Highlight = 2;
            }
        }
        if (d.Title.isEmpty()) {
            // The title falls back to the first error kind, in enum order, that has a description.
            for (int k = 0; k < ErrorTypeCount; ++k) {
                if (!s.Has(TErrorType(k)))
                    continue;
                const QString t = GetErrorTypeText(TErrorType(k));
                if (!t.isEmpty()) {
                    d.Title = t;
                    break;
                }
            }
        }
        // Key findings show the invalid substring and no data; value findings show the name, and
        // the data unless the error lies in the name, the type or an empty value.
        if (s.Meets({itUnknownKey, itEmptyKey, itInvalidKeyName})) {
            d.NamePart = EscapeControlCharsW(Entry->InvalidSubString);
            d.ValuePart.clear();
            d.Highlight = 2;
        } else {
            d.NamePart = entries::EscapedNameOrDefault(Entry->ValueName);
            if (s.Meets({itInvalidValueName, itInvalidDataType, itEmptyValue}))
                d.ValuePart.clear();
            else
                d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        }
    }
    entries::FinishDescription(d, Entry, false);
    // The finished description is stored on the entry for later calls.
    Entry->Description = d;
    return d;
}

} // namespace cvn
