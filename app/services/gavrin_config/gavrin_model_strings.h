#pragma once
// How a model id is named when a turn, a scheduled job or a workflow step asks
// the engine for a model: "openai-compatible/<id>".
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// "openai-compatible/" and the trimmed id; empty for an id of blanks.
QString buildGavrinRuntimeModel(const QString &id);

// The engine model string of the stored selection, or of the first stored
// model when the selection is not in the list; none when there is no model.
QCoro::Task<std::optional<QString>> loadGavrinRuntimeModel();
// The same from the stored list text and selection; throws std::invalid_argument
// for an id that is not text.
std::optional<QString> runtimeModelFromStoredList(const QString &stored, const QString &selectedId);

// The model id inside an engine model string: the trimmed text without one
// leading "openai-compatible/" or "vllm/".
QString stripGavrinProvider(const QString &model);
