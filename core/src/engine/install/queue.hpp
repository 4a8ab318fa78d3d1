// The page's hold on the task queue: queue an install, update or repair (or
// resume a paused task), and pause or cancel a task. Each answers with the
// game's view and reports the change as "game-changed".
#pragma once

#include <cstdint>
#include <string_view>

#include "errors/result.hpp"
#include "json/json.hpp"

namespace korvendil::engine {

class Engine;

// Queues the game's task, or turns its paused task back to "queued"; a task
// already queued or running is left as it is. Wakes the job worker. Fails
// with invalid_path (game id), unknown (store edition), game_running, server
// "aucune version disponible pour ce jeu" or revoked.
Result<json::JsonValue> request_install(Engine& engine, std::string_view game_id);

// Pause (1) or cancel (2): a running task gets the request in its control
// byte; a waiting one is paused in place, or cancelled at once with its
// partial download. A game without a task gets its view, and nothing is
// saved or sent.
Result<json::JsonValue> set_task_control(Engine& engine, std::string_view game_id, std::uint8_t action);

}  // namespace korvendil::engine
