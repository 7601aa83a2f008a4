#pragma once
// The assistant's name line above the first assistant item of a reply: the
// round avatar with the application's mark and "Miravel", 16 px below the
// item before it.
#include <QWidget>

class ChatAssistantHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopGap = 16;

    explicit ChatAssistantHeader(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
