/*
 * Implements the theme's colour helpers and font factories: css() writes a style-sheet colour,
 * darken() shifts HSL lightness, and contrastRatio(), over() and darkenedForContrast() work
 * together to darken a colour step by step until a possibly translucent overlay reads against it.
 */
#include "ui/look/theme.h"

#include <algorithm>
#include <cmath>

namespace theme {

QString Color::css() const
{
    // The alpha is written as the 0..255 integer from alpha(), not as a fraction.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(qRed(argb)).arg(qGreen(argb)).arg(qBlue(argb)).arg(alpha());
}

QColor darken(const QColor &color, double amount)
{
    const QColor hsl = color.toHsl();
    const double lightness = std::clamp(hsl.lightnessF() - amount, 0.0, 1.0);
    QColor out = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(lightness), hsl.alphaF());
    return out.toRgb();
}

namespace {
double luminance(const QColor &color)
{
    // Each sRGB channel is linearised before the weighted sum gives relative luminance.
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}
} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &bottom)
{
    const QColor t = top.toRgb();
    const QColor b = bottom.toRgb();
    const double a = t.alphaF();
    return QColor::fromRgbF(float(t.redF() * a + b.redF() * (1 - a)), float(t.greenF() * a + b.greenF() * (1 - a)),
                            float(t.blueF() * a + b.blueF() * (1 - a)));
}

QColor darkenedForContrast(const QColor &color, const QColor &other, double ratio)
{
    QColor candidate = color.toRgb();
    // Every step darkens the original colour by step/100, not the previous candidate, so step 30
    // means lightness minus 0.30; `other` is laid over each new candidate again, and if 100 steps
    // never reach `ratio` the fully darkened candidate is returned.
    for (int step = 1; step <= 100 && contrastRatio(candidate, over(other, candidate)) < ratio; ++step)
        candidate = darken(color, step / 100.0);
    return candidate;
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
    QFont f;
    // The CJK face covers Chinese file names and arguments inside code.
    f.setFamilies({QString::fromLatin1(family), QString::fromLatin1(kMonospace), QString::fromLatin1(kMonospaceCjk)});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace font
} // namespace theme
