#pragma once
// The pending approval of a command, in one row: the question (the command
// itself is not shown), "拒绝" and "运行". A request whose tool-call id starts
// with "max_iterations_reached" asks whether to go on instead.
#include "gavrin_sdk/gavrin_types.h"

#include <QWidget>

class QLabel;
namespace ui {
class Button;
}

class ChatApprovalInlineCard : public QWidget {
    Q_OBJECT
public:
    // The card's fixed identity in the timeline.
    static inline const QString kTimelineId = QStringLiteral("__approval_bubble__");

    explicit ChatApprovalInlineCard(const GavrinApprovalRequest &request, QWidget *parent = nullptr);

    const GavrinApprovalRequest &request() const { return m_request; }
    static QString promptText(const GavrinApprovalRequest &request);
    QString shownPrompt() const;

Q_SIGNALS:
    void approveRequested();
    void rejectRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void elidePrompt();

    GavrinApprovalRequest m_request;
    QLabel *m_prompt = nullptr;
    ui::Button *m_reject = nullptr;
    ui::Button *m_run = nullptr;
};
