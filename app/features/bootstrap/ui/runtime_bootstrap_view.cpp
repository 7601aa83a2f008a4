#include "features/bootstrap/ui/runtime_bootstrap_view.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {

namespace look = theme::bootstrap;
constexpr int kLogoSize = look::kLogoSize;
constexpr int kLogoRadius = look::kLogoRadius;
constexpr int kSparkleSize = look::kSparkleSize;
constexpr int kBarScale = 1000;

QPainterPath roundedSquare()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), kLogoRadius, kLogoRadius);
    return path;
}

QPixmap blankLogoCanvas(qreal dpr)
{
    QPixmap canvas(QSize(kLogoSize, kLogoSize) * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(Qt::transparent);
    return canvas;
}

// The logo at `path` with rounded corners; a vector file is drawn at the
// shown size. None when the file cannot be read.
std::optional<QPixmap> roundedLogo(const QString &path, qreal dpr)
{
    QSvgRenderer vector;
    QPixmap image;
    const bool isVector = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && vector.load(path);
    if (!isVector && !image.load(path))
        return std::nullopt;
    QPixmap canvas = blankLogoCanvas(dpr);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setClipPath(roundedSquare());
    if (isVector)
        vector.render(&p, QRectF(0, 0, kLogoSize, kLogoSize));
    else
        p.drawPixmap(QRect(0, 0, kLogoSize, kLogoSize), image);
    return canvas;
}

// White rounded square with a green four-pointed sparkle in the middle.
QPixmap placeholderLogo(qreal dpr)
{
    QPixmap canvas = blankLogoCanvas(dpr);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedSquare(), QColor(theme::palette::white));
    const QPointF c(kLogoSize / 2.0, kLogoSize / 2.0);
    const qreal r = kSparkleSize / 2.0;
    const qreal waist = r * 0.22;
    QPainterPath star;
    star.moveTo(c.x(), c.y() - r);
    star.quadTo(c.x() + waist, c.y() - waist, c.x() + r, c.y());
    star.quadTo(c.x() + waist, c.y() + waist, c.x(), c.y() + r);
    star.quadTo(c.x() - waist, c.y() + waist, c.x() - r, c.y());
    star.quadTo(c.x() - waist, c.y() - waist, c.x(), c.y() - r);
    p.fillPath(star, QColor(look::accent));
    return canvas;
}

QLabel *centredLabel(const QString &objectName, const QString &style, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

} // namespace

RuntimeBootstrapView::RuntimeBootstrapView(QWidget *parent, const QString &logoPath) : QWidget(parent)
{
    setObjectName(QStringLiteral("runtimeBootstrapView"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#runtimeBootstrapView { background: %1; }").arg(look::page.css()));

    auto *column = new QWidget(this);
    column->setMaximumWidth(look::kColumnMaxWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);

    auto *logo = new QLabel(column);
    logo->setObjectName(QStringLiteral("runtimeBootstrapLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    const qreal dpr = devicePixelRatioF();
    const std::optional<QPixmap> image = roundedLogo(logoPath, dpr);
    const bool haveImage = image.has_value();
    logo->setPixmap(haveImage ? *image : placeholderLogo(dpr));
    logo->setProperty("placeholder", !haveImage);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(28);

    auto *title = centredLabel(QStringLiteral("runtimeBootstrapTitle"),
                               QStringLiteral("color: %1; font-size: %2px; font-weight: 700;")
                                   .arg(theme::palette::textStrong.css())
                                   .arg(theme::font::kDisplay),
                               column);
    title->setText(QStringLiteral("环境准备中"));
    layout->addWidget(title);
    layout->addSpacing(12);

    m_message = centredLabel(QStringLiteral("runtimeBootstrapMessage"), QString(), column);
    layout->addWidget(m_message);
    layout->addSpacing(28);

    m_bar = new QProgressBar(column);
    m_bar->setObjectName(QStringLiteral("runtimeBootstrapBar"));
    m_bar->setTextVisible(false);
    m_bar->setMaximumWidth(look::kBarMaxWidth);
    m_bar->setFixedHeight(look::kBarHeight);
    m_bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                        "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                             .arg(look::track.css(), look::accent.css()));
    // As wide as the column allows up to its maximum, centred.
    auto *barRow = new QHBoxLayout;
    barRow->addStretch(1);
    barRow->addWidget(m_bar, 100);
    barRow->addStretch(1);
    layout->addLayout(barRow);
    layout->addSpacing(12);

    m_caption = centredLabel(QStringLiteral("runtimeBootstrapCaption"),
                             QStringLiteral("color: %1; font-size: %2px;").arg(look::caption.css()).arg(theme::font::kBody),
                             column);
    layout->addWidget(m_caption);
    layout->addSpacing(20);

    m_retry = new QPushButton(QStringLiteral("重试"), column);
    m_retry->setObjectName(QStringLiteral("runtimeBootstrapRetry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
        " padding: 8px 28px; font-size: 14px; font-weight: 600; }"
        "QPushButton:hover { background: %2; } QPushButton:pressed { background: %3; }")
                               .arg(look::accent.css(), look::accentHover.css(), look::accentPressed.css()));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        if (m_onRetry)
            m_onRetry();
    });
    layout->addWidget(m_retry, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    auto *page = new QVBoxLayout(this);
    page->addStretch(1);
    page->addLayout(row);
    page->addStretch(1);

    setInputs(RuntimeBootstrapProgress{}, {});
}

double RuntimeBootstrapView::barValue(const RuntimeBootstrapProgress &progress)
{
    const double mean = (progress.pythonProgress + progress.nodeProgress) / 2.0;
    if (std::isnan(mean))
        return 0.0;
    return std::clamp(mean, 0.0, 1.0);
}

void RuntimeBootstrapView::setInputs(const RuntimeBootstrapProgress &progress, std::function<void()> onRetry)
{
    m_onRetry = std::move(onRetry);
    const bool failed = progress.stage == RuntimeStage::error;
    const double value = barValue(progress);

    if (failed) {
        const QString error = progress.error.value_or(QString());
        m_message->setText(error.isEmpty() ? QStringLiteral("运行环境准备失败，请重试。") : error);
        m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(look::error.css()));
        m_caption->setText(QStringLiteral("初始化失败"));
    } else {
        m_message->setText(QStringLiteral("正在准备运行环境，请稍候，完成后自动进入主界面。"));
        m_message->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(look::message.css()));
        m_caption->setText(QStringLiteral("准备运行环境..."));
    }

    // Nothing measured yet runs as a moving bar, except after a failure, which
    // keeps the value it had.
    if (failed || value > 0.0) {
        m_bar->setRange(0, kBarScale);
        m_bar->setValue(static_cast<int>(std::lround(value * kBarScale)));
    } else {
        m_bar->setRange(0, 0);
    }
    m_retry->setVisible(failed && m_onRetry);
}
