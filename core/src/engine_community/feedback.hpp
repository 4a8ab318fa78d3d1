// Bug reports and suggestions sent to the service, about the launcher or one
// game, optionally with a technical part that describes the installation.
// Nothing is stored and no event is sent.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "engine/engine.hpp"
#include "json/json.hpp"
#include "sysinfo/os_info.hpp"

namespace korvendil::engine_community {

// Where the system description comes from; tests hand in their own.
using OsInfoReader = std::function<sysinfo::OsInfo()>;

// True when the address has an acceptable shape: one local part, an '@', a
// domain with a dot that does not begin with one, no final dot, at most 200
// bytes, and none of the characters an address never holds.
bool looks_like_email(std::string_view address);

// The technical part {launcher_version, os, os_version, arch, channel,
// game_version}, each text filtered to its own characters and length, and
// the game's installed version only for an installed game. It carries no
// key, token or path. Takes the engine lock only to read the version. Never fails.
json::JsonValue feedback_tech_info(engine::Engine& engine, std::optional<std::string_view> game_id,
                                   const OsInfoReader& read_os = sysinfo::read_os_info);

// Checks the page's report, sends it to "/api/v1/feedback" and answers
// {ok: true, reference} (reference null unless "KV-" and 5 to 12 digits), or
// the failed reply: disabled when the community document switches feedback
// off, invalid with the one offending field, or the service's refusal.
json::JsonValue submit_feedback(engine::Engine& engine, const json::JsonValue& request,
                                const OsInfoReader& read_os = sysinfo::read_os_info);

}  // namespace korvendil::engine_community
