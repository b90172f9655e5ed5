// A list box control: one row per item, and with tab stops a column per
// tab-separated part (the port page's number, device and description).
// Rows are plain text, whatever they hold. The model keeps the rows and the
// selection: the view shows them and forwards the row the user picks.
#pragma once

#include <QTreeWidget>
#include <functional>
#include <string>
#include <vector>

namespace ui::qt {

class RowListView : public QTreeWidget {
public:
    RowListView(bool columns, QWidget* parent);

    // Shows these rows and selects `current` (-1: none), without telling
    // onSelect.
    void SetRows(const std::vector<std::string>& rows, int current);
    void SetCurrentRow(int current);
    int CurrentRow() const;

    // The user picked a row (-1: none left selected).
    std::function<void(int)> onSelect;

private:
    bool m_columns;
    bool m_setting = false;
};

}  // namespace ui::qt
