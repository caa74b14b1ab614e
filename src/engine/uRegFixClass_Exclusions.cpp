#include "engine/uRegFixExclusions.h"

#include "engine/analyz_reg_common.h"
#include "engine/uRegistryScan.h"
#include "foundation/Fileman.h"
#include "foundation/lang.h"
#include "foundation/uCryptedIniFile.h"
#include "foundation/uIniFileW.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "foundation/uPelloryHandler.h"
#include "foundation/uStrTools.h"

namespace cvn {

// ---------------------------------------------------------------------------------------------
// TEntriesInfoList

TEntriesInfoList::TEntriesInfoList()
{
    OnDestroyItem = [](void*& obj) {
        delete static_cast<TRecKeyInfo*>(obj);
        obj = nullptr;
    };
}

TEntriesInfoList::~TEntriesInfoList()
{
    Clear();
}

TRecKeyInfo* TEntriesInfoList::EnsureInfo(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    TRecKeyInfo* info = Info(index);
    if (!info) {
        info = new TRecKeyInfo;
        SetObjects(index, info);
    }
    return info;
}

int FindCoveringItem(const TEntriesInfoList& List, const QString& Text)
{
    if (Text.isEmpty())
        return -1;
    return List.IndexOfItemInStr(Text, false);
}

TCoverAdd AddByCoveringRule(TEntriesInfoList& List, const QString& Text, int& Index)
{
    Index = -1;
    if (Text.isEmpty())
        return TCoverAdd::caRefused;
    const int covering = FindCoveringItem(List, Text);
    if (covering >= 0) {
        Index = covering;
        return TCoverAdd::caCovered;
    }
    const int first = List.IndexOfItemContaining(Text, false);
    if (first < 0) {
        Index = List.Add(Text);
        return TCoverAdd::caAppended;
    }
    List.SetStrings(first, Text);
    // Every other item the text occurs in is now covered by it: drop them, so the list keeps no
    // item inside another one (the first keeps its record, the others go with theirs).
    const QString lower = LowerCaseW(Text);
    for (int i = List.GetCount() - 1; i > first; --i)
        if (LowerCaseW(List.Strings(i)).contains(lower))
            List.Delete(i);
    Index = first;
    return TCoverAdd::caReplaced;
}

// ---------------------------------------------------------------------------------------------
// TRegFixExclusionLists

struct TRegFixExclusionLists::TCategoryLists
{
    TEntriesInfoList DefaultExcluded;
    TEntriesInfoList UserExcluded;
    std::array<TEntriesInfoList, RiskLevelCount> DefaultRisk;
    std::array<TEntriesInfoList, RiskLevelCount> UserRisk;
    std::int32_t DefaultExclusionCount = 0;
};

namespace {

const std::array<QString, RiskLevelCount> kRiskSuffixes = {QStringLiteral("_risk_low"), QStringLiteral("_risk_medium"),
                                                           QStringLiteral("_risk_high")};

/// The comment number of a definitions value: "S" or "s" followed by a decimal number and nothing
/// else. 0 for anything else (such a value is a comment text of its own).
int CommentNumber(const QString& value)
{
    if (value.size() < 2 || (value[0] != u'S' && value[0] != u's') || !value[1].isDigit())
        return 0;
    std::int64_t n = 0;
    for (qsizetype i = 1; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c < u'0' || c > u'9')
            return 0;
        n = n * 10 + (c - u'0');
        if (n > 0x7FFFFFFF)
            return 0;
    }
    return int(n);
}

/// The text as the walk compares keys: a user hive as HKEY_CURRENT_USER (or HKEY_CLASSES_ROOT for
/// its classes), HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER \Software\Classes as HKEY_CLASSES_ROOT, a
/// numbered control set as CurrentControlSet. Empty when nothing changes.
QString WalkFormOf(const QString& text)
{
    HKEY root = 0;
    QString keyPath;
    QString valueName;
    ParseRegEntryTextW(text, true, root, keyPath, valueName);
    if (root == 0)
        return {};
    EnsureKeyPathBackslashes(keyPath);
    int depth = -1;
    bool changed = NormalizeUserHivePath(root, keyPath, depth);
    changed = NormalizeClassesPath(root, keyPath, depth) || changed;
    changed = NormalizeControlSetPath(root, keyPath, depth) || changed;
    QString out;
    if (!changed || !GetFullRegPathW(root, keyPath.isEmpty() ? QStringLiteral("\\") : keyPath, valueName, out))
        return {};
    return out;
}

/// Adds an exclusion text to the entry list's excluded keys in the form the walk compares, so that
/// an exclusion of HKEY_LOCAL_MACHINE\Software\Classes\X or of a user hive is honoured; the text
/// as it stands when that form names nothing.
void AddExclusionToList(TEntries& List, const QString& Text)
{
    // A key named through a link (a Wine prefix keeps some keys so) is walked under its own path:
    // the exclusion holds there too.
    HKEY root = 0;
    QString keyPath;
    QString valueName;
    ParseRegEntryTextW(Text, true, root, keyPath, valueName);
    HKEY ownRoot = 0;
    QString ownPath;
    QString ownText;
    if (root != 0 && ResolveKeyLinks(root, keyPath, ownRoot, ownPath) && !ownPath.isEmpty() &&
        GetFullRegPathW(ownRoot, ownPath, valueName, ownText))
        AddExclusionToList(List, ownText);
    int existing = -1;
    const QString walkForm = WalkFormOf(Text);
    if (!walkForm.isEmpty() && List.AddExcludedEntry(walkForm, existing) >= 0)
        return;
    (void)List.AddExcludedEntry(Text, existing);
    // A key of a user's hive other than the current user's (HKEY_USERS\<sid>\Software\Classes\.ext or
    // HKEY_USERS\<sid>_Classes\.ext) is walked in the form of the current user's, which need not have
    // it: that form is excluded too wherever the key exists as named.
    if (walkForm.isEmpty() || root != HKEY_USERS || keyPath.isEmpty() ||
        !(valueName.isEmpty() ? RegKeyExistsW(root, keyPath) : RegValueExistsW(root, keyPath, valueName)))
        return;
    HKEY walkRoot = 0;
    QString walkPath;
    QString walkValue;
    ParseRegEntryTextW(walkForm, true, walkRoot, walkPath, walkValue);
    if (walkRoot != 0)
        (void)List.ExcludedKeys()->AddCovering(walkRoot, walkPath, walkValue, TSearchInSet(), true);
}

/// The exclusions file is an INI file: a name holding "=" would come back cut at it. Such an
/// exclusion is kept as the nearest key above the "=" (which covers it), as long as that key lies at
/// least two levels below its root; empty when it does not.
QString StorableExclusionText(const QString& text)
{
    const qsizetype equals = text.indexOf(u'=');
    if (equals < 0)
        return text;
    const qsizetype cut = text.lastIndexOf(u'\\', equals);
    if (cut < 0)
        return {};
    QString key = text.left(cut + 1);
    while (key.endsWith(QStringLiteral("\\\\")))
        key.chop(1);
    return key.split(u'\\', Qt::SkipEmptyParts).size() >= 3 ? key : QString();
}

/// The entry's registry entry text as its list builds it.
QString EntryText(TEntries& List, TEntry* Entry)
{
    return Entry ? List.GetEntryFullPath(Entry) : QString();
}

/// Adds a user's item by the covering rule with its own comment text; nothing when an item there
/// covers it already.
void AddUserItem(TEntriesInfoList& List, const QString& Text, const QString& Comment)
{
    int index = -1;
    const TCoverAdd added = AddByCoveringRule(List, Text, index);
    if (added != TCoverAdd::caAppended && added != TCoverAdd::caReplaced)
        return;
    TRecKeyInfo* info = List.EnsureInfo(index);
    info->iCommentIndex = -1;
    info->wsCommentText = Comment;
}

} // namespace

TRegFixExclusionLists::TRegFixExclusionLists(const QString& DefFile, const QByteArray& Key, const QString& ProductName)
    : KnownRunFilesList(std::make_unique<TWStrList>()), m_defFile(DefFile), m_appDir(ExtractFilePathW(DefFile)),
      m_key(Key), m_productName(ProductName)
{
    for (auto& l : m_lists)
        l = std::make_unique<TCategoryLists>();
}

TRegFixExclusionLists::~TRegFixExclusionLists() = default;

TRegFixExclusionLists::TCategoryLists& TRegFixExclusionLists::Lists(TEntryType Category)
{
    return *m_lists[std::size_t(Category) % m_lists.size()];
}

const TRegFixExclusionLists::TCategoryLists& TRegFixExclusionLists::Lists(TEntryType Category) const
{
    return *m_lists[std::size_t(Category) % m_lists.size()];
}

TEntriesInfoList& TRegFixExclusionLists::DefaultExcludedEntries(TEntryType Category)
{
    return Lists(Category).DefaultExcluded;
}

TEntriesInfoList& TRegFixExclusionLists::UserExcludedEntries(TEntryType Category)
{
    return Lists(Category).UserExcluded;
}

TEntriesInfoList& TRegFixExclusionLists::DefaultRiskEntries(TEntryType Category, TRiskLevel Level)
{
    return Lists(Category).DefaultRisk[std::size_t(Level) % RiskLevelCount];
}

TEntriesInfoList& TRegFixExclusionLists::UserRiskEntries(TEntryType Category, TRiskLevel Level)
{
    return Lists(Category).UserRisk[std::size_t(Level) % RiskLevelCount];
}

QString TRegFixExclusionLists::DefaultExclSections(TEntryType Category) const
{
    return QStringLiteral("excl_") + CategoryPrefix(Category) + QStringLiteral(".def");
}

QString TRegFixExclusionLists::UserExclSections(TEntryType Category) const
{
    return QStringLiteral("excl_") + CategoryPrefix(Category);
}

QString TRegFixExclusionLists::UserRiskSections(TEntryType Category, TRiskLevel Level) const
{
    return CategoryPrefix(Category) + kRiskSuffixes[std::size_t(Level) % RiskLevelCount];
}

std::int32_t TRegFixExclusionLists::DefaultExclusionCount(TEntryType Category) const
{
    return Lists(Category).DefaultExclusionCount;
}

// ----- The definitions file ------------------------------------------------------------------

std::unique_ptr<TCryptedIniFileW> TRegFixExclusionLists::CreateCryptedDefFile(QString& Error)
{
    TTraceScope trace("TRegFixClass.CreateCryptedDefFile");
    Error.clear();
    auto reader = std::make_unique<TCryptedIniFileW>(m_defFile, m_key);
    if (reader->wsFileName().isEmpty()) {
        Error = QString::fromUtf16(kDefFileErrorText) + QStringLiteral(": %1 does not exist").arg(m_defFile);
        return nullptr;
    }
    const QString version = reader->ReadString(QStringLiteral("main"), QStringLiteral("Version"));
    if (version.isEmpty()) {
        // A file enciphered with another key, cut short or damaged reads as noise without a version.
        Error = QString::fromUtf16(kDefFileErrorText) +
                QStringLiteral(": %1 is unreadable or damaged (no version in section \"main\")").arg(m_defFile);
        return nullptr;
    }
    wsDefFileVersion = version;
    return reader;
}

void TRegFixExclusionLists::DestroyCryptedDefFile(std::unique_ptr<TCryptedIniFileW>& Reader)
{
    TTraceScope trace("TRegFixClass.DestroyCryptedDefFile");
    Reader.reset();
}

bool TRegFixExclusionLists::LoadScanSettings(TNTSettingsStorageW* Storage, QString& Version, QString& Error)
{
    std::unique_ptr<TCryptedIniFileW> reader = CreateCryptedDefFile(Error);
    if (!reader) {
        // The user's own lists are still read: lists saved later must not replace them with nothing.
        LoadExcludedRegEntriesFromSettings(Storage);
        LoadRiskRegEntriesFromSettings(Storage);
        return false;
    }
    Version = wsDefFileVersion;
    LoadExcludedRegEntries(reader.get(), Storage);
    LoadRiskRegEntries(reader.get(), Storage);
    LoadKnownRunEntries(reader.get());
    DestroyCryptedDefFile(reader);
    return true;
}

void TRegFixExclusionLists::LoadExcludedRegEntries(const TCryptedIniFileW* Reader, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.LoadExcludedRegEntries");
    LoadExcludedRegEntriesDefault(Reader);
    LoadExcludedRegEntriesFromSettings(Storage);
}

void TRegFixExclusionLists::LoadExcludedRegEntriesDefault(const TCryptedIniFileW* Reader)
{
    TTraceScope trace("TRegFixClass.LoadExcludedRegEntriesDefault");
    if (!Reader)
        return;
    for (int c = 0; c < EntryTypeCount; ++c)
        LoadExcludedRegEntriesDefaultType(Reader, TEntryType(c));
}

void TRegFixExclusionLists::LoadExcludedRegEntriesDefaultType(const TCryptedIniFileW* Reader, TEntryType Category)
{
    TEntriesInfoList& list = Lists(Category).DefaultExcluded;
    list.Clear();
    (void)LoadEntriesWithInfoListDefault(Reader, DefaultExclSections(Category), list);
}

void TRegFixExclusionLists::LoadExcludedRegEntriesFromSettings(TNTSettingsStorageW* Storage)
{
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        TEntriesInfoList& list = Lists(category).UserExcluded;
        list.Clear();
        (void)LoadEntriesWithInfoListFromSettings(Storage, UserExclSections(category), list);
    }
}

bool TRegFixExclusionLists::ReloadExcludedRegEntriesForFix(TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.ReloadExcludedRegEntriesForFix");
    if (!Storage)
        return false;
    Storage->EnsureLoaded();
    if (const TIniFileW* ini = Storage->IniFile()) {
        // A missing file reads as empty: after a reading of it, only the lists the fix has are known.
        if (ini->LoadFailed() || (!ini->Modified() && !FileExistsW(ini->FileName()))) {
            TraceMsgW(QStringLiteral("The exclusions file could not be read; the fix keeps the lists it has: ") +
                      ini->FileName() + QStringLiteral(" ") + ini->LoadError());
            return false;
        }
    }
    for (int c = 0; c < EntryTypeCount; ++c) {
        const auto category = TEntryType(c);
        TEntriesInfoList& list = Lists(category).UserExcluded;
        list.Clear();
        (void)LoadEntriesWithInfoListFromSettings(Storage, UserExclSections(category), list);
        for (const auto& [text, comment] : m_addedExclusions[std::size_t(c)])
            AddUserItem(list, text, comment);
    }
    return true;
}

void TRegFixExclusionLists::LoadRiskRegEntries(const TCryptedIniFileW* Reader, TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.LoadRiskRegEntries");
    LoadRiskRegEntriesDefault(Reader);
    LoadRiskRegEntriesFromSettings(Storage);
}

void TRegFixExclusionLists::LoadRiskRegEntriesDefault(const TCryptedIniFileW* Reader)
{
    TTraceScope trace("TRegFixClass.LoadRiskRegEntriesDefault");
    if (!Reader)
        return;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (int l = 0; l < RiskLevelCount; ++l) {
            TEntriesInfoList& list = DefaultRiskEntries(TEntryType(c), TRiskLevel(l));
            list.Clear();
            (void)LoadEntriesWithInfoListDefault(Reader, DefaultRiskSections(TEntryType(c), TRiskLevel(l)), list);
        }
}

void TRegFixExclusionLists::LoadRiskRegEntriesFromSettings(TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.LoadRiskRegEntriesFromSettings");
    if (!Storage)
        return;
    for (int c = 0; c < EntryTypeCount; ++c)
        for (int l = 0; l < RiskLevelCount; ++l) {
            TEntriesInfoList& list = UserRiskEntries(TEntryType(c), TRiskLevel(l));
            list.Clear();
            (void)LoadEntriesWithInfoListFromSettings(Storage, UserRiskSections(TEntryType(c), TRiskLevel(l)), list);
        }
}

void TRegFixExclusionLists::LoadKnownRunEntries(const TCryptedIniFileW* Reader)
{
    TTraceScope trace("TRegFixClass.LoadKnownRunEntries");
    if (!Reader)
        return;
    KnownRunFilesList->Clear();
    (void)Reader->ReadSection(QStringLiteral("KnownRunFiles"), KnownRunFilesList.get());
}

bool TRegFixExclusionLists::LoadEntriesWithInfoListDefault(const TCryptedIniFileW* Reader, const QString& Section,
                                                           TEntriesInfoList& List)
{
    if (!Reader)
        return false;
    QStringList names;
    QStringList values;
    if (!Reader->ReadSectionValues(Section, &names, &values))
        return false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QString value = i < values.size() ? values[i] : QString();
        const int number = CommentNumber(value);
        if (number > 0)
            value.clear();
        int index = -1;
        const TCoverAdd added = AddByCoveringRule(List, names[i], index);
        if (added != TCoverAdd::caAppended && added != TCoverAdd::caReplaced)
            continue;
        TRecKeyInfo* info = List.EnsureInfo(index);
        // A literal comment stays in the item's own record: numbered comments index the language
        // file's texts, and a literal text appended among them could be shown for a number.
        info->iCommentIndex = number > 0 ? number : -1;
        info->wsCommentText = number > 0 ? QString() : value;
    }
    return true;
}

bool TRegFixExclusionLists::LoadEntriesWithInfoListFromSettings(TNTSettingsStorageW* Storage, const QString& Section,
                                                                TEntriesInfoList& List)
{
    std::string_view traced;
    TraceEnterStrW(traced, "TRegFixClass.LoadEntriesWithInfoListFromSettings", Section);
    bool result = false;
    if (Storage) {
        TWStrList names;
        Storage->ReadSection(Section, &names);
        for (const QString& name : names) {
            if (name.isEmpty())
                continue; // a line without a name (INI mode) is no entry
            result = true;
            AddUserItem(List, name, Storage->ReadString(Section, name, QString()));
        }
    }
    TraceExitStrW(traced.empty() ? std::string_view("TRegFixClass.LoadEntriesWithInfoListFromSettings") : traced,
                  QStringLiteral("Section=") + Section);
    return result;
}

bool TRegFixExclusionLists::LoadExcludedRegEntriesDefaultLang(const QString& Language)
{
    TTraceScope trace("TRegFixClass.LoadExcludedRegEntriesDefaultLang");
    TLang lang(m_productName);
    lang.FileExt = QStringLiteral(".exc");
    lang.SetPathToLangFiles(m_appDir);
    lang.LangName = Language;
    lang.SetSectionI(QStringLiteral("Strings"));
    lang.SetSectionM(QString());
    // The choice is the caller's: no stored language choice may pick another file.
    lang.ChoiceStore.Read = [] { return QString(); };
    lang.ChoiceStore.Write = [](const QString&) {};
    lang.AddMacro(QStringLiteral("%FULLPROGNAME%"), m_productName);
    if (lang.LoadLanguage() != 0) {
        lang.LangFile = QStringLiteral("english") + lang.FileExt;
        (void)lang.LoadLanguage();
    }
    ExclusionComments.Clear();
    for (int n = 1; n <= lang.CountI(); ++n)
        SetExclusionComment(n, lang.GetTextIW(n));
    return true;
}

bool TRegFixExclusionLists::LoadExcludedScanFoldersDefault(TWStrList* List, QString& Error)
{
    if (!List)
        return false;
    // Without a usable file the list stays as it is.
    std::unique_ptr<TCryptedIniFileW> reader = CreateCryptedDefFile(Error);
    if (!reader)
        return false;
    List->Clear();
    (void)reader->ReadSection(QStringLiteral("excl_scanfolders.def"), List);
    DestroyCryptedDefFile(reader);
    return true;
}

// ----- Saving ----------------------------------------------------------------------------------

void TRegFixExclusionLists::SaveExcludedRegEntriesToSettings(TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.SaveExcludedRegEntriesToSettings");
    for (int c = 0; c < EntryTypeCount; ++c)
        (void)SaveEntriesWithInfoListToSettings(Storage, UserExclSections(TEntryType(c)),
                                                Lists(TEntryType(c)).UserExcluded);
}

void TRegFixExclusionLists::SaveRiskRegEntriesToSettings(TNTSettingsStorageW* Storage)
{
    TTraceScope trace("TRegFixClass.SaveRiskRegEntriesToSettings");
    for (int c = 0; c < EntryTypeCount; ++c)
        for (int l = 0; l < RiskLevelCount; ++l)
            (void)SaveEntriesWithInfoListToSettings(Storage, UserRiskSections(TEntryType(c), TRiskLevel(l)),
                                                    UserRiskEntries(TEntryType(c), TRiskLevel(l)));
}

bool TRegFixExclusionLists::SaveEntriesWithInfoListToSettings(TNTSettingsStorageW* Storage, const QString& Section,
                                                              const TEntriesInfoList& List) const
{
    if (!Storage || Section.isEmpty())
        return false;
    (void)Storage->EraseSection(Section);
    for (int i = 0; i < List.GetCount(); ++i) {
        const QString name = List.Strings(i);
        if (!name.isEmpty())
            Storage->WriteString(Section, name, ItemComment(List, i));
    }
    return true;
}

// ----- Comments --------------------------------------------------------------------------------

QString TRegFixExclusionLists::GetExclusionComment(int Index) const
{
    if (Index < 0 || Index >= ExclusionComments.GetCount())
        return {};
    return ExclusionComments.Strings(Index);
}

int TRegFixExclusionLists::AddExclusionComment(const QString& Text)
{
    return ExclusionComments.Add(Text);
}

void TRegFixExclusionLists::SetExclusionComment(int N, const QString& Text)
{
    if (N <= 0)
        return;
    while (ExclusionComments.GetCount() <= N)
        ExclusionComments.Add(QString());
    ExclusionComments.SetStrings(N, Text);
}

QString TRegFixExclusionLists::ItemComment(const TEntriesInfoList& List, int Index) const
{
    const TRecKeyInfo* info = List.Info(Index);
    if (!info)
        return {};
    return info->iCommentIndex == -1 ? info->wsCommentText : GetExclusionComment(info->iCommentIndex);
}

// ----- Entries from the result view ------------------------------------------------------------

bool TRegFixExclusionLists::AddEntryToLists(TEntries& List, TEntry* Entry, TEntriesInfoList& Defaults,
                                            TEntriesInfoList& User, const QString& Comment, const TTextEvent& OnExists,
                                            bool IsExclusion, QString& Text)
{
    Text.clear();
    QString text = EntryText(List, Entry);
    if (text.size() <= 2)
        return false;
    if (text.contains(u'=')) {
        // An exclusion may cover more than asked (nothing is lost by leaving more alone); a risk
        // item may not, it would give its risk to entries nobody chose.
        text = IsExclusion ? StorableExclusionText(text) : QString();
        if (text.isEmpty())
            return false;
    }
    if (const int covering = FindCoveringItem(Defaults, text); covering >= 0) {
        if (OnExists)
            OnExists(Defaults.Strings(covering));
        return false;
    }
    int index = -1;
    const TCoverAdd added = AddByCoveringRule(User, text, index);
    if (added == TCoverAdd::caCovered) {
        if (OnExists)
            OnExists(User.Strings(index));
        return false;
    }
    if (added == TCoverAdd::caRefused)
        return false;
    TRecKeyInfo* info = User.EnsureInfo(index);
    info->wsCommentText = Comment;
    info->iCommentIndex = -1;
    Text = text;
    return true;
}

bool TRegFixExclusionLists::AddEntryToExcludedRegEntries(TEntries& List, TEntry* Entry, const QString& Comment,
                                                         QString& Text)
{
    TTraceScope trace("TRegFixClass.AddEntryToExcludedRegEntries");
    if (!Entry) {
        Text.clear();
        return false;
    }
    TCategoryLists& lists = Lists(Entry->EntryType);
    if (!AddEntryToLists(List, Entry, lists.DefaultExcluded, lists.UserExcluded, Comment, OnExclusionExists, true,
                         Text))
        return false;
    m_addedExclusions[std::size_t(Entry->EntryType)].emplace_back(Text, Comment);
    return true;
}

bool TRegFixExclusionLists::AddEntryToRiskRegEntries(TEntries& List, TEntry* Entry, const QString& Comment,
                                                     QString& Text)
{
    TTraceScope trace("TRegFixClass.AddEntryToRiskRegEntries");
    if (!Entry) {
        Text.clear();
        return false;
    }
    return AddEntryToLists(List, Entry, DefaultRiskEntries(Entry->EntryType, Entry->RiskLevel),
                           UserRiskEntries(Entry->EntryType, Entry->RiskLevel), Comment, OnRiskEntryExists, false,
                           Text);
}

bool TRegFixExclusionLists::RemoveEntryFromRiskRegEntries(TEntries& List, TEntry* Entry, const QString& Comment,
                                                          QString& Text)
{
    TTraceScope trace("TRegFixClass.RemoveEntryFromRiskRegEntries");
    Q_UNUSED(Comment);
    Text.clear();
    const QString text = EntryText(List, Entry);
    if (text.size() <= 2)
        return false;
    TEntriesInfoList& user = UserRiskEntries(Entry->EntryType, Entry->RiskLevel);
    bool removed = false;
    for (int i = user.IndexOfStr(text, false); i >= 0; i = user.IndexOfStr(text, false)) {
        user.Delete(i);
        removed = true;
    }
    return removed;
}

// ----- Preparing a scan ------------------------------------------------------------------------

void TRegFixExclusionLists::FillRegKeysToExcludeListsType(TEntryType Category, TEntries& List)
{
    TCategoryLists& lists = Lists(Category);
    List.ExcludedKeys()->Clear();
    for (const QString& t : lists.DefaultExcluded)
        AddExclusionToList(List, t);
    lists.DefaultExclusionCount = lists.DefaultExcluded.GetCount();
    for (const QString& t : lists.UserExcluded)
        AddExclusionToList(List, t);
    // The user's exclusions are kept under the category they were made in, but they mean "leave
    // this entry alone": every other category that would list the same value or key honours them.
    for (int c = 0; c < EntryTypeCount; ++c)
        if (TEntryType(c) != Category && m_lists[std::size_t(c)])
            for (const QString& t : m_lists[std::size_t(c)]->UserExcluded)
                AddExclusionToList(List, t);
}

void TRegFixExclusionLists::FillRegKeysToRiskListsType(TEntryType Category, TEntries& List)
{
    for (int l = 0; l < RiskLevelCount; ++l) {
        const auto level = TRiskLevel(l);
        List.RiskList(level)->Clear();
        int found = -1;
        for (const QString& t : DefaultRiskEntries(Category, level))
            (void)List.AddRiskPath(level, t, found);
        for (const QString& t : UserRiskEntries(Category, level))
            (void)List.AddRiskPath(level, t, found);
    }
}

void TRegFixExclusionLists::DisposeRegKeysInfoList(TEntriesInfoList& List)
{
    for (int i = 0; i < List.GetCount(); ++i) {
        delete List.Info(i);
        List.SetObjects(i, nullptr);
    }
}

void TRegFixExclusionLists::DisposeRegKeysInfoListOfType(TEntryType Category)
{
    std::string_view traced;
    TraceEnterInt(traced, "TRegFixClass.DisposeRegKeysInfoListOfType", std::int32_t(Category));
    TCategoryLists& lists = Lists(Category);
    DisposeRegKeysInfoList(lists.DefaultExcluded);
    DisposeRegKeysInfoList(lists.UserExcluded);
    for (auto& l : lists.DefaultRisk)
        DisposeRegKeysInfoList(l);
    for (auto& l : lists.UserRisk)
        DisposeRegKeysInfoList(l);
    TraceExit(traced.empty() ? std::string_view("TRegFixClass.DisposeRegKeysInfoListOfType") : traced);
}

} // namespace cvn
