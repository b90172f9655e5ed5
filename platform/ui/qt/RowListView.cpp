#include "platform/ui/qt/RowListView.h"

#include <QHeaderView>
#include <algorithm>

namespace ui::qt {

namespace {

QStringList PartsOf(const std::string& row, bool columns) {
    const QString text = QString::fromUtf8(row.data(), static_cast<qsizetype>(row.size()));
    if (!columns) return {text};
    return text.split(QLatin1Char('\t'));
}

}  // namespace

RowListView::RowListView(bool columns, QWidget* parent) : QTreeWidget(parent), m_columns(columns) {
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setColumnCount(1);
    header()->setStretchLastSection(true);
    QObject::connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_setting || !onSelect) return;
        onSelect(CurrentRow());
    });
}

void RowListView::SetRows(const std::vector<std::string>& rows, int current) {
    m_setting = true;
    clear();
    int columns = 1;
    QList<QTreeWidgetItem*> items;
    for (const std::string& row : rows) {
        const QStringList parts = PartsOf(row, m_columns);
        columns = std::max(columns, static_cast<int>(parts.size()));
        auto* item = new QTreeWidgetItem(parts);
        // The whole row, for a reader and for a description cut short.
        item->setToolTip(static_cast<int>(parts.size()) - 1, parts.join(QLatin1String("  ")));
        items << item;
    }
    setColumnCount(columns);
    addTopLevelItems(items);
    // Every column but the last as wide as its widest entry; the last takes
    // the rest and is cut short with an ellipsis when it must be (the whole
    // row is its tool tip).
    for (int c = 0; c < columns; ++c)
        header()->setSectionResizeMode(
            c, c + 1 < columns ? QHeaderView::ResizeToContents : QHeaderView::Stretch);
    SetCurrentRow(current);
    m_setting = false;
}

void RowListView::SetCurrentRow(int current) {
    const bool was = m_setting;
    m_setting = true;
    if (current >= 0 && current < topLevelItemCount()) {
        QTreeWidgetItem* item = topLevelItem(current);
        setCurrentItem(item);
        scrollToItem(item);
    } else {
        clearSelection();
        setCurrentItem(nullptr);
    }
    m_setting = was;
}

int RowListView::CurrentRow() const {
    const QList<QTreeWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? -1 : indexOfTopLevelItem(selected.first());
}

}  // namespace ui::qt
