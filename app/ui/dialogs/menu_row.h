#pragma once
// A menu entry drawn by a widget of its own (a picture, two lines of text)
// instead of the menu's text entry. It is lit under the pointer, and a click
// chooses it like any entry: openMenu answers with its value.
#include <QWidget>

class QAction;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVariant;
class QWidgetAction;

namespace ui {

class MenuRow : public QWidget {
    Q_OBJECT
public:
    // A row `height` high; fill it through row().
    MenuRow(int height, QWidget *parent);

    QHBoxLayout *row() const { return m_row; }
    // The entry's text in the body colour, taking the room left in the row.
    QLabel *addText(const QString &text);
    // The green check mark at the end of the selected row.
    void addCheck();

    // Added to `menu` as an entry with `text` (what tests and screen readers
    // see) and `value`.
    QAction *addTo(QMenu *menu, const QString &text, const QVariant &value, bool checked);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QHBoxLayout *m_row;
    QWidgetAction *m_action = nullptr;
};

} // namespace ui
