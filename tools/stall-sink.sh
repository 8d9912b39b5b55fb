#!/usr/bin/env bash
# Stalls the sound output of the test environment (tools/test-env.sh) for the
# given seconds so that a player sees it: the null sink is suspended, so nothing
# more is heard, and its server stopped, so Wine's output takes no more sound and
# its cursor stands; then both go on. (With the sink suspended alone, Wine's
# output plays on into its own buffer: its cursor runs on at two thirds of its
# pace for three times as long as the sink stood.) Runs in the environment's
# variables (XDG_RUNTIME_DIR, PULSE_SERVER); the server goes on also when this
# script is stopped.
set -eu
seconds=${1:?seconds}
pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
pactl suspend-sink null 1
trap 'kill -CONT "$pid"' EXIT
kill -STOP "$pid"
sleep "$seconds"
kill -CONT "$pid"
pactl suspend-sink null 0
