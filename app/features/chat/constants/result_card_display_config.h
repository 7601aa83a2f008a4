#pragma once
// How each kind of result card is presented: icon, fallback title and accent.
#include <QRgb>
#include <QString>

struct ResultCardTypeMeta {
    QString icon; // name in the Material icon set, e.g. "gavel_outlined"
    QString label; // shown as the title of a card that has none
    QRgb color; // ARGB accent
};

// The entry of the card type (trimmed, lower-cased), or the generic entry.
const ResultCardTypeMeta &resolveResultCardTypeMeta(const QString &cardType);

// True for the five types that have a detail view.
bool isSupportedResultCardDetailType(const QString &cardType);
