#pragma once
// An app's card in the store: on its palette's gradient, the letter icon,
// the name, the description on at most two lines and the actions ("打开" and
// "卸载" for an installed app, else "安装"). Raised while the pointer is over
// it, and grown a little unless an action is busy.
#include "features/app_store/models/store_app_item.h"
#include "features/app_store/ui/app_store_palette.h"
#include "ui/widgets/elided_lines_cache.h"
#include "ui/widgets/own_label.h"

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;
namespace ui {
class Spinner;
}

// A small label button in one colour; while busy a spinner and the busy
// label. Without an action it is inert.
class AppStoreActionButton : public QAbstractButton, public ui::OwnLabel {
    Q_OBJECT
public:
    AppStoreActionButton(const QString &label, const QColor &color, QWidget *parent = nullptr);

    void setBusy(bool busy, const QString &busyLabel = QString());
    bool isBusy() const { return m_busy; }
    void setInert(bool inert);
    QString shownLabel() const;
    // The shown label, elided to the room the pill has.
    QString fittedLabel() const;

    QSize sizeHint() const override;
    QString ownLabel() const override { return shownLabel(); }
    bool cutsOwnLabel() const override { return fittedLabel() != shownLabel(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int contentLeft(const QString &label) const;

    QColor m_color;
    bool m_busy = false;
    QString m_busyLabel;
    ui::Spinner *m_spinner;
};

class AppStoreCard : public QWidget {
    Q_OBJECT
public:
    AppStoreCard(const StoreAppItem &app, bool installed, bool installing, bool uninstalling,
                 QWidget *parent = nullptr);

    const StoreAppItem &app() const { return m_app; }
    bool isHovered() const { return m_hovered; }
    AppStoreActionButton *installButton() const { return m_install; }
    AppStoreActionButton *openButton() const { return m_open; }
    AppStoreActionButton *uninstallButton() const { return m_uninstall; }

Q_SIGNALS:
    void installRequested();
    void openRequested();
    void uninstallRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void place();
    // The actions' height: one row of pills, or two when the card is too
    // narrow for both labels side by side.
    int actionsHeight() const;
    void animateHover(bool hovered);
    QRectF cardRect() const;

    StoreAppItem m_app;
    QString m_iconLetter;
    // Laid out once per width: the card paints every frame of its hover.
    ui::ElidedLinesCache m_nameLine{1};
    ui::ElidedLinesCache m_descriptionLines{2};
    AppStorePalette m_palette;
    bool m_busy;
    bool m_stacked = false;
    bool m_hovered = false;
    double m_hoverProgress = 0;
    QVariantAnimation *m_hoverAnimation;
    AppStoreActionButton *m_install = nullptr;
    AppStoreActionButton *m_open = nullptr;
    AppStoreActionButton *m_uninstall = nullptr;
};
