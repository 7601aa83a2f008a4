#pragma once
// Text that wraps onto at most `maxLines` lines, the last one cut with an
// ellipsis (names and paths in cards). Its height follows its width. Line
// breaks in the text end lines; it lays out only what it shows, once per width.
#include "ui/widgets/elided_lines_cache.h"

#include <QColor>
#include <QWidget>

namespace ui {

class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    ElidedLabel(const QString &text, int maxLines, QWidget *parent = nullptr);

    // A one-line label for a row: centred in the row's height, as narrow as
    // the row leaves it, the whole text in its tooltip (names in lists; the
    // start of a text longer than a tooltip shows).
    static ElidedLabel *rowLabel(QWidget *parent);

    QString text() const { return m_lines.text(); }
    void setText(const QString &text);
    void setColor(const QColor &color);
    QColor color() const { return m_color; }
    void setMaxLines(int lines);
    // Where the lines sit inside the label; top left by default. Any other
    // alignment lays them out as a plain label does.
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return m_alignment; }
    // Whether the tooltip follows the whole text.
    void setTextToolTip(bool on);
    // Whether the whole text fits at the current width.
    bool isElided() const;
    // The text as shown at the current width, its lines joined by '\n'.
    QString shownText() const;

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The lines shown at `width`, the last one already elided.
    const ElidedText &shownAt(int width) const { return m_lines.at(font(), width); }

    ElidedLinesCache m_lines;
    QColor m_color;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignTop;
    bool m_textToolTip = false;
};

} // namespace ui
