# Shared by bench/plan/run and bench/deploy/run: a Release build, an emulator with latency on a
# free loopback port, and a deployment file of N targets. Source it; it sets orvane, URL, tmp.
# The caller sets LATENCY (e.g. 100ms) and TARGETS before sourcing, and may set EMULATOR_FLAGS.
set -euo pipefail
dir=${1:-build-release}
if [[ ! -f "$dir/build.ninja" ]]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null
fi
build_log=$(cmake --build "$dir" --target orvane orvane-emulator 2>&1) || { echo "$build_log" >&2; exit 1; }
orvane=$(realpath "$dir/bin/orvane")
command -v hyperfine >/dev/null || { echo "hyperfine is needed" >&2; exit 1; }

tmp=$(mktemp -d)
emu_pid=
cleanup() {
  [[ -n $emu_pid ]] && kill "$emu_pid" 2>/dev/null && wait "$emu_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

mkfifo "$tmp/url"
ORVANE_EMULATOR_USERNAME=bench ORVANE_EMULATOR_PASSWORD=bench-password \
  "$dir/bin/orvane-emulator" --listen 127.0.0.1:0 --quiet --latency "$LATENCY" ${EMULATOR_FLAGS:-} >"$tmp/url" 2>"$tmp/emulator.log" &
emu_pid=$!
read -r -t 10 URL <"$tmp/url" || { echo "the emulator did not start" >&2; cat "$tmp/emulator.log" >&2; exit 1; }
cat "$tmp/url" >/dev/null &

# Login with a user name and password, as an operator would run it: one login round trip.
mkdir "$tmp/home"
export HOME=$tmp/home TZ=UTC ZUMIRA_BASE_URL=$URL ZUMIRA_USERNAME=bench ZUMIRA_PASSWORD=bench-password
unset ZUMIRA_TOKEN

{
  printf 'kind: orvane-deployment\nmetadata:\n  name: bench\n  appVersion: "1.0"\n  organization: acme\n'
  printf 'spec:\n  k8sApp:\n    manifestFile: app.yaml\n  infraTemplate:\n'
  for i in $(seq "$TARGETS"); do
    printf '    - region: EU\n      cloudletOrg: op\n      cloudletName: site-%d\n      flavorName: small\n' "$i"
  done
} >"$tmp/deploy.yaml"
printf 'apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: bench\n' >"$tmp/app.yaml"

control() { curl -s -X "$1" "$URL/_control/$2" ${3:+-d "$3"}; }
