/*
 * Builds the runtime bootstrap page: a centred column with logo, title, message, progress bar,
 * caption and retry button. setInputs refreshes the texts, the message colour, the bar and the
 * retry button's visibility from a RuntimeBootstrapProgress and a retry action. The logo is drawn
 * once at construction from logoPath, with a painted placeholder when the file cannot be read. The
 * constructor ends with setInputs on a default progress and no retry action, so the page starts in
 * the state those defaults give.
 */
#include "features/bootstrap/ui/runtime_bootstrap_view.h"

#include "ui/look/text_role.h"
#include "ui/look/theme.h"
#include "ui/widgets/button.h"
#include "ui/widgets/linear_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {

namespace look = theme::bootstrap;
constexpr int kLogoSize = look::kLogoSize;
constexpr int kLogoRadius = look::kLogoRadius;
constexpr int kSparkleSize = look::kSparkleSize;

// This shape is the clip for a loaded logo and the fill of the placeholder, so both get the same
// corners.
QPainterPath roundedSquare()
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, kLogoSize, kLogoSize), kLogoRadius, kLogoRadius);
    return path;
}

QPixmap blankLogoCanvas(qreal dpr)
{
    // The canvas has device pixels, but painting uses logical units. At a ratio of 2, a logo size
    // of 80 gives 160 by 160 pixels drawn in an 80 by 80 space.
    QPixmap canvas(QSize(kLogoSize, kLogoSize) * dpr);
    canvas.setDevicePixelRatio(dpr);
    // The canvas starts transparent, so the corners outside the rounded clip stay see-through.
    canvas.fill(Qt::transparent);
    return canvas;
}

// The logo at `path` with rounded corners; a vector file is drawn at the
// shown size. None when the file cannot be read.
std::optional<QPixmap> roundedLogo(const QString &path, qreal dpr)
{
    QSvgRenderer vector;
    QPixmap image;
    // A path is treated as vector only when it ends in ".svg", in any case, and the renderer loads
    // it. Anything else, including an .svg the renderer rejects, is tried as a raster image.
    const bool isVector = path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive) && vector.load(path);
    if (!isVector && !image.load(path))
        return std::nullopt;
    QPixmap canvas = blankLogoCanvas(dpr);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The clip cuts a raster image's corners to the rounded square. The image is scaled to fill
    // the whole square.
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
    // The sparkle is four quadratic curves between the points at distance r on each axis. Each
    // control point sits waist from the centre on the diagonal, which pulls the sides in. A
    // sparkle size of 40 gives r 20 and waist 4.4.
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

QLabel *centredLabel(const QString &objectName, const ui::TextRole &role, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    ui::setTextRole(label, role);
    return label;
}

// The message label is re-styled with this role for both its normal and its error colour.
ui::TextRole messageRole(theme::Color color) { return {theme::font::ui(theme::font::kText), color}; }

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
    // This property records whether the placeholder is showing rather than a loaded file.
    logo->setProperty("placeholder", !haveImage);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(28);

    auto *title =
        centredLabel(QStringLiteral("runtimeBootstrapTitle"),
                     {theme::font::ui(theme::font::kDisplay, QFont::Bold), theme::palette::textStrong}, column);
    title->setText(QStringLiteral("环境准备中"));
    layout->addWidget(title);
    layout->addSpacing(12);

    m_message = centredLabel(QStringLiteral("runtimeBootstrapMessage"), messageRole(look::message), column);
    layout->addWidget(m_message);
    layout->addSpacing(28);

    m_bar = new ui::LinearProgress(column);
    m_bar->setObjectName(QStringLiteral("runtimeBootstrapBar"));
    m_bar->setMaximumWidth(look::kBarMaxWidth);
    m_bar->setBarHeight(look::kBarHeight);
    m_bar->setColors(look::track, look::accent);
    // As wide as the column allows up to its maximum, centred.
    auto *barRow = new QHBoxLayout;
    barRow->addStretch(1);
    barRow->addWidget(m_bar, 100);
    barRow->addStretch(1);
    layout->addLayout(barRow);
    layout->addSpacing(12);

    m_caption = centredLabel(QStringLiteral("runtimeBootstrapCaption"),
                             {theme::font::ui(theme::font::kBody), look::caption}, column);
    layout->addWidget(m_caption);
    layout->addSpacing(20);

    m_retry = new ui::Button(ui::ButtonStyle::filled, QStringLiteral("重试"), column);
    m_retry->setObjectName(QStringLiteral("runtimeBootstrapRetry"));
    m_retry->setAccent(look::accent);
    // The retry action is called only when setInputs supplied one, since it may pass an empty
    // function.
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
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
    // The bar shows the mean of the two progresses. For example, 0.6 and 0.2 give 0.4, and 1.4 and
    // 1.0 give 1.2, which the clamp turns into 1.0.
    const double mean = (progress.pythonProgress + progress.nodeProgress) / 2.0;
    // NaN is handled before clamping, because clamp would pass it through. NaN shows as 0.
    if (std::isnan(mean))
        return 0.0;
    return std::clamp(mean, 0.0, 1.0);
}

void RuntimeBootstrapView::setInputs(const RuntimeBootstrapProgress &progress, std::function<void()> onRetry)
{
    // The action is replaced on every call, so passing an empty function removes the previous one.
    m_onRetry = std::move(onRetry);
    const bool failed = progress.stage == RuntimeStage::error;
    const double value = barValue(progress);

    if (failed) {
        // An absent or empty error text both show the generic failure message.
        const QString error = progress.error.value_or(QString());
        m_message->setText(error.isEmpty() ? QStringLiteral("运行环境准备失败，请重试。") : error);
        ui::setTextRole(m_message, messageRole(look::error));
        m_caption->setText(QStringLiteral("初始化失败"));
    } else {
        m_message->setText(QStringLiteral("正在准备运行环境，请稍候，完成后自动进入主界面。"));
        ui::setTextRole(m_message, messageRole(look::message));
        m_caption->setText(QStringLiteral("准备运行环境..."));
    }

    // Nothing measured yet runs as a moving bar, except after a failure, which
    // keeps the value it had.
    m_bar->setValue(failed || value > 0.0 ? std::optional(value) : std::nullopt);
    // The std::function tests true only when it holds an action, so the button shows only for a
    // failure that has a retry.
    m_retry->setVisible(failed && m_onRetry);
}
