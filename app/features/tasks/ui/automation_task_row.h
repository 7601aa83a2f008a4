#pragma once
// The rows of the automation tasks page: a scheduled task's card, a running
// run and a finished run. Plain views: they show what they are given and
// report a click; the page rebuilds them on every render.
#include "features/tasks/models/automation_task.h"

#include <QWidget>

class AutomationTaskRow : public QWidget {
    Q_OBJECT
public:
    explicit AutomationTaskRow(QWidget *parent = nullptr);

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

// A scheduled task: dot, title, folder chip, "frequency time" chip and the
// status text; dimmed while paused.
AutomationTaskRow *makeAutomationTaskCard(const AutomationTask &task, const QString &statusText, QWidget *parent);
// A run in progress: a small progress circle, title, folder chip, "进行中".
AutomationTaskRow *makeRunningRecordTile(const AutomationRunningTask &run, QWidget *parent);
// A finished run: status dot, title, folder chip, status label, how long ago
// and the status icon.
AutomationTaskRow *makeCompletedRecordTile(const AutomationCompletedRecord &record, const QString &timeText,
                                           QWidget *parent);
