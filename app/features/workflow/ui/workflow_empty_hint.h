#pragma once
// What the empty canvas says: nothing is on it yet, and nodes come from a
// file opened with the toolbar's load button (the editor adds none itself).
// It lies over the canvas's middle and lets every pointer event through, so
// the empty canvas takes its gestures as before.
#include <QWidget>

class WorkflowEmptyHint : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowEmptyHint(QWidget *parent = nullptr);
};
