#pragma once
#include "core/util/json.h"
#include "features/chat/models/ask_user_question_data.h"

// Reads the arguments of the question tool; malformed arguments give error
// items whose texts go back to the engine. Never throws.
class AskUserQuestionParser {
public:
    static inline const QString kNotObjectError = QStringLiteral("用户提问数据格式错误：不是对象类型");
    static inline const QString kMissingQuestionsError =
        QStringLiteral("用户提问数据格式错误：questions 字段缺失或为空");
    static inline const QString kItemNotObjectError = QStringLiteral("用户提问项格式错误：不是对象类型");
    static inline const QString kItemMissingQuestionError = QStringLiteral("用户提问项缺少 question 字段");
    static inline const QString kPartialError = QStringLiteral("部分用户提问项格式错误");
    // Sent when a malformed call carries no message of its own.
    static inline const QString kGenericError = QStringLiteral("用户提问数据格式错误");

    static AskUserQuestionData parse(const Json &rawArguments);
};
