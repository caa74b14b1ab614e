// Applying and verifying corrections: the correction operations of the entry list and the registry
// primitives beneath them. Every primitive writes the lines that undo it before it changes anything;
// with both mode bits, a primitive whose undo lines could not be made changes nothing. A primitive
// never deletes a source (a value being renamed, a key being moved) before its copy is verified,
// and reports false for anything it did not do, so the counts the fix reports are true counts.

#include "engine/uEntries.h"

#include "engine/uEntries_Internal.h"
#include "foundation/uNTReg.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <exception>

namespace cvn {

using enum TCorrectionAction;
using enum TErrorType;

namespace entries {

QStringList DisplayTextToStringList(const QString& text)
{
    TWStrList list;
    DisplayTextToStrings(text, &list);
    QStringList out;
    for (const QString& s : list)
        out << s;
    return out;
}

namespace {

/// Opens a key for reading: the registry's error number.
LONG OpenRead(HKEY root, const QString& keyPath, HKEY& key)
{
    key = 0;
    if (root == 0)
        return ERROR_INVALID_HANDLE;
    const LONG rc = RegOpenKeyExW(root, TrimCharW(keyPath, u'\\'), 0, KEY_READ, &key);
    if (rc != ERROR_SUCCESS)
        key = 0;
    return rc;
}

/// ERROR_SUCCESS when the value is there, ERROR_FILE_NOT_FOUND when the key or the value is
/// missing, another error when it cannot be told.
LONG ProbeValue(HKEY root, const QString& keyPath, const QString& valueName)
{
    HKEY key = 0;
    const LONG rc = OpenRead(root, keyPath, key);
    if (rc != ERROR_SUCCESS)
        return rc;
    DWORD type = 0;
    DWORD size = 0;
    const LONG q = RegQueryValueExW(key, valueName, &type, nullptr, &size);
    RegCloseKey(key);
    return q;
}

} // namespace

bool KeyIsGone(HKEY root, const QString& keyPath)
{
    if (TrimCharW(keyPath, u'\\').isEmpty())
        return false;
    HKEY key = 0;
    const LONG rc = OpenRead(root, keyPath, key);
    if (key)
        RegCloseKey(key);
    return rc == ERROR_FILE_NOT_FOUND;
}

bool ValueIsGone(HKEY root, const QString& keyPath, const QString& valueName)
{
    return ProbeValue(root, keyPath, valueName) == ERROR_FILE_NOT_FOUND;
}

bool KeyIsThere(HKEY root, const QString& keyPath)
{
    HKEY key = 0;
    const LONG rc = OpenRead(root, keyPath, key);
    if (key)
        RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

bool ValueIsThere(HKEY root, const QString& keyPath, const QString& valueName)
{
    return ProbeValue(root, keyPath, valueName) == ERROR_SUCCESS;
}

QString UserClassesAliasText(const QString& text)
{
    static const QString users = QStringLiteral("hkey_users\\");
    static const QString classes = QStringLiteral("_classes");
    static const QString inHive = QStringLiteral("\\software\\classes");
    const QString lower = LowerCaseW(text);
    if (!lower.startsWith(users))
        return {};
    const qsizetype end = lower.indexOf(u'\\', users.size());
    const QString hive = lower.mid(users.size(), end < 0 ? -1 : end - users.size());
    const QString rest = end < 0 ? QString() : lower.mid(end);
    if (hive.size() > classes.size() && hive.endsWith(classes))
        return users + hive.chopped(classes.size()) + inHive + rest;
    if (!hive.isEmpty() && (rest == inHive || rest.startsWith(inHive + u'\\')))
        return users + hive + classes + rest.mid(inHive.size());
    return {};
}

QString KeyPathAsStored(HKEY root, const QString& keyPath)
{
    QStringList out;
    bool found = true;
    for (const QString& part : keyPath.split(u'\\', Qt::SkipEmptyParts)) {
        QString name = part;
        if (found) {
            found = false;
            TNTRegistry reg;
            reg.SetRootKey(root);
            if (reg.OpenKeyAccess(out.isEmpty() ? QString() : u'\\' + out.join(u'\\'), KEY_READ)) {
                TWStrList names;
                reg.GetKeyNames(&names);
                reg.CloseKey();
                const QString lower = LowerCaseW(part);
                for (const QString& n : names)
                    if (n.size() == part.size() && (n == part || LowerCaseW(n) == lower)) {
                        name = n;
                        found = true;
                        break;
                    }
            }
        }
        out << name;
    }
    return out.join(u'\\');
}

} // namespace entries

using namespace entries;

namespace {

QByteArray Utf16z(const QString& text)
{
    QByteArray b(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    b.append(2, '\0');
    return b;
}

bool IsStringType(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

/// The type a text value gets with its new text: a plain string whose text names variables
/// ("%SystemRoot%\system32") becomes expandable, as nothing would ever expand them otherwise; every
/// other type stays. Only the text up to a NUL inside it counts: what follows is read by nobody.
DWORD NewTypeOfText(DWORD type, const QString& text)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    const QStringView shown = nul < 0 ? QStringView(text) : QStringView(text).left(nul);
    return type == REG_SZ && shown.count(QLatin1Char('%')) >= 2 ? DWORD(REG_EXPAND_SZ) : type;
}

/// The bytes of a string value's new text. A text that keeps, from its first NUL on, what the
/// present data shows from its first NUL on gets the present bytes from there: a cut or
/// replacement of the text before the NUL leaves what follows byte for byte (an odd last byte, a
/// missing terminator and all).
QByteArray StringBytesOfText(const QString& text, const QByteArray& present)
{
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    if (nul >= 0) {
        const QString shown = StringDataAsShown(REG_SZ, present);
        const qsizetype presentNul = shown.indexOf(QChar(u'\0'));
        if (presentNul >= 0 && QStringView(shown).mid(presentNul) == QStringView(text).mid(nul))
            return QByteArray(reinterpret_cast<const char*>(text.utf16()), nul * 2) + present.mid(presentNul * 2);
    }
    return Utf16z(text);
}

/// The bytes of a multi-string after the double NUL that ends its list: items a program never
/// reads, which a rewrite of the list keeps as they stand. Empty when the list runs to the end.
QByteArray MultiSzBytesAfterList(const QByteArray& data)
{
    const qsizetype count = data.size() / 2;
    for (qsizetype i = 0; i + 1 < count; ++i)
        if (data[2 * i] == '\0' && data[2 * i + 1] == '\0' && data[2 * i + 2] == '\0' && data[2 * i + 3] == '\0')
            return data.mid(2 * i + 4);
    return {};
}

} // namespace

QString StringDataAsShown(DWORD Type, const QByteArray& Data)
{
    if (Type == REG_MULTI_SZ)
        return Data.isEmpty() ? QString() : StringsToDisplayText(MultiSzBytesToStrings(Data));
    // An odd last byte is a character with a zero high byte; the terminating NUL is dropped, NULs
    // inside the data stay and data without a terminator is kept whole.
    QByteArray bytes = Data;
    if (bytes.size() % 2 != 0)
        bytes.append('\0');
    qsizetype chars = bytes.size() / 2;
    const auto* units = reinterpret_cast<const char16_t*>(bytes.constData());
    if (chars > 0 && units[chars - 1] == u'\0')
        --chars;
    return QString(reinterpret_cast<const QChar*>(units), chars);
}

// ---------------------------------------------------------------------------------------------
// Registry primitives

bool TEntries::RegDeleteKey(HKEY RootKey, const QString& KeyPath, std::uint8_t Mode)
{
    const QString path = TrimCharW(KeyPath, u'\\');
    if (path.isEmpty())
        return SetError(QStringLiteral("RegDeleteKey: asRegPath is not defined"));
    const QString rootName = RootKeyToNameW(RootKey);
    if (rootName.isEmpty())
        return SetError(QStringLiteral("RegDeleteKey: unknown root key of \"%1\"").arg(path));
    // A fix never deletes what the user (or the definitions) said to keep. A search's key is the
    // user's own pick, but what its exclusions cover below it is not: the search's own list says
    // what a new search would leave out.
    const QString covered = ExclusionWithinKey(RootKey, path, Category == TEntryType::etSrchMatch);
    if (!covered.isEmpty())
        return SetError(QStringLiteral("RegDeleteKey: the key \"%1\" is not deleted: the exclusion \"%2\" covers "
                                       "what it holds")
                            .arg(path, covered));
    bool result = true;
    if (Mode & cmUndoLines) {
        QString why;
        if (!RegExportKey(UndoLines(), rootName, KeyPathAsStored(RootKey, path), false, UndoFileType, &why))
            return SetError(QStringLiteral("RegDeleteKey: undo lines of \"%1\" could not be made: %2").arg(path, why));
    }
    if (Mode & cmChangeRegistry) {
        TNTRegistry reg;
        reg.SetRootKey(RootKey);
        if (!reg.OpenKeyAccess(u'\\' + path, KEY_ALL_ACCESS))
            return SetError(QStringLiteral("RegDeleteKey: can't open key \"%1\"").arg(path));
        reg.CloseKey();
        if (!reg.DeleteKey(u'\\' + path))
            return SetError(QStringLiteral("RegDeleteKey: key deletion failed: \"%1\"").arg(path));
    }
    return result;
}

bool TEntries::RegDeleteValue(HKEY RootKey, const QString& KeyPath, const QString& ValueName, std::uint8_t Mode,
                              bool DeleteEmptyKey)
{
    const QString path = TrimCharW(KeyPath, u'\\');
    const QString rootName = RootKeyToNameW(RootKey);
    if (rootName.isEmpty())
        return SetError(QStringLiteral("RegDeleteValue: unknown root key of \"%1\"").arg(path));
    bool result = false;
    if (Mode & cmUndoLines) {
        QString why;
        // The key may go later in the fix (taken along when left empty): its lines re-create it.
        if (!RegExportValue(UndoLines(), rootName, KeyPathAsStored(RootKey, path), ValueName, false, UndoFileType,
                            &why))
            return SetError(QStringLiteral("RegDeleteValue: undo lines of \"%1 | %2\" could not be made: %3")
                                .arg(path, ValueName, why));
        result = true;
    }
    TNTRegistry reg;
    reg.SetRootKey(RootKey);
    if (!reg.OpenKeyAccess(u'\\' + path, KEY_ALL_ACCESS)) {
        SetError(QStringLiteral("RegDeleteValue: can't open key \"%1\"").arg(path));
        // Without the change bit the result says whether the undo lines were made.
        return (Mode & cmChangeRegistry) ? false : result;
    }
    if (Mode & cmChangeRegistry) {
        if (!reg.DeleteValue(ValueName))
            return SetError(
                QStringLiteral("RegDeleteValue: key value deletion failed: \"%1 | %2\"").arg(path, ValueName));
        result = true;
    }
    if (!DeleteEmptyKey || path.isEmpty())
        return result;
    TRegKeyInfo info;
    if (!reg.GetKeyInfo(info) || info.NumSubKeys > 0)
        return result;
    bool emptied = info.NumValues == 0;
    if (info.NumValues == 1) {
        TWStrList names;
        reg.GetValueNames(&names);
        emptied = names.GetCount() == 1 && EqualTextW(names.Strings(0), ValueName);
    }
    if (!emptied)
        return result;
    reg.CloseKey();
    if (Mode & cmUndoLines) {
        const bool added = RegExportAddEntry(
            UndoLines(), TRegExportEntry::Key(rootName, KeyPathAsStored(RootKey, path)), false, UndoFileType);
        result = result && added;
    }
    if ((Mode & cmChangeRegistry) && result) {
        result = reg.DeleteKey(u'\\' + path);
        if (!result)
            SetError(QStringLiteral("RegDeleteValue: key deletion failed: \"%1\"").arg(path));
    }
    return result;
}

bool TEntries::RegReplaceValue(HKEY RootKey, const QString& KeyPath, const QString& OldName, const QString& NewName,
                               std::uint8_t Mode)
{
    const QString path = TrimCharW(KeyPath, u'\\');
    const QString rootName = RootKeyToNameW(RootKey);
    if (rootName.isEmpty())
        return SetError(QStringLiteral("RegReplaceValue: unknown root key of \"%1\"").arg(path));
    TNTRegistry reg;
    reg.SetRootKey(RootKey);
    if (!reg.OpenKeyAccess(u'\\' + path, KEY_ALL_ACCESS))
        return SetError(QStringLiteral("RegReplaceValue: can't open key \"%1\"").arg(path));
    // A rename onto an existing value would have to give one of the two up; the user's data is
    // worth more than the correction.
    if (reg.ValueExists(NewName))
        return SetError(
            QStringLiteral("RegReplaceValue: value \"%1\" exists already in key \"%2\"").arg(NewName, path));
    if (!reg.ValueExists(OldName))
        return SetError(QStringLiteral("RegReplaceValue: value \"%1\" not found in key \"%2\"").arg(OldName, path));
    bool result = false;
    if (Mode & cmUndoLines) {
        QString why;
        if (!RegExportValue(UndoLines(), rootName, path, OldName, false, UndoFileType, &why) ||
            !RegExportAddEntry(UndoLines(), TRegExportEntry::DeleteValue(rootName, path, NewName), false, UndoFileType))
            return SetError(QStringLiteral("RegReplaceValue: undo lines of \"%1 | %2\" could not be made: %3")
                                .arg(path, OldName, why));
        result = true;
    }
    if (Mode & cmChangeRegistry) {
        bool renamed = false;
        try {
            renamed = reg.RenameValue(OldName, NewName);
        } catch (const std::exception&) {
            renamed = false;
        }
        if (!renamed)
            return SetError(QStringLiteral("RegReplaceValue: Exception on RenameValue(%1, %2)").arg(OldName, NewName));
        result = true;
    }
    return result;
}

bool TEntries::RegReplaceDataStr(HKEY RootKey, const QString& KeyPath, const QString& ValueName, const QString& NewText,
                                 std::uint8_t Mode)
{
    const QString path = TrimCharW(KeyPath, u'\\');
    const QString rootName = RootKeyToNameW(RootKey);
    if (rootName.isEmpty())
        return SetError(QStringLiteral("RegReplaceDataStr: unknown root key of \"%1\"").arg(path));
    TNTRegistry reg;
    reg.SetRootKey(RootKey);
    if (!reg.OpenKeyAccess(u'\\' + path, (Mode & cmChangeRegistry) ? KEY_ALL_ACCESS : KEY_READ))
        return SetError(QStringLiteral("RegReplaceDataStr: can't open key \"%1\"").arg(path));
    TRegDataInfo info;
    if (!reg.GetDataInfo(ValueName, info))
        return SetError(QStringLiteral("RegReplaceDataStr: value \"%1 | %2\" not found").arg(path, ValueName));
    // Only text can take a text.
    if (!IsStringType(info.RegType))
        return SetError(QStringLiteral("RegReplaceDataStr: value \"%1 | %2\" holds no text (type %3)")
                            .arg(path, ValueName)
                            .arg(info.RegType));
    QByteArray data;
    DWORD presentType = REG_NONE;
    QByteArray present;
    if (!reg.ReadRawValue(ValueName, presentType, present))
        return SetError(QStringLiteral("RegReplaceDataStr: value \"%1 | %2\" cannot be read").arg(path, ValueName));
    if (info.RegType == REG_MULTI_SZ) {
        // Items after a double NUL inside the data stay behind the new list, as a string keeps its
        // bytes after a NUL; behind an empty list they would become its items, so they go with it.
        const QStringList items = DisplayTextToStringList(NewText);
        data = StringsToMultiSzBytes(items);
        if (!items.isEmpty())
            data += MultiSzBytesAfterList(present);
    } else {
        data = StringBytesOfText(NewText, present);
    }
    const DWORD newType = NewTypeOfText(info.RegType, NewText);
    bool result = false;
    if (Mode & cmUndoLines) {
        QString why;
        if (!RegExportValue(UndoLines(), rootName, path, ValueName, false, UndoFileType, &why))
            return SetError(QStringLiteral("RegReplaceDataStr: undo lines of \"%1 | %2\" could not be made: %3")
                                .arg(path, ValueName, why));
        result = true;
    }
    if (Mode & cmChangeRegistry) {
        // The text a program reads stays as it is (only a missing terminator would be added, say):
        // nothing is written, and the replacement is no correction.
        if (newType == presentType && StringDataAsShown(presentType, present) == NewText)
            return SetError(
                QStringLiteral("RegReplaceDataStr: \"%1 | %2\" holds that text already").arg(path, ValueName));
        // One write with the new type: the value is never missing in between, and the undo lines
        // made above hold the old type, so the undo file gives it back.
        if (!reg.WriteRawValue(ValueName, newType, data))
            return SetError(QStringLiteral("RegReplaceDataStr: writing \"%1 | %2\" failed").arg(path, ValueName));
        result = true;
    }
    return result;
}

bool TEntries::RegMoveKey(HKEY RootKey, const QString& OldPath, const QString& NewPath, std::uint8_t Mode)
{
    const QString oldPath = TrimCharW(OldPath, u'\\');
    const QString newPath = TrimCharW(NewPath, u'\\');
    if (oldPath.isEmpty())
        return SetError(QStringLiteral("RegMoveKey: asRegPath is not defined"));
    if (newPath.isEmpty() || newPath.contains(QStringLiteral("\\\\")))
        return SetError(QStringLiteral("RegMoveKey: invalid target key \"%1\"").arg(NewPath));
    const QString rootName = RootKeyToNameW(RootKey);
    if (rootName.isEmpty())
        return SetError(QStringLiteral("RegMoveKey: unknown root key of \"%1\"").arg(oldPath));
    TNTRegistry reg;
    reg.SetRootKey(RootKey);
    if (!reg.KeyExists(u'\\' + oldPath))
        return SetError(QStringLiteral("RegMoveKey: key \"%1\" not found").arg(oldPath));
    // Moving onto an existing key would merge two trees or lose one; refuse instead.
    if (reg.KeyExists(u'\\' + newPath))
        return SetError(QStringLiteral("RegMoveKey: key \"%1\" exists already").arg(newPath));
    // The move makes every missing parent of the new path: the undo removes the topmost of them,
    // and so all the move made.
    QString made = newPath;
    for (qsizetype cut = made.lastIndexOf(u'\\'); cut > 0 && !reg.KeyExists(u'\\' + made.left(cut));
         cut = made.lastIndexOf(u'\\'))
        made.truncate(cut);
    bool result = false;
    if (Mode & cmUndoLines) {
        QString why;
        if (!RegExportKey(UndoLines(), rootName, KeyPathAsStored(RootKey, oldPath), false, UndoFileType, &why) ||
            !RegExportAddEntry(UndoLines(), TRegExportEntry::DeleteKey(rootName, made), false, UndoFileType))
            return SetError(QStringLiteral("RegMoveKey: undo lines of \"%1\" could not be made: %2").arg(oldPath, why));
        result = true;
    }
    if (Mode & cmChangeRegistry) {
        bool moved = false;
        try {
            // The source goes only after its whole tree was copied.
            moved = reg.MoveKey(RootKey, RootKey, u'\\' + oldPath, u'\\' + newPath, true);
        } catch (const std::exception&) {
            moved = false;
        }
        if (!moved)
            return SetError(
                QStringLiteral("RegMoveKey: Exception on moving key \"%1\" to \"%2\"").arg(oldPath, newPath));
        result = true;
    }
    return result;
}

bool TEntries::HasEntryCutReplaceCorrection(TEntry* Entry, const QString& Expected)
{
    if (!Entry)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    if (s.Has(itInvalidValueData)) {
        TNTRegistry reg;
        reg.SetRootKey(Entry->RootKey);
        if (!reg.OpenKeyAccess(u'\\' + TrimCharW(Entry->KeyPath, u'\\'), KEY_READ))
            return SetError(QStringLiteral("HasEntryCutReplaceCorrection: can't open key \"%1\"").arg(Entry->KeyPath));
        DWORD type = REG_NONE;
        QByteArray data;
        if (!reg.ReadRawValue(Entry->ValueName, type, data) || !IsStringType(type))
            return false;
        // The bytes the scan read, still there: the correction changed nothing, whatever its text.
        const TScannedValue* seen = Entry->Scanned.get();
        if (seen && !seen->Missing && seen->Type == type && seen->Data == data)
            return false;
        // Read as the scan read it, so that the text a cut or replacement computed from what the
        // scan showed is compared with its like (a NUL inside the data and what follows it too).
        return SameTextW(Expected, StringDataAsShown(type, data));
    }
    if (s.Has(itInvalidValueName)) {
        if (!Expected.isEmpty() && EqualTextW(Expected, Entry->ValueName))
            return true;
        if (!ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName))
            return false;
        // A rename is done only when the value arrived under its new name.
        return Expected.isEmpty() || ValueIsThere(Entry->RootKey, Entry->KeyPath, Expected);
    }
    if (s.Has(itInvalidKeyName)) {
        // A key's name changes where the key stands: done when the old name is gone and the new one
        // is there below the same parent. A name that stays (a parent of the key renamed, a new
        // name that differs in letter case only) or that no key can take is never done.
        QString parent, name;
        SplitKeyName(Entry->KeyPath, parent, name);
        const QString newName = KeyNameOfNewPath(Entry->KeyPath, Expected);
        if (IsKeyNameUnusable(newName) || EqualTextW(newName, name))
            return false;
        return KeyIsGone(Entry->RootKey, Entry->KeyPath) && KeyIsThere(Entry->RootKey, parent + newName);
    }
    return false;
}

bool TEntries::CorrectSearchMatches(const std::vector<TEntry*>& Parts, std::uint8_t Mode)
{
    if (Parts.empty() || !Parts.front())
        return false;
    const TEntry* e = Parts.front();
    const bool key = !e->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
    const TSearchMatchesChange change = GetSearchMatchesChange(Parts);
    for (TEntry* part : Parts)
        if (part)
            part->NewText = change.Delete                            ? QString()
                            : part->ErrorSet.Has(itInvalidValueData) ? change.Data
                            : part->ErrorSet.Has(itInvalidValueName) ? change.Name
                                                                     : change.Path;
    if (change.Delete)
        return key ? RegDeleteKey(e->RootKey, e->KeyPath, Mode)
                   : RegDeleteValue(e->RootKey, e->KeyPath, e->ValueName, Mode, false);
    if (change.NoName)
        return SetError(QStringLiteral("CorrectSearchMatches: the key \"%1\" would be left without a usable name")
                            .arg(TrimCharW(e->KeyPath, u'\\')));
    if (change.Move)
        return RegMoveKey(e->RootKey, e->KeyPath, change.Path, Mode);
    if (!change.NewData && !change.Rename)
        return SetError(
            QStringLiteral("CorrectSearchMatches: nothing to change in \"%1 | %2\"").arg(e->KeyPath, e->ValueName));
    // The rename is refused onto a value that exists already: find that out before the data
    // changes, or a correction reported failed would have changed the value all the same.
    if (change.Rename && ValueIsThere(e->RootKey, e->KeyPath, change.Name))
        return SetError(QStringLiteral("RegReplaceValue: value \"%1\" exists already in key \"%2\"")
                            .arg(change.Name, TrimCharW(e->KeyPath, u'\\')));
    // The data first, under the name the undo lines and the scan know; the rename carries it.
    if (change.NewData && !RegReplaceDataStr(e->RootKey, e->KeyPath, e->ValueName, change.Data, Mode))
        return false;
    return !change.Rename || RegReplaceValue(e->RootKey, e->KeyPath, e->ValueName, change.Name, Mode);
}

bool TEntries::AreSearchMatchesCorrected(const std::vector<TEntry*>& Parts)
{
    if (Parts.empty() || !Parts.front())
        return false;
    const TEntry* e = Parts.front();
    const bool key = !e->ErrorSet.Meets({itInvalidValueData, itInvalidValueName});
    const TSearchMatchesChange change = GetSearchMatchesChange(Parts);
    if (change.Delete)
        return key ? KeyIsGone(e->RootKey, e->KeyPath) : ValueIsGone(e->RootKey, e->KeyPath, e->ValueName);
    if (change.NoName)
        return false;
    if (change.Move)
        return KeyIsGone(e->RootKey, e->KeyPath) && KeyIsThere(e->RootKey, change.Path);
    if (!change.NewData && !change.Rename)
        return false;
    if (change.Rename &&
        (!ValueIsGone(e->RootKey, e->KeyPath, e->ValueName) || !ValueIsThere(e->RootKey, e->KeyPath, change.Name)))
        return false;
    if (!change.NewData)
        return true;
    DWORD type = REG_NONE;
    QByteArray data;
    bool gone = false;
    if (!ReadRegValueNow(e->RootKey, TrimCharW(e->KeyPath, u'\\'), change.Rename ? change.Name : e->ValueName, type,
                         data, gone) ||
        !IsStringType(type))
        return false;
    return SameTextW(change.Data, StringDataAsShown(type, data));
}

// ---------------------------------------------------------------------------------------------
// Correction operations

bool TEntries::DeleteEntryKey(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    Entry->NewText.clear();
    return RegDeleteKey(Entry->RootKey, Entry->KeyPath, Mode);
}

bool TEntries::DeleteEntryValue(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    Entry->NewText.clear();
    return RegDeleteValue(Entry->RootKey, Entry->KeyPath, Entry->ValueName, Mode, false);
}

bool TEntries::DeleteEntryItem(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    if (Entry->ErrorSet.Has(itInvalidKeyName))
        return DeleteEntryKey(Entry, Mode);
    if (Entry->ErrorSet.Meets({itInvalidValueName, itInvalidValueData}))
        return DeleteEntryValue(Entry, Mode);
    return false;
}

namespace {

/// The three targets of a cut or replacement by location: data rewritten; value renamed or, for
/// an empty text, deleted; key moved or deleted.
template <typename TList> bool WriteNewText(TList& list, TEntry* e, std::uint8_t mode)
{
    const TErrorSet& s = e->ErrorSet;
    if (s.Has(itInvalidValueData))
        return list.RegReplaceDataStr(e->RootKey, e->KeyPath, e->ValueName, e->NewText, mode);
    if (s.Has(itInvalidValueName)) {
        if (e->NewText.isEmpty())
            return list.RegDeleteValue(e->RootKey, e->KeyPath, e->ValueName, mode, false);
        return list.RegReplaceValue(e->RootKey, e->KeyPath, e->ValueName, e->NewText, mode);
    }
    if (s.Has(itInvalidKeyName)) {
        // Renamed below its own parent (the callers refused a name no key can take).
        QString parent, name;
        SplitKeyName(e->KeyPath, parent, name);
        return list.RegMoveKey(e->RootKey, e->KeyPath, parent + KeyNameOfNewPath(e->KeyPath, e->NewText), mode);
    }
    return false;
}

} // namespace

bool TEntries::CutInvalidSubString(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry || GetEntrySelectedCorrectionAction(Entry) != caCut)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    const QString* source = nullptr;
    if (s.Has(itInvalidValueData)) {
        Entry->NewText = GetEntryCutFromData(Entry);
        source = &Entry->ValueData;
    } else if (s.Has(itInvalidValueName)) {
        Entry->NewText = GetEntryCutFromValueName(Entry);
        source = &Entry->ValueName;
    } else if (s.Has(itInvalidKeyName)) {
        Entry->NewText = GetEntryCutFromKeyPath(Entry);
        source = &Entry->KeyPath;
    } else {
        return false;
    }
    if (Entry->NewText == *source)
        // Nothing to cut in the text a program reads (the part lies behind a NUL, say): writing the
        // text back unchanged would count as a correction that changed nothing.
        return SetError(QStringLiteral("CutInvalidSubString: \"%1\" does not occur in the text of \"%2\"")
                            .arg(Entry->InvalidSubString, Entry->KeyPath));
    if (source == &Entry->KeyPath && IsKeyNameUnusable(KeyNameOfNewPath(Entry->KeyPath, Entry->NewText)))
        return SetError(QStringLiteral("CutInvalidSubString: the key \"%1\" would be left without a usable name")
                            .arg(TrimCharW(Entry->KeyPath, u'\\')));
    if (IsCutRemainderEmpty(Entry->NewText) && !CutKeepsEmptiedData(Entry)) {
        // What is left would be no path at all (a lone backslash, say): the value
        // (or the key) goes instead.
        Entry->NewText.clear();
        if (s.Has(itInvalidValueData) || s.Has(itInvalidValueName))
            return RegDeleteValue(Entry->RootKey, Entry->KeyPath, Entry->ValueName, Mode, false);
        return RegDeleteKey(Entry->RootKey, Entry->KeyPath, Mode);
    }
    return WriteNewText(*this, Entry, Mode);
}

bool TEntries::ReplaceByUserString(TEntry* Entry, std::uint8_t Mode)
{
    if (!Entry)
        return false;
    Entry->NewText = GetEntryCorrectionText(Entry, Entry->SelectedCorrection);
    if (!Entry->ErrorSet.Meets({itInvalidValueData, itInvalidValueName}) && Entry->ErrorSet.Has(itInvalidKeyName) &&
        IsKeyNameUnusable(KeyNameOfNewPath(Entry->KeyPath, Entry->NewText)))
        return SetError(QStringLiteral("ReplaceByUserString: the key \"%1\" would be left without a usable name")
                            .arg(TrimCharW(Entry->KeyPath, u'\\')));
    return WriteNewText(*this, Entry, Mode);
}

bool TEntries::ApplySelectedCorrection(TEntry* Entry, std::uint8_t Mode)
{
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    case caDelete:
        return DeleteEntryItem(Entry, Mode);
    case caCut:
        return CutInvalidSubString(Entry, Mode);
    case caReplace:
        return ReplaceByUserString(Entry, Mode);
    default:
        return false;
    }
}

bool TEntries::Correct(TEntry* Entry, std::uint8_t Mode)
{
    return ApplySelectedCorrection(Entry, Mode) && TakeAlongEmptied(Entry, Mode);
}

bool TEntries::IsDeleteDone(const TEntry* Entry) const
{
    if (!Entry)
        return false;
    if (Entry->ErrorSet.Has(itInvalidKeyName))
        return KeyIsGone(Entry->RootKey, Entry->KeyPath);
    if (Entry->ErrorSet.Meets({itInvalidValueName, itInvalidValueData}))
        return ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
    return false;
}

bool TEntries::IsCutCorrectionDone(TEntry* Entry)
{
    if (!Entry)
        return false;
    const TErrorSet& s = Entry->ErrorSet;
    QString expected;
    QString source;
    if (s.Has(itInvalidValueData)) {
        expected = GetEntryCutFromData(Entry);
        source = Entry->ValueData;
    } else if (s.Has(itInvalidValueName)) {
        expected = GetEntryCutFromValueName(Entry);
        source = Entry->ValueName;
    } else if (s.Has(itInvalidKeyName)) {
        expected = GetEntryCutFromKeyPath(Entry);
        source = Entry->KeyPath;
    } else {
        return false;
    }
    // A cut that takes nothing away is never done: its text standing there proves nothing. A key's
    // cut is checked as its rename (a refused one is never done).
    if (expected == source)
        return false;
    if (!s.Has(itInvalidValueData) && !s.Has(itInvalidValueName))
        return HasEntryCutReplaceCorrection(Entry, expected);
    if (IsCutRemainderEmpty(expected) && !CutKeepsEmptiedData(Entry)) {
        if (s.Has(itInvalidValueData) || s.Has(itInvalidValueName))
            return ValueIsGone(Entry->RootKey, Entry->KeyPath, Entry->ValueName);
        return KeyIsGone(Entry->RootKey, Entry->KeyPath);
    }
    return HasEntryCutReplaceCorrection(Entry, expected);
}

bool TEntries::IsUserStringCorrectionDone(TEntry* Entry)
{
    if (!Entry)
        return false;
    return HasEntryCutReplaceCorrection(Entry, GetEntryCorrectionText(Entry, Entry->SelectedCorrection));
}

bool TEntries::IsCorrected(TEntry* Entry)
{
    switch (GetEntrySelectedCorrectionAction(Entry)) {
    case caLeave:
        return true;
    case caDelete:
        return IsDeleteDone(Entry);
    case caCut:
        return IsCutCorrectionDone(Entry);
    case caReplace:
        return IsUserStringCorrectionDone(Entry);
    default:
        return false;
    }
}

bool IsEntryDeletionDone(TEntry* Entry)
{
    if (!Entry || !Entry->Owner || !EntryHiveThere(Entry))
        return false;
    const TCorrectionAction a = GetEntrySelectedCorrectionAction(Entry);
    if (a == caCut) {
        // A key's cut renames it and never deletes it.
        const TErrorSet& s = Entry->ErrorSet;
        if (!s.Meets({itInvalidValueData, itInvalidValueName}))
            return false;
        const QString rest = s.Has(itInvalidValueData) ? GetEntryCutFromData(Entry) : GetEntryCutFromValueName(Entry);
        if (!IsCutRemainderEmpty(rest) || CutKeepsEmptiedData(Entry))
            return false;
    } else if (a != caDelete) {
        return false;
    }
    return Entry->Owner->IsCorrected(Entry);
}

bool EntryHiveThere(const TEntry* Entry)
{
    if (Entry->RootKey != HKEY_USERS)
        return true;
    const QString user = Entry->KeyPath.section(u'\\', 0, 0, QString::SectionSkipEmpty);
    return !user.isEmpty() && !RegKeyIsGoneW(HKEY_USERS, user);
}

} // namespace cvn
