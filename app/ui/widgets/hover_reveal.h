#pragma once
// Actions that appear while the pointer is over a row or card (or while its
// menu is open) and fade out again, in 120 ms; what they replace (a time
// label) fades the other way. A hidden action takes no clicks. The widgets
// keep their places in the layout.
#include <QObject>
#include <QPointer>
#include <QVariantAnimation>
#include <vector>

class QWidget;
class QGraphicsOpacityEffect;

namespace ui {

class HoverReveal : public QObject {
    Q_OBJECT
public:
    explicit HoverReveal(QWidget *host);

    // Shown while revealed.
    void addRevealed(QWidget *widget);
    // Shown while not revealed.
    void addConcealed(QWidget *widget);
    // Keeps the actions shown regardless of the pointer (an open menu).
    void setPinned(bool pinned);
    // A row without actions never reveals them.
    void setEnabled(bool enabled);

    bool isRevealed() const { return m_target > 0.5; }

Q_SIGNALS:
    void revealedChanged(bool revealed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void apply(double shown);

    struct Entry {
        QPointer<QWidget> widget;
        QGraphicsOpacityEffect *effect;
        bool revealed;
    };
    QPointer<QWidget> m_host;
    std::vector<Entry> m_entries;
    QVariantAnimation m_animation;
    bool m_hovered = false;
    bool m_pinned = false;
    bool m_enabled = true;
    double m_target = 0.0;
    double m_shown = 0.0;
};

} // namespace ui
