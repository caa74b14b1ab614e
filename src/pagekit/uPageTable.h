#pragma once
// TPageTable: the page table, from a page type to the factory that builds that page. The
// composition root fills it, one line per page; the main window's page dispatcher looks pages up
// in the table of the services object and never names a page class itself.

#include "pagekit/uPageTypes.h"

#include <array>
#include <functional>

namespace cvn {

class TCvnServices;
class TPageFrame;

/// Builds a page (hidden, without owner) that works with the given services object.
using TPageMaker = std::function<TPageFrame*(TCvnServices& services)>;

class TPageTable
{
public:
    /// Registers the factory of a page type; a later registration replaces an earlier one (the
    /// stand-in pages give way to the real ones). An empty factory removes the page.
    void Register(TPageType page, TPageMaker maker);
    /// Registers a stand-in: a page that only says it is not built yet. A later Register replaces
    /// it like any other.
    void RegisterStandIn(TPageType page, TPageMaker maker);
    /// Whether the page type has only its stand-in (or nothing): the page is not built.
    [[nodiscard]] bool IsStandIn(TPageType page) const noexcept;
    /// Whether a factory is registered for the page type.
    [[nodiscard]] bool Has(TPageType page) const noexcept;
    /// Builds the page; null when no factory is registered (or the factory gives none).
    [[nodiscard]] TPageFrame* Make(TPageType page, TCvnServices& services) const;
    /// Forgets every factory.
    void Clear() noexcept;

private:
    std::array<TPageMaker, kPageTypeCount> m_makers;
    std::array<bool, kPageTypeCount> m_standIn{};
};

} // namespace cvn
