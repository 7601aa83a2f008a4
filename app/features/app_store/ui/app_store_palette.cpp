/*
 * Builds a card's palette from an app id or from a base colour: a lighter and a darker HSL shade,
 * then text colours darkened only as far as the theme's contrast ratio needs, each measured
 * against the colour it is drawn on.
 */
#include "features/app_store/ui/app_store_palette.h"

#include "features/app_store/models/app_store_rules.h"
#include "ui/look/theme.h"
#include "ui/look/theme_stores.h"

namespace {

QColor shifted(const QColor &color, double lightness)
{
    const QColor hsl = color.toHsl();
    // Only lightness moves, and it is clamped to 0..1; hue and saturation stay. For example, 0.95
    // + 0.12 gives 1.0, so a very light base gets a white light shade.
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), qBound(0.0, hsl.lightnessF() + lightness, 1.0))
        .toRgb();
}

} // namespace

AppStorePalette AppStorePalette::fromSeed(const QString &appId)
{
    return fromBase(theme::appStore::seed(appstore::paletteIndex(appId)));
}

AppStorePalette AppStorePalette::fromBase(const QColor &base)
{
    using namespace theme::appStore;
    AppStorePalette p{base, shifted(base, kLightShift), shifted(base, -kDarkShift), {}, {}, {}};
    // The fainter of the two white texts decides.
    p.textBackdrop = theme::darkenedForContrast(p.base, QColor(cardTextSoft), theme::kTextContrast);
    const QColor pill = theme::over(QColor(actionFill), p.textBackdrop);
    p.actionText = theme::darkenedForContrast(p.dark, pill, theme::kTextContrast);
    p.uninstallText = theme::darkenedForContrast(QColor(uninstall), pill, theme::kTextContrast);
    return p;
}
