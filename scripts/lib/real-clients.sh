# Sourced by the real-client suites (scripts/test-real-clients.sh on Linux,
# scripts/test-real-clients-windows.sh under Wine): the pinned client versions,
# the simulator, and how a case is judged and reported. The sourcing script
# defines fail_setup, SIM and WORK before it starts a simulator.

declare -A PACKAGE=([codex]=@openai/codex [claude-code]=@anthropic-ai/claude-code)
# One pin for both platforms; each suite records the sha512 of its own packages.
declare -A VERSION=([codex]=0.177.3 [claude-code]=2.1.347)
declare -A PINNED=([codex]=1 [claude-code]=1)

# ZEPHRA_REAL_CLIENT_VERSIONS="codex=latest,claude-code=VERSION": a maintainer's
# choice of versions, fetched without the content pin.
real_clients_choose_versions() {
  [[ -n ${ZEPHRA_REAL_CLIENT_VERSIONS:-} ]] || return 0
  local pair name version
  local -a overrides
  IFS=',' read -ra overrides <<<"$ZEPHRA_REAL_CLIENT_VERSIONS"
  for pair in "${overrides[@]}"; do
    name=${pair%%=*} version=${pair#*=}
    [[ -n ${PACKAGE[$name]:-} && -n $version && $pair == *=* ]] ||
      fail_setup "ZEPHRA_REAL_CLIENT_VERSIONS: expected codex=VERSION,claude-code=VERSION, got '$pair'"
    [[ $version =~ ^[A-Za-z0-9._+-]+$ ]] || fail_setup "ZEPHRA_REAL_CLIENT_VERSIONS: odd version '$version'"
    if [[ $version == latest ]]; then
      version=$(npm view "${PACKAGE[$name]}@latest" version 2>/dev/null) || fail_setup "npm view ${PACKAGE[$name]} failed"
    fi
    VERSION[$name]=$version
    PINNED[$name]=0
  done
}

SIM_PID=
stop_sim() {
  if [[ -n $SIM_PID ]]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
  fi
}

# start_sim NAME [OPTIONS...]: one simulator at a time; sets PRIMARY, LEGACY, CA, RECORDS.
start_sim() {
  local name=$1
  shift
  stop_sim
  local dir=$WORK/sim-$name
  mkdir -p "$dir"
  CA=$dir/ca.pem
  RECORDS=$dir/requests.jsonl
  "$SIM" --ca-out "$CA" --record-file "$RECORDS" "$@" >"$dir/sim.out" 2>&1 &
  SIM_PID=$!
  for _ in $(seq 100); do grep -q '^ca:' "$dir/sim.out" 2>/dev/null && break; sleep 0.1; done
  PRIMARY=$(sed -n 's/^primary: //p' "$dir/sim.out")
  LEGACY=$(sed -n 's/^legacy: //p' "$dir/sim.out")
  [[ $PRIMARY == https://127.0.0.1:* ]] || fail_setup "the simulator did not start: $(cat "$dir/sim.out")"
}

# Anything that tries to leave the machine meets a closed loopback port.
DEAD_PROXY=http://127.0.0.1:9
NO_PROXY_LIST=127.0.0.1,127.0.0.2,localhost

# Checks the simulator's records of one client run (JSON lines) with node.
check_records() {  # check_records PATH MODEL...: a streamed, credentialed POST to PATH naming one of MODEL
  node -e '
    const fs = require("fs");
    const [file, path, ...models] = process.argv.slice(1);
    const lines = fs.readFileSync(file, "utf8").split("\n").filter(Boolean).map(JSON.parse);
    const hit = lines.find(r => r.method === "POST" && r.path === path && r.credential === "bearer" &&
                                r.key_accepted && r.stream === true && models.includes(r.model));
    if (!hit) {
      console.log("  simulator saw:");
      for (const r of lines) console.log("   ", r.method, r.path, "credential=" + (r.credential || "none"),
                                         "model=" + r.model, "stream=" + r.stream);
      process.exit(1);
    }' "$RECORDS" "$@"
}

ANSWER="Olá! Esta resposta vem do simulador do gateway Zephra Ondara."
PASSED=0
FAILED=0
report() {  # report CASE OK DETAILS_FILE...
  local name=$1 ok=$2
  shift 2
  if [[ $ok == 1 ]]; then
    echo "PASS $name"
    PASSED=$((PASSED + 1))
  else
    echo "FAIL $name"
    FAILED=$((FAILED + 1))
    for f in "$@"; do [[ -s $f ]] && sed 's/^/  | /' "$f" | tail -n 60; done
  fi
}

WIRE_PATH_codex=/v1/responses
WIRE_PATH_claude_code=/v1/messages
