// The view filter record, the one-line registry entry texts of the exclusion and risk lists, and
// the text helpers the entry lists share.

#include "engine/uEntries.h"

#include "engine/uEntries_Internal.h"
#include "foundation/uStrTools.h"
#include "foundation/uUnicodeStringList.h"

#include <array>

namespace cvn {

// ---------------------------------------------------------------------------------------------
// Filter record

void TFilterRecord::SetRootKey(bool On, HKEY Root)
{
    RootKeyON = On;
    RootKey = Root;
}

void TFilterRecord::SetKeyPath(bool On, const QString& Text)
{
    KeyPathON = On;
    KeyPath = Text;
    // The text and its lower-case copy are set together, so the two never disagree.
    KeyPathLower = LowerCaseW(Text);
}

void TFilterRecord::SetValueName(bool On, const QString& Text)
{
    ValueNameON = On;
    ValueName = Text;
    ValueNameLower = LowerCaseW(Text);
}

void TFilterRecord::SetValueData(bool On, const QString& Text)
{
    ValueDataON = On;
    ValueData = Text;
    ValueDataLower = LowerCaseW(Text);
}

void TFilterRecord::SetErrorCategory(bool On, TEntryType Category)
{
    ErrorCategoryON = On;
    ErrorCategory = Category;
}

void TFilterRecord::SetRiskLevel(bool On, TRiskLevel Level)
{
    RiskLevelON = On;
    RiskLevel = Level;
}

void TFilterRecord::SetKeyReadOnly(bool On)
{
    KeyReadOnlyON = On;
}

void TFilterRecord::SetAnyText(bool On, const QString& Text)
{
    AnyTextON = On;
    AnyText = Text;
    AnyTextLower = LowerCaseW(Text);
}

// ---------------------------------------------------------------------------------------------
// Registry entry texts

bool GetFullRegPathW(HKEY RootKey, const QString& KeyPath, const QString& ValueName, QString& Text)
{
    // Text is cleared first, so a false result always leaves it empty.
    Text.clear();
    if (KeyPath.isEmpty())
        return false;
    QString rootName;
    // A zero root adds no root name, so the result starts with a backslash. Example: root 0, key
    // "Software\X" and value "V" give "\Software\X\\V\". The doubled backslash is what
    // ParseRegEntryTextW splits on.
    if (RootKey != 0) {
        rootName = RootKeyToNameW(RootKey);
        if (rootName.isEmpty())
            return false;
    }
    QString path = KeyPath;
    if (!path.startsWith(u'\\'))
        path.prepend(u'\\');
    if (!path.endsWith(u'\\'))
        path.append(u'\\');
    Text = rootName + path;
    if (!ValueName.isEmpty())
        Text += u'\\' + ValueName + u'\\';
    return true;
}

bool GetFullRegPathFromTextW(HKEY RootKey, const QString& Text, const QString& ValueName, QString& Result)
{
    // Leading backslashes are stripped so that a root name at the start of the text can be
    // matched.
    QString rest = Text;
    while (rest.startsWith(u'\\'))
        rest.remove(0, 1);
    HKEY root = RootKey;
    for (HKEY h = HKEY_CLASSES_ROOT; h <= HKEY_DYN_DATA; ++h) {
        const QString name = RootKeyToNameW(h);
        // The first root name that starts the text, in any case, replaces RootKey. When none
        // matches, the given RootKey is kept and the whole text is taken as the key path.
        if (name.isEmpty() || !rest.startsWith(name, Qt::CaseInsensitive))
            continue;
        rest.remove(0, name.size());
        // A separator is put back after the root name so the key path keeps its leading backslash.
        if (!rest.startsWith(u'\\'))
            rest.prepend(u'\\');
        root = h;
        break;
    }
    return GetFullRegPathW(root, rest, ValueName, Result);
}

void ParseRegEntryTextW(const QString& Text, bool LowerCase, HKEY& RootKey, QString& KeyPath, QString& ValueName)
{
    static const std::array<QString, 6> roots = {
        QStringLiteral("hkey_local_machine"), QStringLiteral("hkey_current_user"),   QStringLiteral("hkey_users"),
        QStringLiteral("hkey_classes_root"),  QStringLiteral("hkey_current_config"), QStringLiteral("hkey_dyn_data")};
    // With LowerCase set, the key path and value name come back lower-cased too. The root names
    // are already lower-case, so the match can be case-sensitive.
    const QString text = LowerCase ? LowerCaseW(Text) : Text;
    RootKey = 0;
    QString rest = text;
    for (const QString& r : roots) {
        // A backslash must follow the root name, so a longer name that merely begins with a root
        // name is not taken. The remaining text keeps that backslash.
        const QString withSlash = r + u'\\';
        if (text.startsWith(withSlash, LowerCase ? Qt::CaseSensitive : Qt::CaseInsensitive)) {
            RootKey = RootKeyFromNameW(r);
            rest = text.mid(r.size());
            break;
        }
    }
    ValueName.clear();
    // Example: "HKEY_USERS\S\\V\" leaves the text "\S\\V\". The double backslash is found at index
    // 2, so KeyPath is "\S", nameStart is 4, the last backslash is at 5, and ValueName is "V".
    const qsizetype dbl = rest.indexOf(QStringLiteral("\\\\"));
    if (dbl < 0) {
        KeyPath = rest;
        return;
    }
    KeyPath = rest.left(dbl);
    const qsizetype nameStart = dbl + 2;
    // Only the last backslash is dropped. Without a trailing one, the name runs to the end of the
    // text.
    const qsizetype lastBs = rest.lastIndexOf(u'\\');
    if (lastBs >= nameStart)
        ValueName = rest.mid(nameStart, lastBs - nameStart);
    else
        ValueName = rest.mid(nameStart);
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

namespace entries {

QString JoinFoundPath(const QString& folder, const QString& fileName)
{
    // When either side is empty, no separator is added.
    if (folder.isEmpty() || fileName.isEmpty())
        return folder + fileName;
    if (folder.endsWith(u'\\'))
        return folder + fileName;
    return folder + u'\\' + fileName;
}

QString EscapedNameOrDefault(const QString& valueName)
{
    // An empty value name stands for the key's default value.
    return valueName.isEmpty() ? QStringLiteral("(Default)") : EscapeControlCharsW(valueName);
}

void FinishDescription(TErrorDescriptionRec& d, const TEntry* entry, bool keepParts)
{
    const bool placeholders = SplitTitleW(d.Title, d.Prefix, d.Middle, d.Suffix);
    // When the title is not split and the parts are not kept, the name and value parts are
    // dropped.
    if (!placeholders && !keepParts) {
        d.NamePart.clear();
        d.ValuePart.clear();
    }
    // With no name part, the middle text is moved in front of the suffix.
    if (d.NamePart.isEmpty() && !d.ValuePart.isEmpty()) {
        d.Suffix = d.Middle + d.Suffix;
        d.Middle.clear();
    }
    // An empty title falls back to showing name = value with nothing around it.
    if (d.Title.isEmpty()) {
        d.Prefix.clear();
        d.Middle = QStringLiteral(" = ");
        d.Suffix.clear();
    } else if (!keepParts && entry && entry->ErrorSet.Has(TErrorType::itInvalidDataSize) &&
               d.Middle.contains(QStringLiteral("%d"))) {
        d.Middle = FormatWinW(d.Middle, {entry->DataLength});
    }
    d.Filled = true;
}

} // namespace entries

} // namespace cvn
