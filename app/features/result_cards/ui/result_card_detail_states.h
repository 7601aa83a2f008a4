#pragma once
// The three state views every result-card body and dialog uses, each centred
// in the space it is given: empty (a large light grey icon over a grey
// message), loading (a small spinner over the message) and error (an orange
// icon, the message and an outlined "重试").
#include "ui/look/icon_name.h"
#include "ui/look/theme.h"

#include <QWidget>
#include <functional>

class QLabel;

// A label in the UI font at `pixelSize`, `weight` and `color` (word-wrapped when asked).
QLabel *makeResultCardLabel(const QString &text, int pixelSize, QFont::Weight weight, theme::Color color,
                            QWidget *parent, bool wrap = false);
// A plain snack bar through the application's messenger, only while `from` is on screen.
void showResultCardSnack(QWidget *from, const QString &message);

// One tinted icon at a fixed size.
class ResultCardIcon : public QWidget {
    Q_OBJECT
public:
    ResultCardIcon(ui::IconName icon, theme::Color color, int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(m_size, m_size); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::IconName m_icon;
    theme::Color m_color;
    int m_size;
};

class ResultCardDetailEmpty : public QWidget {
    Q_OBJECT
public:
    explicit ResultCardDetailEmpty(const QString &message, ui::IconName icon = "inbox_outlined"_icon,
                                   QWidget *parent = nullptr);
    QString message() const;

private:
    QLabel *m_message;
};

class ResultCardDetailLoading : public QWidget {
    Q_OBJECT
public:
    explicit ResultCardDetailLoading(const QString &message, QWidget *parent = nullptr);
    QString message() const;

private:
    QLabel *m_message;
};

class ResultCardDetailError : public QWidget {
    Q_OBJECT
public:
    ResultCardDetailError(const QString &message, std::function<void()> onRetry, QWidget *parent = nullptr);
    QString message() const;

private:
    QLabel *m_message;
};
