#pragma once
// What the user is about to send in one chat screen: the composer's text, the
// pending attachments, and the expert, model and folder chosen for the chat.
// Its own rules (ten attachments, no duplicates, the stored default model,
// an accessible folder) live here; when a send may change it is the
// controller's call (ChatController).
//
// What the input bar shows is its state, a provider; each step publishes one
// new value (the text is the input field's own: a replacement is textReplaced).
#include "core/state/provider.h"
#include "features/expert/models/expert.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

// One model offered by the model picker.
struct ChatModelOption {
    QString id;
    QString name;         // may be empty
    QString modelIconUrl; // may be empty

    bool operator==(const ChatModelOption &) const = default;
};

struct ChatComposerState {
    QStringList pendingAttachments;
    bool isDragHovering = false;
    std::optional<Expert> selectedExpert;
    std::optional<QString> selectedModelId;
    QList<ChatModelOption> modelOptions;
    std::optional<QString> selectedWorkingDirectory;
};

class ChatComposer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const ChatComposerState &state() const { return m_state.value(); }
    ValueProvider<ChatComposerState> &provider() { return m_state; }

    QString text() const { return m_text; }
    // The view reports what the user typed (no textReplaced back).
    void setText(const QString &text) { m_text = text; }
    // The controller replaces the text (clears it, takes a prompt): textReplaced.
    void replaceText(const QString &text);
    // A message that could not be sent comes back (text and files), unless
    // the user has begun another one meanwhile.
    void giveBack(const QString &text, const QStringList &attachments);

    void setPendingAttachments(const QStringList &paths);
    void setDragHovering(bool hovering);
    // Empties the pending attachments and the drag-hover flag (the screen was
    // hidden or left, or the attachments went with a send).
    void discardPendingAttachments();
    // Adds files in order, up to ten; pending ones are not added twice. Tells
    // the user (snack bar) about duplicates and a full list.
    void appendAttachments(const QStringList &paths);
    void removeAttachmentAt(int index);
    void clearAttachments();
    void endDragHover() { setDragHovering(false); }

    void setSelectedExpert(const std::optional<Expert> &expert);
    // The expert menu: selects the expert; its role file is fetched in the
    // background so that the next send finds it on disk.
    void selectExpertFromMenu(const std::optional<Expert> &expert);
    // The expert (and prompt) chosen in the expert store, taken into a draft.
    void takeDraft(const Expert &expert, const std::optional<QString> &prompt);

    void setSelectedModelId(const std::optional<QString> &id);
    // Reads the stored model list and selection.
    void loadModelOptions();
    // The model menu: selects the id and stores it as the default; a store
    // that cannot be written is told (snack bar), the choice holds for now.
    void selectModel(const QString &id);

    void setSelectedWorkingDirectory(const std::optional<QString> &folder);
    // A folder for the new chat; refused (snack bar `refusedText`) when it is
    // not an existing folder.
    void chooseWorkingDirectory(const QString &path, const QString &refusedText);
    // A fresh draft starts without the last chat's expert and folder.
    void forgetChoices();

    // Takes the model and expert the session `key` last used, as the engine
    // lists it; `stillFor` says after each wait whether the screen still
    // shows that session. Choices that cannot be restored stay.
    QCoro::Task<> restoreChoicesOf(QString key, std::function<bool()> stillFor);

Q_SIGNALS:
    void textReplaced(const QString &text);
    void snackBarRequested(const QString &text, int durationMs);

private:
    // Publishes the state `edit` makes of the current one.
    void change(const std::function<void(ChatComposerState &)> &edit);

    QString m_text;
    StateProvider<ChatComposerState> m_state;
};
