#pragma once
// The colours of an app's card, from its id: the base colour and a lighter
// and a darker shade of it (lightness +0.12 and −0.08 in HSL).
#include <QColor>
#include <QString>

struct AppStorePalette {
    QColor base;
    QColor light;
    QColor dark;

    static AppStorePalette fromSeed(const QString &appId);
};
