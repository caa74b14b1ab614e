/*
 * Keeps one TPageRow per page type in a fixed array indexed by the type's number, and answers the
 * dispatcher, the home page, the settings migration and the command line from it. Register and
 * SetMaker write rows; the queries walk the array in page-type order and sort by rank where a
 * ranked order is asked for. Rows never registered stay value-initialised (null name, no factory,
 * no tile name, after-backup code 0), so every query skips them or falls back to ptHome.
 */
#include "pagekit/uPageTable.h"

#include "foundation/Fileman.h"

#include <algorithm>
#include <cstddef>

namespace cvn {

namespace {

// TPageType is an unsigned 8-bit enum, so int(page) is never negative and only the upper bound
// needs a check; ptCount itself counts as out of range.
bool InRange(TPageType page) noexcept
{
    return int(page) < kPageTypeCount;
}

} // namespace

// The row lands at the index of its own Page field and replaces whatever was registered for that
// type before.
void TPageTable::Register(TPageRow row)
{
    if (!InRange(row.Page))
        return;
    const auto index = std::size_t(row.Page);
    m_rows[index] = std::move(row);
}

void TPageTable::SetMaker(TPageType page, TPageMaker maker)
{
    if (!InRange(page))
        return;
    // A row never registered would still read ptHome here, so the type is written as well;
    // Row(page).Page then names the type it was asked for.
    m_rows[std::size_t(page)].Page = page;
    m_rows[std::size_t(page)].Make = std::move(maker);
}

const TPageRow& TPageTable::Row(TPageType page) const noexcept
{
    // A static empty row, so the returned reference stays valid for an out-of-range type; its Name
    // is null.
    static const TPageRow none{};
    return InRange(page) ? m_rows[std::size_t(page)] : none;
}

const char* TPageTable::TraceName(TPageType page) const noexcept
{
    const char* name = Row(page).Name;
    // Both a null name (a row never registered, or a cleared one) and an empty one give "?".
    return name && *name ? name : "?";
}

std::vector<const TPageRow*> TPageTable::Tasks() const
{
    std::vector<const TPageRow*> out;
    for (const TPageRow& row : m_rows)
        if (!row.TaskName.isEmpty())
            out.push_back(&row);
    return out;
}

std::vector<const TPageRow*> TPageTable::Migrations() const
{
    std::vector<const TPageRow*> out;
    for (const TPageRow& row : m_rows)
        if (row.Migration.Sections)
            out.push_back(&row);
    // stable_sort keeps rows of equal rank in page-type order.
    std::stable_sort(out.begin(), out.end(),
                     [](const TPageRow* a, const TPageRow* b) { return a->Migration.Rank < b->Migration.Rank; });
    return out;
}

TPageType TPageTable::AfterBackupPage(int code) const noexcept
{
    // Code 0 is skipped because every row without an after-backup code holds 0 and would match; an
    // unknown code also ends at ptHome.
    if (code != 0)
        for (const TPageRow& row : m_rows)
            if (row.AfterBackup == code)
                return row.Page;
    return TPageType::ptHome;
}

bool TPageTable::Has(TPageType page) const noexcept
{
    return InRange(page) && bool(m_rows[std::size_t(page)].Make);
}

TPageFrame* TPageTable::Make(TPageType page, TCvnServices& services) const
{
    if (!Has(page))
        return nullptr;
    return m_rows[std::size_t(page)].Make(services);
}

TPageType TPageTable::StartPage(const QString& commandLine) const
{
    TPageType found = TPageType::ptHome;
    int rank = 0;
    bool any = false;
    for (const TPageRow& row : m_rows)
        for (const TPageSwitch& sw : row.Switches)
            if ((!any || sw.Rank < rank) && HasCmdLineSwitchW(QString::fromLatin1(sw.Word), commandLine)) {
                found = row.Page;
                rank = sw.Rank;
                any = true;
            }
    return found;
}

std::vector<TPageSwitch> TPageTable::Switches() const
{
    std::vector<TPageSwitch> out;
    for (const TPageRow& row : m_rows)
        out.insert(out.end(), row.Switches.begin(), row.Switches.end());
    // Equal ranks keep the order of their rows and, within a row, of its switch list.
    std::stable_sort(out.begin(), out.end(),
                     [](const TPageSwitch& a, const TPageSwitch& b) { return a.Rank < b.Rank; });
    return out;
}

void TPageTable::Clear() noexcept
{
    for (TPageRow& row : m_rows)
        row = TPageRow{};
}

} // namespace cvn
