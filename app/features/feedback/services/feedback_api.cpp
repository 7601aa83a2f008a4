/*
 * Calls the feedback endpoints through the shared Request client. uploadFile posts one file as a
 * multipart form and yields the key from the reply's "data". submitFeedback posts the body
 * submitBody builds, and getMyFeedback posts a page request and parses the reply with
 * FeedbackPage::fromReply. The single FeedbackApi is a function-local static, reached by the
 * controllers through feedbackApiProvider.
 */
#include "features/feedback/services/feedback_api.h"

#include "core/config/deployment_platform.h"
#include "core/network/request.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <memory>

FeedbackApi &FeedbackApi::instance()
{
    // Built on the first call; the language initializes it once even if several threads reach it
    // first.
    static FeedbackApi api;
    return api;
}

ORVANTA_PROVIDER(ServiceProvider<FeedbackApi>, feedbackApiProvider, &FeedbackApi::instance())

QCoro::Task<QString> FeedbackApi::uploadFile(QString path, QString folderName)
{
    const QFileInfo info(path);
    auto file = std::make_shared<QFile>(path);
    // A folder or an unreadable file counts as missing, and the throw happens before any request.
    if (!info.isFile() || !file->open(QIODevice::ReadOnly))
        throw RequestException(QStringLiteral("文件不存在：") + path);

    MultipartForm form;
    // QMimeDatabase picks the type from the file's name and content.
    const QByteArray contentType = QMimeDatabase().mimeTypeForFile(info).name().toUtf8();
    form.addFile(QStringLiteral("file"), info.fileName(), file, file->size(), contentType);
    form.addField(QStringLiteral("businessType"), QStringLiteral("feedback"));
    form.addField(QStringLiteral("folderName"), folderName);

    const Json reply = co_await Request::instance().upload(std::move(form));
    const QString key = json::textAt(reply, "data");
    // An empty "data" means failure; the message is the reply's "msg" when present and not null,
    // else the fixed text.
    if (!key.isEmpty())
        co_return key;
    const Json *msg = json::find(reply, "msg");
    const QString message = msg && !msg->is_null() ? json::text(*msg) : QString();
    throw RequestException(message.isEmpty() ? QStringLiteral("文件上传失败：未返回文件 key") : message);
}

Json FeedbackApi::submitBody(const QString &content, const QString &contact, const QStringList &materials,
                             const std::optional<QString> &sdkLogKey, const std::optional<QString> &clientLogKey,
                             const QString &version)
{
    Json body = Json::object();
    // Content goes as given; the form controller trims it before calling.
    body["content"] = json::toStd(content);
    if (const QString c = contact.trimmed(); !c.isEmpty())
        body["contact"] = json::toStd(c);
    if (!materials.isEmpty()) {
        Json list = Json::array();
        for (const QString &key : materials)
            list.push_back(json::toStd(key));
        body["materials"] = std::move(list);
    }
    if (sdkLogKey && !sdkLogKey->isEmpty())
        body["sdkLogKey"] = json::toStd(*sdkLogKey);
    if (clientLogKey && !clientLogKey->isEmpty())
        body["clientLogKey"] = json::toStd(*clientLogKey);
    if (const QString v = version.trimmed(); !v.isEmpty())
        body["version"] = json::toStd(v);
    // The platform is added on every submit.
    body["platform"] = json::toStd(deployment::platform());
    return body;
}

QCoro::Task<> FeedbackApi::submitFeedback(QString content, QString contact, QStringList materials,
                                          std::optional<QString> sdkLogKey, std::optional<QString> clientLogKey,
                                          QString version)
{
    Json body = submitBody(content, contact, materials, sdkLogKey, clientLogKey, version);
    QString url = QStringLiteral("/orvanta/feedback/submit");
    // The reply is awaited only so that a failure propagates; its content is unused.
    co_await Request::instance().post(std::move(url), std::move(body));
}

QCoro::Task<FeedbackPage> FeedbackApi::getMyFeedback(int pageNum)
{
    Json body = Json::object();
    body["pageNum"] = pageNum;
    // The page size is fixed at 10; the list controller's hasMore compares the items held against
    // the returned total.
    body["pageSize"] = 10;
    QString url = QStringLiteral("/orvanta/feedback/list");
    const Json reply = co_await Request::instance().post(std::move(url), std::move(body));
    co_return FeedbackPage::fromReply(reply);
}
