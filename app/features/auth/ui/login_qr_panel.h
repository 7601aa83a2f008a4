#pragma once
// The QR half of the login screen: heading, the 150 by 150 QR area (spinner,
// the picture with the expired cover, or the retry tile) and the status line.
// The screen opens on the spinner: the picture and the retry tile are built
// the first time they are shown.
#include <QWidget>

class LoginController;
class QLabel;
class QStackedWidget;
namespace ui {
class Button;
class NetworkImage;
} // namespace ui

class LoginQrPanel : public QWidget {
    Q_OBJECT
public:
    explicit LoginQrPanel(QWidget *parent = nullptr);

    void render(const LoginController &controller);

Q_SIGNALS:
    // "刷新二维码" on the expired cover, or a tap on the retry tile.
    void refreshRequested();

private:
    QWidget *picturePage();
    QWidget *retryTile();

    QStackedWidget *m_area;
    QWidget *m_loadingPage;
    QWidget *m_picturePage = nullptr;
    ui::NetworkImage *m_picture = nullptr;
    QWidget *m_expiredCover = nullptr;
    ui::Button *m_refreshButton = nullptr;
    QWidget *m_retryTile = nullptr;
    QLabel *m_status;
};
