#pragma once
// The feedback endpoints: file upload of pictures and logs, the submit, and the
// user's feedback list. Failures are those of Request (RequestException for the
// service's errors and the ones named below).
#include "core/state/provider.h"
#include "features/feedback/models/feedback_item.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class FeedbackApi {
public:
    static FeedbackApi &instance();

    // Uploads one file and yields its key. RequestException "文件不存在：<path>"
    // when there is no file; the service's "msg" (or "文件上传失败：未返回文件 key")
    // when the reply carries no key.
    QCoro::Task<QString> uploadFile(QString path, QString folderName = QStringLiteral("orvanta/feedback"));

    // Members with nothing in them are left out (see the body builder).
    QCoro::Task<> submitFeedback(QString content, QString contact, QStringList materials,
                                 std::optional<QString> sdkLogKey, std::optional<QString> clientLogKey,
                                 QString version);
    // The submit body: "content" always, "contact" trimmed when not empty,
    // "materials" when any, the two log keys when not empty, "version" trimmed
    // when not empty, "platform" always.
    static Json submitBody(const QString &content, const QString &contact, const QStringList &materials,
                           const std::optional<QString> &sdkLogKey, const std::optional<QString> &clientLogKey,
                           const QString &version);

    // One page of 10 records, pages numbered from 1.
    QCoro::Task<FeedbackPage> getMyFeedback(int pageNum);

private:
    FeedbackApi() = default;
};

// The process's one client, for the controllers (a test may set another).
ServiceProvider<FeedbackApi> &feedbackApiProvider();
