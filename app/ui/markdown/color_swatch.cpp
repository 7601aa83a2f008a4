/*
 * Parses a colour written as hex (#RGB, #RRGGBB, #RRGGBBAA) or as an rgb, rgba, hsl or hsla call
 * into a QColor, and returns nothing for anything else. One regular expression splits the call
 * form. Each captured argument then goes through channel, which handles the percent sign and the
 * scaling, before its range is checked.
 */
#include "ui/markdown/color_swatch.h"

#include <QRegularExpression>

namespace color_swatch {

namespace {

// One channel: a number, optionally a percentage.
std::optional<double> channel(const QString &text, double scale, bool percentAllowed, bool percentRequired)
{
    QString t = text.trimmed();
    const bool percent = t.endsWith(u'%');
    if (percent)
        t.chop(1);
    if ((percent && !percentAllowed) || (!percent && percentRequired))
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    // Example: "50%" with scale 255 gives 127.5, while "50" stays 50.
    return percent ? v / 100.0 * scale : v;
}

std::optional<double> alphaChannel(const QString &text)
{
    const auto a = channel(text, 1.0, true, false);
    if (!a || *a < 0 || *a > 1)
        return std::nullopt;
    return a;
}

} // namespace

std::optional<QColor> parse(const QString &code)
{
    const QString c = code.trimmed();
    static const QRegularExpression hex(QStringLiteral("^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6}|[0-9a-fA-F]{8})$"));
    if (hex.match(c).hasMatch()) {
        // QColor::fromString reads eight hex digits as #AARRGGBB, so the CSS order #RRGGBBAA is
        // split by hand.
        if (c.size() == 9) // #RRGGBBAA
            return QColor::fromRgba(qRgba(c.mid(1, 2).toInt(nullptr, 16), c.mid(3, 2).toInt(nullptr, 16),
                                          c.mid(5, 2).toInt(nullptr, 16), c.mid(7, 2).toInt(nullptr, 16)));
        return QColor::fromString(c);
    }
    static const QRegularExpression fn(
        QStringLiteral(
            "^(rgba?|hsla?)\\(\\s*([^,\\s]+)\\s*,\\s*([^,\\s]+)\\s*,\\s*([^,\\s\\)]+)\\s*(?:,\\s*([^\\s\\)]+)\\s*)?\\)$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = fn.match(c);
    if (!m.hasMatch())
        return std::nullopt;
    const QString kind = m.captured(1).toLower();
    const bool withAlpha = kind.endsWith(u'a');
    // The name and the argument count must agree: rgba and hsla need a fourth value, and rgb and
    // hsl forbid one.
    if (withAlpha != m.hasCaptured(5))
        return std::nullopt;
    double alpha = 1.0;
    if (withAlpha) {
        const auto a = alphaChannel(m.captured(5));
        if (!a)
            return std::nullopt;
        alpha = *a;
    }
    if (kind.startsWith(u'r')) {
        double v[3];
        for (int k = 0; k < 3; ++k) {
            // Red, green and blue each take a number from 0 to 255 or a percentage of 255.
            const auto x = channel(m.captured(2 + k), 255.0, true, false);
            if (!x || *x < 0 || *x > 255)
                return std::nullopt;
            v[k] = *x;
        }
        return QColor::fromRgbF(float(v[0] / 255), float(v[1] / 255), float(v[2] / 255), float(alpha));
    }
    // Hue must be a plain number in degrees. Saturation and lightness must be percentages, which
    // are scaled to 0–1.
    const auto h = channel(m.captured(2), 360.0, false, false);
    const auto s = channel(m.captured(3), 1.0, true, true);
    const auto l = channel(m.captured(4), 1.0, true, true);
    if (!h || !s || !l || *s < 0 || *s > 1 || *l < 0 || *l > 1)
        return std::nullopt;
    // Wrapping puts any hue in [0, 1): -30 becomes 330 degrees, about 0.9167.
    const double hue = std::fmod(std::fmod(*h, 360.0) + 360.0, 360.0) / 360.0;
    return QColor::fromHslF(float(hue), float(*s), float(*l), float(alpha));
}

} // namespace color_swatch
