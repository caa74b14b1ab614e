#include "tools/uToolSettings.h"

#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uServices.h"

#include <QTreeWidget>

namespace cvn {

int ClampStoredWidth(int stored, int fallback)
{
    return stored >= 20 && stored <= 2000 ? stored : fallback;
}

std::uint32_t WidgetDpi(const QWidget* widget)
{
    const std::uint32_t dpi = widget ? GetWindowDpi(WndHandle(const_cast<QWidget*>(widget))) : 96;
    return dpi == 0 ? 96 : dpi;
}

void LoadColumnWidths(TNTSettingsStorageW& settings, const QString& section, const QString& prefix, QTreeWidget* list,
                      std::uint32_t dpi)
{
    for (int c = 0; c < list->columnCount(); ++c) {
        const int fallback = list->columnWidth(c) > 0 ? list->columnWidth(c) : 100;
        const int stored = settings.ReadInteger(section, prefix + QString::number(c), fallback);
        list->setColumnWidth(c, ScaleDpi(dpi, ClampStoredWidth(stored, fallback)));
    }
}

void SaveColumnWidths(TNTSettingsStorageW& settings, const QString& section, const QString& prefix,
                      const QTreeWidget* list, std::uint32_t dpi)
{
    for (int c = 0; c < list->columnCount(); ++c)
        settings.WriteInteger(section, prefix + QString::number(c), UnscaleDpi(dpi, list->columnWidth(c)));
}

} // namespace cvn
