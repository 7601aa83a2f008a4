#pragma once
// A model's picture and its entry in a model menu, shared by every place that
// offers a choice of model.
#include <QString>

class QAction;
class QMenu;
class QWidget;

namespace ui {

class NetworkImage;

// The picture at `url`, covering a `size` square with corners rounded by a
// quarter of it; the pink sound-wave glyph without a URL or when it fails.
NetworkImage *makeModelIcon(const QString &url, int size, QWidget *parent);

// One 34-high entry: the picture (14 px), the name and a green check on the
// selected model. Its value in openMenu is the model id.
QAction *addModelMenuEntry(QMenu *menu, const QString &id, const QString &name, const QString &iconUrl, bool selected);

} // namespace ui
