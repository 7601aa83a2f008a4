#pragma once
// A line of short facts with a separator between them ("法律  |  全国人大  |
// 2021-01-01 实施"), wrapped between facts only: a fact is never broken
// across two lines (one wider than the whole line is cut with an ellipsis)
// and no line starts or ends with a separator.
#include "ui/look/theme.h"

#include <QFont>
#include <QStringList>
#include <QWidget>

namespace ui {

class MetaLine : public QWidget {
public:
    MetaLine(QFont font, theme::Color color, QString separator, QWidget *parent = nullptr);

    void setParts(const QStringList &parts);
    QStringList parts() const { return m_parts; }
    // The lines shown at `width`.
    QStringList lines(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont m_font;
    theme::Color m_color;
    QString m_separator;
    QStringList m_parts;
};

} // namespace ui
