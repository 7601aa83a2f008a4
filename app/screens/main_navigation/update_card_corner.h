#pragma once
// The bottom-left corner of the main frame where the update cards stand over
// the page: the reminder card above the manual check card. It is as large as
// the cards it shows and hides itself when none shows.
#include <QPointer>
#include <QWidget>

class QVBoxLayout;

class UpdateCardCorner : public QWidget {
    Q_OBJECT
public:
    explicit UpdateCardCorner(QWidget *frame);

    void setReminderCard(QWidget *card);
    void setCheckCard(QWidget *card); // nullptr removes the card shown
    QWidget *checkCard() const { return m_check.data(); }

Q_SIGNALS:
    // Shown, hidden or moved.
    void placed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QVBoxLayout *m_column = nullptr;
    QPointer<QWidget> m_reminder;
    QPointer<QWidget> m_check;
};
