#pragma once
// Controls that draw their own one-line label inside their own box (buttons,
// pills, chips) say whether that box, at its present size, cuts the label:
// a button must never show "卸…" for "卸载中". Screens are checked with
// labelsCutUnder(), which every screenshot test runs over what it draws.
#include <QStringList>

class QWidget;

namespace ui {

class OwnLabel {
public:
    virtual ~OwnLabel() = default;
    // The label as the control means to show it now (a busy text while busy).
    virtual QString ownLabel() const = 0;
    // True when the control's box is too narrow for that label.
    virtual bool cutsOwnLabel() const = 0;
};

// The controls shown under `root` (itself included) that cut their own
// label, as "objectName: label" (the class name when there is no objectName).
QStringList labelsCutUnder(const QWidget *root);

} // namespace ui
