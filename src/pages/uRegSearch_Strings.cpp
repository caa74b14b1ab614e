// The search strings of the search page: adding without overlaps, keeping them in the settings
// file and in the template file "Searches.ini".
//
// A string is kept as a value ("String<n>", with "Checked<n>" and "Count" beside it) in the
// subsection "<base>\SearchStringList"; as a key it would break the file when it holds "=", ";",
// "[" or outer blanks. The older subsection "<base>\SearchStrings" (one key per string, "1"
// checked) is still read when the new one is missing, and erased when the strings are written.

#include "pages/uRegSearch.h"

#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uUnicodeStringList.h"

#include <QRandomGenerator>

#include <algorithm>
#include <vector>

namespace cvn {

namespace {

QString ListSection(const QString& Base)
{
    return Base + QStringLiteral("\\SearchStringList");
}

QString OldSection(const QString& Base)
{
    return Base + QStringLiteral("\\SearchStrings");
}

// Values keep outer blanks through the file only inside quotes: every string is written quoted
// and one pair of outer quotes is taken off on reading.
QString Quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString Unquoted(const QString& s)
{
    if (s.size() >= 2 && s.startsWith(QLatin1Char('"')) && s.endsWith(QLatin1Char('"')))
        return s.mid(1, s.size() - 2);
    return s;
}

} // namespace

TSearchAdd AddSearchString(TSearchStrings& List, const QString& Text, int& Index)
{
    Index = -1;
    if (Text.isEmpty())
        return TSearchAdd::saIgnored;
    for (int i = 0; i < List.Count(); ++i) {
        if (Text.contains(List.Strings[i], Qt::CaseInsensitive)) {
            Index = i;
            List.Checked[i] = true;
            return TSearchAdd::saCovered;
        }
    }
    for (int i = 0; i < List.Count(); ++i) {
        if (List.Strings[i].contains(Text, Qt::CaseInsensitive)) {
            Index = i;
            List.Strings[i] = Text;
            List.Checked[i] = true;
            // The new text may occur in later strings as well: they are covered by it now.
            for (int j = List.Count() - 1; j > i; --j) {
                if (List.Strings[j].contains(Text, Qt::CaseInsensitive)) {
                    List.Strings.removeAt(j);
                    List.Checked.removeAt(j);
                }
            }
            return TSearchAdd::saReplaced;
        }
    }
    List.Strings << Text;
    List.Checked << true;
    Index = List.Count() - 1;
    return TSearchAdd::saAppended;
}

TSearchStrings LoadSearchStrings(TNTSettingsStorageW& Storage, const QString& Base)
{
    TSearchStrings list;
    const QString sec = ListSection(Base);
    if (Storage.SectionExists(sec)) {
        // The strings are the "String<n>" values below "Count" that the section holds: a count
        // larger than the file can hold walks no number that is not there.
        const int count = Storage.ReadInteger(sec, QStringLiteral("Count"), 0);
        TWStrList names;
        Storage.ReadSection(sec, &names);
        std::vector<int> numbers;
        for (int i = 0; i < names.GetCount(); ++i) {
            const QString name = names.Strings(i);
            if (!name.startsWith(QLatin1String("String"), Qt::CaseInsensitive))
                continue;
            bool ok = false;
            const int number = name.mid(6).toInt(&ok);
            if (ok && number >= 0 && number < count && QString::number(number).size() == name.size() - 6)
                numbers.push_back(number);
        }
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        for (const int i : numbers) {
            const QString n = QString::number(i);
            const QString s = Unquoted(Storage.ReadString(sec, QStringLiteral("String") + n, QString()));
            if (s.isEmpty())
                continue;
            list.Strings << s;
            list.Checked << Storage.ReadBool(sec, QStringLiteral("Checked") + n, true);
        }
        return list;
    }
    // The older form: the strings are the keys.
    const QString old = OldSection(Base);
    TWStrList keys;
    Storage.ReadSection(old, &keys);
    for (int i = 0; i < keys.GetCount(); ++i) {
        const QString s = keys.Strings(i);
        if (s.isEmpty())
            continue;
        list.Strings << s;
        list.Checked << (Storage.ReadString(old, s, QStringLiteral("0")) == QLatin1String("1"));
    }
    return list;
}

void SaveSearchStrings(TNTSettingsStorageW& Storage, const QString& Base, const TSearchStrings& List)
{
    const QString sec = ListSection(Base);
    (void)Storage.EraseSection(OldSection(Base));
    (void)Storage.EraseSection(sec);
    Storage.WriteInteger(sec, QStringLiteral("Count"), List.Count());
    for (int i = 0; i < List.Count(); ++i) {
        const QString n = QString::number(i);
        Storage.WriteString(sec, QStringLiteral("String") + n, Quoted(List.Strings[i]));
        Storage.WriteBool(sec, QStringLiteral("Checked") + n, List.Checked[i]);
    }
}

void LoadPrevSessionKeywords(TNTSettingsStorageW* Storage, TWStrList* List)
{
    if (!List)
        return;
    List->Clear();
    if (!Storage)
        return;
    const TSearchStrings all = LoadSearchStrings(*Storage, QString::fromLatin1(kSearchSection));
    for (int i = 0; i < all.Count(); ++i)
        if (all.Checked[i])
            List->Add(all.Strings[i]);
}

TLastRun RS_ReadLastRun(const TLastRunSource& Source)
{
    TLastRun r;
    TWStrList words;
    LoadPrevSessionKeywords(&Source.Settings, &words);
    for (int i = 0; i < words.GetCount(); ++i)
        r.Texts << words.Strings(i);
    return r;
}

QString SearchTemplatesFileName()
{
    return GetSettingsFolderW() + QStringLiteral("Searches.ini");
}

bool SaveSearchTemplate(const QString& Name, std::uint8_t Flags, const TSearchStrings& List)
{
    TNTSettingsStorageW storage(SearchTemplatesFileName(), TStorageKind::skIniFile);
    storage.EnsureLoaded();
    int n = int(QRandomGenerator::global()->bounded(1000));
    while (storage.SectionExists(QStringLiteral("template_") + QString::number(n)))
        ++n;
    const QString sec = QStringLiteral("template_") + QString::number(n);
    storage.WriteString(sec, QStringLiteral("Name"), Name);
    storage.WriteBool(sec, QStringLiteral("SrchAnyString"), (Flags & sfAnyString) != 0);
    storage.WriteBool(sec, QStringLiteral("SrchCaseSensitive"), (Flags & sfCaseSensitive) != 0);
    storage.WriteBool(sec, QStringLiteral("SrchInPath"), (Flags & sfInPath) != 0);
    storage.WriteBool(sec, QStringLiteral("SrchInParam"), (Flags & sfInParam) != 0);
    storage.WriteBool(sec, QStringLiteral("SrchInValue"), (Flags & sfInValue) != 0);
    storage.WriteBool(sec, QStringLiteral("SrchHideReadOnlyKeys"), (Flags & sfHideReadOnly) != 0);
    SaveSearchStrings(storage, sec, List);
    return storage.UpdateFile();
}

bool LoadSearchTemplate(TNTSettingsStorageW& Storage, const QString& Section, QString& Name, std::uint8_t& Flags,
                        TSearchStrings& List)
{
    if (Section.isEmpty() || Section.contains(QLatin1Char('\\')) || !Storage.SectionExists(Section))
        return false;
    Name = Storage.ReadString(Section, QStringLiteral("Name"), Section);
    const std::pair<const char*, std::uint8_t> keys[] = {
        {"SrchAnyString", sfAnyString}, {"SrchCaseSensitive", sfCaseSensitive},
        {"SrchInPath", sfInPath},       {"SrchInParam", sfInParam},
        {"SrchInValue", sfInValue},     {"SrchHideReadOnlyKeys", sfHideReadOnly}};
    Flags = 0;
    for (const auto& [key, bit] : keys) {
        const bool def = bit != sfCaseSensitive;
        if (Storage.ReadBool(Section, QString::fromLatin1(key), def))
            Flags = std::uint8_t(Flags | bit);
    }
    List = LoadSearchStrings(Storage, Section);
    return true;
}

void ListSearchTemplates(TNTSettingsStorageW& Storage, QStringList& Sections, QStringList& Names)
{
    Sections.clear();
    Names.clear();
    TWStrList all;
    Storage.ReadSections(&all);
    for (int i = 0; i < all.GetCount(); ++i) {
        const QString sec = all.Strings(i);
        if (sec.contains(QLatin1Char('\\')))
            continue;
        Sections << sec;
        Names << Storage.ReadString(sec, QStringLiteral("Name"), sec);
    }
}

} // namespace cvn
