#pragma once
// The skill store: its list from the service API and the download of a
// skill's markdown from its own address (not through the service client).
#include "core/state/provider.h"
#include "features/skills/models/store_skill_item.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

class SkillsApi {
public:
    static SkillsApi &instance();

    // The store's skills in the service's order, without deleted ones and
    // without elements that do not parse; a "data" that is not an array gives
    // an empty list. A failing request fails the call.
    QCoro::Task<QList<StoreSkillItem>> fetchStoreSkillsList();

    // The body of a GET of the address. Throws std::logic_error("下载地址为空")
    // for a blank address, std::logic_error("下载内容为空") for an empty body,
    // and the HTTP client's failure otherwise (an address that is not http(s),
    // a refused status, a time-out, a body over the cap).
    QCoro::Task<QString> downloadMarkdownFromUrl(QString url);

    static QString listPath() { return QStringLiteral("/orvanta/skills/list"); }
    // A skill's markdown is a small text; anything larger is not one.
    static constexpr qint64 kMaxMarkdownBytes = 4LL * 1024 * 1024;
};

// The process's one SkillsApi, for the controllers (a test may set another).
ServiceProvider<SkillsApi> &skillsApiProvider();
