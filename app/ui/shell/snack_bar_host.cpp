#include "ui/shell/snack_bar_host.h"

#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QWidget>

SnackBarHost &SnackBarHost::instance()
{
    static SnackBarHost *host = new SnackBarHost(); // lives as long as the process
    return *host;
}

SnackBarHost::SnackBarHost()
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &SnackBarHost::hideCurrent);
}

void SnackBarHost::attach(QWidget *view)
{
    // The same view again (a new page under it): the message on show stays,
    // above that page.
    if (view && view == m_view) {
        if (m_label)
            m_label->raise();
        return;
    }
    if (m_view)
        m_view->removeEventFilter(this);
    if (m_label)
        m_label->deleteLater();
    m_view = view;
    m_label = nullptr;
    // The message keeps its place at the view's foot while the view changes size.
    if (m_view)
        m_view->installEventFilter(this);
}

void SnackBarHost::showMessage(const QString &text, int durationMs)
{
    m_current = text;
    if (m_view) {
        // A child of the window, not of the view: what is laid over the
        // window (a dialog's barrier) would otherwise lie over the message.
        QWidget *window = m_view->window();
        if (!m_label || m_label->parentWidget() != window)
            makeLabel(window);
        m_label->setText(text);
        place();
        m_label->show();
        m_label->raise();
    }
    m_timer->start(durationMs);
    Q_EMIT messageShown(text);
}

void SnackBarHost::makeLabel(QWidget *window)
{
    delete m_label;
    m_label = new QLabel(window);
    m_label->setObjectName(QStringLiteral("snackBar"));
    m_label->setWordWrap(true);
    m_label->setStyleSheet(
        QStringLiteral("QLabel#snackBar { background: %1; color: %2; padding: 10px 16px; border-radius: %3px; }")
            .arg(theme::palette::snackBar.css(), theme::palette::white.css())
            .arg(theme::shell::kSnackBarRadius));
    ui::WindowOverlays &overlays = windowOverlaysProvider().get();
    overlays.add(m_label, ui::OverlayKind::floating, theme::shell::kSnackBarRadius);
    // A layer laid over the window while the message shows (a dialog opened
    // after it, a second one over the first) goes under the message.
    QLabel *label = m_label;
    connect(&overlays, &ui::WindowOverlays::changed, label, [label] {
        if (label->isVisible())
            label->raise();
    });
}

void SnackBarHost::hideCurrent()
{
    m_current.clear();
    m_timer->stop();
    if (m_label)
        m_label->hide();
}

void SnackBarHost::place()
{
    if (!m_view || !m_label || m_label->parentWidget() != m_view->window())
        return;
    const QRect view(m_view->mapTo(m_label->parentWidget(), QPoint(0, 0)), m_view->size());
    const int width = qMin(560, view.width() - 32);
    m_label->setFixedWidth(qMax(width, 120));
    m_label->adjustSize();
    m_label->move(view.x() + (view.width() - m_label->width()) / 2, view.bottom() + 1 - m_label->height() - 24);
}

bool SnackBarHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && m_label && m_label->isVisible() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QObject::eventFilter(watched, event);
}
