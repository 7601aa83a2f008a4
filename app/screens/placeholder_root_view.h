#pragma once
#include <QWidget>

// Shown until the start-up sequence and root view are in place.
class PlaceholderRootView : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderRootView(QWidget *parent = nullptr);
};
