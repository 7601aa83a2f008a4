#pragma once
// A list model fed whole lists (providers replace lists, never edit them) that
// works out the difference by key: rows of kept items stay, so selection,
// scroll position and row state survive an update. Removed and inserted runs
// become remove/insert signals, changed items dataChanged, and a changed order
// one layoutChanged that carries the persistent indexes along.
//
//     ui::KeyedListModel<ChatHistorySession> model([](const auto &s) { return s.sessionKey; });
//     model.setItems(provider.value());
#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <concepts>
#include <functional>
#include <vector>

namespace ui {

// The role under which every keyed model answers its row's key; views cache
// row heights under it.
inline constexpr int kRowKeyRole = Qt::UserRole + 0x4b45;
// The role of a dataChanged() that says a row's data only grew at its end (a
// streaming text): a view lets the row's widget follow in place.
inline constexpr int kRowExtendedRole = Qt::UserRole + 0x4b46;

template <typename Item>
class KeyedListModel : public QAbstractListModel {
public:
    using KeyOf = std::function<QString(const Item &)>;

    explicit KeyedListModel(KeyOf keyOf, QObject *parent = nullptr)
        : QAbstractListModel(parent), m_keyOf(std::move(keyOf))
    {}

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_items.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
            return QVariant();
        if (role == kRowKeyRole || role == Qt::DisplayRole)
            return m_keys.at(std::size_t(index.row()));
        return QVariant();
    }

    QHash<int, QByteArray> roleNames() const override
    {
        auto names = QAbstractListModel::roleNames();
        names.insert(kRowKeyRole, "key");
        return names;
    }

    const std::vector<Item> &items() const { return m_items; }
    const Item &item(int row) const { return m_items.at(std::size_t(row)); }
    QString keyAt(int row) const { return m_keys.at(std::size_t(row)); }
    int rowOf(const QString &key) const
    {
        const auto it = std::find(m_keys.begin(), m_keys.end(), key);
        return it == m_keys.end() ? -1 : int(it - m_keys.begin());
    }

    // Lets `extend` append to the item of `row` in place (its key stays) and
    // announces it under kRowExtendedRole; whole lists go through setItems.
    template <typename F>
    void extendItem(int row, F &&extend)
    {
        extend(m_items.at(std::size_t(row)));
        Q_EMIT dataChanged(index(row), index(row), {kRowExtendedRole});
    }

    // Makes the rows equal `items` (an item whose key came earlier in the
    // list is left out).
    void setItems(std::vector<Item> items)
    {
        std::vector<QString> keys;
        keys.reserve(items.size());
        QHash<QString, int> target;
        std::vector<Item> unique;
        unique.reserve(items.size());
        for (Item &item : items) {
            QString key = m_keyOf(item);
            if (target.contains(key))
                continue;
            target.insert(key, int(unique.size()));
            keys.push_back(std::move(key));
            unique.push_back(std::move(item));
        }
        removeMissing(target);
        reorderKept(target);
        insertAndUpdate(std::move(unique), std::move(keys));
    }

private:
    void removeMissing(const QHash<QString, int> &target)
    {
        int row = int(m_items.size()) - 1;
        while (row >= 0) {
            if (target.contains(m_keys[std::size_t(row)])) {
                --row;
                continue;
            }
            int first = row;
            while (first > 0 && !target.contains(m_keys[std::size_t(first - 1)]))
                --first;
            beginRemoveRows(QModelIndex(), first, row);
            m_items.erase(m_items.begin() + first, m_items.begin() + row + 1);
            m_keys.erase(m_keys.begin() + first, m_keys.begin() + row + 1);
            endRemoveRows();
            row = first - 1;
        }
    }

    void reorderKept(const QHash<QString, int> &target)
    {
        const std::size_t n = m_items.size();
        std::vector<int> wanted(n);
        for (std::size_t i = 0; i < n; ++i)
            wanted[i] = target.value(m_keys[i]);
        if (std::is_sorted(wanted.begin(), wanted.end()))
            return;
        std::vector<int> order(n); // order[newRow] = oldRow
        for (std::size_t i = 0; i < n; ++i)
            order[i] = int(i);
        std::sort(order.begin(), order.end(),
                  [&wanted](int a, int b) { return wanted[std::size_t(a)] < wanted[std::size_t(b)]; });
        std::vector<int> newRowOf(n);
        for (std::size_t i = 0; i < n; ++i)
            newRowOf[std::size_t(order[i])] = int(i);

        Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        std::vector<Item> items;
        std::vector<QString> keys;
        items.reserve(n);
        keys.reserve(n);
        for (int oldRow : order) {
            items.push_back(std::move(m_items[std::size_t(oldRow)]));
            keys.push_back(std::move(m_keys[std::size_t(oldRow)]));
        }
        m_items = std::move(items);
        m_keys = std::move(keys);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &index : from)
            to << this->index(newRowOf[std::size_t(index.row())], index.column());
        changePersistentIndexList(from, to);
        Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }

    void insertAndUpdate(std::vector<Item> items, std::vector<QString> keys)
    {
        std::vector<int> changed;
        std::size_t row = 0;
        while (row < keys.size()) {
            if (row < m_keys.size() && m_keys[row] == keys[row]) {
                if (!sameItem(m_items[row], items[row])) {
                    m_items[row] = std::move(items[row]);
                    changed.push_back(int(row));
                }
                ++row;
                continue;
            }
            // A run of new items up to the next kept one.
            const QString next = row < m_keys.size() ? m_keys[row] : QString();
            std::size_t end = row;
            while (end < keys.size() && (row >= m_keys.size() || keys[end] != next))
                ++end;
            beginInsertRows(QModelIndex(), int(row), int(end) - 1);
            m_items.insert(m_items.begin() + std::ptrdiff_t(row),
                           std::make_move_iterator(items.begin() + std::ptrdiff_t(row)),
                           std::make_move_iterator(items.begin() + std::ptrdiff_t(end)));
            m_keys.insert(m_keys.begin() + std::ptrdiff_t(row), keys.begin() + std::ptrdiff_t(row),
                          keys.begin() + std::ptrdiff_t(end));
            endInsertRows();
            row = end;
        }
        for (std::size_t i = 0; i < changed.size();) {
            std::size_t j = i;
            while (j + 1 < changed.size() && changed[j + 1] == changed[j] + 1)
                ++j;
            Q_EMIT dataChanged(index(changed[i]), index(changed[j]));
            i = j + 1;
        }
    }

    static bool sameItem(const Item &a, const Item &b)
    {
        if constexpr (std::equality_comparable<Item>)
            return a == b;
        else
            return false;
    }

    KeyOf m_keyOf;
    std::vector<Item> m_items;
    std::vector<QString> m_keys;
};

} // namespace ui
