# Sourced by the window tests and benches: `offline`, a command prefix that runs a program in a
# new network namespace with only loopback (as root, or in a user namespace of one's own), or
# nothing where none can be made. The program's start-up asks the maker's service for updates,
# and no traffic is to leave here.
offline=()
for try in "unshare -n" "unshare -rn"; do
  if $try sh -c 'ip link set lo up' 2>/dev/null; then
    offline=($try sh -c 'ip link set lo up && exec "$@"' sh)
    break
  fi
done
[ ${#offline[@]} -gt 0 ] || echo "$(basename "$0" .sh): no network namespace here; the program runs on the machine's network"
