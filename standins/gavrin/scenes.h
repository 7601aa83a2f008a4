#pragma once
// Scenes: whole turns written out in a JSON file, so a test (or a picture) can
// show a realistic exchange without trigger words in the user's message.
#include "scripted_agent.h"

#include <optional>
#include <string>

namespace gavrin {

// The turn of the first scene in the file named by GAVRIN_STANDIN_SCENES whose
// "message" the user's message contains; nothing when no scene applies (no
// variable, an unreadable or malformed file, no match). The file is looked at
// every turn, so a test may set or change it at any time. As a scene may hold
// a reply of megabytes, only what the scenes answer to is kept between turns
// (while the file stays the same): a turn none applies to does not read the
// file, and the turn one applies to reads it keeping that scene alone.
//
//   {"scenes": [{"message": "请审阅这份租赁合同",
//                "steps": [{"say": "好的，我先读取合同全文。"},
//                          {"tool": "read", "input": {"file_path": "租赁合同.docx"}, "result": "第一条 ……"},
//                          {"card": {"card_type": "contract_review", "title": "…", "summary": "…", "detail": {}}},
//                          {"approval": "pandoc 意见.md -o 意见.docx", "result": "已生成 意见.docx"},
//                          {"ask": true},
//                          {"error": "model request failed"}]}]}
//
// "say" streams text (4 characters a delta, or "chunk" of them); "tool" is a call and its result; "card" a "ShowCard"
// call with those arguments; "approval" a bash call that waits for the user
// (its "result" when run, "Rejected by user" when refused); "ask" the
// stand-in's two questions and a line about the answer; "error" ends the
// turn failed.
std::optional<ScriptOutcome> runScene(Turn &turn, const std::string &message);

} // namespace gavrin
