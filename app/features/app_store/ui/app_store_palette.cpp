#include "features/app_store/ui/app_store_palette.h"

#include "features/app_store/models/app_store_rules.h"
#include "ui/theme_stores.h"

namespace {

QColor shifted(const QColor &color, double lightness)
{
    const QColor hsl = color.toHsl();
    return QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), qBound(0.0, hsl.lightnessF() + lightness, 1.0)).toRgb();
}

} // namespace

AppStorePalette AppStorePalette::fromSeed(const QString &appId)
{
    const QColor base = theme::appStore::seed(appstore::paletteIndex(appId));
    return {base, shifted(base, theme::appStore::kLightShift), shifted(base, -theme::appStore::kDarkShift)};
}
