#pragma once
// Turns engine history items into chat messages, and owns the attachment
// block and the two status labels that stand in for failed or cancelled replies.
#include "core/util/json.h"
#include "core/util/local_date_time.h"
#include "features/chat/models/message.h"

#include <QString>
#include <QStringList>
#include <optional>

struct NormalizedHistoryMessage {
    QString text;
    QStringList attachments;

    bool operator==(const NormalizedHistoryMessage &) const = default;
};

class ChatMessageProcessor {
public:
    static inline const QString kFailureLabel = QStringLiteral("生成失败");
    static inline const QString kUserCancelledLabel = QStringLiteral("用户已取消");
    static inline const QString kAttachmentsBegin = QStringLiteral("<<ORVANTA_ATTACHMENTS_BEGIN>>");
    static inline const QString kAttachmentsEnd = QStringLiteral("<<ORVANTA_ATTACHMENTS_END>>");

    // None for items without a message object, other roles, or nothing to show.
    // Throws std::range_error for an integer time stamp beyond the date-time range.
    static std::optional<Message> mapHistoryItemToMessage(const Json &item);

    static QStringList deserializeHistoryAttachments(const Json *value);
    static QStringList dedupeAttachments(const QStringList &paths);
    static std::optional<QString> serializeHistoryAttachments(const QStringList &paths);

    static NormalizedHistoryMessage normalizeUserHistoryMessage(const QString &content, const QStringList &attachments);
    static std::optional<QString> tryExtractUserQuery(const QString &text);
    static std::optional<NormalizedHistoryMessage> tryExtractSentinelAttachmentBlock(const QStringList &lines,
                                                                                     const QStringList &attachments);

    // The text sent to the engine: the trimmed text, an empty line and the
    // attachment block; the text unchanged without attachments. None when a
    // path holds a line break: it would add lines to the block and the
    // read-back would restore other paths than those attached.
    static std::optional<QString> buildModelInputWithAttachments(const QString &text, const QStringList &attachments);

    static bool isInterruptedByUser(const QString &text);
    static bool isFailureLabel(const QString &text);
    static bool isUserCancelledLabel(const QString &text);
    static bool isStatusLabel(const QString &text);
    static bool hasTrailingUserCancelledLabel(const QString &text);

private:
    static QString assistantDisplayContent(const QString &text, const Json &item, const Json &message);
};
