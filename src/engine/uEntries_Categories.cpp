// The entry lists of the scanned categories: each replaces the operations where its category
// differs from the base list (corrections offered and applied, files looked for, risk, texts).

#include "engine/uEntries.h"

#include "engine/uEntries_Internal.h"
#include "foundation/Fileman.h"
#include "foundation/uFolders.h"
#include "foundation/uStrTools.h"
#include "platform/uSpecialFolders.h"

#include <functional>

namespace cvn {

using enum TCorrectionAction;
using enum TCorrectionTypeDescr;
using enum TErrorType;
using enum TEntryType;
using enum TRiskLevel;
using namespace entries;

namespace {

/// The registry entry text of the entry's key, without value name.
QString KeyText(const TEntry* e)
{
    // Built with an empty value name, so the text names the key only; a null entry or a path that
    // cannot be built gives an empty string.
    QString text;
    if (!e || !GetFullRegPathW(e->RootKey, e->KeyPath, QString(), text))
        return {};
    return text;
}

/// Raises the entry's risk to `level` when it is lower; a risk is never lowered here.
TRiskLevel RaiseRisk(TEntry* e, TRiskLevel level)
{
    // Compares the enumerators' numeric values, so a current level already at or above `level` is
    // kept and returned as it is.
    if (int(e->RiskLevel) < int(level))
        e->RiskLevel = level;
    return e->RiskLevel;
}

/// Kind 29 with a value name or data.
bool HasUnknownValueText(const TEntry* e)
{
    // An unknown value with neither a name nor data does not count.
    return e->ErrorSet.Has(itUnknownValue) && (!e->ValueName.isEmpty() || !e->ValueData.isEmpty());
}

/// The risk by the risk lists, raised from low to medium when the entry has one of `unknownKinds`
/// or an unknown value with a name or data.
TRiskLevel RiskRaisedByUnknowns(TEntries& list, TEntry* Entry, std::initializer_list<TErrorType> unknownKinds)
{
    // Without an entry, the list's default risk is returned and nothing is written.
    if (!Entry)
        return list.DefaultRisk;
    // Called qualified so the base computation runs even when an override calls this helper,
    // instead of dispatching back into the override.
    const TRiskLevel level = list.TEntries::UpdateEntryRisk(Entry);
    // Only a low result is raised, to medium; a medium or high level from the risk lists stays as
    // it is.
    if (level == rlLow && (Entry->ErrorSet.Meets(unknownKinds) || HasUnknownValueText(Entry)))
        return RaiseRisk(Entry, rlMedium);
    return level;
}

/// The description finished as for key findings: parts kept even without "%s", cached.
TErrorDescriptionRec FinishKept(TEntry* e, TErrorDescriptionRec d)
{
    // The third argument keeps the name and value parts even where the title has no "%s"; storing
    // the record on the entry lets the callers' `Filled` check return it on later calls.
    FinishDescription(d, e, true);
    e->Description = d;
    return d;
}

/// Default becomes the cut when the invalid substring is one item of a list in the data (kind 32)
/// or else in the value name (kind 33).
bool IsCutListItem(const TEntry* e)
{
    // The data is checked before the name, so an entry with both kinds is judged by its data
    // alone.
    if (e->ErrorSet.Has(itInvalidValueData))
        return IsListItemSubStrW(e->InvalidSubString, e->ValueData);
    if (e->ErrorSet.Has(itInvalidValueName))
        return IsListItemSubStrW(e->InvalidSubString, e->ValueName);
    return false;
}

/// Splits a path into folder and file name parts; true when the folder is not empty.
bool SplitParts(const QString& path, QString& folder, QString& fileName)
{
    folder = ExtractFilePathW(path);
    fileName = ExtractFileNameW(path);
    return !folder.isEmpty();
}

QString FoundPath(const QString& folder, const QString& fileName)
{
    return JoinFoundPath(folder, fileName);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Invalid paths

void TInvalidPathEntries::SetDefaultCorrection(TEntry* Entry)
{
    // The base default stays in force when the entry cannot be written.
    TEntries::SetDefaultCorrection(Entry);
    if (!Entry || !Entry->HasWriteAccess)
        return;
    // Cut is chosen only when a cut correction exists for the entry; otherwise, and whenever the
    // substring is not one list item, deletion becomes the default.
    if (IsCutListItem(Entry) && FindEntryCorrectionByAction(Entry, caCut) >= 0)
        SetEntryDefaultCorrectionByAction(Entry, caCut);
    else
        SetEntryDefaultCorrectionByAction(Entry, caDelete);
}

// ---------------------------------------------------------------------------------------------
// Key findings: empty keys, empty software keys, obsolete start-menu keys

namespace {

bool KeyDeleteDone(TEntry* e, const std::function<bool(TEntry*)>& base)
{
    // Only a selected deletion is judged by the key being gone; any other selection is judged by
    // the check passed in.
    if (GetEntrySelectedCorrectionAction(e) == caDelete)
        return KeyIsGone(e->RootKey, e->KeyPath);
    return base(e);
}

} // namespace

bool TKeyEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    // Short-circuits: the emptied keys are taken along only after the entry's own item was
    // deleted.
    return DeleteEntryItem(Entry, Mode) && TakeAlongEmptied(Entry, Mode);
}

bool TKeyEntries::IsCorrected(TEntry* Entry)
{
    if (!Entry)
        return false;
    // The lambda calls the base qualified, so the fallback never comes back into this override.
    return KeyDeleteDone(Entry, [this](TEntry* e) { return TEntries::IsCorrected(e); });
}

TCorrectionReach TKeyEntries::GetCorrectionReach(const TEntry* Entry) const
{
    // `Correct` deletes the key whichever correction changes something.
    const TCorrectionAction a = GetEntrySelectedCorrectionAction(Entry);
    // A leave or no-action selection touches nothing; any other selection is reported as reaching
    // the key.
    return a == caLeave || a == caNone ? TCorrectionReach::crNothing : TCorrectionReach::crKey;
}

QString TKeyEntries::GetEntryFileName(TEntry* /*Entry*/)
{
    // Key findings name no file, so the file search gets nothing to look for.
    return {};
}

bool TKeyEntries::SplitEntryFilePath(TEntry* /*Entry*/, QString& Folder, QString& FileName)
{
    // Both outputs are cleared and false returned, so no folder is searched for a key finding.
    Folder.clear();
    FileName.clear();
    return false;
}

QString TKeyEntries::GetEntryFullPath(TEntry* Entry)
{
    return KeyText(Entry);
}

TErrorDescriptionRec TEmptyEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    // Returns the description cached by an earlier call.
    if (Entry->Description.Filled)
        return Entry->Description;
    TErrorDescriptionRec d;
    d.Title = GetErrorTypeText(itInvalidKeyName);
    d.NamePart = EscapeControlCharsW(Entry->InvalidSubString);
    d.Highlight = 2;
    // Reports the finding as an invalid key name and shows the escaped invalid substring as the
    // name part.
    return FinishKept(Entry, d);
}

bool TObsoleteStartMenuEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    // Deletes only the key; unlike the other key findings, no emptied keys are taken along.
    return DeleteEntryKey(Entry, Mode);
}

bool TObsoleteStartMenuEntries::SplitEntryFilePath(TEntry* /*Entry*/, QString& Folder, QString& FileName)
{
    // The folder is always the user's programs folder and the file name stays empty; false when
    // that folder cannot be resolved.
    Folder = GetSpecialFolderW(CSIDL_PROGRAMS);
    FileName.clear();
    return !Folder.isEmpty();
}

// ---------------------------------------------------------------------------------------------
// Application paths (kinds 0 default empty, 1 invalid Path, 2 file missing, 3 default file missing)

void TInvalidAppPathEntries::SetDefaultCorrection(TEntry* Entry)
{
    // Without write access only the base default applies.
    TEntries::SetDefaultCorrection(Entry);
    if (!Entry || !Entry->HasWriteAccess)
        return;
    // With at most one match, delete; with several matches, cut when the invalid substring is one
    // list item and leave otherwise. For example, FoundCount 3 with a substring that is not a list
    // item gives leave.
    if (Entry->FoundCount <= 1)
        SetEntryDefaultCorrectionByAction(Entry, caDelete);
    else if (IsCutListItem(Entry))
        SetEntryDefaultCorrectionByAction(Entry, caCut);
    else
        SetEntryDefaultCorrectionByAction(Entry, caLeave);
}

bool TInvalidAppPathEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    // The emptied keys are taken along only when the app-path correction itself succeeded.
    return CorrectAppPath(Entry, Mode) && TakeAlongEmptied(Entry, Mode);
}

bool TInvalidAppPathEntries::CorrectAppPath(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    case caDelete:
        // A deletion writes no new text, so the cleared `NewText` leaves nothing behind from an
        // earlier replace.
        Entry->NewText.clear();
        // For a default-empty or invalid-path finding the whole key goes; otherwise only the value
        // named by the entry is deleted.
        if (s.Meets({itAppPathDefaultEmpty, itAppPathInvalidPath}))
            return RegDeleteKey(Entry->RootKey, Entry->KeyPath, Mode);
        return RegDeleteValue(Entry->RootKey, Entry->KeyPath, Entry->ValueName, Mode, true);
    case caCut:
        // An empty default has no substring to cut, so a cut falls back to deleting the key.
        if (s.Has(itAppPathDefaultEmpty)) {
            Entry->NewText.clear();
            return RegDeleteKey(Entry->RootKey, Entry->KeyPath, Mode);
        }
        return CutInvalidSubString(Entry, Mode);
    case caReplace:
        return ReplaceByUserString(Entry, Mode);
    // Any other selection, such as leave, changes nothing and reports false.
    default:
        return false;
    }
}

bool TInvalidAppPathEntries::IsCorrected(TEntry* Entry)
{
    if (!Entry)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    // Mirrors `CorrectAppPath` case by case, so each action is checked against the registry change
    // it makes; leave always counts as done.
    case caLeave:
        return true;
    case caDelete:
        if (s.Meets({itAppPathDefaultEmpty, itAppPathInvalidPath}))
            return KeyIsGone(Entry->RootKey, Entry->KeyPath);
        return ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
    case caCut:
        if (s.Has(itAppPathDefaultEmpty))
            return KeyIsGone(Entry->RootKey, Entry->KeyPath);
        return IsCutCorrectionDone(Entry);
    case caReplace:
        return IsUserStringCorrectionDone(Entry);
    default:
        return false;
    }
}

TCorrectionReach TInvalidAppPathEntries::GetCorrectionReach(const TEntry* Entry) const
{
    if (!Entry)
        return TCorrectionReach::crNothing;
    const TErrorSet& s = Entry->ErrorSet;
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    case caDelete:
        // Must stay in step with `CorrectAppPath`: a key deletion reaches the key, and a value
        // deletion is reported as value and key.
        return s.Meets({itAppPathDefaultEmpty, itAppPathInvalidPath}) ? TCorrectionReach::crKey
                                                                      : TCorrectionReach::crValueAndKey;
    case caCut:
        return s.Has(itAppPathDefaultEmpty) ? TCorrectionReach::crKey : TEntries::GetCorrectionReach(Entry);
    default:
        return TEntries::GetCorrectionReach(Entry);
    }
}

int TInvalidAppPathEntries::AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                                                   const QString& ComparePath, const QString& Extra)
{
    // Without a folder there is no found place, so nothing is added and -1 is returned.
    if (!Entry || Folder.isEmpty())
        return -1;
    const QString path = FoundPath(Folder, FileName);
    const TErrorSet& s = Entry->ErrorSet;
    int index = -1;
    // For an invalid file the folder alone replaces the invalid substring, because the file name
    // is the key's name; for an invalid path or empty default the whole found path replaces it.
    if (s.Has(itAppPathInvalidFile))
        index = AddEntryCorrection(Entry, caReplace, tcsNone,
                                   GetFoundFileReplacement(Entry->ValueData, Entry->InvalidSubString, Folder));
    else if (s.Meets({itAppPathInvalidPath, itAppPathDefaultEmpty}))
        index = AddEntryCorrection(Entry, caReplace, tcsNone,
                                   GetFoundFileReplacement(Entry->ValueData, Entry->InvalidSubString, path));
    else
        return TEntries::AddFoundFileCorrection(Entry, Folder, FileName, ComparePath, Extra);
    // The new replace correction is selected according to the compare path; its index is returned,
    // or -1 when adding failed.
    SelectEntryFoundFileCorrection(Entry, index, ComparePath);
    return index;
}

QString TInvalidAppPathEntries::GetEntryFileName(TEntry* Entry)
{
    if (!Entry)
        return {};
    const TErrorSet& s = Entry->ErrorSet;
    // For the default file and invalid path kinds the name comes from the invalid substring; for
    // the invalid file and empty default kinds it comes from the key's last part, as in a key path
    // ending in "tool.exe".
    if (s.Meets({itAppPathInvalidDefaultFile, itAppPathInvalidPath}))
        return ExtractFileNameW(Entry->InvalidSubString);
    if (s.Meets({itAppPathInvalidFile, itAppPathDefaultEmpty}))
        return ExtractFileNameW(Entry->KeyPath);
    return TEntries::GetEntryFileName(Entry);
}

bool TInvalidAppPathEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    Folder.clear();
    FileName.clear();
    if (!Entry)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    // The kinds are tested in a fixed order, so an entry with several kinds is split by the first
    // match.
    if (s.Has(itAppPathInvalidDefaultFile))
        return SplitParts(Entry->InvalidSubString, Folder, FileName);
    if (s.Has(itAppPathInvalidFile)) {
        Folder = Entry->InvalidSubString;
        FileName = ExtractFileNameW(Entry->KeyPath);
        return !Folder.isEmpty();
    }
    if (s.Has(itAppPathInvalidPath))
        return SplitParts(Entry->InvalidSubString, Folder, FileName);
    // An empty default gives a file name to look for but no folder, so false is returned with
    // `FileName` filled.
    if (s.Has(itAppPathDefaultEmpty)) {
        FileName = ExtractFileNameW(Entry->KeyPath);
        return false;
    }
    return TEntries::SplitEntryFilePath(Entry, Folder, FileName);
}

QString TInvalidAppPathEntries::GetEntryFullPath(TEntry* Entry)
{
    return KeyText(Entry);
}

TErrorDescriptionRec TInvalidAppPathEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    const TErrorSet& s = Entry->ErrorSet;
    TErrorDescriptionRec d;
    // The first matching kind in this order picks the title; a bad data type wins over every
    // app-path kind.
    if (s.Has(itInvalidDataType)) {
        d.Title = GetErrorTypeText(itInvalidDataType);
        d.NamePart = EscapedNameOrDefault(Entry->ValueName);
        d.Highlight = 2;
    } else if (s.Has(itAppPathDefaultEmpty)) {
        d.Title = GetErrorTypeText(itAppPathDefaultEmpty);
        d.NamePart = EscapedNameOrDefault(Entry->ValueName);
        d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        d.Highlight = 2;
    } else if (s.Has(itAppPathInvalidFile)) {
        d.Title = GetErrorTypeText(itAppPathInvalidFile);
        d.NamePart = ExtractFileNameW(Entry->KeyPath);
        d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        // The highlight depends on whether the invalid part lies in the value data.
        d.Highlight = s.Has(itInvalidValueData) ? 4 : 2;
    } else if (s.Has(itAppPathInvalidDefaultFile)) {
        // Escaped once and then split, so the name and folder parts both show control characters
        // in the same escaped form.
        const QString escaped = EscapeControlCharsW(Entry->InvalidSubString);
        d.Title = GetErrorTypeText(itAppPathInvalidDefaultFile);
        d.NamePart = ExtractFileNameW(escaped);
        d.ValuePart = ExtractFilePathW(escaped);
        d.Highlight = 4;
    } else if (s.Has(itAppPathInvalidPath)) {
        d.Title = GetErrorTypeText(itAppPathInvalidPath);
        d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        d.Highlight = 4;
    }
    // An entry with none of these kinds is described by the base list.
    if (d.Title.isEmpty())
        return TEntries::GetErrorDescription(Entry);
    return FinishKept(Entry, d);
}

// ---------------------------------------------------------------------------------------------
// Fonts, help files, shared DLLs

int TInvalidFontEntries::AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                                                const QString& ComparePath, const QString& Extra)
{
    if (!Entry)
        return -1;
    const QString path = FoundPath(Folder, FileName);
    // Nothing is added when neither folder nor file name gives a path.
    if (path.isEmpty())
        return -1;
    int index = -1;
    // The data is checked before the name; either way the replacement is tagged with the
    // font-install correction type.
    if (Entry->ErrorSet.Has(itInvalidValueData))
        index = AddEntryCorrection(Entry, caReplace, tcsInstallFont,
                                   GetFoundFileReplacement(Entry->ValueData, Entry->InvalidSubString, path));
    else if (Entry->ErrorSet.Has(itInvalidValueName))
        index = AddEntryCorrection(Entry, caReplace, tcsInstallFont,
                                   GetFoundFileReplacement(Entry->ValueName, Entry->InvalidSubString, path));
    else
        return TEntries::AddFoundFileCorrection(Entry, Folder, FileName, ComparePath, Extra);
    SelectEntryFoundFileCorrection(Entry, index, ComparePath);
    return index;
}

bool TInvalidFontEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    // The base result is ignored: when the base gives no folder, the fonts folder is used, and
    // true means a folder was found either way.
    TEntries::SplitEntryFilePath(Entry, Folder, FileName);
    if (Folder.isEmpty())
        Folder = GetSpecialFolderW(CSIDL_FONTS);
    return !Folder.isEmpty();
}

int TInvalidHelpFileEntries::AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& /*FileName*/,
                                                    const QString& ComparePath, const QString& Extra)
{
    QString folder = Folder;
    // Trailing backslashes are stripped from both the folder and the compare path, so "C:\Help\\"
    // and "C:\Help" compare equal.
    while (folder.endsWith(u'\\'))
        folder.chop(1);
    QString compare = ComparePath;
    while (compare.endsWith(u'\\'))
        compare.chop(1);
    // The file name is dropped on purpose here, so the correction names the folder alone.
    return TEntries::AddFoundFileCorrection(Entry, folder, QString(), compare, Extra);
}

QString TInvalidHelpFileEntries::GetEntryFileName(TEntry* Entry)
{
    // No file name is given before any match has been found.
    if (!Entry || Entry->FoundCount <= 0)
        return {};
    QString name = ExtractFileNameW(Entry->ValueName);
    // When the value name has no file part, the last part of the path is used instead.
    if (name.isEmpty())
        name = ExtractLastPathPartW(Entry->ValueName);
    return name;
}

bool TInvalidHelpFileEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    Folder.clear();
    FileName.clear();
    if (!Entry)
        return false;
    // The folder comes from the invalid substring and the file name from the value name; true only
    // when a folder is present.
    Folder = Entry->InvalidSubString;
    FileName = ExtractFileNameW(Entry->ValueName);
    return !Folder.isEmpty();
}

QString TInvalidSharedDLLEntries::GetEntryFileName(TEntry* Entry)
{
    // A bad data type or a bad usage count is not a missing file, so no file name is searched for.
    if (!Entry || Entry->ErrorSet.Has(itInvalidDataType) || Entry->ErrorSet.Has(itInvalidDLLCount))
        return {};
    return TEntries::GetEntryFileName(Entry);
}

bool TInvalidSharedDLLEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    Folder.clear();
    FileName.clear();
    if (!Entry)
        return false;
    // The invalid substring is split when present, otherwise the value name.
    return SplitParts(Entry->InvalidSubString.isEmpty() ? Entry->ValueName : Entry->InvalidSubString, Folder, FileName);
}

TErrorDescriptionRec TInvalidSharedDLLEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    // Only the count finding gets its own title; every other finding is described by the base
    // list.
    if (!Entry->ErrorSet.Has(itInvalidDLLCount))
        return TEntries::GetErrorDescription(Entry);
    TErrorDescriptionRec d;
    d.Title = GetErrorTypeText(itInvalidDLLCount);
    d.NamePart = EscapeControlCharsW(Entry->ValueName);
    d.Highlight = 2;
    return FinishKept(Entry, d);
}

// ---------------------------------------------------------------------------------------------
// Run entries (kinds 5 known parameter, 6 valid as it stands, 7 disabled entry)

void TRunEntries::SetDefaultCorrection(TEntry* Entry)
{
    // Without write access only the base default applies.
    TEntries::SetDefaultCorrection(Entry);
    if (!Entry || !Entry->HasWriteAccess)
        return;
    // Nothing found, or a known parameter, leaves the entry; otherwise deletion is the default.
    // For example, FoundCount 0 gives leave.
    if (Entry->FoundCount < 1 || Entry->ErrorSet.Has(itKnownRunParameter))
        SetEntryDefaultCorrectionByAction(Entry, caLeave);
    else
        SetEntryDefaultCorrectionByAction(Entry, caDelete);
}

namespace {

/// Treats an entry with an empty error set as a value finding for the length of one call.
class TEmptySetAsValue
{
public:
    // Saves the set before the constructor may change it, so the destructor always restores the
    // original, including when the correction throws.
    explicit TEmptySetAsValue(TEntry* e) : m_entry(e), m_saved(e->ErrorSet)
    {
        // A non-empty set is left as it is; only an empty one is shown to the base code as a
        // value-name finding.
        if (e->ErrorSet.IsEmpty())
            e->ErrorSet = TErrorSet{itInvalidValueName};
    }
    ~TEmptySetAsValue() { m_entry->ErrorSet = m_saved; }
    TEmptySetAsValue(const TEmptySetAsValue&) = delete;
    TEmptySetAsValue& operator=(const TEmptySetAsValue&) = delete;

private:
    TEntry* m_entry;
    TErrorSet m_saved;
};

} // namespace

bool TRunEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    // A disabled entry is handled here in full and never reaches the base correction.
    if (Entry->ErrorSet.Has(itInvalidDisabledRunKey)) {
        switch (GetEntrySelectedCorrectionAction(Entry)) {
        case caDelete:
            // With an invalid value name only the value goes; otherwise the whole key.
            if (Entry->ErrorSet.Has(itInvalidValueName))
                return DeleteEntryValue(Entry, Mode);
            return DeleteEntryKey(Entry, Mode);
        case caReplace:
            return ReplaceByUserString(Entry, Mode);
        default:
            return false;
        }
    }
    // Lives until the return, so `ApplySelectedCorrection` sees the substituted set and the entry
    // gets its own set back afterwards.
    TEmptySetAsValue guard(Entry);
    return ApplySelectedCorrection(Entry, Mode);
}

bool TRunEntries::IsCorrected(TEntry* Entry)
{
    if (!Entry)
        return false;
    if (Entry->ErrorSet.Has(itInvalidDisabledRunKey)) {
        switch (GetEntrySelectedCorrectionAction(Entry)) {
        case caDelete:
            if (Entry->ErrorSet.Has(itInvalidValueName))
                return ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
            return KeyIsGone(Entry->RootKey, Entry->KeyPath);
        case caReplace:
            return IsUserStringCorrectionDone(Entry);
        default:
            // For a disabled entry, any selection other than delete or replace counts as done.
            return true;
        }
    }
    // Same substitution as in `Correct`, so the check looks at the place the correction changed.
    TEmptySetAsValue guard(Entry);
    return TEntries::IsCorrected(Entry);
}

TCorrectionReach TRunEntries::GetCorrectionReach(const TEntry* Entry) const
{
    if (!Entry)
        return TCorrectionReach::crNothing;
    if (Entry->ErrorSet.Has(itInvalidDisabledRunKey)) {
        switch (GetEntrySelectedCorrectionAction(Entry)) {
        case caDelete:
            // Matches `Correct`: the value with an invalid value name, the key otherwise.
            return Entry->ErrorSet.Has(itInvalidValueName) ? TCorrectionReach::crValue : TCorrectionReach::crKey;
        case caReplace:
            return CorrectionReachAt(Entry, Entry->ErrorSet);
        default:
            return TCorrectionReach::crNothing;
        }
    }
    // As `Correct`: an empty error set works on the value.
    return CorrectionReachAt(Entry, Entry->ErrorSet.IsEmpty() ? TErrorSet{itInvalidValueName} : Entry->ErrorSet);
}

bool TRunEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    Folder.clear();
    FileName.clear();
    if (!Entry)
        return false;
    // Splits the invalid substring when present, otherwise the whole value data.
    return SplitParts(Entry->InvalidSubString.isEmpty() ? Entry->ValueData : Entry->InvalidSubString, Folder, FileName);
}

QString TRunEntries::GetEntryFullPath(TEntry* Entry)
{
    if (!Entry)
        return {};
    // A disabled finding without a value name is about the key, so the key text is shown.
    if (Entry->ErrorSet.Has(itInvalidDisabledRunKey) && !Entry->ErrorSet.Has(itInvalidValueName))
        return KeyText(Entry);
    return TEntries::GetEntryFullPath(Entry);
}

TRiskLevel TRunEntries::UpdateEntryRisk(TEntry* Entry)
{
    if (!Entry)
        return DefaultRisk;
    TRiskLevel level = TEntries::UpdateEntryRisk(Entry);
    // A high level from the base is never lowered; otherwise a known parameter raises it to high.
    if (level != rlHigh) {
        // The medium case needs the set to be exactly the OK kind; any other kind beside it keeps
        // the base level.
        if (Entry->ErrorSet.Has(itKnownRunParameter))
            level = rlHigh;
        else if (Entry->ErrorSet == TErrorSet{itRunEntryIsOK})
            level = rlMedium;
    }
    // Written back so that the entry's stored level matches what is returned.
    Entry->RiskLevel = level;
    return level;
}

TErrorDescriptionRec TRunEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    TErrorDescriptionRec d;
    if (Entry->ErrorSet.Has(itInvalidDisabledRunKey)) {
        d.Title = GetErrorTypeText(itInvalidDisabledRunKey);
        // The disabled title is split into prefix, middle and suffix here instead of going through
        // `FinishDescription`, with the invalid substring as the value part.
        SplitTitleW(d.Title, d.Prefix, d.Middle, d.Suffix);
        d.ValuePart = Entry->InvalidSubString;
        d.Highlight = 4;
        d.Filled = true;
        Entry->Description = d;
        return d;
    }
    d = TEntries::GetErrorDescription(Entry);
    // A comment is appended to the name part in parentheses: name "Tool" with comment "x" gives
    // "Tool (x)".
    if (!Entry->Comment.isEmpty())
        d.NamePart += QStringLiteral(" (") + Entry->Comment + u')';
    if (Entry->ErrorSet.Has(itRunEntryIsOK)) {
        d.Highlight = 0;
        const QString okText = GetErrorTypeText(itRunEntryIsOK);
        // The base prefix is put where the OK text has "%s": OK text "A %s B" and prefix "P" give
        // "A P B"; without "%s", "A" and "P" give "A P".
        const qsizetype at = okText.indexOf(QStringLiteral("%s"));
        if (at >= 0)
            d.Prefix = okText.left(at) + d.Prefix + okText.mid(at + 2);
        else
            d.Prefix = okText + u' ' + d.Prefix;
    }
    // Caching overwrites whatever the base stored, so later calls return the extended record.
    d.Filled = true;
    Entry->Description = d;
    return d;
}

// ---------------------------------------------------------------------------------------------
// Known DLLs (kinds 8 "DllDirectory", 9 "DllDirectory32")

void TInvalidKnownDLLs::FillCorrections(TEntry* Entry)
{
    // Base corrections come first; the folder replacements are only added for an entry that can be
    // written.
    TEntries::FillCorrections(Entry);
    if (!Entry || !Entry->HasWriteAccess)
        return;
    int added = -1;
    if (Entry->ErrorSet.Has(itNoKnownDLLPath))
        added = AddEntryCorrection(Entry, caReplace, tcsNone, QStringLiteral("%SystemRoot%\\system32"));
    // With both kinds present both replacements are added and `added` holds the second one's
    // index, so that one becomes default and selected.
    if (Entry->ErrorSet.Has(itNoKnownDLLPath32))
        added = AddEntryCorrection(Entry, caReplace, tcsNone, QStringLiteral("%SystemRoot%\\syswow64"));
    if (added >= 0) {
        SetEntryDefaultCorrection(Entry, added);
        SelectEntryDefaultCorrection(Entry);
    }
}

namespace {

/// The type and text of a value; false when the key or the value cannot be read.
bool ReadKnownDllValue(HKEY root, const QString& keyPath, const QString& name, DWORD& type, QString& text)
{
    TNTRegistry reg;
    reg.SetRootKey(root);
    // The key path is trimmed of backslashes and opened with one leading backslash, so leading or
    // trailing backslashes in the stored path do not matter.
    if (!reg.OpenKeyAccess(u'\\' + TrimCharW(keyPath, u'\\'), KEY_READ))
        return false;
    QByteArray data;
    if (!reg.ReadRawValue(name, type, data))
        return false;
    // A value of a non-text type still counts as present, but its text is empty.
    text = (type == REG_SZ || type == REG_EXPAND_SZ) ? reg.ReadString(name) : QString();
    return true;
}

} // namespace

bool TInvalidKnownDLLs::ReplaceByUserString(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    // Only the two missing-folder kinds take the path below; every other finding uses the base
    // replacement.
    if (!Entry->ErrorSet.Meets({itNoKnownDLLPath, itNoKnownDLLPath32}))
        return TEntries::ReplaceByUserString(Entry, Mode);
    // The text of the selected correction is kept on the entry as the new text.
    Entry->NewText = GetEntryCorrectionText(Entry, Entry->SelectedCorrection);
    const QString path = TrimCharW(Entry->KeyPath, u'\\');
    DWORD type = REG_NONE;
    QString old;
    const bool present = ReadKnownDllValue(Entry->RootKey, path, Entry->ValueName, type, old);
    // A folder held as text is rewritten like any other text.
    if (present && (type == REG_SZ || type == REG_EXPAND_SZ))
        return RegReplaceDataStr(Entry->RootKey, path, Entry->ValueName, Entry->NewText, Mode);
    // A missing value (the scan reports one by its name alone) is created, and a value of another
    // type replaced by the text: the system reads the folder from text only.
    const QString rootName = RootKeyToNameW(Entry->RootKey);
    // Both failure exits return whatever `SetError` gives for its message, and nothing is written.
    if (rootName.isEmpty() || path.isEmpty())
        return SetError(QStringLiteral("RegReplaceDataStr: can't open key \"%1\"").arg(path));
    TNTRegistry reg;
    reg.SetRootKey(Entry->RootKey);
    // Full access is asked for only when the registry is to be changed; for undo lines alone, read
    // access is enough.
    if (!reg.OpenKeyAccess(u'\\' + path, (Mode & cmChangeRegistry) ? KEY_ALL_ACCESS : KEY_READ))
        return SetError(QStringLiteral("RegReplaceDataStr: can't open key \"%1\"").arg(path));
    bool result = false;
    if (Mode & cmUndoLines) {
        QString why;
        // An existing value is exported as it stands; for a missing one, the undo lines record
        // that value's deletion, so undoing removes the value this call created.
        const bool made =
            present ? RegExportValue(UndoLines(), rootName, path, Entry->ValueName, false, UndoFileType, &why)
                    : RegExportAddEntry(UndoLines(), TRegExportEntry::DeleteValue(rootName, path, Entry->ValueName),
                                        false, UndoFileType);
        if (!made)
            return SetError(QStringLiteral("RegReplaceDataStr: undo lines of \"%1 | %2\" could not be made: %3")
                                .arg(path, Entry->ValueName, why));
        result = true;
    }
    if (Mode & cmChangeRegistry) {
        // Two or more percent signs make it an expandable string: "%SystemRoot%\system32" has two
        // and is written as `REG_EXPAND_SZ`.
        const DWORD newType = Entry->NewText.count(u'%') >= 2 ? DWORD(REG_EXPAND_SZ) : DWORD(REG_SZ);
        // Takes the UTF-16 code units as raw bytes, two per character, and appends two zero bytes
        // as the terminating null character.
        QByteArray data(reinterpret_cast<const char*>(Entry->NewText.utf16()), Entry->NewText.size() * 2);
        data.append(2, '\0');
        if (!reg.WriteRawValue(Entry->ValueName, newType, data))
            return SetError(
                QStringLiteral("RegReplaceDataStr: writing \"%1 | %2\" failed").arg(path, Entry->ValueName));
        result = true;
    }
    // False when `Mode` asks for neither undo lines nor a change.
    return result;
}

bool TInvalidKnownDLLs::IsCorrected(TEntry* Entry)
{
    // Only a replace selected for a missing-folder kind is checked by reading the value; every
    // other case goes to the base check.
    if (!Entry || !Entry->ErrorSet.Meets({itNoKnownDLLPath, itNoKnownDLLPath32}) ||
        GetEntrySelectedCorrectionAction(Entry) != caReplace)
        return TEntries::IsCorrected(Entry);
    DWORD type = REG_NONE;
    QString text;
    // An unreadable key or value counts as not corrected.
    if (!ReadKnownDllValue(Entry->RootKey, Entry->KeyPath, Entry->ValueName, type, text))
        return false;
    // Only a text value whose text matches the selected correction's text counts as corrected; a
    // value of any other type does not.
    return (type == REG_SZ || type == REG_EXPAND_SZ) &&
           SameTextW(text, GetEntryCorrectionText(Entry, Entry->SelectedCorrection));
}

QString TInvalidKnownDLLs::GetEntryFileName(TEntry* /*Entry*/)
{
    // The finding is a folder value, so no file is searched for.
    return {};
}

bool TInvalidKnownDLLs::SplitEntryFilePath(TEntry* /*Entry*/, QString& Folder, QString& FileName)
{
    // Both outputs are cleared and false returned, so no folder search is made.
    Folder.clear();
    FileName.clear();
    return false;
}

TErrorDescriptionRec TInvalidKnownDLLs::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    const TErrorSet& s = Entry->ErrorSet;
    if (!s.Meets({itNoKnownDLLPath, itNoKnownDLLPath32}))
        return TEntries::GetErrorDescription(Entry);
    TErrorDescriptionRec d;
    // With both kinds present the title of the 64-bit-path kind is used.
    d.Title = GetErrorTypeText(s.Has(itNoKnownDLLPath) ? itNoKnownDLLPath : itNoKnownDLLPath32);
    d.NamePart = EscapeControlCharsW(Entry->ValueName);
    d.ValuePart = EscapeControlCharsW(Entry->ValueData);
    d.Highlight = 4;
    return FinishKept(Entry, d);
}

// ---------------------------------------------------------------------------------------------
// File extensions and class ids

void TInvalidExtEntries::SetDefaultCorrection(TEntry* Entry)
{
    TEntries::SetDefaultCorrection(Entry);
    // An entry with the MRU-list finding gets replace as its default, provided it can be written.
    if (Entry && Entry->HasWriteAccess && Entry->ErrorSet.Has(itInvalidExplorerExtsMRUList))
        SetEntryDefaultCorrectionByAction(Entry, caReplace);
}

bool TInvalidExtEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    // An empty program-id reference is mended by deleting the extension's key, but only when that is
    // what the user chose: another chosen correction must not turn into a key deletion.
    if (Entry && Entry->ErrorSet.Has(itExtEmptyReferenceProgID) && GetEntrySelectedCorrectionAction(Entry) == caDelete)
        return DeleteEntryKey(Entry, Mode) && TakeAlongEmptied(Entry, Mode);
    return TEntries::Correct(Entry, Mode);
}

bool TInvalidExtEntries::IsCorrected(TEntry* Entry)
{
    if (Entry && Entry->ErrorSet.Has(itExtEmptyReferenceProgID))
        return GetEntrySelectedCorrectionAction(Entry) != caDelete || KeyIsGone(Entry->RootKey, Entry->KeyPath);
    return TEntries::IsCorrected(Entry);
}

TCorrectionReach TInvalidExtEntries::GetCorrectionReach(const TEntry* Entry) const
{
    if (Entry && Entry->ErrorSet.Has(itExtEmptyReferenceProgID) && GetEntrySelectedCorrectionAction(Entry) == caDelete)
        return TCorrectionReach::crKey;
    return TEntries::GetCorrectionReach(Entry);
}

bool TInvalidExtEntries::SplitEntryFilePath(TEntry* Entry, QString& Folder, QString& FileName)
{
    const bool ok = TEntries::SplitEntryFilePath(Entry, Folder, FileName);
    // When the base found no folder and the value data is "filename", the templates folder is
    // searched instead, and the result then depends only on that folder.
    if (Entry && Folder.isEmpty() && EqualTextW(Entry->ValueData, QStringLiteral("filename"))) {
        Folder = GetSpecialFolderW(CSIDL_TEMPLATES);
        return !Folder.isEmpty();
    }
    return ok;
}

TRiskLevel TInvalidExtEntries::UpdateEntryRisk(TEntry* Entry)
{
    // An unknown key or an invalid perceived-type reference raises a low risk to medium.
    return RiskRaisedByUnknowns(*this, Entry, {itUnknownKey, itExtInvalidReferencePerceivedType});
}

namespace {

/// Kind 10: an empty program-id reference.
void EmptyProgIdDescription(const TEntries& list, TErrorDescriptionRec& d)
{
    d.Title = list.GetErrorTypeText(itExtEmptyReferenceProgID);
    // The title alone, with a highlight of 0 and no name or value part.
    d.Highlight = 0;
}

/// Kind 16: a reference to a missing program id, in the names or in the data.
void MissingProgIdDescription(const TEntries& list, const TEntry* e, TErrorDescriptionRec& d)
{
    d.Title = list.GetErrorTypeText(itInvalidReferenceProgID);
    // An invalid name or key name shows the missing id as the name part; otherwise it is shown as
    // the value part.
    if (e->ErrorSet.Meets({itInvalidValueName, itInvalidKeyName})) {
        d.NamePart = EscapeControlCharsW(e->InvalidSubString);
        d.Highlight = 2;
    } else {
        d.ValuePart = EscapeControlCharsW(e->InvalidSubString);
        d.Highlight = 4;
    }
}

} // namespace

TErrorDescriptionRec TInvalidExtEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    const TErrorSet& s = Entry->ErrorSet;
    TErrorDescriptionRec d;
    // The first matching kind in this order picks the description; an entry with none of them is
    // described by the base list.
    if (s.Has(itExtEmptyReferenceProgID)) {
        EmptyProgIdDescription(*this, d);
    } else if (s.Has(itInvalidReferenceProgID)) {
        MissingProgIdDescription(*this, Entry, d);
    } else if (s.Has(itExtEmptyReferencePerceivedType)) {
        d.Title = GetErrorTypeText(itExtEmptyReferencePerceivedType);
        d.NamePart = Entry->ValueName;
        d.Highlight = 4;
    } else if (s.Meets({itExtInvalidReferenceApplication, itInvalidReferenceCLSID})) {
        // With both kinds present the application title is used.
        d.Title = GetErrorTypeText(s.Has(itExtInvalidReferenceApplication) ? itExtInvalidReferenceApplication
                                                                           : itInvalidReferenceCLSID);
        d.NamePart = ExtractFileNameW(Entry->KeyPath);
        d.ValuePart = EscapeControlCharsW(Entry->InvalidSubString);
        d.Highlight = 4;
    } else if (s.Has(itInvalidExplorerExtsNoUserChoice)) {
        d.Title = GetErrorTypeText(itInvalidExplorerExtsNoUserChoice);
        d.NamePart = Entry->InvalidSubString;
        d.Highlight = 2;
    }
    if (d.Title.isEmpty())
        return TEntries::GetErrorDescription(Entry);
    return FinishKept(Entry, d);
}

QString TInvalidActiveCOMEntries::GetEntryFullPath(TEntry* Entry)
{
    // Shows the key, not a value path.
    return KeyText(Entry);
}

TRiskLevel TInvalidActiveCOMEntries::UpdateEntryRisk(TEntry* Entry)
{
    // Only an unknown key, or an unknown value with text, raises a low risk to medium.
    return RiskRaisedByUnknowns(*this, Entry, {itUnknownKey});
}

TErrorDescriptionRec TInvalidActiveCOMEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    const TErrorSet& s = Entry->ErrorSet;
    TErrorDescriptionRec d;
    // The app-id reference is tested first, so it wins over the prog-id and class-id kinds.
    if (s.Has(itInvalidReferenceAppID)) {
        d.Title = GetErrorTypeText(itInvalidReferenceAppID);
        d.NamePart = EscapedNameOrDefault(Entry->ValueName);
        d.ValuePart = EscapeControlCharsW(Entry->ValueData);
        d.Highlight = 4;
    } else if (s.Has(itInvalidReferenceProgID)) {
        MissingProgIdDescription(*this, Entry, d);
    } else if (s.Has(itExtEmptyReferenceProgID)) {
        EmptyProgIdDescription(*this, d);
    } else if (s.Has(itInvalidReferenceCLSID)) {
        d.Title = GetErrorTypeText(itInvalidReferenceCLSID);
        d.NamePart = ExtractFileNameW(Entry->KeyPath);
        d.ValuePart = EscapeControlCharsW(Entry->InvalidSubString);
        d.Highlight = 4;
    }
    if (d.Title.isEmpty())
        return TEntries::GetErrorDescription(Entry);
    return FinishKept(Entry, d);
}

// ---------------------------------------------------------------------------------------------
// Uninstall entries, type libraries, firewall rules

void TInvalidUninstallEntries::SetDefaultCorrection(TEntry* Entry)
{
    TEntries::SetDefaultCorrection(Entry);
    if (!Entry || !Entry->HasWriteAccess)
        return;
    // An invalid value data under the install-source or install-location name gets cut as its
    // default, unless cut is already the default; the names are compared in their lowercased form.
    if (GetEntryDefaultCorrectionAction(Entry) != caCut && Entry->ErrorSet.Has(itInvalidValueData) &&
        (Entry->ValueNameLower == QLatin1String("installsource") ||
         Entry->ValueNameLower == QLatin1String("installlocation")))
        SetEntryDefaultCorrectionByAction(Entry, caCut);
}

bool TInvalidUninstallEntries::DeleteEntryItem(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    if (!Entry->ErrorSet.Has(itInvalidInstallerComponent))
        return TEntries::DeleteEntryItem(Entry, Mode);
    // The value names a product; its subkey of the same name goes with it. A name that holds a
    // backslash (or none at all) would name some other key.
    if (Entry->ValueName.isEmpty() || Entry->ValueName.contains(u'\\'))
        return SetError(QStringLiteral("DeleteEntryItem: value name \"%1\" of key \"%2\" names no subkey")
                            .arg(Entry->ValueName, Entry->KeyPath));
    // The product subkey is the entry's key with the value name appended.
    const QString subKey = PathJoinW(TrimCharW(Entry->KeyPath, u'\\'), Entry->ValueName);
    bool keyDone = true;
    // A subkey that is already gone counts as done, and a failed key deletion stops before the
    // value is touched.
    if (!KeyIsGone(Entry->RootKey, subKey))
        keyDone = RegDeleteKey(Entry->RootKey, subKey, Mode);
    if (!keyDone)
        return false;
    return DeleteEntryValue(Entry, Mode);
}

TCorrectionReach TInvalidUninstallEntries::GetCorrectionReach(const TEntry* Entry) const
{
    // A component value goes with the product key named after it.
    if (Entry && Entry->ErrorSet.Has(itInvalidInstallerComponent) &&
        GetEntrySelectedCorrectionAction(Entry) == caDelete)
        return TCorrectionReach::crValueAndKey;
    return TEntries::GetCorrectionReach(Entry);
}

int TInvalidUninstallEntries::AddFoundFileCorrection(TEntry* Entry, const QString& Folder, const QString& FileName,
                                                     const QString& ComparePath, const QString& Extra)
{
    // The base adds the correction first; for a component finding its choice is then overridden,
    // so deletion becomes both the default and the selection, and the base index is still
    // returned.
    const int index = TEntries::AddFoundFileCorrection(Entry, Folder, FileName, ComparePath, Extra);
    if (Entry && Entry->ErrorSet.Has(itInvalidInstallerComponent)) {
        SetEntryDefaultCorrectionByAction(Entry, caDelete);
        SelectEntryCorrectionByAction(Entry, caDelete);
    }
    return index;
}

TRiskLevel TInvalidUninstallEntries::UpdateEntryRisk(TEntry* Entry)
{
    if (!Entry)
        return DefaultRisk;
    const TRiskLevel level = TEntries::UpdateEntryRisk(Entry);
    // Unlike the other lists, the trigger sets medium whatever the base gave: an uninstall entry a
    // high-risk list named is lowered to medium when an unknown key or value is present.
    if (Entry->ErrorSet.Has(itUnknownKey) || HasUnknownValueText(Entry)) {
        // The stored level is set to medium even when the base gave low or high.
        Entry->RiskLevel = rlMedium;
        return rlMedium;
    }
    return level;
}

TRiskLevel TInvalidTypeLibEntries::UpdateEntryRisk(TEntry* Entry)
{
    // Only an unknown key, or an unknown value with text, raises a low risk to medium.
    return RiskRaisedByUnknowns(*this, Entry, {itUnknownKey});
}

namespace {

/// Whether the key is a library's key or lies below one: a rule owns it, below a "TypeLib" key.
bool IsInTypeLibrary(HKEY root, const QString& keyPath)
{
    // For example, an owning key "Software\Classes\TypeLib\{x}" has "Software\Classes\TypeLib"
    // before its last backslash and is in a library; a slash at position 0 or none at all gives
    // false.
    const QString own = GetRuleOwnKey(root, keyPath);
    const qsizetype slash = own.lastIndexOf(u'\\');
    return slash > 0 && own.left(slash).endsWith(QLatin1StringView("TypeLib"), Qt::CaseInsensitive);
}

} // namespace

TCorrectionReach TInvalidTypeLibEntries::GetCorrectionReach(const TEntry* Entry) const
{
    const TCorrectionReach reach = TEntries::GetCorrectionReach(Entry);
    // A deletion takes the keys along that it leaves empty.
    if (reach == TCorrectionReach::crValue && GetEntrySelectedCorrectionAction(Entry) == caDelete &&
        IsInTypeLibrary(Entry->RootKey, Entry->KeyPath))
        return TCorrectionReach::crValueAndKey;
    return reach;
}

TRiskLevel TInvalidFirewallRuleEntries::UpdateEntryRisk(TEntry* Entry)
{
    // An empty value counts with an unknown key for the raise from low to medium.
    return RiskRaisedByUnknowns(*this, Entry, {itUnknownKey, itEmptyValue});
}

TErrorDescriptionRec TInvalidFirewallRuleEntries::GetErrorDescription(TEntry* Entry)
{
    if (!Entry)
        return {};
    if (Entry->Description.Filled)
        return Entry->Description;
    TErrorDescriptionRec d = TEntries::GetErrorDescription(Entry);
    // For an invalid file path in the data, only the invalid substring is shown as the value part,
    // and the record is cached only in that case.
    if (Entry->ErrorSet.Has(itInvalidFilePath) && Entry->ErrorSet.Has(itInvalidValueData)) {
        d.ValuePart = Entry->InvalidSubString;
        Entry->Description = d;
    }
    return d;
}

// ---------------------------------------------------------------------------------------------

namespace {

std::unique_ptr<TEntries> CreateEntriesOfClass(TEntryType Type, const TCorrectionTypeDescrArrayW* CorrectionCaptions,
                                               const TErrorTypeDescrArrayW* ErrorDescriptions)
{
    const auto* c = CorrectionCaptions;
    const auto* e = ErrorDescriptions;
    switch (Type) {
    case etInvalidPath:
        return std::make_unique<TInvalidPathEntries>(c, e);
    case etEmptyKey:
        return std::make_unique<TEmptyEntries>(c, e);
    case etInvalidExt:
        return std::make_unique<TInvalidExtEntries>(c, e);
    case etInvalidActiveCOM:
        return std::make_unique<TInvalidActiveCOMEntries>(c, e);
    case etInvalidFont:
        return std::make_unique<TInvalidFontEntries>(c, e);
    case etObsoleteStartMenu:
        return std::make_unique<TObsoleteStartMenuEntries>(c, e);
    case etInvalidAppPath:
        return std::make_unique<TInvalidAppPathEntries>(c, e);
    case etInvalidHelpFile:
        return std::make_unique<TInvalidHelpFileEntries>(c, e);
    case etInvalidSharedDLL:
        return std::make_unique<TInvalidSharedDLLEntries>(c, e);
    case etRunEntries:
        return std::make_unique<TRunEntries>(c, e);
    case etEmptySoftEntry:
        return std::make_unique<TEmptySoftEntries>(c, e);
    case etInvalidKnownDLL:
        return std::make_unique<TInvalidKnownDLLs>(c, e);
    case etInvalidUninstall:
        return std::make_unique<TInvalidUninstallEntries>(c, e);
    case etInvalidTypeLib:
        return std::make_unique<TInvalidTypeLibEntries>(c, e);
    case etInvalidFirewallRule:
        return std::make_unique<TInvalidFirewallRuleEntries>(c, e);
    case etSrchMatch:
        // The search-match type and any type not listed here get the plain base list.
        break;
    }
    return std::make_unique<TEntries>(c, e);
}

} // namespace

std::unique_ptr<TEntries> CreateEntriesForType(TEntryType Type, const TCorrectionTypeDescrArrayW* CorrectionCaptions,
                                               const TErrorTypeDescrArrayW* ErrorDescriptions)
{
    std::unique_ptr<TEntries> list = CreateEntriesOfClass(Type, CorrectionCaptions, ErrorDescriptions);
    // The category is set here for every type, including the base-list fallback, so the list
    // always knows the type it was made for.
    list->Category = Type;
    return list;
}

} // namespace cvn
