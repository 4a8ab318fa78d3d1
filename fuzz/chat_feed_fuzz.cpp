// The chat feed and block list readers on any bytes: they must not crash,
// leak or hang, and a success must keep its bounds: at most 50 messages, 40
// templates and 500 blocks, ids of 32 lower-case hex digits, a wait of at
// most an hour, a polling interval of 5 to 120 s, and never free text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine_live/chat_records.hpp"
#include "engine_live/chat_replies.hpp"
#include "json/json.hpp"

namespace {

using namespace korvendil;

void check_ids(const json::JsonValue& reply, const char* list, std::size_t most) {
    const auto& records = *json::get_json_field(reply, list)->as_array();
    if (records.size() > most) __builtin_trap();
    for (const auto& record : records) {
        if (!engine_live::is_hex32_id(*json::get_json_str(record, "id"))) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string body(reinterpret_cast<const char*>(data), size);
    auto feed = engine_live::feed_reply(body);
    if (json::get_json_bool(feed, "ok") == true) {
        check_ids(feed, "messages", engine_live::kMaxChatMessages);
        if (json::get_json_field(feed, "templates")->as_array()->size() > engine_live::kMaxChatTemplates)
            __builtin_trap();
        if (*json::get_json_uint(feed, "next_post_in") > 3600) __builtin_trap();
        auto poll = *json::get_json_uint(feed, "poll");
        if (poll < 5 || poll > 120 || json::get_json_bool(feed, "free_text") != false) __builtin_trap();
    }
    auto blocks = engine_live::blocks_reply(body);
    if (json::get_json_bool(blocks, "ok") == true) check_ids(blocks, "blocks", engine_live::kMaxChatBlocks);
    (void)engine_live::me_reply(body);
    return 0;
}
