#include "tools/uToolSettings.h"

#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uServices.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <numeric>
#include <vector>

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

namespace {

/// Refits a list's columns once the events of the moment are handled.
class TColumnFitter : public QObject
{
public:
    explicit TColumnFitter(QTreeWidget* list) : QObject(list), m_list(list)
    {
        setObjectName(QStringLiteral("ColumnFitter"));
        list->viewport()->installEventFilter(this);
        QAbstractItemModel* model = list->model();
        connect(model, &QAbstractItemModel::rowsInserted, this, &TColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::modelReset, this, &TColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::layoutChanged, this, &TColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::dataChanged, this, &TColumnFitter::Schedule);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &TColumnFitter::Schedule);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show)
            Schedule();
        return QObject::eventFilter(watched, event);
    }

private:
    void Schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            if (m_list && m_list->isVisible())
                FitColumnsToTexts(m_list);
        });
    }

    QPointer<QTreeWidget> m_list;
    bool m_pending = false;
};

} // namespace

void FitColumnsToTexts(QTreeWidget* list)
{
    if (!list || list->columnCount() == 0)
        return;
    QHeaderView* header = list->header();
    const int count = list->columnCount();
    // A stretched last column takes what the others leave: it needs its text's width of that.
    const bool stretched = header->stretchLastSection();
    std::vector<int> need(std::size_t(count), 0);
    std::vector<int> width(std::size_t(count), 0);
    for (int c = 0; c < count; ++c) {
        if (list->isColumnHidden(c))
            continue;
        need[std::size_t(c)] =
            std::max(header->sectionSizeHint(c), static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c));
        width[std::size_t(c)] = std::max(list->columnWidth(c), need[std::size_t(c)]);
    }
    if (stretched)
        width[std::size_t(count - 1)] = need[std::size_t(count - 1)];
    const int available = list->viewport()->width();
    int excess = std::accumulate(width.begin(), width.end(), 0) - available;
    while (excess > 0) {
        int widest = -1;
        int surplus = 0;
        for (int c = 0; c < count - (stretched ? 1 : 0); ++c) {
            const int s = width[std::size_t(c)] - need[std::size_t(c)];
            if (s > surplus) {
                surplus = s;
                widest = c;
            }
        }
        if (widest < 0)
            break; // every column is as narrow as its texts: the list scrolls
        const int give = std::min(surplus, excess);
        width[std::size_t(widest)] -= give;
        excess -= give;
    }
    for (int c = 0; c < count - (stretched ? 1 : 0); ++c) {
        if (!list->isColumnHidden(c) && list->columnWidth(c) != width[std::size_t(c)])
            list->setColumnWidth(c, width[std::size_t(c)]);
    }
    if (stretched && !list->isColumnHidden(count - 1)) {
        // The header stretches its last section into free room but does not narrow it below the
        // width it had: it is given the room the others leave, and never less than its texts.
        const int others = std::accumulate(width.begin(), width.end() - 1, 0);
        const int last = std::max(need[std::size_t(count - 1)], available - others);
        if (header->sectionSize(count - 1) != last)
            header->resizeSection(count - 1, last);
    }
}

void KeepColumnsFitted(QTreeWidget* list)
{
    if (list && !list->findChild<QObject*>(QStringLiteral("ColumnFitter"), Qt::FindDirectChildrenOnly))
        new TColumnFitter(list);
}

} // namespace cvn
