#!/usr/bin/env bash
# The demo without a display, run by scripts/run.sh under xvfb-run: starts the
# launcher, waits for the line it writes once the page has drawn its first
# screen with the catalogue's pictures loaded, then saves a screenshot of the
# screen, taken again until it shows the catalogue (the window's contents can
# reach the display a few frames after the page drew them), and closes the
# launcher.
#   demo_window_shot.sh LAUNCHER LOG SHOT SECONDS
# LOG is the launcher's launcher.log, SHOT the PNG to save; the whole wait
# (the signal, then a picture that shows the catalogue) ends after SECONDS.
# Exit 0 with SHOT saved, else 1 with a French message naming the log.
set -u
launcher=$1
log=$2
shot=$3
seconds=$4
here=$(dirname "$0")
signal="premier écran de la page affiché"

# Only a line of this run counts: the log keeps the earlier runs' lines.
offset=$(stat -c %s "$log" 2>/dev/null || echo 0)
rm -f "$shot" "${shot%.png}-vide.png"
"$launcher" &
launcher_pid=$!
SECONDS=0

seen=false
while [ "$SECONDS" -lt "$seconds" ] && kill -0 "$launcher_pid" 2>/dev/null; do
  size=$(stat -c %s "$log" 2>/dev/null || echo 0)
  [ "$size" -lt "$offset" ] && offset=0  # the log rotated: a new file
  if tail -c +$((offset + 1)) "$log" 2>/dev/null | grep -qF "$signal"; then
    seen=true
    break
  fi
  sleep 0.2
done

saved=false
reason=""
if $seen; then
  while :; do
    if xwd -root -silent >"$shot.xwd"; then
      reason=$(python3 "$here/demo_shot.py" save "$shot.xwd" "$shot" --catalogue) && { saved=true; break; }
    else
      reason="xwd a échoué"
    fi
    [ "$SECONDS" -lt "$seconds" ] && kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 1
  done
fi
rm -f "$shot.xwd"
alive=false
kill -0 "$launcher_pid" 2>/dev/null && alive=true
# The window closes the ordinary way: SIGTERM runs the same exit steps.
kill -TERM "$launcher_pid" 2>/dev/null
wait "$launcher_pid" 2>/dev/null

if $saved; then
  exit 0
fi
if ! $seen && ! $alive; then
  echo "KORVENDIL : le lanceur s'est arrêté avant d'afficher le catalogue. Journal du lanceur : $log"
elif ! $seen; then
  echo "KORVENDIL : le lanceur n'a pas signalé son premier écran en $seconds s. Journal du lanceur : $log"
else
  [ -f "$shot" ] && mv "$shot" "${shot%.png}-vide.png"
  echo "KORVENDIL : la capture d'écran ne montre pas le catalogue ($reason) ; dernière capture : ${shot%.png}-vide.png. Journal du lanceur : $log"
fi
exit 1
