/*
 * Parses the question tool's arguments. A bad whole argument gives one error item plus hasError
 * and its message. A bad single question gives an error item in its place, keeping the order of
 * the questions. Good items are kept beside bad ones. Texts are trimmed, and optional texts that
 * come out blank are left unset.
 */
#include "features/chat/models/ask_user_question_parser.h"

#include "core/util/payload_reader.h"

#include <algorithm>

namespace {

AskUserQuestionItem errorItem(const QString &question)
{
    AskUserQuestionItem item;
    item.question = question;
    item.header = AskUserQuestionItem::kErrorHeader;
    item.parseError = true;
    return item;
}

AskUserQuestionData errorData(const QString &message)
{
    // One error item whose question is the message; the same text goes back as errorMessage.
    return AskUserQuestionData{{errorItem(message)}, true, message};
}

// Missing gives false. Strings and numbers go through their text, so "Yes", " 1 " or 1 give true;
// "no", 0, arrays and objects give false.
bool readMultiSelect(const Json *value)
{
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_string() || value->is_number()) {
        const QString text = json::text(*value).trimmed().toLower();
        return text == QStringLiteral("true") || text == QStringLiteral("1") || text == QStringLiteral("yes") ||
               text == QStringLiteral("y");
    }
    return false;
}

AskUserQuestionItem readItem(const Json &element)
{
    // A non-object question still yields an item, so item positions match the input array.
    if (!element.is_object())
        return errorItem(AskUserQuestionParser::kItemNotObjectError);
    const QString question = payload::text(payload::at(element, "question")).trimmed();
    if (question.isEmpty())
        return errorItem(AskUserQuestionParser::kItemMissingQuestionError);
    AskUserQuestionItem item;
    item.question = question;
    item.header = payload::nonEmpty(payload::text(payload::at(element, "header")).trimmed());
    item.multiSelect = readMultiSelect(payload::at(element, "multiSelect"));
    const Json *placeholder = payload::firstValue(element, {"placeholder", "freeTextPlaceholder"});
    item.placeholder = payload::nonEmpty(payload::text(placeholder).trimmed());
    const Json *options = payload::at(element, "options");
    if (options && options->is_array()) {
        for (const Json &option : *options) {
            // An option is either an object with a label or a bare value read as text; blank
            // labels are skipped, so a list of only blanks leaves a free-text question.
            const QString label =
                (option.is_object() ? payload::text(payload::at(option, "label")) : json::text(option)).trimmed();
            if (!label.isEmpty())
                item.options << AskUserQuestionOption{label};
        }
    }
    return item;
}

} // namespace

AskUserQuestionData AskUserQuestionParser::parse(const Json &rawArguments)
{
    const Json arguments = payload::normalizeToolDisplayValue(rawArguments);
    if (!arguments.is_object())
        return errorData(kNotObjectError);
    const Json *questions = payload::at(arguments, "questions");
    // A missing, non-array or empty questions field fails the whole call.
    if (!questions || !questions->is_array() || questions->empty())
        return errorData(kMissingQuestionsError);
    AskUserQuestionData data;
    for (const Json &element : *questions)
        data.items << readItem(element);
    // One bad item marks the whole data as erroneous, with the partial message, while the good
    // items stay usable.
    if (std::any_of(data.items.cbegin(), data.items.cend(), [](const auto &item) { return item.isError(); })) {
        data.hasError = true;
        data.errorMessage = kPartialError;
    }
    return data;
}
