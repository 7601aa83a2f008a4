/*
 * Builds the login screen around a LoginController it creates and owns. The card holds the title,
 * the QR and phone panels and the agreement row. The panels' signals are wired to the controller's
 * setters and flows, and a RenderQueue watching the controller's state provider re-renders both
 * panels and the checkbox. The first show starts the controller, and paintEvent draws the
 * background behind the card.
 */
#include "features/auth/ui/login_view.h"

#include "core/config/env_config.h"
#include "core/util/async.h"
#include "features/auth/ui/login_phone_panel.h"
#include "features/auth/ui/login_qr_panel.h"
#include "ui/look/text_field_style.h"
#include "ui/look/theme.h"
#include "ui/shell/render_queue.h"
#include "ui/shell/shell_providers.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>

LoginView::LoginView(LoginController::Callback onLoginSuccess, QWidget *parent)
    : QWidget(parent), m_controller(new LoginController(std::move(onLoginSuccess), this))
{
    setObjectName(QStringLiteral("loginScreen"));

    auto *card = new QFrame(this);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setMaximumWidth(theme::login::kCardMaxWidth);
    // One sheet for the whole card (each sheet set on a widget of its own is
    // parsed, and its widget polished, apart): the card, the line between the
    // panels, the fields and the labels' colours.
    card->setStyleSheet(
        QStringLiteral("QFrame#loginCard { background: %1; border-radius: %2px; }"
                       "QFrame#loginDivider { background: %3; }"
                       "QLabel#loginTitle { color: %4; background: transparent; }"
                       "QLabel#loginAgreementText { color: %5; background: transparent; }"
                       "QLabel#loginQrHeading, QLabel#loginPhoneHeading { color: %4; }"
                       "QLabel#loginQrStatus { color: %6; }")
            .arg(theme::palette::white.css())
            .arg(theme::metrics::kRadiusCard)
            .arg(theme::palette::border.css(), theme::palette::textStrong.css(), theme::palette::textSecondary.css(),
                 theme::palette::textTertiary.css()) +
        ui::textFieldStyle(
            {.border = theme::palette::borderStrong, .text = theme::palette::textBody, .sidePadding = 12},
            QStringLiteral("QLineEdit#loginPhoneInput, QLineEdit#loginCodeInput")));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(36, 32, 36, 24);
    cardLayout->setSpacing(24);

    auto *title = new QLabel(QStringLiteral("Miravel"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setFont(theme::font::ui(theme::font::kDisplay, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    cardLayout->addWidget(title);

    // The two ways in, equal in width and height, a thin line between them.
    auto *panels = new QHBoxLayout;
    panels->setSpacing(32);
    m_qrPanel = new LoginQrPanel(card);
    m_phonePanel = new LoginPhonePanel(card);
    auto *line = new QFrame(card);
    line->setFixedWidth(1);
    line->setObjectName(QStringLiteral("loginDivider"));
    panels->addWidget(m_qrPanel, 1);
    panels->addWidget(line);
    panels->addWidget(m_phonePanel, 1);
    cardLayout->addLayout(panels);

    // The agreement row, centred under both panels; the box gates only the phone login.
    auto *agreementRow = new QHBoxLayout;
    agreementRow->setSpacing(6);
    m_agreement = new QCheckBox(card);
    m_agreement->setObjectName(QStringLiteral("loginAgreementCheck"));
    auto *agreeText = new QLabel(QStringLiteral("已阅读并同意"), card);
    agreeText->setObjectName(QStringLiteral("loginAgreementText"));
    agreeText->setFont(theme::font::ui(theme::font::kSmall, QFont::Normal));
    auto *link = new QLabel(card);
    link->setObjectName(QStringLiteral("loginAgreementLink"));
    link->setFont(theme::font::ui(theme::font::kSmall));
    link->setTextFormat(Qt::RichText);
    link->setText(
        QStringLiteral("<a href=\"agreement\" style=\"color: %1; text-decoration: none;\">《Miravel用户协议》</a>")
            .arg(theme::palette::primary.css()));
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    link->setCursor(Qt::PointingHandCursor);
    agreementRow->addStretch();
    agreementRow->addWidget(m_agreement);
    agreementRow->addWidget(agreeText);
    agreementRow->addWidget(link);
    agreementRow->addStretch();
    cardLayout->addLayout(agreementRow);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch();
    outer->addWidget(card, 0, Qt::AlignHCenter);
    outer->addStretch();
    // The card is at least the smaller of its maximum width and 640, so the two panels keep room
    // side by side.
    card->setMinimumWidth(qMin(theme::login::kCardMaxWidth, 640));

    // Connections use the controller as context, so they are cut when the controller is destroyed.
    // The lambdas capture the controller, not the view.
    LoginController *controller = m_controller;
    connect(m_qrPanel, &LoginQrPanel::refreshRequested, controller,
            [controller] { async::detach(controller->loadWechatQrCode(), QStringLiteral("[Login] 二维码")); });
    connect(m_phonePanel, &LoginPhonePanel::phoneEdited, controller, &LoginController::setPhone);
    connect(m_phonePanel, &LoginPhonePanel::codeEdited, controller, &LoginController::setCode);
    connect(m_phonePanel, &LoginPhonePanel::sendCodeClicked, controller,
            [controller] { async::detach(controller->handleSendCode(), QStringLiteral("[Login] 验证码")); });
    connect(m_phonePanel, &LoginPhonePanel::loginClicked, controller,
            [controller] { async::detach(controller->handlePhoneLogin(), QStringLiteral("[Login] 手机号登录")); });
    // A toggle reaches the controller here. render writes the state back to the box under a signal
    // blocker, so that write does not come back through this connection.
    connect(m_agreement, &QCheckBox::toggled, controller, &LoginController::setAgreed);
    connect(link, &QLabel::linkActivated, this, &LoginView::openUserAgreement);
    connect(controller, &LoginController::snackRequested, this,
            [](const QString &text) { snackBarHostProvider().get().showMessage(text); });
    m_render = new ui::RenderQueue(this, [this] { render(); });
    m_render->watch(controller->stateProvider());
    // now() renders once at construction, so the panels show the controller's initial state before
    // any change is published.
    m_render->now();
}

void LoginView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // m_started makes start run only on the first show. Hiding and showing the view again does not
    // load another QR code.
    if (m_started)
        return;
    m_started = true;
    m_controller->start();
}

void LoginView::render()
{
    m_qrPanel->render(*m_controller);
    m_phonePanel->render(*m_controller);
    // The box is touched only when it disagrees with the controller's isAgreed. Its signals are
    // blocked so setChecked does not call setAgreed again.
    if (m_agreement->isChecked() != m_controller->isAgreed()) {
        const QSignalBlocker block(m_agreement);
        m_agreement->setChecked(m_controller->isAgreed());
    }
}

void LoginView::openUserAgreement()
{
    // openUrl reports failure when no handler opens the address, and the user then gets a snack
    // message instead.
    if (!QDesktopServices::openUrl(QUrl(EnvConfig::userAgreementUrl())))
        snackBarHostProvider().get().showMessage(QStringLiteral("无法打开用户协议"));
}

void LoginView::paintEvent(QPaintEvent *)
{
    // The background picture: a soft wash with two large light discs.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient wash(rect().topLeft(), rect().bottomRight());
    wash.setColorAt(0, theme::login::backgroundStart);
    wash.setColorAt(1, theme::login::backgroundEnd);
    p.fillRect(rect(), wash);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(theme::login::backgroundDisc));
    // The radius is a third of the longer side. For 1200 by 800, r = 400, and the discs are
    // centred at (150, 160) and (1080, 667).
    const int r = qMax(width(), height()) / 3;
    p.drawEllipse(QPoint(width() / 8, height() / 5), r, r);
    p.drawEllipse(QPoint(width() - width() / 10, height() - height() / 6), r, r);
}
