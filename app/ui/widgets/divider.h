#pragma once
// A 1 px horizontal line between the parts of a panel.
#include "ui/look/theme.h"

class QWidget;

namespace ui {
QWidget *horizontalDivider(QWidget *parent, theme::Color colour = theme::palette::border);
} // namespace ui
