#include "pagekit/uPageTable.h"

#include <cstddef>

namespace cvn {

namespace {

bool InRange(TPageType page) noexcept
{
    return int(page) < kPageTypeCount;
}

} // namespace

void TPageTable::Register(TPageType page, TPageMaker maker)
{
    if (!InRange(page))
        return;
    m_makers[std::size_t(page)] = std::move(maker);
    m_standIn[std::size_t(page)] = false;
}

void TPageTable::RegisterStandIn(TPageType page, TPageMaker maker)
{
    if (!InRange(page))
        return;
    m_makers[std::size_t(page)] = std::move(maker);
    m_standIn[std::size_t(page)] = bool(m_makers[std::size_t(page)]);
}

bool TPageTable::IsStandIn(TPageType page) const noexcept
{
    return !Has(page) || m_standIn[std::size_t(page)];
}

bool TPageTable::Has(TPageType page) const noexcept
{
    return InRange(page) && bool(m_makers[std::size_t(page)]);
}

TPageFrame* TPageTable::Make(TPageType page, TCvnServices& services) const
{
    if (!Has(page))
        return nullptr;
    return m_makers[std::size_t(page)](services);
}

void TPageTable::Clear() noexcept
{
    for (TPageMaker& maker : m_makers)
        maker = nullptr;
    m_standIn.fill(false);
}

} // namespace cvn
