#pragma once
// The expert endpoints of the service API and the download of role files.
#include "core/state/provider.h"
#include "features/expert/models/expert.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class ExpertApi {
public:
    static ExpertApi &instance();

    // The service's experts in its order; entries that do not parse are
    // dropped, a "data" that is not an array gives an empty list. A failing
    // request fails the call.
    QCoro::Task<QList<Expert>> fetchExpertList();
    // Reports one summon; a blank id sends nothing. Never fails.
    QCoro::Task<> summon(QString expertId);
    // The text of a role file: an http(s) address is fetched directly, anything
    // else is a storage key fetched through the service's file-storage
    // download. Throws std::logic_error("角色文件地址为空" / "角色文件内容为空")
    // or the HTTP client's failure.
    QCoro::Task<QString> downloadRoleMarkdown(QString roleFileUrl);

    static QString downloadPath() { return QStringLiteral("/fileStorage/s3/download"); }

private:
    QCoro::Task<QByteArray> downloadFromUrl(QString url);
    QCoro::Task<QByteArray> downloadFromS3Key(QString key);
};

// The process's one ExpertApi, for the controllers (a test may set another).
ServiceProvider<ExpertApi> &expertApiProvider();
