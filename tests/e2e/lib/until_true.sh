# Sourced by the window tests and benches: polls a state of the window or the database.
until_true() {  # seconds command...: polls until the command succeeds
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
