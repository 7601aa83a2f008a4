#pragma once
// The filter values a search panel has chosen, as keys "category__value" in
// the order they were chosen (the order the service receives them in).
#include "features/result_cards/models/legal_data_records.h"

#include <QString>
#include <QStringList>

class ResultCardFilterSelection {
public:
    static QString keyOf(const QString &category, const QString &value)
    {
        return category + QLatin1String("__") + value;
    }
    // A chip's text: the value, then " (n)" when the count is above 0.
    static QString chipSuffix(qint64 count) { return count > 0 ? QStringLiteral(" (%1)").arg(count) : QString(); }

    const QStringList &keys() const { return m_keys; }
    int size() const { return int(m_keys.size()); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    bool contains(const QString &key) const { return m_keys.contains(key); }
    // Removes a chosen key, appends any other.
    void toggle(const QString &key)
    {
        if (!m_keys.removeOne(key))
            m_keys << key;
    }
    void clear() { m_keys.clear(); }

private:
    QStringList m_keys;
};
