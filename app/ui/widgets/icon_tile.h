#pragma once
// An icon in an accent colour on a rounded square of the same colour at 10 %
// (result cards, the detail panel header, dialog headers).
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QWidget>

namespace ui {

class IconTile : public QWidget {
    Q_OBJECT
public:
    IconTile(IconName icon, theme::Color accent, int tileSize = theme::metrics::kTileSize,
             int iconSize = theme::metrics::kIconLarge, QWidget *parent = nullptr);

    void setIcon(IconName icon, theme::Color accent);
    void setCornerRadius(qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    IconName m_icon;
    theme::Color m_accent;
    int m_iconSize;
    qreal m_radius = theme::metrics::kRadius;
};

} // namespace ui
