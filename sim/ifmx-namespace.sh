#!/bin/sh
# The data-services daemon as the simulated watch runs it, in a user and
# network namespace of its own (run it under `unshare -Urn`):
#   sim/ifmx-namespace.sh <ifmxd_host> <module> <netd_host> <flowprid_service> <fifo> \
#     [<ifmxd_host argument>...]
# wlan0 (a veth, its peer wlan0_peer) is the transport, rmnet_ll0 (peer
# rmnet_ll0_m, down) the modem's link-local interface, rmnet_rev0 (peer
# rmnet_rev0_m) the device of the modem's first reverse link. The network daemon
# netd_host ("android.system.net.netd.INetd/default") is started first and
# registered before the daemon starts; its "ready" line is printed. The
# flow-priority service flowprid_service serves its socket under the root
# before the daemon starts too. The daemon
# is started again a second after it dies (as init restarts the service);
# TERM or INT ends them all. The fifo path carries netd_host's output and is
# removed once opened.
. "$(dirname "$0")/own_child.sh"
ifmxd_host="$1"; module="$2"; netd_host="$3"; flowprid_service="$4"; fifo="$5"
shift 5
ip link set lo up && ip link add wlan0 type veth peer name wlan0_peer &&
  ip link set wlan0_peer up && ip link set wlan0 up &&
  ip link add rmnet_ll0 type veth peer name rmnet_ll0_m &&
  ip link add rmnet_rev0 type veth peer name rmnet_rev0_m || exit 1
rm -f "$fifo" && mkfifo "$fifo" || exit 1
"$netd_host" >"$fifo" </dev/null & netd=$!
exec 3<"$fifo"; rm -f "$fifo"
read -r ready <&3 && echo "$ready"
cat <&3 &
"$flowprid_service" </dev/null & flowprid=$!
tries=0
until [ -S "${VEK_SIM_ROOT:-}/dev/socket/flowprid/flowprid" ]; do
  tries=$((tries + 1))
  [ $tries -le 100 ] && own_child "$flowprid" || { echo "ifmx-namespace: no flowprid"; break; }
  sleep 0.05
done
stopping=""
trap 'stopping=1; stop_own "$ifmxd" "$netd" "$flowprid"' TERM INT
while :; do
  "$ifmxd_host" --module "$module" --ll-iface rmnet_ll0 "$@" </dev/null & ifmxd=$!
  # A wait cut short by a signal is taken up again until the daemon has ended.
  while :; do
    wait $ifmxd; status=$?
    own_child "$ifmxd" || break
  done
  [ -z "$stopping" ] && [ "$status" -gt 128 ] || break
  echo "ifmx-namespace: ifmxd_host ended with status $status, started again"
  sleep 1
done
stop_own "$netd" "$flowprid"
wait
