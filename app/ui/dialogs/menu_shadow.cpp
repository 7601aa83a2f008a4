#include "ui/dialogs/menu_shadow.h"

#include "ui/look/theme.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMenu>
#include <QPainter>

namespace ui {
namespace {

// A lower elevation than a dialog's (blur 32, 8 down); a darker shade, as
// no dimmed barrier lies under a menu to set it off.
constexpr int kBlur = 24;
constexpr int kDrop = 6;

// The menu's face under it, in its shape: what casts the shadow.
class Face : public QWidget {
public:
    Face(QWidget *parent, qreal radius) : QWidget(parent), m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(theme::palette::white));
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

// The window a menu opens over: its parent's, or for a submenu the one its
// parent menu opens over.
QWidget *hostWindow(const QMenu *menu)
{
    QWidget *at = menu->parentWidget();
    while (at) {
        QWidget *window = at->window();
        if (window->windowType() != Qt::Popup)
            return window;
        at = window->parentWidget();
    }
    return nullptr;
}

} // namespace

void MenuShadow::attach(QMenu *menu, qreal radius)
{
    if (menu && !menu->findChild<MenuShadow *>(QString(), Qt::FindDirectChildrenOnly))
        new MenuShadow(menu, radius);
}

MenuShadow::MenuShadow(QMenu *menu, qreal radius) : QObject(menu), m_menu(menu), m_radius(radius)
{
    menu->installEventFilter(this);
}

MenuShadow::~MenuShadow() { delete m_layer; }

bool MenuShadow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_menu) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize:
            follow();
            break;
        case QEvent::Hide:
            if (m_layer)
                m_layer->hide();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MenuShadow::follow()
{
    QWidget *host = hostWindow(m_menu);
    if (!host || !m_menu->isVisible()) {
        if (m_layer)
            m_layer->hide();
        return;
    }
    if (!m_layer || m_layer->parentWidget() != host) {
        delete m_layer;
        m_layer = new QWidget(host);
        m_layer->setObjectName(QStringLiteral("menuShadow"));
        m_layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_face = new Face(m_layer, m_radius);
        auto *shadow = new QGraphicsDropShadowEffect(m_face);
        shadow->setBlurRadius(kBlur);
        shadow->setOffset(0, kDrop);
        shadow->setColor(theme::palette::menuShadow);
        m_face->setGraphicsEffect(shadow);
    }
    const QRect menu(host->mapFromGlobal(m_menu->geometry().topLeft()), m_menu->size());
    m_layer->setGeometry(menu.adjusted(-kBlur, -kBlur, kBlur, kBlur + kDrop));
    m_face->setGeometry(kBlur, kBlur, menu.width(), menu.height());
    m_layer->raise();
    m_layer->show();
}

} // namespace ui
