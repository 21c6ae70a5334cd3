#!/bin/sh
# Runs a sound test (qn_add_test PULSE) on the suite's sound card: the PulseAudio daemon that
# scripts/lib/test-env.sh keeps for the tests that play into, record from or mute it, one at a time
# (ctest resource lock "pulse-default-sink"). Other tests reach only the spare daemon. Outside that
# environment the test keeps the PULSE_SERVER it has. Usage: with-sound-card.sh <test> [args...]
if [ -n "${QN_SOUND_CARD:-}" ]; then
  PULSE_SERVER=$QN_SOUND_CARD
  export PULSE_SERVER
fi
exec "$@"
