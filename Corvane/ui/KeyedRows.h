#pragma once

#include "Corvane/ui/Stacks.h"

#include <QBoxLayout>
#include <QHash>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

namespace corvane::ui {

// The rows of a list, kept in step with it: one widget per item, found again by the item's identity(),
// so that a row stays the same widget while the user uses it (its menu open, its button pressed) and
// other rows come, go or change. Changing the list touches only the rows whose items changed, came or
// went. The rows are the only items of `layout`, in the list's order.
template <typename Row, typename Item> class KeyedRows {
public:
    using Make = std::function<Row*(const Item&)>;
    // Shows `item` in its row, which showed an earlier item of the same identity.
    using Update = std::function<void(Row&, const Item&)>;

    KeyedRows(QBoxLayout* layout, Make make, Update update)
        : m_layout(layout)
        , m_make(std::move(make))
        , m_update(std::move(update))
    {
    }

    // Updates the rows of items already shown, makes rows for new ones and puts them in order. The rows
    // of items gone leave the screen at once and are deleted later: one may be running a handler.
    void show(const QList<Item>& items)
    {
        QHash<QString, Row*> kept;
        QList<Row*> order;
        order.reserve(items.size());
        for (const Item& item : items) {
            const QString key = item.identity();
            if (kept.contains(key))
                continue; // an identity listed twice shows once
            Row* row = m_rows.value(key);
            if (row)
                m_update(*row, item);
            else
                row = m_make(item);
            kept.insert(key, row);
            order.append(row);
        }
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (kept.value(it.key()) == it.value())
                continue;
            retire(it.value());
        }
        for (int i = 0; i < order.size(); ++i) {
            Row* row = order.at(i);
            const QLayoutItem* at = m_layout->itemAt(i);
            if (at && at->widget() == row)
                continue;
            m_layout->removeWidget(row);
            m_layout->insertWidget(i, row);
            row->show();
        }
        m_rows = kept;
        m_order = order;
    }

    // The rows in the list's order.
    const QList<Row*>& rows() const { return m_order; }
    Row* row(const QString& identity) const { return m_rows.value(identity); }

private:
    QBoxLayout* m_layout;
    Make m_make;
    Update m_update;
    QHash<QString, Row*> m_rows;
    QList<Row*> m_order;
};

} // namespace corvane::ui
