#pragma once
// What the chat host shows in place of a chat while the case chat is open
// and no case is selected: an invitation to pick a case on the left or to
// create one (a first one when there are none yet).
#include <QWidget>

class QLabel;
namespace ui {
class Button;
}

class EmptyCaseGuide : public QWidget {
    Q_OBJECT
public:
    explicit EmptyCaseGuide(QWidget *parent = nullptr);

    QString messageText() const;
    QString buttonText() const;
    ui::Button *button() const { return m_button; }

    // The button: asks for a case, stores it and enters it for a new chat.
    void createCase();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh(bool hasCases);
    // Lines of about equal length: no lone characters on the last one.
    void balanceMessage();

    QLabel *m_message = nullptr;
    ui::Button *m_button = nullptr;
};
