#pragma once
// One session under an expanded case: a spinner while a request is in
// flight, else a chat icon; the label (accent red when selected); the
// relative time, which gives way to the more-actions button while the
// pointer is over the row or its menu is open.
#include "features/chat/controllers/case_sidebar_view_state.h"

#include <QWidget>

class QLabel;
namespace ui {
class ElidedLabel;
class HoverReveal;
class IconButton;
class Spinner;
}

class CaseSessionRow : public QWidget {
    Q_OBJECT
public:
    explicit CaseSessionRow(QWidget *parent = nullptr);

    void bind(const QString &caseId, const CaseSidebarSessionRow &row);
    const QString &caseId() const { return m_caseId; }
    const ChatHistorySession &session() const { return m_row.session; }
    bool isSelected() const { return m_row.selected; }
    bool isStreaming() const { return m_row.streaming; }
    QString labelText() const;
    QString timeText() const;
    QWidget *moreButton() const;
    void setMenuOpen(bool open);
    bool isMoreShown() const;

Q_SIGNALS:
    void tapped();
    void menuRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_caseId;
    CaseSidebarSessionRow m_row;
    ui::Spinner *m_spinner = nullptr;
    QLabel *m_icon = nullptr;
    ui::ElidedLabel *m_label = nullptr;
    QLabel *m_time = nullptr;
    ui::IconButton *m_more = nullptr;
    ui::HoverReveal *m_reveal = nullptr;
    bool m_hovered = false;
};
