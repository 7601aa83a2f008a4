/*
 * Keeps the feedback form's pictures, log option and submitting flag in one state provider and
 * runs the submit as a coroutine. submit copies the form, marks it submitting, uploads each chosen
 * picture in order, then the logs through uploadLogsIfNeeded, reads the app version and posts the
 * feedback. A failed log upload is only logged and leaves its key out. Any other failure clears
 * the submitting flag and becomes a snack. A QPointer is checked after the awaits, so a controller
 * destroyed meanwhile still sends but touches no state.
 */
#include "features/feedback/controllers/feedback_form_controller.h"

#include "core/logging/app_logger.h"
#include "core/storage/directories.h"
#include "core/util/exception_text.h"
#include "core/util/user_failure.h"
#include "features/feedback/services/feedback_api.h"
#include "features/feedback/services/log_archive.h"
#include "services/update/app_version_provider.h"

#include <QFile>
#include <QPointer>

FeedbackFormController::FeedbackFormController(std::optional<QString> workspaceDir, QObject *parent)
    : QObject(parent), m_workspaceDir(std::move(workspaceDir))
{}

void FeedbackFormController::setUploadLogs(bool upload)
{
    // update copies the current state, changes one field and publishes the copy as one new value.
    m_state.update([upload](FeedbackFormState s) {
        s.uploadLogs = upload;
        return s;
    });
}

void FeedbackFormController::addImages(const QStringList &paths)
{
    // Works on one copy and publishes once, so a batch gives one new value. Example: with 3 chosen
    // and paths {a, "", b}, new path a becomes the fourth and the loop stops at "" before b.
    FeedbackFormState next = m_state.value();
    for (const QString &path : paths) {
        if (next.images.size() >= kMaxImages)
            break;
        if (path.isEmpty() || next.images.contains(path))
            continue;
        next.images << path;
    }
    m_state.set(std::move(next));
}

void FeedbackFormController::removeImage(const QString &path)
{
    m_state.update([&path](FeedbackFormState s) {
        // removeAll drops every copy of the path; an unknown path leaves the list as it was.
        s.images.removeAll(path);
        return s;
    });
}

QCoro::Task<FeedbackFormController::LogUploadKeys>
FeedbackFormController::uploadLogsIfNeeded(bool uploadLogs, std::optional<QString> workspaceDir)
{
    LogUploadKeys keys;
    // With logs not wanted, both keys stay empty and nothing is read.
    if (!uploadLogs)
        co_return keys;

    // A missing or blank folder skips the session archive but still tries the client log.
    const QString folder = workspaceDir.value_or(QString()).trimmed();
    if (!folder.isEmpty()) {
        QString archive;
        // Failures in finding, zipping or uploading the archive are caught here, so the client log
        // is still tried and the submit goes on without sdkLogKey.
        try {
            if (const std::optional<QString> dir = findSdkSessionLogDir(folder)) {
                archive = co_await zipLogDirectory(*dir);
                QString logsFolder = QStringLiteral("orvanta/feedback/logs");
                auto upload = feedbackApiProvider().get().uploadFile(archive, std::move(logsFolder));
                keys.sdkLogKey = co_await std::move(upload);
            }
        } catch (...) {
            AppLogger::warning(QStringLiteral("[Feedback] SDK 日志上传失败: ") +
                               exceptionText(std::current_exception()));
        }
        // The archive is deleted after the upload whether it succeeded or not; archive stays empty
        // when no log folder was found or zipping threw.
        if (!archive.isEmpty() && QFile::exists(archive))
            QFile::remove(archive);
    }

    // This await is outside any try, so if it throws the exception reaches submit's catch.
    const std::optional<QString> clientLog = co_await AppLogger::getUploadableClientLogFile();
    if (clientLog) {
        try {
            QString logsFolder = QStringLiteral("orvanta/feedback/logs");
            auto upload = feedbackApiProvider().get().uploadFile(*clientLog, std::move(logsFolder));
            keys.clientLogKey = co_await std::move(upload);
        } catch (...) {
            AppLogger::warning(QStringLiteral("[Feedback] 客户端日志上传失败: ") +
                               exceptionText(std::current_exception()));
        }
    }
    co_return keys;
}

QCoro::Task<> FeedbackFormController::submit()
{
    // A second call while one runs returns at once, so a double click sends one feedback.
    if (isSubmitting())
        co_return;
    // Whitespace-only text counts as empty, and the form is then not marked submitting.
    const QString content = m_content.trimmed();
    if (content.isEmpty()) {
        Q_EMIT snackRequested(QStringLiteral("请填写反馈内容"));
        co_return;
    }
    // The controller may be deleted while suspended; self then becomes null and is checked before
    // members are touched.
    QPointer<FeedbackFormController> self(this);
    // The form is copied before the first await so edits made meanwhile do not change what is
    // sent.
    const QString contact = m_contact;
    const QStringList images = this->images();
    const bool uploadLogs = this->uploadLogs();
    const std::optional<QString> workspaceDir = m_workspaceDir;
    FeedbackApi &api = feedbackApiProvider().get();
    m_state.update([](FeedbackFormState s) {
        s.isSubmitting = true;
        return s;
    });

    // The exception is kept and handled after the try so that the self check comes first on both
    // paths.
    std::exception_ptr failure;
    try {
        QStringList materials;
        // Pictures upload one after another and their keys keep the chosen order; the first
        // failure stops the rest and nothing is submitted.
        for (const QString &path : images) {
            QString imagePath = path;
            materials << co_await api.uploadFile(std::move(imagePath));
        }
        const LogUploadKeys logKeys = co_await uploadLogsIfNeeded(uploadLogs, workspaceDir);
        // The version is trimmed; submitBody leaves it out when empty.
        const QString version = (co_await appVersionProvider().future()).trimmed();
        co_await api.submitFeedback(content, contact, materials, logKeys.sdkLogKey, logKeys.clientLogKey, version);
    } catch (...) {
        failure = std::current_exception();
    }
    // If the controller went away while awaiting, no state is changed and no signal is emitted.
    if (!self)
        co_return;
    if (failure) {
        m_state.update([](FeedbackFormState s) {
            s.isSubmitting = false;
            return s;
        });
        Q_EMIT snackRequested(QStringLiteral("提交失败：") +
                              loggedUserFailureText(QStringLiteral("[Feedback] 提交反馈失败"), failure));
        co_return;
    }
    // isSubmitting stays true here, so any further submit call returns at once.
    Q_EMIT snackRequested(QStringLiteral("感谢您的反馈，我们已收到！"));
    Q_EMIT submitted();
}
