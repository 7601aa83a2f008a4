/*
 * Maps engine history items to chat Messages and keeps the attachment block readable in both
 * directions. mapHistoryItemToMessage reads the role and text, passes assistant text through
 * assistantDisplayContent to put in the status labels, and passes user text through
 * normalizeUserHistoryMessage, which strips a user_query wrapper and a trailing attachment block
 * into the attachment list. buildModelInputWithAttachments writes that block on the way out, so
 * writer and reader must agree on the two marker lines and the "- " prefix. Attachment lists are
 * deduplicated on trimmed paths and stored as JSON array text.
 */
#include "features/chat/models/chat_message_processor.h"

#include "core/util/payload_reader.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace {

// Shrinks the view by its trailing whitespace without copying; a text made only of spaces gives an
// empty view.
QStringView withoutTrailingSpace(QStringView text)
{
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    return text;
}

// Only the end is trimmed, so a reply's leading indentation survives. Example: "  a \n" gives "
// a".
QString trimRight(const QString &text) { return text.left(withoutTrailingSpace(text).size()); }

// The characters counted as ending a line; buildModelInputWithAttachments refuses any path that
// holds one.
bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case u'\v':
    case u'\f':
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

// Keeps the first occurrence in input order and compares exactly after trimming, so " a" and "a "
// are duplicates but "A" and "a" are not. Example: [" x", "", "x ", "y"] gives ["x", "y"].
QStringList ChatMessageProcessor::dedupeAttachments(const QStringList &paths)
{
    QStringList out;
    QSet<QString> seen;
    for (const QString &path : paths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed))
            continue;
        seen.insert(trimmed);
        out << trimmed;
    }
    return out;
}

// Accepts a null pointer (empty), an array of texts, or a string that is either JSON array text,
// as serializeHistoryAttachments writes it, or one bare path. Any other JSON type gives an empty
// list. Example: the string "/tmp/a" gives ["/tmp/a"].
QStringList ChatMessageProcessor::deserializeHistoryAttachments(const Json *value)
{
    auto fromList = [](const Json &list) {
        QStringList paths;
        for (const Json &element : list)
            paths << json::text(element); // null gives the empty text
        return dedupeAttachments(paths);
    };
    if (!value)
        return {};
    if (value->is_string()) {
        const QString trimmed = json::text(*value).trimmed();
        if (trimmed.isEmpty())
            return {};
        // A string that parses as JSON but not as an array, such as "42", falls through and is
        // kept as a single path.
        const std::optional<Json> decoded = json::parse(trimmed);
        if (decoded && decoded->is_array())
            return fromList(*decoded);
        return dedupeAttachments({trimmed});
    }
    if (value->is_array())
        return fromList(*value);
    return {};
}

// An empty or all-blank list gives none rather than "[]", so Message::attachments stays absent and
// toJson writes null.
std::optional<QString> ChatMessageProcessor::serializeHistoryAttachments(const QStringList &paths)
{
    const QStringList unique = dedupeAttachments(paths);
    if (unique.isEmpty())
        return std::nullopt;
    Json list = Json::array();
    for (const QString &path : unique)
        list.push_back(json::toStd(path));
    return json::dumpString(list);
}

// The match is non-greedy and lets dots cross lines; only the first user_query element is used,
// and its tag may carry attributes. A blank body gives none, so the caller keeps the whole
// content.
std::optional<QString> ChatMessageProcessor::tryExtractUserQuery(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("<user_query[^>]*>(.*?)</user_query>"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QString query = match.captured(1).trimmed();
    if (query.isEmpty())
        return std::nullopt;
    return query;
}

// The block counts only at the end of the message. The loop keeps the last line of each marker,
// begin must come before end, only blank lines may follow end, and every non-blank line between
// must start with "- ". Any other line rejects the block, so text that merely quotes the markers
// stays as it is. Example: ["hi", BEGIN, "- a", "- a", END, ""] with attachments ["b"] gives text
// "hi" and ["b", "a"].
std::optional<NormalizedHistoryMessage>
ChatMessageProcessor::tryExtractSentinelAttachmentBlock(const QStringList &lines, const QStringList &attachments)
{
    qsizetype begin = -1;
    qsizetype end = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString trimmed = lines.at(i).trimmed();
        if (trimmed == kAttachmentsBegin)
            begin = i;
        if (trimmed == kAttachmentsEnd)
            end = i;
    }
    if (begin < 0 || end < 0 || begin >= end)
        return std::nullopt;
    for (qsizetype i = end + 1; i < lines.size(); ++i) {
        if (!lines.at(i).trimmed().isEmpty())
            return std::nullopt;
    }
    QStringList collected;
    for (qsizetype i = begin + 1; i < end; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QStringLiteral("- ")))
            return std::nullopt;
        const QString path = line.mid(2).trimmed();
        if (!path.isEmpty())
            collected << path;
    }
    // A block with no path in it is not taken, so its markers remain part of the text.
    if (collected.isEmpty())
        return std::nullopt;
    return NormalizedHistoryMessage{lines.mid(0, begin).join(QLatin1Char('\n')).trimmed(),
                                    dedupeAttachments(attachments + collected)};
}

NormalizedHistoryMessage ChatMessageProcessor::normalizeUserHistoryMessage(const QString &content,
                                                                           const QStringList &attachments)
{
    // The user_query body is taken first. Line endings are then made plain '\n' so the text kept
    // before the block is joined without stray '\r'.
    QString text = tryExtractUserQuery(content).value_or(content);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (auto block = tryExtractSentinelAttachmentBlock(text.split(QLatin1Char('\n')), attachments))
        return *block;
    return NormalizedHistoryMessage{text.trimmed(), dedupeAttachments(attachments)};
}

// Without attachments the text comes back untrimmed. Paths are written as given, neither trimmed
// nor deduplicated, and the read-back trims each one. Example: " hi " with ["a"] gives "hi", an
// empty line, BEGIN, "- a", END. A blank text makes BEGIN the first line, and the final trim drops
// the closing newline.
std::optional<QString> ChatMessageProcessor::buildModelInputWithAttachments(const QString &text,
                                                                            const QStringList &attachments)
{
    if (attachments.isEmpty())
        return text;
    for (const QString &path : attachments) {
        if (std::any_of(path.cbegin(), path.cend(), isLineBreak))
            return std::nullopt;
    }
    QString out;
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        out += trimmed + QStringLiteral("\n\n");
    out += kAttachmentsBegin + QLatin1Char('\n');
    for (const QString &path : attachments)
        out += QStringLiteral("- ") + path + QLatin1Char('\n');
    out += kAttachmentsEnd + QLatin1Char('\n');
    return out.trimmed();
}

// Status is read from the item before the message. Error fields come before last_error fields. An
// "error" status always shows kFailureLabel and drops the text. An "incomplete" status that
// mentions a user interruption keeps the partial reply and adds the cancelled label after an empty
// line. Otherwise an incomplete reply with blank text shows the failure label. Other statuses pass
// the text through. Example: "incomplete", error "Interrupted by user", text "Part " gives "Part",
// an empty line and kUserCancelledLabel.
QString ChatMessageProcessor::assistantDisplayContent(const QString &text, const Json &item, const Json &message)
{
    auto firstNonEmpty = [](std::initializer_list<std::pair<const Json *, const char *>> sources) {
        for (const auto &[object, key] : sources) {
            const QString value = payload::text(payload::at(*object, key)).trimmed();
            if (!value.isEmpty())
                return value;
        }
        return QString();
    };
    const QString status = firstNonEmpty({{&item, "status"}, {&message, "status"}}).toLower();
    const QString error =
        firstNonEmpty({{&item, "error"}, {&message, "error"}, {&item, "last_error"}, {&message, "last_error"}});
    if (status == QStringLiteral("error"))
        return kFailureLabel;
    if (status == QStringLiteral("incomplete")) {
        if (isInterruptedByUser(error.isEmpty() ? text : error)) {
            // A partial that itself contains the interruption phrase is the engine's notice rather
            // than reply text, so only the label is shown.
            const QString partial = trimRight(text);
            if (!partial.isEmpty() && !isInterruptedByUser(partial))
                return partial + QStringLiteral("\n\n") + kUserCancelledLabel;
            return kUserCancelledLabel;
        }
        return text.trimmed().isEmpty() ? kFailureLabel : text;
    }
    return text;
}

std::optional<Message> ChatMessageProcessor::mapHistoryItemToMessage(const Json &item)
{
    const Json *message = payload::at(item, "message");
    if (!message || !message->is_object())
        return std::nullopt;
    const QString role = payload::text(payload::at(*message, "role")).toLower();
    if (role != QStringLiteral("user") && role != QStringLiteral("assistant"))
        return std::nullopt;
    const Json *content = payload::at(*message, "content");
    QString text = content ? payload::extractTextContent(*content) : QString();
    if (role == QStringLiteral("assistant"))
        text = assistantDisplayContent(text, item, *message);
    QStringList attachments = deserializeHistoryAttachments(payload::at(*message, "attachments"));
    if (role == QStringLiteral("user")) {
        NormalizedHistoryMessage normalized = normalizeUserHistoryMessage(text, attachments);
        text = normalized.text;
        attachments = normalized.attachments;
    }
    // A user message made only of an attachment block is kept, because its attachments survive
    // normalisation.
    if (text.isEmpty() && attachments.isEmpty())
        return std::nullopt;
    const Json *id = payload::at(item, "id");
    Message out;
    // An item without an id gets a fresh random one, so mapping the same id-less item twice gives
    // two messages that compare unequal.
    out.id = (id && !id->is_null()) ? json::text(*id) : Message::newId();
    out.sessionKey = payload::text(payload::at(item, "sessionKey"));
    out.role = role;
    out.content = text;
    out.timestamp = payload::readHistoryTimestamp(item);
    out.attachments = serializeHistoryAttachments(attachments);
    return out;
}

// A case-insensitive substring test, so the phrase may appear anywhere in the text.
bool ChatMessageProcessor::isInterruptedByUser(const QString &text)
{
    return text.trimmed().toLower().contains(QStringLiteral("interrupted by user"));
}

// The label checks read the text in place: a long reply is not copied to be trimmed.
bool ChatMessageProcessor::isFailureLabel(const QString &text) { return QStringView(text).trimmed() == kFailureLabel; }

bool ChatMessageProcessor::isUserCancelledLabel(const QString &text)
{
    return QStringView(text).trimmed() == kUserCancelledLabel;
}

bool ChatMessageProcessor::isStatusLabel(const QString &text)
{
    return isFailureLabel(text) || isUserCancelledLabel(text);
}

// Needs a line break right before the label, so a text that is only the label gives false here
// (isUserCancelledLabel covers that case). Whitespace after the label is ignored.
bool ChatMessageProcessor::hasTrailingUserCancelledLabel(const QString &text)
{
    return withoutTrailingSpace(text).endsWith(QStringLiteral("\n") + kUserCancelledLabel);
}
