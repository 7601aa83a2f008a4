#pragma once
// The colours of an app's card, from its id: the base colour and a lighter
// and a darker shade of it (lightness +0.12 and −0.08 in HSL), and the
// colours its texts stand on or are drawn in, darkened from those just enough
// for text contrast (theme::kTextContrast): the light gradient of an orange
// or green card is too bright for white text.
#include <QColor>
#include <QString>

struct AppStorePalette {
    QColor base;
    QColor light;
    QColor dark;
    QColor textBackdrop;  // behind the name and description (white text)
    QColor actionText;    // the labels of "安装" and "打开" on their pills
    QColor uninstallText; // the label of "卸载" on its pill

    static AppStorePalette fromSeed(const QString &appId);
    static AppStorePalette fromBase(const QColor &base);
};
