// The words of the result lists: categories, risk levels, groupings, corrections and error kinds,
// each by its number in the language file, and the root-key choices of the filter windows.
#include "pagekit/intface_regfix.h"

#include "engine/uRegFixClass.h"
#include "foundation/lang.h"
#include "foundation/uStrTools.h"
#include "platform/uCvnException.h"

#include <QLocale>

#include <vector>

namespace cvn {

using enum TEntryType;
using enum TErrorType;

namespace {

// Built once on first use and returned whenever no language was set, so text lookups always have
// an object to ask.
TLang& EmptyLang()
{
    static TLang lang(QStringLiteral("Corvenna"));
    return lang;
}

// Language text numbers for a category's title and description plus its image index, where -1
// means no image.
struct TCategoryTexts
{
    int Title;
    int Description;
    std::int32_t Image;
};

// Indexed by TEntryType.
constexpr std::array<TCategoryTexts, EntryTypeCount> kCategoryTexts{{
    {62, 214, 0},   // etInvalidPath
    {67, 215, -1},  // etEmptyKey
    {87, 109, 1},   // etInvalidExt
    {397, 398, 10}, // etInvalidActiveCOM
    {29, 216, 2},   // etInvalidFont
    {52, 217, 3},   // etObsoleteStartMenu
    {63, 218, 4},   // etInvalidAppPath
    {74, 219, 5},   // etInvalidHelpFile
    {93, 220, 6},   // etInvalidSharedDLL
    {155, 221, 7},  // etRunEntries
    {156, 222, 8},  // etEmptySoftEntry
    {190, 223, 9},  // etInvalidKnownDLL
    {473, 474, 12}, // etInvalidUninstall
    {489, 490, 13}, // etInvalidTypeLib
    {497, 498, 14}, // etInvalidFirewallRule
    {112, 224, 11}, // etSrchMatch
}};

// Guards every lookup in kCategoryTexts and in the error table; values at or past EntryTypeCount
// get each caller's own fallback.
bool ValidCategory(TEntryType Category)
{
    return int(Category) < EntryTypeCount;
}

struct TGroupTexts
{
    int Caption;
    int Description;
    std::int32_t Image;
};

// Only indices 0 and 1 exist; the filter getters give empty text or -1 for anything else.
constexpr std::array<TGroupTexts, 2> kFilterGroups{{{346, 348, 0}, {347, 349, 1}}};
// Entry 4 is the one CorrectionGroup falls back to, so correction group lookups never go past the
// end of this table.
constexpr std::array<TGroupTexts, 5> kCorrectionGroups{
    {{517, 518, 0}, {519, 520, 1}, {521, 522, 2}, {523, 524, 3}, {525, 526, 4}}};
// The image indices run 3, 1, 2, 0 rather than following the group index, so the image always
// comes from this table.
constexpr std::array<TGroupTexts, 4> kCorrAvailGroups{{{531, 532, 3}, {533, 534, 1}, {535, 536, 2}, {537, 538, 0}}};

// 0 to 3 pass through; any other value, such as -1 or 7, maps to 4.
int CorrectionGroup(int Index)
{
    return (Index < 0 || Index > 3) ? 4 : Index;
}

// Error descriptions per category: (error kind, interface text). Kinds not listed have no text.
struct TErrorText
{
    TErrorType Kind;
    int Text;
};

// The table is built once on first call and is indexed without a range check, so callers check the
// category first. Several kinds share one text number, such as 287.
const std::vector<TErrorText>& CategoryErrorTexts(TEntryType Category)
{
    static const std::array<std::vector<TErrorText>, EntryTypeCount> table{{
        /* etInvalidPath */ {{itInvalidValueData, 5}, {itInvalidValueName, 4}},
        /* etEmptyKey */ {{itInvalidKeyName, 464}},
        /* etInvalidExt */
        {{itExtEmptyReferenceProgID, 284},
         {itExtEmptyReferenceContentType, 286},
         {itExtInvalidReferenceContentType, 287},
         {itExtEmptyReferencePerceivedType, 286},
         {itExtInvalidReferencePerceivedType, 287},
         {itExtInvalidReferenceApplication, 287},
         {itInvalidReferenceProgID, 285},
         {itInvalidReferenceCLSID, 287},
         {itInvalidExplorerExtsNoUserChoice, 516},
         {itEmptyKey, 290},
         {itInvalidValueData, 291},
         {itInvalidFilePath, 99}},
        /* etInvalidActiveCOM */
        {{itInvalidReferenceProgID, 285},
         {itInvalidReferenceCLSID, 287},
         {itInvalidReferenceAppID, 287},
         {itEmptyKey, 290},
         {itInvalidValueData, 291},
         {itInvalidFilePath, 99}},
        /* etInvalidFont */ {{itInvalidValueData, 98}},
        /* etObsoleteStartMenu */ {{itInvalidKeyName, 375}},
        /* etInvalidAppPath */
        {{itAppPathDefaultEmpty, 6},
         {itAppPathInvalidPath, 89},
         {itAppPathInvalidFile, 100},
         {itAppPathInvalidDefaultFile, 100},
         {itInvalidValueData, 5}},
        /* etInvalidHelpFile */ {{itInvalidValueData, 101}},
        /* etInvalidSharedDLL */ {{itInvalidDLLCount, 95}, {itInvalidValueName, 76}},
        /* etRunEntries */
        {{itKnownRunParameter, 154}, {itRunEntryIsOK, 334}, {itInvalidDisabledRunKey, 488}, {itInvalidValueData, 99}},
        /* etEmptySoftEntry */ {{itInvalidKeyName, 374}},
        /* etInvalidKnownDLL */ {{itNoKnownDLLPath, 455}, {itNoKnownDLLPath32, 455}, {itInvalidValueData, 99}},
        /* etInvalidUninstall */ {{itEmptyKey, 374}, {itInvalidValueData, 5}, {itInvalidValueName, 4}},
        /* etInvalidTypeLib */ {{itEmptyKey, 374}, {itInvalidValueData, 5}, {itInvalidValueName, 4}},
        /* etInvalidFirewallRule */ {{itEmptyValue, 288}, {itInvalidValueData, 5}, {itInvalidValueName, 4}},
        /* etSrchMatch */ {{itInvalidValueData, 141}, {itInvalidValueName, 140}, {itInvalidKeyName, 139}},
    }};
    return table[std::size_t(Category)];
}

} // namespace

void RF_SetLang(TCvnServices& services, TLang* Lang) noexcept
{
    // Only a pointer is kept; the language must stay alive while it is set, and a null pointer
    // brings back the fallback language.
    RF_State(services).Lang = Lang;
}

TLang& RF_Lang(TCvnServices& services)
{
    TLang* lang = RF_State(services).Lang;
    return lang ? *lang : EmptyLang();
}

// RF_TextI reads through GetTextIW and RF_TextM through GetTextMW, two separate sets of numbered
// texts of the same language.
QString RF_TextI(TCvnServices& services, int N)
{
    return RF_Lang(services).GetTextIW(N);
}

QString RF_TextM(TCvnServices& services, int N)
{
    return RF_Lang(services).GetTextMW(N);
}

QString RF_CountTextI(TCvnServices& services, std::int64_t Count, int Plural, int Singular)
{
    const TLang& lang = RF_Lang(services);
    const bool one = Count == 1 && Singular <= lang.CountI() && !lang.GetTextIW(Singular).isEmpty();
    return lang.GetTextIW(one ? Singular : Plural);
}

QString RF_CountTextM(TCvnServices& services, std::int64_t Count, int Plural, int Singular)
{
    return RF_CountTextM(RF_Lang(services), Count, Plural, Singular);
}

QString RF_CountTextM(const TLang& lang, std::int64_t Count, int Plural, int Singular)
{
    // Same rule as RF_CountTextI, checked against the M set's count and texts.
    const bool one = Count == 1 && Singular <= lang.CountM() && !lang.GetTextMW(Singular).isEmpty();
    return lang.GetTextMW(one ? Singular : Plural);
}

namespace {

/// `FormatWinW` over arguments held in a list (the formatter takes them as written in a call).
QString FormatArgList(const QString& Template, const std::vector<TFormatArg>& a)
{
    // No arguments and more than six both reach the call with an empty list; RF_FormatCounts hands
    // over six at most.
    switch (a.size()) {
    case 1:
        return FormatWinW(Template, {a[0]});
    case 2:
        return FormatWinW(Template, {a[0], a[1]});
    case 3:
        return FormatWinW(Template, {a[0], a[1], a[2]});
    case 4:
        return FormatWinW(Template, {a[0], a[1], a[2], a[3]});
    case 5:
        return FormatWinW(Template, {a[0], a[1], a[2], a[3], a[4]});
    case 6:
        return FormatWinW(Template, {a[0], a[1], a[2], a[3], a[4], a[5]});
    default:
        return FormatWinW(Template, {});
    }
}

} // namespace

QString RF_FormatCounts(const QString& Template, std::initializer_list<TFormatArg> Args)
{
    // The plain format run first tests the template: when it comes back unchanged the arguments
    // did not fit, and grouping is skipped.
    const QString plain = FormatWinW(Template, Args);
    // A template that does not fit comes back as it stands; more arguments than any text of the
    // program takes keep their plain numbers.
    if (plain == Template || Args.size() > 6)
        return plain;
    // The template is rewritten so that each plain %d, %i or %u with a number argument becomes %s
    // and takes the number as text grouped by the default QLocale; "%d files" with 12345 in an
    // English locale gives "12,345 files".
    std::vector<TFormatArg> args(Args);
    QString grouped;
    std::size_t next = 0;
    const QLocale locale;
    const qsizetype n = Template.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (Template[i] != u'%') {
            grouped += Template[i];
            continue;
        }
        // "%%" is copied as is and does not use up an argument.
        if (i + 1 < n && Template[i + 1] == u'%') {
            grouped += QStringLiteral("%%");
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        bool plainSpec = true;
        // Flags, width and precision make the spec not plain, so it is copied as written and its
        // number stays ungrouped.
        while (j < n && (Template[j] == u'-' || Template[j] == u'0' || Template[j] == u'#' || Template[j] == u'.' ||
                         Template[j].isDigit())) {
            plainSpec = false;
            ++j;
        }
        // The "I64" and "l" size prefixes keep a spec plain; "h" does not.
        if (Template.mid(j, 3) == QStringLiteral("I64"))
            j += 3;
        else if (j < n && Template[j] == u'l')
            ++j;
        else if (j < n && Template[j] == u'h') {
            plainSpec = false;
            ++j;
        }
        // A spec that runs to the end of the template has a null conversion, so it is copied and
        // not grouped.
        const QChar conversion = j < n ? Template[j] : QChar();
        const bool decimal = conversion == u'd' || conversion == u'i' || conversion == u'u';
        if (plainSpec && decimal && next < args.size() && args[next].IsNumber() &&
            (conversion != u'u' || args[next].Number() >= 0)) {
            args[next] = TFormatArg(locale.toString(qlonglong(args[next].Number())));
            grouped += QStringLiteral("%s");
        } else {
            grouped += Template.mid(i, j - i + 1);
        }
        // The argument index moves on for every spec, grouped or not, so each argument stays with
        // its place in the template.
        ++next;
        // Set to the conversion character so the loop's increment continues right after the spec.
        i = j;
    }
    // Formats the rewritten template with the rewritten arguments; the result matches the plain
    // run except that numbers are grouped.
    return FormatArgList(grouped, args);
}

// ----- Categories -----------------------------------------------------------------------------

void RF_GetCategoryTitleW(TCvnServices& services, QString& Text, TEntryType Category)
{
    if (!ValidCategory(Category)) {
        // An unknown category gets a fixed untranslated text with its number rather than an empty
        // one.
        Text = QStringLiteral("Undefined EntryType Caption for aEntryType: ") + QString::number(int(Category));
        return;
    }
    Text = RF_TextI(services, kCategoryTexts[std::size_t(Category)].Title);
}

void RF_GetCategoryDescriptionW(TCvnServices& services, QString& Text, TEntryType Category)
{
    if (!ValidCategory(Category)) {
        Text = QStringLiteral("Undefined EntryType description for aEntryType: ") + QString::number(int(Category));
        return;
    }
    Text = RF_TextI(services, kCategoryTexts[std::size_t(Category)].Description);
}

std::int32_t RF_GetCategoryImageIndex(TEntryType Category)
{
    return ValidCategory(Category) ? kCategoryTexts[std::size_t(Category)].Image : -1;
}

// ----- Risk levels ----------------------------------------------------------------------------

void RF_GetRiskLevelCaptionW(TCvnServices& services, QString& Text, TRiskLevel Level)
{
    const int level = int(Level);
    if (level >= RiskLevelCount) {
        Text.clear();
        return;
    }
    // The caption number is a base plus the level, with the base chosen by UseSafetyLevels; level
    // 2 gives 209 or 544.
    Text = RF_TextI(services, (RF_Settings(services).UseSafetyLevels ? 207 : 542) + level);
}

void RF_GetRiskLevelDescriptionW(TCvnServices& services, QString& Text, TRiskLevel Level)
{
    const int level = int(Level);
    // Levels at or past RiskLevelCount give empty text; the description number is 211 plus the
    // level whatever UseSafetyLevels says.
    if (level >= RiskLevelCount) {
        Text.clear();
        return;
    }
    Text = RF_TextI(services, 211 + level);
}

std::int32_t RF_GetRiskLevelImageIndex(TRiskLevel Level)
{
    const int level = int(Level);
    // The image index is the level itself.
    return level < RiskLevelCount ? level : -1;
}

// ----- Groupings ------------------------------------------------------------------------------

void RF_GetOneGroupCaptionW(TCvnServices& services, QString& Text)
{
    Text = RF_TextI(services, 416);
}

void RF_GetOneGroupDescriptionW(TCvnServices& services, QString& Text)
{
    Text = RF_TextI(services, 417);
}

std::int32_t RF_GetOneGroupImageIndex()
{
    // The single group has no image.
    return -1;
}

void RF_GetFilterGroupCaptionW(TCvnServices& services, QString& Text, int Index)
{
    Text = (Index == 0 || Index == 1) ? RF_TextI(services, kFilterGroups[std::size_t(Index)].Caption) : QString();
}

void RF_GetFilterGroupDescriptionW(TCvnServices& services, QString& Text, int Index)
{
    Text = (Index == 0 || Index == 1) ? RF_TextI(services, kFilterGroups[std::size_t(Index)].Description) : QString();
}

std::int32_t RF_GetFilterGroupImageIndex(int Index)
{
    return (Index == 0 || Index == 1) ? kFilterGroups[std::size_t(Index)].Image : -1;
}

void RF_GetCorrectionGroupCaptionW(TCvnServices& services, QString& Text, int Index)
{
    // Any index outside 0 to 3 shows group 4's caption, and hotkey markers are stripped from it.
    Text = StripHotkeyW(RF_TextI(services, kCorrectionGroups[std::size_t(CorrectionGroup(Index))].Caption));
}

void RF_GetCorrectionGroupDescriptionW(TCvnServices& services, QString& Text, int Index)
{
    Text = StripHotkeyW(RF_TextI(services, kCorrectionGroups[std::size_t(CorrectionGroup(Index))].Description));
}

std::int32_t RF_GetCorrectionGroupImageIndex(int Index)
{
    return kCorrectionGroups[std::size_t(CorrectionGroup(Index))].Image;
}

void RF_GetCorrAvailGroupCaptionW(TCvnServices& services, QString& Text, int Index)
{
    // Only 0 to 3 exist here; any other index gives empty text.
    Text = (Index >= 0 && Index <= 3) ? StripHotkeyW(RF_TextI(services, kCorrAvailGroups[std::size_t(Index)].Caption))
                                      : QString();
}

void RF_GetCorrAvailGroupDescriptionW(TCvnServices& services, QString& Text, int Index)
{
    Text = (Index >= 0 && Index <= 3)
               ? StripHotkeyW(RF_TextI(services, kCorrAvailGroups[std::size_t(Index)].Description))
               : QString();
}

std::int32_t RF_GetCorrAvailGroupImageIndex(int Index)
{
    return (Index >= 0 && Index <= 3) ? kCorrAvailGroups[std::size_t(Index)].Image : -1;
}

// ----- Corrections and error kinds ------------------------------------------------------------

void RF_GetCorrectionTypeDescriptionW(TCvnServices& services, QString& Text, TCorrectionTypeDescr Kind)
{
    using enum TCorrectionTypeDescr;
    switch (Kind) {
    case tcsLeaveAsIsNoPermission:
        Text = StripHotkeyW(RF_TextI(services, 72));
        return;
    case tcsLeaveAsIs:
        Text = StripHotkeyW(RF_TextI(services, 21));
        return;
    case tcsDeleteSimpl:
        Text = StripHotkeyW(RF_TextI(services, 26));
        return;
    case tcsDeleteSimplNoSearch:
        Text = StripHotkeyW(RF_TextI(services, 8));
        return;
    case tcsDeleteEmpty:
        Text = StripHotkeyW(RF_TextI(services, 25));
        return;
    case tcsDeleteObsolete:
        Text = StripHotkeyW(RF_TextI(services, 38));
        return;
    case tcsDeleteUnused:
        Text = StripHotkeyW(RF_TextI(services, 515));
        return;
    case tcsDeleteValue:
        Text = StripHotkeyW(RF_TextI(services, 111));
        return;
    // Text 111 is formatted with one text argument, text 70 in parentheses.
    case tcsDeleteValueDefault:
        // The one correction caption that is a template: the checked formatter gives the text back
        // unchanged when a translation's placeholders do not fit the one text argument.
        Text = FormatWinW(StripHotkeyW(RF_TextI(services, 111)),
                          {QStringLiteral("(") + RF_TextI(services, 70) + QStringLiteral(")")});
        return;
    case tcsDeleteAllSubkeys:
        Text = StripHotkeyW(RF_TextI(services, 120));
        return;
    case tcsCutSubStr:
        Text = StripHotkeyW(RF_TextI(services, 164));
        return;
    // This and the cases below use their text as it stands, without stripping hotkey markers.
    case tcsInstallFont:
        Text = RF_TextI(services, 85);
        return;
    case tcsReplaceStrLength:
        Text = RF_TextI(services, 401);
        return;
    case tcsReplaceToUserStrUnknown:
        Text = RF_TextI(services, 482);
        return;
    case tcsReplaceToUserStrDefined:
        Text = RF_TextI(services, 483);
        return;
    case tcsNone:
        break;
    }
    // tcsNone and any value without a case get a fixed untranslated text with the kind's number.
    Text = QStringLiteral("Undefined Correction Description for aCorrectionTypeDescr: ") + QString::number(int(Kind));
}

void RF_GetErrorTypeDescriptionW(TCvnServices& services, QString& Text, TEntryType Category, TErrorType Kind)
{
    // These four kinds have one text for every category and are answered before the category is
    // checked, so they work even for an invalid category.
    switch (Kind) {
    case itInvalidDataType:
        Text = RF_TextI(services, 86);
        return;
    case itInvalidDataSize:
        Text = RF_TextI(services, 402);
        return;
    case itUnknownKey:
        Text = RF_TextI(services, 289);
        return;
    case itUnknownValue:
        Text = RF_TextI(services, 288);
        return;
    default:
        break;
    }
    if (!ValidCategory(Category))
        throw ECvnException(QStringLiteral("empty RF_GetErrorTypeDescriptionW(aEntryType: %1)").arg(int(Category)));
    // The first listed pair with a matching kind gives the text; a kind not listed for the
    // category leaves Text empty.
    for (const TErrorText& e : CategoryErrorTexts(Category)) {
        if (e.Kind == Kind) {
            Text = RF_TextI(services, e.Text);
            return;
        }
    }
    Text.clear();
}

// ----- Root keys ------------------------------------------------------------------------------

std::int32_t RF_GetRootKeyCount()
{
    // Matches the three indices 0 to 2 that RF_GetRootKeyName and RF_GetRootKeyHandle know.
    return 3;
}

void RF_GetRootKeyName(QString& Text, int Index)
{
    switch (Index) {
    case 0:
        Text = QStringLiteral("HKEY_LOCAL_MACHINE");
        return;
    case 1:
        Text = QStringLiteral("HKEY_CURRENT_USER");
        return;
    case 2:
        Text = QStringLiteral("HKEY_USERS");
        return;
    default:
        Text.clear();
        return;
    }
}

HKEY RF_GetRootKeyHandle(int Index)
{
    switch (Index) {
    case 0:
        return HKEY_LOCAL_MACHINE;
    case 1:
        return HKEY_CURRENT_USER;
    case 2:
        return HKEY_USERS;
    default:
        // Any index outside 0 to 2 gives a null handle.
        return 0;
    }
}

int RF_GetRootKeyIndex(HKEY RootKey)
{
    if (RootKey == HKEY_CURRENT_USER)
        return 1;
    if (RootKey == HKEY_USERS)
        return 2;
    // HKEY_LOCAL_MACHINE and every other handle, the null one included, map to 0, so an index of 5
    // goes to a null handle and comes back as 0.
    return 0;
}

// ----- Engine hooks ---------------------------------------------------------------------------

void OnGetOneGroupCaption(TCvnServices& services, QString& Text)
{
    // Each On... function forwards to its RF_ getter; the image ones need no services and are
    // assigned to the engine directly.
    RF_GetOneGroupCaptionW(services, Text);
}
void OnGetOneGroupDescription(TCvnServices& services, QString& Text)
{
    RF_GetOneGroupDescriptionW(services, Text);
}
std::int32_t OnGetOneGroupImageIndex()
{
    return RF_GetOneGroupImageIndex();
}
void OnGetCategoryGroupCaption(TCvnServices& services, QString& Text, TEntryType Category)
{
    RF_GetCategoryTitleW(services, Text, Category);
}
void OnGetCategoryGroupDescription(TCvnServices& services, QString& Text, TEntryType Category)
{
    RF_GetCategoryDescriptionW(services, Text, Category);
}
std::int32_t OnGetCategoryGroupImageIndex(TEntryType Category)
{
    return RF_GetCategoryImageIndex(Category);
}
void OnGetRiskGroupCaption(TCvnServices& services, QString& Text, TRiskLevel Level)
{
    RF_GetRiskLevelCaptionW(services, Text, Level);
}
void OnGetRiskGroupDescription(TCvnServices& services, QString& Text, TRiskLevel Level)
{
    RF_GetRiskLevelDescriptionW(services, Text, Level);
}
std::int32_t OnGetRiskGroupImageIndex(TRiskLevel Level)
{
    return RF_GetRiskLevelImageIndex(Level);
}
void OnGetFilterGroupCaption(TCvnServices& services, QString& Text, int Index)
{
    RF_GetFilterGroupCaptionW(services, Text, Index);
}
void OnGetFilterGroupDescription(TCvnServices& services, QString& Text, int Index)
{
    RF_GetFilterGroupDescriptionW(services, Text, Index);
}
std::int32_t OnGetFilterGroupImageIndex(int Index)
{
    return RF_GetFilterGroupImageIndex(Index);
}
void OnGetCorrectionGroupCaption(TCvnServices& services, QString& Text, int Index)
{
    RF_GetCorrectionGroupCaptionW(services, Text, Index);
}
void OnGetCorrectionGroupDescription(TCvnServices& services, QString& Text, int Index)
{
    RF_GetCorrectionGroupDescriptionW(services, Text, Index);
}
std::int32_t OnGetCorrectionGroupImageIndex(int Index)
{
    return RF_GetCorrectionGroupImageIndex(Index);
}
void OnGetCorrAvailableGroupCaption(TCvnServices& services, QString& Text, int Index)
{
    RF_GetCorrAvailGroupCaptionW(services, Text, Index);
}
void OnGetCorrAvailableGroupDescription(TCvnServices& services, QString& Text, int Index)
{
    RF_GetCorrAvailGroupDescriptionW(services, Text, Index);
}
std::int32_t OnGetCorrAvailableGroupImageIndex(int Index)
{
    return RF_GetCorrAvailGroupImageIndex(Index);
}

void RF_BindEngineTextHooks(TCvnServices& services, TRegFixClass& Engine)
{
    // The lambdas capture the services by reference, so the services must outlive any use of these
    // hooks by the engine. Each text is looked up at call time, so a later RF_SetLang or
    // UseSafetyLevels change shows in the engine's next texts.
    Engine.OnGroupOneCaption = [&services](QString& t) { OnGetOneGroupCaption(services, t); };
    Engine.OnGroupOneDescription = [&services](QString& t) { OnGetOneGroupDescription(services, t); };
    Engine.OnGroupOneImage = OnGetOneGroupImageIndex;
    Engine.OnGroupCategoryCaption = [&services](QString& t, auto k) { OnGetCategoryGroupCaption(services, t, k); };
    Engine.OnGroupCategoryDescription = [&services](QString& t, auto k) {
        OnGetCategoryGroupDescription(services, t, k);
    };
    Engine.OnGroupCategoryImage = OnGetCategoryGroupImageIndex;
    Engine.OnGroupRiskCaption = [&services](QString& t, auto k) { OnGetRiskGroupCaption(services, t, k); };
    Engine.OnGroupRiskDescription = [&services](QString& t, auto k) { OnGetRiskGroupDescription(services, t, k); };
    Engine.OnGroupRiskImage = OnGetRiskGroupImageIndex;
    Engine.OnGroupFilterCaption = [&services](QString& t, auto k) { OnGetFilterGroupCaption(services, t, k); };
    Engine.OnGroupFilterDescription = [&services](QString& t, auto k) { OnGetFilterGroupDescription(services, t, k); };
    Engine.OnGroupFilterImage = OnGetFilterGroupImageIndex;
    Engine.OnGroupCorrectionCaption = [&services](QString& t, auto k) { OnGetCorrectionGroupCaption(services, t, k); };
    Engine.OnGroupCorrectionDescription = [&services](QString& t, auto k) {
        OnGetCorrectionGroupDescription(services, t, k);
    };
    Engine.OnGroupCorrectionImage = OnGetCorrectionGroupImageIndex;
    Engine.OnGroupAvailabilityCaption = [&services](QString& t, auto k) {
        OnGetCorrAvailableGroupCaption(services, t, k);
    };
    Engine.OnGroupAvailabilityDescription = [&services](QString& t, auto k) {
        OnGetCorrAvailableGroupDescription(services, t, k);
    };
    Engine.OnGroupAvailabilityImage = OnGetCorrAvailableGroupImageIndex;
    Engine.OnGetCorrectionText = [&services](QString& t, TCorrectionTypeDescr k) {
        RF_GetCorrectionTypeDescriptionW(services, t, k);
    };
    // Passes on an ECvnException from RF_GetErrorTypeDescriptionW when the engine asks about an
    // invalid category with a kind of its own.
    Engine.OnGetErrorDescription = [&services](QString& t, TEntryType c, TErrorType k) {
        RF_GetErrorTypeDescriptionW(services, t, c, k);
    };
}

} // namespace cvn
