#pragma once
// The workflow editor page: the toolbar above the canvas and the properties
// panel. It holds no state of its own (the graph, selection and run state are
// the editor's providers), so leaving and coming back shows the same graph,
// and a run goes on when the page closes.
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class WorkflowCanvas;
class WorkflowToolbar;
class NodePropertiesPanel;

class WorkflowScreen : public QWidget {
    Q_OBJECT
public:
    // The file dialogs; tests give their own.
    using OpenFilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent)>;
    using SaveFilePicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, QString proposedName)>;

    explicit WorkflowScreen(QWidget *parent = nullptr);

    void setFilePickers(OpenFilePicker open, SaveFilePicker save);

    WorkflowCanvas *canvas() const { return m_canvas; }

    // What the toolbar's buttons start; each ends when its work has.
    QCoro::Task<> save();
    QCoro::Task<> load();
    QCoro::Task<> run();

Q_SIGNALS:
    // A message shown to the user (also shown in the snack bar).
    void errorShown(const QString &message);

private:
    void showError(const QString &message);

    WorkflowToolbar *m_toolbar;
    WorkflowCanvas *m_canvas;
    NodePropertiesPanel *m_panel;
    OpenFilePicker m_openPicker;
    SaveFilePicker m_savePicker;
};
