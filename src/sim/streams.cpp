/*
 * Builds the simulated model's answers as plain strings and JSON, with no network access. A
 * request body goes through answer_text to choose the reply, and that text then goes to one of the
 * stream builders or to messages_answer. The stream builders append whole events made by sse_event
 * in protocol order and return the finished stream at once, so pacing is up to the caller. The
 * state shared between calls is the id counter in next_id.
 */
#include "sim/streams.h"

#include <atomic>
#include <chrono>

namespace zephra::sim {
namespace {

// One counter serves every prefix, so numbers do not restart per kind: in a fresh process a first
// responses_stream takes "resp_sim_1" and then "msg_sim_2". It is atomic because calls may come
// from several threads at once.
std::string next_id(const char* prefix) {
  static std::atomic<unsigned> counter{0};
  return std::string(prefix) + std::to_string(++counter);
}

// Accepts both shapes of content: a plain string, or an array of parts whose "text" is a string.
// Other parts add nothing. Pieces are joined without a separator, so "ZEPHRA_" and "OK" in
// neighbouring parts still read as "ZEPHRA_OK".
void collect_text(const Json& content, std::string& out) {
  if (content.is_string()) {
    out += content.get<std::string>();
  } else if (content.is_array()) {
    for (const auto& part : content) {
      const Json& text = member_or_null(part, "text");
      if (text.is_string()) out += text.get<std::string>();
    }
  }
}

}  // namespace

// Reads both request formats without asking which one it has: "messages" for a Messages body,
// "input" for a Responses body. A field that is absent adds no text, so an empty prompt falls
// through to the default sentence.
std::string answer_text(const Json& request) {
  std::string prompt;
  const Json& messages = member_or_null(request, "messages");
  if (messages.is_array())
    for (const auto& m : messages) collect_text(member_or_null(m, "content"), prompt);
  // Covers an "input" that is a plain string, or an array whose items carry "text" themselves.
  // Message items keep their text one level down, under "content", which the loop below collects.
  collect_text(member_or_null(request, "input"), prompt);
  const Json& input = member_or_null(request, "input");
  if (input.is_array())
    for (const auto& item : input) collect_text(member_or_null(item, "content"), prompt);
  // A match anywhere counts, including in an earlier turn of the conversation, since all turns
  // were joined into one prompt. System instructions outside "messages" and "input" are not
  // searched.
  if (prompt.find("ZEPHRA_OK") != std::string::npos) return "ZEPHRA_OK";
  return "Olá! Esta resposta vem do simulador do gateway Zephra Ondara.";
}

// The blank line at the end is what makes a client dispatch the event. One "data:" line is enough
// because dump() without indentation stays on one line and escapes line breaks inside strings.
// `event` is written as given, so it must hold no line break.
std::string sse_event(const std::string& event, const Json& data) {
  return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

// Sends the whole text as a single delta in content block 0. With `with_error` the stream ends
// right after the "error" event: the block stays open, and neither "message_delta" nor
// "message_stop" follows, as when a server fails midway.
std::string messages_stream(const std::string& model, const std::string& text, bool with_error) {
  const std::string id = next_id("msg_sim_");
  std::string out;
  // The opening snapshot has no content and a null stop reason; later events fill these in.
  // Json::array() is spelled out because bare braces would not give an empty array.
  out += sse_event("message_start", Json{{"type", "message_start"},
                                         {"message",
                                          {{"id", id},
                                           {"type", "message"},
                                           {"role", "assistant"},
                                           {"model", model},
                                           {"content", Json::array()},
                                           {"stop_reason", nullptr},
                                           {"stop_sequence", nullptr},
                                           {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}});
  out += sse_event("content_block_start", Json{{"type", "content_block_start"},
                                               {"index", 0},
                                               {"content_block", {{"type", "text"}, {"text", ""}}}});
  out += sse_event("ping", Json{{"type", "ping"}});
  out += sse_event("content_block_delta", Json{{"type", "content_block_delta"},
                                               {"index", 0},
                                               {"delta", {{"type", "text_delta"}, {"text", text}}}});
  if (with_error) {
    out += sse_event("error", Json{{"type", "error"},
                                   {"error", {{"type", "overloaded_error"}, {"message", "Overloaded"}}}});
    return out;
  }
  out += sse_event("content_block_stop", Json{{"type", "content_block_stop"}, {"index", 0}});
  // Output usage in this event is a running total, so 4 replaces the 1 from "message_start" and is
  // not added to it. The final figures, 12 in and 4 out, match messages_answer.
  out += sse_event("message_delta", Json{{"type", "message_delta"},
                                         {"delta", {{"stop_reason", "end_turn"}, {"stop_sequence", nullptr}}},
                                         {"usage", {{"output_tokens", 4}}}});
  out += sse_event("message_stop", Json{{"type", "message_stop"}});
  return out;
}

// Gives in one object what a client would assemble from messages_stream without an error: the same
// text block, stop reason and usage. The two must be changed together. Each call takes a new id.
Json messages_answer(const std::string& model, const std::string& text) {
  return Json{{"id", next_id("msg_sim_")},
              {"type", "message"},
              {"role", "assistant"},
              {"model", model},
              {"content", Json::array({Json{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", 12}, {"output_tokens", 4}}}};
}

// Walks one message item through its life: response created, item added, part added, text delta,
// then the matching "done" events from the inside out, and the completed response. `item_id` ties
// the events of the item together, so it is made once here.
std::string responses_stream(const std::string& model, const std::string& text) {
  const std::string id = next_id("resp_sim_");
  const std::string item_id = next_id("msg_sim_");
  // Unix time in seconds, read once so that the first and last snapshots of the response carry the
  // same creation time.
  const long long created =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Each event takes the next number, so "response.created" has 0 and "response.completed" has 7.
  // A new event must take its number at its place in the stream, or the order breaks.
  int seq = 0;
  // Builds the response snapshot carried by the first and last events. Only the completed one has
  // usage, with 10 + 5 = 15 tokens. `status` is turned into a std::string because comparing two
  // char pointers would compare addresses, not text.
  auto response = [&](const char* status, Json output) {
    Json r = {{"id", id},         {"object", "response"}, {"created_at", created},
              {"status", status}, {"model", model},       {"output", std::move(output)}};
    if (std::string(status) == "completed")
      r["usage"] = {{"input_tokens", 10}, {"output_tokens", 5}, {"total_tokens", 15}};
    return r;
  };
  // The finished part and item are built once and reused by the "done" events and the final
  // snapshot, so these cannot disagree about the text.
  const Json part_done = {{"type", "output_text"}, {"text", text}, {"annotations", Json::array()}};
  const Json item_done = {{"id", item_id},
                          {"type", "message"},
                          {"status", "completed"},
                          {"role", "assistant"},
                          {"content", Json::array({part_done})}};
  std::string out;
  out += sse_event("response.created", Json{{"type", "response.created"},
                                            {"sequence_number", seq++},
                                            {"response", response("in_progress", Json::array())}});
  out += sse_event("response.output_item.added", Json{{"type", "response.output_item.added"},
                                                      {"sequence_number", seq++},
                                                      {"output_index", 0},
                                                      {"item",
                                                       {{"id", item_id},
                                                        {"type", "message"},
                                                        {"status", "in_progress"},
                                                        {"role", "assistant"},
                                                        {"content", Json::array()}}}});
  out += sse_event("response.content_part.added",
                   Json{{"type", "response.content_part.added"},
                        {"sequence_number", seq++},
                        {"item_id", item_id},
                        {"output_index", 0},
                        {"content_index", 0},
                        {"part", {{"type", "output_text"}, {"text", ""}, {"annotations", Json::array()}}}});
  // The full text travels in this one delta, so the deltas joined together equal the text repeated
  // in the "done" event that follows.
  out += sse_event("response.output_text.delta", Json{{"type", "response.output_text.delta"},
                                                      {"sequence_number", seq++},
                                                      {"item_id", item_id},
                                                      {"output_index", 0},
                                                      {"content_index", 0},
                                                      {"delta", text}});
  out += sse_event("response.output_text.done", Json{{"type", "response.output_text.done"},
                                                     {"sequence_number", seq++},
                                                     {"item_id", item_id},
                                                     {"output_index", 0},
                                                     {"content_index", 0},
                                                     {"text", text}});
  out += sse_event("response.content_part.done", Json{{"type", "response.content_part.done"},
                                                      {"sequence_number", seq++},
                                                      {"item_id", item_id},
                                                      {"output_index", 0},
                                                      {"content_index", 0},
                                                      {"part", part_done}});
  out += sse_event("response.output_item.done", Json{{"type", "response.output_item.done"},
                                                     {"sequence_number", seq++},
                                                     {"output_index", 0},
                                                     {"item", item_done}});
  out += sse_event("response.completed", Json{{"type", "response.completed"},
                                              {"sequence_number", seq++},
                                              {"response", response("completed", Json::array({item_done}))}});
  return out;
}

}  // namespace zephra::sim
