#pragma once
// The "技能结果" tab: the history bar of the session's result cards (only those
// of a type with a detail view; none when there are none) over the selected
// card's detail panel, or a placeholder when no card is selected.
#include <QWidget>

class QStackedLayout;
class ResultCardDetailPanel;
class SkillResultHistoryBar;

class RightSidebarResultPanel : public QWidget {
    Q_OBJECT
public:
    explicit RightSidebarResultPanel(QWidget *parent = nullptr);

    SkillResultHistoryBar *historyBar() const { return m_history; }
    // The detail of the selected card; null while none is selected.
    ResultCardDetailPanel *detailPanel() const { return m_detail; }
    bool showsPlaceholder() const;

private:
    void render();

    SkillResultHistoryBar *m_history = nullptr;
    QWidget *m_historyDivider = nullptr;
    QStackedLayout *m_stack = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_detailHost = nullptr;
    ResultCardDetailPanel *m_detail = nullptr;
};
