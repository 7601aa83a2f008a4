#pragma once
// The login screen: the whole window while nobody is signed in. A white card
// over the painted background holds the title, the QR panel and the phone
// panel side by side, and the agreement row. The state and the flows are
// LoginController's; removing the view removes the controller, which runs the
// disposal steps (poll stopped, a pending QR code reported expired).
#include "features/auth/controllers/login_controller.h"

#include <QWidget>

class QCheckBox;
class LoginQrPanel;
class LoginPhonePanel;
namespace ui {
class RenderQueue;
}

class LoginView : public QWidget {
    Q_OBJECT
public:
    explicit LoginView(LoginController::Callback onLoginSuccess, QWidget *parent = nullptr);

    LoginController *controller() const { return m_controller; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void render();
    void openUserAgreement();

    LoginController *m_controller;
    ui::RenderQueue *m_render = nullptr;
    LoginQrPanel *m_qrPanel;
    LoginPhonePanel *m_phonePanel;
    QCheckBox *m_agreement;
    bool m_started = false;
};
