#pragma once
// A square button with one icon and a tooltip (close marks, refresh, the
// more-actions button of a row); a round light fill shows on hover.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QAbstractButton>

namespace ui {

class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(IconName icon, const QString &tooltip, int size = 28, QWidget *parent = nullptr);

    void setIconName(IconName icon);
    void setIconColor(const QColor &color);
    void setIconSize(int size);

    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;

private:
    IconName m_icon;
    QColor m_color = theme::palette::textTertiary;
    int m_size;
    int m_iconSize;
    bool m_hovered = false;
};

} // namespace ui
