#pragma once
// What the parts of the full backup and restore page share: the columns and roles of the hive
// lists, their rows (the total row stays last in both directions) and the size texts.

#include <QHeaderView>
#include <QString>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <cstdint>

namespace cvn::fullbackuppage {

inline constexpr int kHelpBackup = 340;
inline constexpr int kHelpRestore = 1330;
inline constexpr int kColCaption = 0;
inline constexpr int kColSize = 1;
inline constexpr int kColStatus = 2;
inline constexpr int kColFile = 3;
/// The byte count a size column sorts by.
inline constexpr int kSizeRole = Qt::UserRole + 2;
/// Marks a hive row (the total row has none).
inline constexpr int kHiveRowRole = Qt::UserRole + 3;

/// A byte count with the thousands separators of the user.
QString Thousands(std::int64_t value);
/// `text` as a sentence of its own: its first word capitalised (one that is a number stays as it
/// is) and a full stop at its end unless it ends a sentence already (surrounding blanks go).
QString AsSentence(const QString& text);

/// A row of a hive list: the total row stays last in both directions, the size column sorts by its
/// bytes, the other columns by their texts without regard to case.
class THiveRow : public QTreeWidgetItem
{
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& other) const override
    {
        const QTreeWidget* list = treeWidget();
        const bool descending = list && list->header()->sortIndicatorOrder() == Qt::DescendingOrder;
        const bool meHive = data(0, kHiveRowRole).toBool();
        const bool otherHive = other.data(0, kHiveRowRole).toBool();
        if (meHive != otherHive)
            return meHive != descending;
        const int column = list ? list->header()->sortIndicatorSection() : 0;
        if (column == kColSize)
            return data(kColSize, kSizeRole).toLongLong() < other.data(kColSize, kSizeRole).toLongLong();
        return text(column).compare(other.text(column), Qt::CaseInsensitive) < 0;
    }
};

} // namespace cvn::fullbackuppage
