#pragma once
// A menu's shadow, drawn in the window the menu opens over. A menu is a
// window of its own, and where no compositor blends windows its pixels
// cannot fade into what lies behind it; so a layer under it in that window
// draws the shadow (and the menu's face beneath its rounded corners). It
// follows the menu while it shows and goes with it.
#include <QObject>
#include <QPointer>

class QMenu;
class QWidget;

namespace ui {

class MenuShadow : public QObject {
    Q_OBJECT
public:
    // Gives `menu` its shadow for as long as it lives; `radius` is its corners'.
    static void attach(QMenu *menu, qreal radius);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MenuShadow(QMenu *menu, qreal radius);
    ~MenuShadow() override;
    void follow();

    QMenu *m_menu;
    qreal m_radius;
    QPointer<QWidget> m_layer;
    QWidget *m_face = nullptr;
};

} // namespace ui
