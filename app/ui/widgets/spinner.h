#pragma once
// The small circular progress indicator: an arc turning once a second. It
// runs only while visible; with frozen animations it shows a fixed frame.
#include "ui/look/theme.h"

#include <QElapsedTimer>
#include <QIcon>
#include <QTimer>
#include <QWidget>

namespace ui {

// The same arc as an icon, for places that draw icons rather than hold
// widgets (a menu entry). It shows the arc in every icon mode, a disabled
// entry's included; whoever shows it repaints it to make it turn.
QIcon spinnerIcon(const QColor &color = theme::palette::primary);

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = theme::metrics::kIconSmall, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    void setStrokeWidth(qreal width);
    void setDiameter(int diameter);
    // 0..1 through one turn; what a frozen spinner shows.
    qreal phase() const;

    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor m_color;
    qreal m_stroke = 2.0;
    int m_diameter;
    QTimer m_timer;
    QElapsedTimer m_clock;
};

} // namespace ui
