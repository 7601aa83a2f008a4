/*
 * Builds the phone half of the login card and mirrors the controller's send-button and login state
 * onto it. The panel keeps no login data of its own. It re-emits each field edit and button click
 * as its own signal for the view to route to the controller. The view calls render after each
 * state change.
 */
#include "features/auth/ui/login_phone_panel.h"

#include "features/auth/controllers/login_controller.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QString kLoginText = QStringLiteral("登录");

// A digits-only field of at most `maxDigits` (ASCII digits: one character
// each); its frame and colours are the login card's sheet's.
QLineEdit *digitField(const QString &objectName, const QString &hint, int maxDigits, Qt::InputMethodHints hints,
                      QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(hint);
    field->setMaxLength(maxDigits);
    // The validator takes only zero to maxDigits ASCII digits, so pasted letters are refused. For
    // 6 the pattern is "[0-9]{0,6}". The validator is parented to the field so it is destroyed
    // with it.
    field->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxDigits)), field));
    field->setInputMethodHints(hints);
    field->setFont(theme::font::ui(theme::font::kText));
    field->setFixedHeight(theme::login::kFieldHeight);
    return field;
}

} // namespace

LoginPhonePanel::LoginPhonePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginPhonePanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *heading = new QLabel(QStringLiteral("手机号快捷登录"), this);
    heading->setObjectName(QStringLiteral("loginPhoneHeading")); // its colour: the login card's sheet
    heading->setFont(theme::font::ui(theme::font::kHeading, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    // Eleven digits matches isValidPhone's pattern: a 1, a digit from 3 to 9, then nine more
    // digits.
    m_phone = digitField(QStringLiteral("loginPhoneInput"), QStringLiteral("请输入您的手机号"), 11,
                         Qt::ImhDialableCharactersOnly, this);
    layout->addWidget(m_phone);

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    // The code field takes the row's spare width (stretch 1), and the send button keeps its fixed
    // width beside it.
    m_code = digitField(QStringLiteral("loginCodeInput"), QStringLiteral("请输入验证码"), 6, Qt::ImhDigitsOnly, this);
    m_send = new ui::Button(ui::ButtonStyle::outlined, QStringLiteral("获取验证码"), this);
    m_send->setObjectName(QStringLiteral("loginSendCodeButton"));
    m_send->setFixedWidth(theme::login::kSendButtonWidth);
    m_send->setFixedHeight(theme::login::kFieldHeight);
    codeRow->addWidget(m_code, 1);
    codeRow->addWidget(m_send);
    layout->addLayout(codeRow);

    m_login = new ui::Button(ui::ButtonStyle::filled, kLoginText, this);
    m_login->setObjectName(QStringLiteral("loginButton"));
    m_login->setButtonSize(ui::ButtonSize::large);
    m_login->setExpanding(true);
    layout->addWidget(m_login);
    layout->addStretch();

    // Each text change is forwarded, so the controller's copies are current whenever a flow reads
    // them.
    connect(m_phone, &QLineEdit::textChanged, this, &LoginPhonePanel::phoneEdited);
    connect(m_code, &QLineEdit::textChanged, this, &LoginPhonePanel::codeEdited);
    connect(m_send, &QAbstractButton::clicked, this, &LoginPhonePanel::sendCodeClicked);
    connect(m_login, &QAbstractButton::clicked, this, &LoginPhonePanel::loginClicked);
}

// Reads only the controller's getters. The send button's text and enabled state come from the
// controller (for example during the countdown), and the login button shows the busy state.
void LoginPhonePanel::render(const LoginController &controller)
{
    m_send->setText(controller.sendButtonText());
    m_send->setEnabled(controller.isSendButtonEnabled());
    // While logging in the button shows only its spinner.
    const bool busy = controller.isPhoneLoggingIn();
    // Text and busy state change only when busy flips. A render that sees no change leaves the
    // button alone, and the text comes back as "登录" once the login ends.
    if (busy != m_login->isBusy()) {
        m_login->setText(busy ? QString() : kLoginText);
        m_login->setBusy(busy);
    }
}
