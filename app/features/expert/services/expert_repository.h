#pragma once
// The role files of the experts on disk: fetched when missing, refreshed on
// request, read for the chat, and compared with the expert's current version.
#include "features/expert/models/expert.h"
#include "features/expert/services/expert_api.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class ExpertRepository {
public:
    explicit ExpertRepository(ExpertApi &api = ExpertApi::instance()) : m_api(api) {}

    // The local role file, downloaded only when missing; none without a role
    // file or a home folder. A failed download or write is logged and rethrown;
    // it leaves any earlier file as it was.
    QCoro::Task<std::optional<QString>> ensureRoleMarkdown(Expert expert);
    // Like ensureRoleMarkdown, but always downloads and replaces the file.
    QCoro::Task<std::optional<QString>> refreshRoleMarkdown(Expert expert);
    // The role text; "" without a role file or path, or when the file cannot
    // be read. A failed download fails the call.
    QCoro::Task<QString> readRoleMarkdown(Expert expert);

    // File versions found in the expert's folder (regular files named role_v<version>.md).
    QStringList localVersions(const QString &expertId) const;
    // A role file is on disk, but none for the expert's current version.
    bool hasUpdate(const Expert &expert) const;

private:
    // Downloads the role file and writes it atomically, logging the steps
    // (as a forced update when `refresh`); a failure is logged and rethrown.
    QCoro::Task<> downloadTo(Expert expert, QString path, bool refresh);

    ExpertApi &m_api;
};
