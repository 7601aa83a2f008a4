#pragma once
// The square picture of an expert with rounded corners: the expert's image,
// or a letter badge on a gradient while there is none or it fails to load.
#include "features/expert/models/expert.h"

#include <QWidget>

namespace ui {
class NetworkImage;
}

class ExpertAvatar : public QWidget {
    Q_OBJECT
public:
    ExpertAvatar(const Expert &expert, int size, QWidget *parent = nullptr);

    void setExpert(const Expert &expert);
    ui::NetworkImage *image() const { return m_image; }

    // Draws the letter badge of `expert` into `rect` (a size × size square).
    static void paintBadge(QPainter &painter, const QRect &rect, const Expert &expert);

private:
    ui::NetworkImage *m_image;
    Expert m_expert;
    int m_size;
};
