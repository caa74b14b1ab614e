#include "tools/uToolSettings.h"

#include "foundation/uDpi.h"
#include "foundation/uNTRegIniW_Storage.h"
#include "pagekit/uServices.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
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
    TColumnFitter(QTreeWidget* list, bool breakHeadings) : QObject(list), m_list(list), m_breakHeadings(breakHeadings)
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
                FitColumnsToTexts(m_list, m_breakHeadings);
        });
    }

    QPointer<QTreeWidget> m_list;
    bool m_breakHeadings = false;
    bool m_pending = false;
};

/// Where a heading's own text (as the page set it) is kept while it is shown on two lines.
constexpr int kHeadingRole = Qt::UserRole + 0x4844;

/// A heading of several words on two lines, broken at the blank nearest its middle; the text itself
/// when it has no blank.
QString TwoLineHeading(const QString& text)
{
    qsizetype best = -1;
    const qsizetype middle = text.size() / 2;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == QLatin1Char(' ') && (best < 0 || std::abs(i - middle) < std::abs(best - middle)))
            best = i;
    if (best < 0)
        return text;
    QString two = text;
    two[best] = QLatin1Char('\n');
    return two;
}

int WidestLine(const QFontMetrics& fm, const QString& text)
{
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

/// The headings of `list` as the page set them, each with its width on one line and on two.
struct THeading
{
    QString Text;
    int OneLine = 0; ///< the section's width with the heading on one line
    int TwoLines = 0;
};

std::vector<THeading> Headings(QTreeWidget* list)
{
    QTreeWidgetItem* item = list->headerItem();
    const QFontMetrics fm = list->header()->fontMetrics();
    std::vector<THeading> headings(std::size_t(list->columnCount()));
    for (int c = 0; c < list->columnCount(); ++c) {
        THeading& h = headings[std::size_t(c)];
        const QString shown = item->text(c);
        const QString own = item->data(c, kHeadingRole).toString();
        // A heading the page set anew since it was broken is its own text again.
        h.Text = !own.isEmpty() && shown == TwoLineHeading(own) ? own : shown;
        const int frame = list->header()->sectionSizeHint(c) - WidestLine(fm, shown);
        h.OneLine = frame + fm.horizontalAdvance(h.Text);
        h.TwoLines = frame + WidestLine(fm, TwoLineHeading(h.Text));
    }
    return headings;
}

/// Shows the heading of column `c` on two lines or on one; nothing changes when it is shown so.
void ShowHeading(QTreeWidget* list, int c, const QString& text, bool twoLines)
{
    QTreeWidgetItem* item = list->headerItem();
    const QString wanted = twoLines ? TwoLineHeading(text) : text;
    if (item->text(c) != wanted)
        item->setText(c, wanted);
    if (twoLines)
        item->setData(c, kHeadingRole, text);
    else if (item->data(c, kHeadingRole).isValid())
        item->setData(c, kHeadingRole, QVariant());
}

} // namespace

void FitColumnsToTexts(QTreeWidget* list, bool breakHeadings)
{
    if (!list || list->columnCount() == 0)
        return;
    QHeaderView* header = list->header();
    const int count = list->columnCount();
    // A stretched last column takes what the others leave: it needs its text's width of that.
    const bool stretched = header->stretchLastSection();
    const int available = list->viewport()->width();
    std::vector<int> content(std::size_t(count), 0);
    for (int c = 0; c < count; ++c)
        if (!list->isColumnHidden(c))
            content[std::size_t(c)] = static_cast<QAbstractItemView*>(list)->sizeHintForColumn(c);
    // Headings wider than their column's texts go on two lines when the texts would not fit
    // beside each other otherwise, and back on one line when there is room again.
    const std::vector<THeading> headings = Headings(list);
    int oneLine = 0;
    for (int c = 0; c < count; ++c)
        if (!list->isColumnHidden(c))
            oneLine += std::max(headings[std::size_t(c)].OneLine, content[std::size_t(c)]);
    const bool twoLines = breakHeadings && oneLine > available;
    std::vector<int> need(std::size_t(count), 0);
    std::vector<int> width(std::size_t(count), 0);
    for (int c = 0; c < count; ++c) {
        if (list->isColumnHidden(c))
            continue;
        const THeading& h = headings[std::size_t(c)];
        const bool broken = twoLines && h.OneLine > content[std::size_t(c)] && h.TwoLines < h.OneLine;
        ShowHeading(list, c, h.Text, broken);
        need[std::size_t(c)] = std::max(broken ? h.TwoLines : h.OneLine, content[std::size_t(c)]);
        width[std::size_t(c)] = std::max(list->columnWidth(c), need[std::size_t(c)]);
    }
    if (stretched)
        width[std::size_t(count - 1)] = need[std::size_t(count - 1)];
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

void KeepColumnsFitted(QTreeWidget* list, bool breakHeadings)
{
    if (list && !list->findChild<QObject*>(QStringLiteral("ColumnFitter"), Qt::FindDirectChildrenOnly))
        new TColumnFitter(list, breakHeadings);
}

} // namespace cvn
