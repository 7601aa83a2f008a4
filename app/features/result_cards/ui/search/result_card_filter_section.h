#pragma once
// The facet filter of a search reply as a collapsible block of chips: header
// "筛选" with the number of chosen values and an arrow; while expanded, each
// category's values as chips "value (n)" that wrap, at most 200 px high with
// a scroll. A tap on a chip only reports its key; the panel owns the choice.
// An empty filter takes no space at all.
#include "features/result_cards/models/legal_data_records.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class ResultCardIcon;

class ResultCardFilterSection : public QWidget {
    Q_OBJECT
public:
    explicit ResultCardFilterSection(QWidget *parent = nullptr);

    // The latest filter and the panel's chosen keys; the expanded state stays.
    void setFilter(const ResultCardFilter &filter, const QStringList &selectedKeys);

    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // The badge's text; empty when nothing is chosen.
    QString badgeText() const;

Q_SIGNALS:
    void chipToggled(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildChips();
    void fitBody();

    ResultCardFilter m_filter;
    QStringList m_selected;
    bool m_expanded = false;
    QWidget *m_header = nullptr;
    QLabel *m_badge = nullptr;
    ResultCardIcon *m_arrowUp = nullptr;
    ResultCardIcon *m_arrowDown = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_content = nullptr;
};
