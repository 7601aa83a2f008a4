#pragma once
// The feedback dialog's form and its submit, without a window: the texts, up
// to four pictures, the log option, and the submit order (pictures, the zipped
// session logs of the workspace, the client log, then the submit). What the
// dialog shows of it is a provider the dialog watches; the two texts are the
// dialog's own fields, kept here only for the submit.
#include "core/state/provider.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

struct FeedbackFormState {
    QStringList images;
    bool isSubmitting = false;
    bool uploadLogs = true;

    bool operator==(const FeedbackFormState &) const = default;
};

class FeedbackFormController : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 4;

    struct LogUploadKeys {
        std::optional<QString> sdkLogKey;
        std::optional<QString> clientLogKey;
    };

    explicit FeedbackFormController(std::optional<QString> workspaceDir, QObject *parent = nullptr);

    void setContent(const QString &text) { m_content = text; }
    void setContact(const QString &text) { m_contact = text; }
    void setUploadLogs(bool upload);
    // Adds chosen pictures in order, skipping empty paths and ones already
    // chosen, until four are chosen.
    void addImages(const QStringList &paths);
    void removeImage(const QString &path);

    const FeedbackFormState &state() const { return m_state.value(); }
    // The same state to watch: every step publishes one new value.
    ValueProvider<FeedbackFormState> &stateProvider() { return m_state; }

    const QStringList &images() const { return state().images; }
    bool canAddImages() const { return images().size() < kMaxImages; }
    bool isSubmitting() const { return state().isSubmitting; }
    bool uploadLogs() const { return state().uploadLogs; }
    const std::optional<QString> &workspaceDir() const { return m_workspaceDir; }

    // Runs one submit. The form is copied first: when the dialog goes while it
    // runs, the feedback is still sent (and the archive deleted) but nothing
    // is shown. On success emits the thanks as snackRequested, then
    // submitted() (the dialog closes); on failure only snackRequested.
    QCoro::Task<> submit();

    // Uploads the session-log archive of `workspaceDir` and the client log when
    // `uploadLogs`; a failure is only logged and leaves that key out.
    static QCoro::Task<LogUploadKeys> uploadLogsIfNeeded(bool uploadLogs, std::optional<QString> workspaceDir);

Q_SIGNALS:
    void snackRequested(const QString &text);
    void submitted();

private:
    std::optional<QString> m_workspaceDir;
    QString m_content;
    QString m_contact;
    StateProvider<FeedbackFormState> m_state;
};
