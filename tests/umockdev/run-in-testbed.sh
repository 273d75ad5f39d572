#!/bin/sh
# Runs a test program under umockdev's preload: run-in-testbed.sh WRAPPER
# PROGRAM [ARGS...]. A sanitizer runtime refuses to come after a preloaded
# library; here that order is intended, and the rest of ASAN_OPTIONS stays.
wrapper=$1
shift
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
exec "$wrapper" "$@"
