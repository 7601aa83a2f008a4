#pragma once
// The panel beside the workflow canvas: the first selected node's id and
// type, its title and "value" parameter (each stored when Enter is pressed)
// and a button that deletes it. A field is filled when the panel starts
// showing a node; while the same node stays shown it keeps what was typed.
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QStackedWidget;

class NodePropertiesPanel : public QWidget {
    Q_OBJECT
public:
    explicit NodePropertiesPanel(QWidget *parent = nullptr);

private:
    void render();

    QStackedWidget *m_pages;
    QLabel *m_nodeId;
    QLabel *m_nodeType;
    QLineEdit *m_title;
    QLineEdit *m_value;
    // The node the fields were filled from; none while the hint shows.
    std::optional<QString> m_shownNodeId;
};
