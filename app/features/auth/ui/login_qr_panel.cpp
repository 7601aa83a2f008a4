/*
 * Builds the QR half of the login card. A fixed-size stacked area switches between a spinner page,
 * a picture page with an expired cover and a retry tile, and a status line sits below it. The
 * picture page and the retry tile are built the first time render asks for them. render reads the
 * controller's qrArea, picture address, expired flag and status text and picks the page. The
 * cover's button and the tile both raise refreshRequested, which the view turns into a new QR
 * load.
 */
#include "features/auth/ui/login_qr_panel.h"

#include "features/auth/controllers/login_controller.h"
#include "ui/look/icons.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/card_frame.h"
#include "ui/widgets/network_image.h"
#include "ui/widgets/spinner.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kLoadFailed = QStringLiteral("二维码加载失败");

// The tile shown when there is no picture: a refresh icon, "二维码加载失败"
// and "点击重试"; a click asks for a new code.
class QrRetryTile : public QWidget {
public:
    explicit QrRetryTile(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent), m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("loginQrRetryTile"));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only for a left button released inside the tile, so pressing and then dragging out
        // does nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        ui::paintCardFrame(p, rect(), theme::metrics::kRadius, theme::palette::border,
                           QColor(theme::palette::fillSubtle));
        const int icon = 28;
        const int top = height() / 2 - 34;
        ui::paintIcon(p, "refresh"_icon, theme::palette::textTertiary, QRectF((width() - icon) / 2.0, top, icon, icon));
        p.setFont(theme::font::ui(theme::font::kBody));
        p.setPen(QColor(theme::palette::textSecondary));
        p.drawText(QRect(0, top + icon + 8, width(), 20), Qt::AlignCenter, kLoadFailed);
        p.setFont(theme::font::ui(theme::font::kSmall));
        p.setPen(QColor(theme::palette::primary));
        p.drawText(QRect(0, top + icon + 28, width(), 18), Qt::AlignCenter, QStringLiteral("点击重试"));
    }

private:
    std::function<void()> m_onClick;
};

// The dark translucent cover over an expired code.
class ExpiredCover : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Fills the whole cover, so the picture under it shows through only as far as the colour's
        // alpha lets it.
        p.fillRect(rect(), QColor(theme::login::expiredCover));
    }
};

} // namespace

LoginQrPanel::LoginQrPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("loginQrPanel"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // The labels' colours are the login card's sheet's.
    auto *heading = new QLabel(QStringLiteral("微信扫码登录"), this);
    heading->setObjectName(QStringLiteral("loginQrHeading"));
    heading->setFont(theme::font::ui(theme::font::kHeading, QFont::DemiBold));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);

    // The area is fixed to a square of kQrSize, so switching pages never resizes the panel.
    const int side = theme::login::kQrSize;
    m_area = new QStackedWidget(this);
    m_area->setObjectName(QStringLiteral("loginQrArea"));
    m_area->setFixedSize(side, side);

    m_loadingPage = new QWidget(m_area);
    auto *loadingLayout = new QVBoxLayout(m_loadingPage);
    auto *spinner = new ui::Spinner(24, m_loadingPage);
    spinner->setColor(theme::palette::primary);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);

    m_area->addWidget(m_loadingPage);
    layout->addWidget(m_area, 0, Qt::AlignHCenter);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("loginQrStatus"));
    m_status->setFont(theme::font::ui(theme::font::kBody));
    m_status->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_status);
    layout->addStretch();
}

QWidget *LoginQrPanel::picturePage()
{
    // The page is built once, and later calls return the same widget.
    if (m_picturePage)
        return m_picturePage;
    const int side = theme::login::kQrSize;
    m_picturePage = new QWidget(m_area);
    m_picture = new ui::NetworkImage(m_picturePage);
    m_picture->setObjectName(QStringLiteral("loginQrPicture"));
    m_picture->setGeometry(0, 0, side, side);
    m_picture->setFit(ui::NetworkImage::Fit::cover);
    // An address that cannot be fetched shows the same failure text as the retry tile, drawn over
    // a subtle fill.
    m_picture->setFallback([](QPainter &p, const QRect &r) {
        p.fillRect(r, QColor(theme::palette::fillSubtle));
        p.setFont(theme::font::ui(theme::font::kBody));
        p.setPen(QColor(theme::palette::textSecondary));
        p.drawText(r, Qt::AlignCenter, kLoadFailed);
    });
    // The cover is created after the picture as a sibling at the same geometry, so it stacks above
    // it.
    m_expiredCover = new ExpiredCover(m_picturePage);
    m_expiredCover->setObjectName(QStringLiteral("loginQrExpiredCover"));
    m_expiredCover->setGeometry(0, 0, side, side);
    auto *coverLayout = new QVBoxLayout(m_expiredCover);
    m_refreshButton = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("刷新二维码"), m_expiredCover);
    m_refreshButton->setObjectName(QStringLiteral("loginQrRefreshButton"));
    m_refreshButton->setButtonSize(ui::ButtonSize::small);
    coverLayout->addWidget(m_refreshButton, 0, Qt::AlignCenter);
    // The button sits on the cover, so it can be clicked only while the cover is visible, that is,
    // while the code is expired.
    connect(m_refreshButton, &QAbstractButton::clicked, this, &LoginQrPanel::refreshRequested);
    m_area->addWidget(m_picturePage);
    return m_picturePage;
}

QWidget *LoginQrPanel::retryTile()
{
    if (!m_retryTile) {
        // The tile is a child of the area, and its click raises the same refreshRequested as the
        // cover's button.
        m_retryTile = new QrRetryTile([this] { Q_EMIT refreshRequested(); }, m_area);
        m_area->addWidget(m_retryTile);
    }
    return m_retryTile;
}

// Called on each state change. Only the page that qrArea names is built or shown, so a screen that
// never fails never builds the retry tile.
void LoginQrPanel::render(const LoginController &controller)
{
    switch (controller.qrArea()) {
    case LoginController::QrArea::Loading:
        m_area->setCurrentWidget(m_loadingPage);
        break;
    case LoginController::QrArea::Picture:
        // Only an http(s) address is fetched; any other shows as a failed load.
        m_area->setCurrentWidget(picturePage());
        m_picture->setAddress(controller.qrPictureUrl());
        // The cover follows the expired flag on every render, so a fresh code after a refresh
        // hides it again.
        m_expiredCover->setVisible(controller.isQrExpired());
        break;
    case LoginController::QrArea::RetryTile:
        m_area->setCurrentWidget(retryTile());
        break;
    }
    // The status line is updated whichever page is showing.
    m_status->setText(controller.qrStatusText());
}
