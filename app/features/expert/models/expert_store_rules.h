#pragma once
// The expert store's list rules: tags, search, sort and the grid layout, and
// the letter badge of an expert without a picture.
#include "features/expert/models/expert.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

enum class ExpertSort {
    newest,
    hottest
};

namespace expertstore {

// Distinct tags of all experts, in the order they first occur.
QStringList collectTags(const QList<Expert> &experts);
// Experts with the tag (exact) when one is chosen, whose lower-cased name or
// description contains the trimmed, lower-cased query; order kept.
QList<Expert> applyFilter(const QList<Expert> &experts, const QString &query, const std::optional<QString> &tag);
// newest: as given; hottest: by summon count, largest first.
QList<Expert> applySort(const QList<Expert> &experts, ExpertSort sort);

struct GridLayout {
    int columns = 1;
    double cardWidth = 0;
};
inline constexpr int kGridMinCardWidth = 332;
inline constexpr int kGridGap = 12;
// One column below 332; otherwise floor((W + 12) / 332) columns sharing the
// width with 12 between them.
GridLayout gridLayout(double width);

// The badge letter: the first character of the name (else the id), upper-cased; "E" when both are blank.
QString badgeText(const Expert &expert);
// The badge's gradient pair, chosen by a hash of "<id>|<name>".
int badgeColorIndex(const Expert &expert);

} // namespace expertstore
