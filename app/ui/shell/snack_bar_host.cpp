#include "ui/shell/snack_bar_host.h"

#include "ui/look/theme.h"
#include "ui/shell/shell_providers.h"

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
    if (m_label)
        m_label->deleteLater();
    m_view = view;
    m_label = nullptr;
}

void SnackBarHost::showMessage(const QString &text, int durationMs)
{
    m_current = text;
    if (m_view) {
        if (!m_label) {
            m_label = new QLabel(m_view);
            m_label->setObjectName(QStringLiteral("snackBar"));
            m_label->setWordWrap(true);
            m_label->setStyleSheet(
                QStringLiteral(
                    "QLabel#snackBar { background: %1; color: %2; padding: 10px 16px; border-radius: %3px; }")
                    .arg(theme::palette::snackBar.css(), theme::palette::white.css())
                    .arg(theme::shell::kSnackBarRadius));
            windowOverlaysProvider().get().add(m_label, ui::OverlayKind::floating, theme::shell::kSnackBarRadius);
        }
        m_label->setText(text);
        place();
        m_label->show();
        m_label->raise();
    }
    m_timer->start(durationMs);
    Q_EMIT messageShown(text);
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
    if (!m_view || !m_label)
        return;
    const int width = qMin(560, m_view->width() - 32);
    m_label->setFixedWidth(qMax(width, 120));
    m_label->adjustSize();
    m_label->move((m_view->width() - m_label->width()) / 2, m_view->height() - m_label->height() - 24);
}
