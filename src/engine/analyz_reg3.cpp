// The analyzer factory, the analyzer thread and the search-match analyzer.

#include "engine/analyz_reg3.h"

#include "engine/analyz_reg_activexcom.h"
#include "engine/analyz_reg_invalidext.h"
#include "engine/analyz_reg_typelib.h"
#include "engine/analyz_reg_uninstall.h"

#include <array>
#include <mutex>

namespace cvn {

using enum TErrorType;

namespace {

// Makers registered per category, indexed by category number; lookups copy an entry while holding
// the mutex.
struct TMakerTable
{
    std::mutex lock;
    std::array<TCategoryAnalyzerMaker, EntryTypeCount> makers;
};

TMakerTable& Makers()
{
    // A function-local static is built on first call, and C++ makes that initialisation
    // thread-safe.
    static TMakerTable table;
    return table;
}

template <class T> std::unique_ptr<TClassScanReg> Make()
{
    return std::make_unique<T>();
}

/// The analyzer of every category (a registered maker takes precedence).
std::unique_ptr<TClassScanReg> MakeBuiltIn(TEntryType category)
{
    // A category with no case gives nullptr, so the thread is left without a walker.
    switch (category) {
    case TEntryType::etInvalidPath:
        return Make<TClassScanRegForInvalidFilePaths>();
    case TEntryType::etEmptyKey:
        return Make<TClassScanRegForEmptyKeys>();
    case TEntryType::etInvalidExt:
        return Make<TClassScanRegForInvalidExts>();
    case TEntryType::etInvalidActiveCOM:
        return Make<TClassScanRegForInvalidActiveCOM>();
    case TEntryType::etInvalidFont:
        return Make<TClassScanRegForInvalidFonts>();
    case TEntryType::etObsoleteStartMenu:
        return Make<TClassScanRegForObsoleteStartMenuItems>();
    case TEntryType::etInvalidAppPath:
        return Make<TClassScanRegForInvalidAppPaths>();
    case TEntryType::etInvalidHelpFile:
        return Make<TClassScanRegForInvalidHelpPaths>();
    case TEntryType::etInvalidSharedDLL:
        return Make<TClassScanRegForInvalidSharedDLLs>();
    case TEntryType::etRunEntries:
        return Make<TClassScanRegForRunEntries>();
    case TEntryType::etEmptySoftEntry:
        return Make<TClassScanRegForEmptySoftKeys>();
    case TEntryType::etInvalidKnownDLL:
        return Make<TClassScanRegForKnownDLLs>();
    case TEntryType::etInvalidUninstall:
        return Make<TClassScanRegForInvalidUninstall>();
    case TEntryType::etInvalidTypeLib:
        return Make<TClassScanRegForInvalidTypeLib>();
    case TEntryType::etInvalidFirewallRule:
        return Make<TClassScanRegForInvalidFirewallRule>();
    case TEntryType::etSrchMatch:
        return Make<TClassScanRegForStrMatchesA>();
    default:
        return nullptr;
    }
}

} // namespace

std::unique_ptr<TClassScanReg> NewCategoryAnalyzer(std::uint8_t category)
{
    // Category 0 and anything at or above EntryTypeCount become etInvalidPath; for example, 0
    // yields the invalid-path analyzer. The array index therefore always stays in range.
    if (category < 1 || category >= EntryTypeCount)
        category = std::uint8_t(TEntryType::etInvalidPath);
    const auto type = TEntryType(category);
    TCategoryAnalyzerMaker maker;
    {
        TMakerTable& table = Makers();
        std::lock_guard guard(table.lock);
        // The maker is copied under the lock and called after the lock is released, so building an
        // analyzer never holds it.
        maker = table.makers[category];
    }
    // A registered maker takes precedence over the built-in analyzer for its category.
    if (maker)
        return maker();
    return MakeBuiltIn(type);
}

// ---------------------------------------------------------------------------------------------
// TThreadScanRegA

TThreadScanRegA::TThreadScanRegA(std::uint8_t category)
{
    // A category without an analyzer leaves no walker: connecting the thread then raises, rather
    // than a thread that walks nothing and ends as if its category were clean.
    SetClassScanReg(NewCategoryAnalyzer(category));
}

TThreadScanRegA::~TThreadScanRegA() = default;

// ---------------------------------------------------------------------------------------------
// TClassScanRegForStrMatchesA

TClassScanRegForStrMatchesA::TClassScanRegForStrMatchesA()
{
    // Starts with no errors and no finds, marked as the search-match category.
    ErrorSet.Clear();
    iFound = 0;
    EntryType = TEntryType::etSrchMatch;
}

TClassScanRegForStrMatchesA::~TClassScanRegForStrMatchesA() = default;

void TClassScanRegForStrMatchesA::DoEntryFound()
{
    // Each search place sets one error type and a find count of 1 before the base class records
    // the entry; any other tsiWhere value leaves both as they were.
    switch (tsiWhere) {
    case TSearchIn::siRegPath:
        ErrorSet = {itInvalidKeyName};
        iFound = 1;
        break;
    case TSearchIn::siRegValueName:
        ErrorSet = {itInvalidValueName};
        iFound = 1;
        break;
    case TSearchIn::siRegData:
        ErrorSet = {itInvalidValueData};
        iFound = 1;
        break;
    }
    TClassScanRegForStrMatches::DoEntryFound();
}

void TClassScanRegForStrMatchesA::SetSearchPlaces(bool loadUserHives, std::uint8_t places)
{
    // The places byte becomes the search set before the roots are added, since AddSearchRoots runs
    // after SearchIn is set.
    SearchIn = TSearchInSet::FromByte(places);
    AddSearchRoots(loadUserHives);
}

} // namespace cvn
