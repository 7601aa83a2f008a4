#pragma once
// The chat's input bar: a rounded box holding the pending attachments ("附件
// n/10", "添加附件", "清空", one chip per file), the composer, and the row of
// controls: the expert picker, the model picker, the working-folder picker of
// a new chat outside a case (each its icon alone, the name in its tooltip,
// where the row has no room for its name), the attachment button, the voice
// button (not available yet) and send/stop. Files dragged onto the box turn its border
// red; dropped files become attachments. The bar only shows the screen's
// ChatController and forwards what the user does to it.
#include <QWidget>
#include <qcoro/qcorotask.h>

class ChatController;
class ChatInputField;
class QAbstractButton;
class QLabel;
namespace ui {
class Button;
class IconButton;
} // namespace ui

class ChatInputBar : public QWidget {
    Q_OBJECT
public:
    class PickerButton;

    ChatInputBar(ChatController *controller, QWidget *parent = nullptr);

    // Shows the conversation's and the composer's state (the screen's render calls it).
    void refresh();
    // Whether the folder picker is offered (a new chat outside any case).
    void setFolderPickerShown(bool shown);

    ChatInputField *inputField() const { return m_field; }
    ui::IconButton *sendButton() const { return m_send; }
    ui::IconButton *attachButton() const { return m_attach; }
    ui::IconButton *voiceButton() const { return m_voice; }
    QAbstractButton *modelPicker() const;
    QAbstractButton *expertPicker() const;
    QAbstractButton *folderPicker() const;
    QWidget *attachmentArea() const { return m_attachmentArea; }
    QString attachmentHeaderText() const;

    // The pickers' menus, open until a choice or a click elsewhere.
    QCoro::Task<> openModelMenu();
    QCoro::Task<> openExpertMenu();
    QCoro::Task<> openFolderMenu();
    // The system pickers.
    QCoro::Task<> pickAttachments();
    QCoro::Task<> pickWorkingDirectory();

Q_SIGNALS:
    // "召唤其他专家".
    void expertStoreRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    class PickerRow;

    void rebuildChips();
    // Each picker with its name where the row has room for it, else its icon.
    void fitPickers();
    QPoint menuPositionAbove(QWidget *anchor, QWidget *menu) const;

    ChatController *m_controller;
    QWidget *m_attachmentArea = nullptr;
    QLabel *m_attachmentHeader = nullptr;
    ui::Button *m_addFiles = nullptr;
    ui::Button *m_clearFiles = nullptr;
    QWidget *m_chips = nullptr;
    QStringList m_chipPaths;
    ChatInputField *m_field = nullptr;
    PickerRow *m_pickerRow = nullptr;
    PickerButton *m_expertPicker = nullptr;
    PickerButton *m_modelPicker = nullptr;
    PickerButton *m_folderPicker = nullptr;
    ui::IconButton *m_attach = nullptr;
    ui::IconButton *m_voice = nullptr;
    ui::IconButton *m_send = nullptr;
    bool m_folderPickerShown = false;
    bool m_isPickingAttachments = false;
    bool m_isBusy = false;
};
