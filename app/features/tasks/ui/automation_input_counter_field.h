#pragma once
// The name and prompt fields of the task dialog: a text field (one line, or
// several) limited to `maxLength` user-perceived characters, with "n/max" in
// its bottom-right corner and an optional control at its bottom left.
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
namespace ui {
class TextLimit;
}

class AutomationInputCounterField : public QFrame {
    Q_OBJECT
public:
    struct Options {
        int maxLength = 50;
        int minLines = 1; // 1: a one-line field
        QString hintText;
        QWidget *trailing = nullptr; // taken; sits at the bottom left
    };

    explicit AutomationInputCounterField(Options options, QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    // The editor (a QLineEdit for one line, else a QPlainTextEdit).
    QWidget *editor() const;
    QLabel *counter() const { return m_counter; }

Q_SIGNALS:
    void textChanged(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeOverlays();

    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    QLabel *m_counter = nullptr;
    QWidget *m_trailing = nullptr;
    ui::TextLimit *m_limit = nullptr;
    bool m_focused = false;
};
