#pragma once
// How each kind of result card is presented: icon, fallback title and accent.
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QString>

struct ResultCardTypeMeta {
    ui::IconName icon;  // e.g. "gavel_outlined"
    QString label;      // shown as the title of a card that has none
    theme::Color color; // the type's accent
};

// The entry of the card type (trimmed, lower-cased), or the generic entry.
const ResultCardTypeMeta &resolveResultCardTypeMeta(const QString &cardType);

// True for the five types that have a detail view.
bool isSupportedResultCardDetailType(const QString &cardType);
