#pragma once
// The workflow page's toolbar: title, node and edge counts, and the save,
// load and run buttons. The run button turns into a disabled "运行中" with a
// spinner while a run is in progress; save and load stay available.
#include <QWidget>

class QLabel;
namespace ui {
class Button;
}

class WorkflowToolbar : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowToolbar(QWidget *parent = nullptr);

    void setCounts(qsizetype nodes, qsizetype edges);
    void setRunning(bool running);

Q_SIGNALS:
    void saveRequested();
    void loadRequested();
    void runRequested();

private:
    QLabel *m_counts;
    ui::Button *m_run;
};
