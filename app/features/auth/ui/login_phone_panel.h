#pragma once
// The phone half of the login screen: heading, the phone input, the code
// input with the send button, and the login button.
#include <QWidget>

class LoginController;
class QLineEdit;
namespace ui {
class Button;
}

class LoginPhonePanel : public QWidget {
    Q_OBJECT
public:
    explicit LoginPhonePanel(QWidget *parent = nullptr);

    void render(const LoginController &controller);

Q_SIGNALS:
    void phoneEdited(const QString &text);
    void codeEdited(const QString &text);
    void sendCodeClicked();
    void loginClicked();

private:
    QLineEdit *m_phone;
    QLineEdit *m_code;
    ui::Button *m_send;
    ui::Button *m_login;
};
