#pragma once
// The small controls of the create/edit task dialog: field labels, the model
// picker button, the frequency and time selectors and the workspace folder
// field.
#include <QAbstractButton>
#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
namespace ui {
class IconButton;
class NetworkImage;
} // namespace ui

// The box of the dialog's fields and pop-ups: white, a 1 px border, rounded corners.
void paintAutomationBox(QWidget *widget, const QColor &border);

// A field label: 13 px, semi-bold, grey.
QLabel *makeAutomationDialogLabel(const QString &text, QWidget *parent);

// The compact model button inside the prompt field: icon, name (at most 120
// px, elided) and a small down arrow.
class AutomationModelPickerButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AutomationModelPickerButton(QWidget *parent = nullptr);
    void setModel(const QString &label, const QString &iconUrl);
    QString label() const { return m_label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString shownLabel() const;

    ui::NetworkImage *m_icon;
    QString m_label;
    bool m_hovered = false;
};

// A 120-wide selector showing its value (or a grey placeholder) and a down arrow.
class AutomationSelectorField : public QAbstractButton {
    Q_OBJECT
public:
    AutomationSelectorField(const QString &placeholder, QWidget *parent = nullptr);
    void setValue(const QString &value);
    QString value() const { return text(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_placeholder;
};

// The read-only folder field: a folder mark, the folder's name (hint
// "自动生成目录"), a clear mark while a name shows, and the folder button.
class AutomationWorkspaceField : public QFrame {
    Q_OBJECT
public:
    explicit AutomationWorkspaceField(QWidget *parent = nullptr);
    void setDisplayName(const QString &name);
    QLineEdit *lineEdit() const { return m_edit; }
    ui::IconButton *clearButton() const { return m_clear; }
    ui::IconButton *pickButton() const { return m_pick; }

Q_SIGNALS:
    void pickRequested();
    void clearRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLineEdit *m_edit;
    ui::IconButton *m_clear;
    ui::IconButton *m_pick;
};
