#pragma once
// What the user is about to send in one chat screen: the composer's text, the
// pending attachments, and the expert, model and folder chosen for the chat.
// Its own rules (ten attachments, no duplicates, the stored default model,
// an accessible folder) live here; when a send may change it is the
// controller's call (ChatController).
//
// Each change the views must see ends with changed(); the quiet steps (those
// named so) leave that to the caller, which folds them into its own.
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
    QString name;          // may be empty
    QString modelIconUrl;  // may be empty

    bool operator==(const ChatModelOption &) const = default;
};

class ChatComposer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    QString text() const { return m_text; }
    // The view reports what the user typed (no textReplaced back).
    void setText(const QString &text) { m_text = text; }
    // The controller replaces the text (clears it, takes a prompt): textReplaced.
    void replaceText(const QString &text);

    const QStringList &pendingAttachments() const { return m_pendingAttachments; }
    void setPendingAttachments(const QStringList &paths);
    bool isDragHovering() const { return m_isDragHovering; }
    void setDragHovering(bool hovering);
    // Empties the pending attachments and the drag-hover flag.
    void discardPendingAttachments();
    // Adds files in order, up to ten; pending ones are not added twice. Tells
    // the user (snack bar) about duplicates and a full list.
    void appendAttachments(const QStringList &paths);
    void removeAttachmentAt(int index);
    void clearAttachments();
    // Quiet: the attachments went with a send, or the screen was hidden.
    void dropAttachmentsQuietly();
    void endDragHoverQuietly() { m_isDragHovering = false; }

    const std::optional<Expert> &selectedExpert() const { return m_selectedExpert; }
    void setSelectedExpert(const std::optional<Expert> &expert);
    // The expert menu: selects the expert; its role file is fetched in the
    // background so that the next send finds it on disk.
    void selectExpertFromMenu(const std::optional<Expert> &expert);
    // The expert (and prompt) chosen in the expert store, taken into a draft.
    void takeDraft(const Expert &expert, const std::optional<QString> &prompt);

    const std::optional<QString> &selectedModelId() const { return m_selectedModelId; }
    void setSelectedModelId(const std::optional<QString> &id);
    const QList<ChatModelOption> &modelOptions() const { return m_modelOptions; }
    // Reads the stored model list and selection.
    void loadModelOptions();
    // The model menu: selects the id and stores it as the default.
    void selectModel(const QString &id);

    const std::optional<QString> &selectedWorkingDirectory() const { return m_selectedWorkingDirectory; }
    void setSelectedWorkingDirectory(const std::optional<QString> &folder);
    // A folder for the new chat; refused (snack bar `refusedText`) when it is
    // not an existing folder.
    void chooseWorkingDirectory(const QString &path, const QString &refusedText);
    // Quiet: a fresh draft starts without the last chat's expert and folder.
    void forgetChoicesQuietly();

    // Takes the model and expert the session `key` last used, as the engine
    // lists it; `stillFor` says after each wait whether the screen still
    // shows that session. Choices that cannot be restored stay.
    QCoro::Task<> restoreChoicesOf(QString key, std::function<bool()> stillFor);

Q_SIGNALS:
    void changed();
    void textReplaced(const QString &text);
    void snackBarRequested(const QString &text, int durationMs);

private:
    QString m_text;
    QStringList m_pendingAttachments;
    bool m_isDragHovering = false;
    std::optional<Expert> m_selectedExpert;
    std::optional<QString> m_selectedModelId;
    QList<ChatModelOption> m_modelOptions;
    std::optional<QString> m_selectedWorkingDirectory;
};
