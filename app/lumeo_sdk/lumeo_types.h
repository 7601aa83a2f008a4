#pragma once
// The records exchanged with the knowledge index. Conversions from the
// engine's JSON are strict: a value of the wrong type is a failure
// (LumeoSdkException), a missing one takes its default.
#include "core/util/json.h"

#include <QString>
#include <optional>
#include <vector>

// Answer of a status request.
struct LumeoIndexStatus {
    bool running = false;
    bool updating = false;
    bool scanning = false;
    bool processing = false;
    qint64 pendingCount = 0;
    qint64 indexedFileCount = 0;
    qint64 indexedChunkCount = 0;
    qint64 indexedEmbeddingCount = 0;
    qint64 failedFileCount = 0;
    std::optional<QString> workspaceDir;
    Json raw = Json::object();
    // Where this answer came among everything the knowledge worker reported
    // (answers and events); set by the runtime, not read from the JSON.
    quint64 order = 0;

    static LumeoIndexStatus fromJson(const Json &object);
};

// Payload of one "lumeo.knowledge.status" event.
struct LumeoKnowledgeStatus {
    bool updating = false;
    bool running = false;
    bool scanning = false;
    bool processing = false;
    qint64 pendingCount = 0;
    qint64 failedFileCount = 0;
    std::optional<QString> path;
    std::optional<QString> clientId;
    std::optional<QString> workspaceDir;
    // As LumeoIndexStatus::order: a larger one was produced later.
    quint64 order = 0;

    static LumeoKnowledgeStatus fromJson(const Json &object);
};

struct LumeoSearchFilters {
    QString pathPrefix;

    Json toJson() const;
};

// Every field is set by the caller; the JSON keys keep this order.
struct LumeoSearchOptions {
    qint64 limit = 0;
    qint64 exactLimit = 0;
    qint64 vectorLimit = 0;
    qint64 rerankLimit = 0;
    bool enableTextSearch = false;
    bool enableVectorSearch = false;
    bool enableRerank = false;
    bool includeText = false;
    bool includeScores = false;
    LumeoSearchFilters filters;

    Json toJson() const;
};

struct LumeoSearchResponse {
    QString status;
    QString query;
    std::vector<Json> results; // the answer's result objects, in order
    Json raw = Json::object();

    static LumeoSearchResponse fromJson(const Json &object);

    // The plain-text form handed to the agent by the workspace search tool.
    QString text(qint64 maxResults) const;
};

namespace lumeo {
// A JSON value as plain text: strings as they are, integers in decimal digits,
// fractions in their shortest round-trip form (an integral one keeps ".0").
QString plainText(const Json &value);
} // namespace lumeo
