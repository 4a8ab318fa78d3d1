// Automatic updates: an update task for every installed game whose catalogue
// release is newer than the installed one, while the setting allows it.
#pragma once

namespace korvendil::engine {

class Engine;

// With `auto_update_games` on and a catalogue in use, queues an automatic
// update (kind "update", auto true) for every installed game, in game-id
// order, whose catalogue revision is higher than the installed one, is not
// revoked in the library's records, and which has no task in the queue. Then
// saves tasks.json (unless it and its copy hold the queue already), sends
// "game-changed" for every task in the queue, in
// queue order, and wakes the job worker. With the setting off, or no
// catalogue, it does nothing at all.
void queue_auto_updates(Engine& engine);

}  // namespace korvendil::engine
