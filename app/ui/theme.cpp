/*
 * Turns theme colours into CSS text and adjusted QColors, and builds the interface and monospace
 * fonts.
 */
#include "ui/theme.h"

#include <algorithm>

namespace theme {

QString Color::css() const
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(argb))
        .arg(qGreen(argb))
        .arg(qBlue(argb))
        .arg(alpha());
}

// Lowers the HSL lightness by `amount`, clamped to 0..1, and keeps hue, saturation and alpha.
// Lightness 0.50 with amount 0.10 gives 0.40.
QColor darken(const QColor &color, double amount)
{
    const QColor hsl = color.toHsl();
    const double lightness = std::clamp(hsl.lightnessF() - amount, 0.0, 1.0);
    QColor out = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness), hsl.alphaF());
    return out.toRgb();
}

namespace font {

QFont ui(int pixelSize, QFont::Weight weight)
{
    QFont f(QString::fromLatin1(kFamily));
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

QFont mono(int pixelSize, const char *family)
{
    // Fallbacks are taken in list order: the requested face first, then the shared monospace face,
    // then the CJK face.
    QFont f;
    // The CJK face covers Chinese file names and arguments inside code.
    f.setFamilies({QString::fromLatin1(family), QString::fromLatin1(kMonospace),
                   QString::fromLatin1(kMonospaceCjk)});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace font
} // namespace theme
