#!/usr/bin/env python3
"""Claude Desktop through the Windows zephra-ondara.exe under Wine: with the
stand-in app running on the account, connect it to the gateway simulator (the
app stopped, the profile and the library index written, the app started again
on the gateway data folder), check the status, return it to the account (the
app started again on its account folder, the index back without "appliedId"),
and connect again from the saved connection (the same profile reused).

The library starts with a profile of the user's own (not applied) and an index
member the program does not know: both must survive every step untouched.
The app's processes are watched from outside Wine, through /proc, so what the
program saw through the stand-in powershell.exe is checked independently.

Run by scripts/test-windows-desktop.sh, which makes the Wine prefix, installs
the stand-ins and starts the simulator.
Usage: windows_desktop_e2e.py EXE SANDBOX PRIMARY LEGACY CA CLAUDE_EXE
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

EXE, SANDBOX, PRIMARY, LEGACY, CA, CLAUDE = sys.argv[1:7]
WINE = os.environ["WINE"]
SCRATCH = os.environ["WINE_SCRATCH"]
KEY = "zp_test_demo_ondara"
MODEL = "claude-sonnet-5[1m]"
DISPLAY_NAME = "Cliente Zephra Ondara"
PROFILE_MEMBERS = [
    "inferenceProvider", "inferenceCredentialKind", "inferenceGatewayBaseUrl", "inferenceGatewayApiKey",
    "inferenceGatewayAuthScheme", "disableDeploymentModeChooser", "deploymentDisplayName",
    "deploymentDisplaySubtitle", "inferenceModels", "modelDiscoveryEnabled", "modelPrefer1mContext",
    "alwaysStartWithDefaultModel", "desktopHome", "isClaudeCodeForDesktopEnabled",
]

sandbox = Path(SANDBOX)
local = sandbox / "local"
library = local / "Claude-3p" / "configLibrary"
meta_path = library / "_meta.json"
records = local / "Zephra"

OWN_ID = "0b4cd1f2-5e6a-4b7c-8d9e-0f1a2b3c4d5e"
OWN_ENTRY = {"id": OWN_ID, "name": "Meu provedor", "cor": "azul"}
OWN_PROFILE = ('{\r\n  "inferenceProvider": "gateway",\r\n  "inferenceGatewayBaseUrl": "https://llm.example.org",\r\n'
               '  "deploymentDisplayName": "Meu provedor"\r\n}\r\n').encode()

failures = []
timings = []


def win(path):
    """Wine's name for a Unix path (Z: is the Unix root)."""
    return "Z:" + str(path).replace("/", "\\")


def comparable(folder):
    return folder.replace("/", "\\").rstrip("\\").lower()


ACCOUNT_FOLDER = comparable(win(local / "Claude"))
GATEWAY_FOLDER = comparable(win(local / "Claude-3p"))


def check(condition, what, detail=""):
    if condition:
        print(f"  ok   {what}")
    else:
        print(f"  FAIL {what}" + (f"\n       {detail}" if detail else ""))
        failures.append(what)
    return condition


def run(*args, key=False, timeout=180):
    argv = [WINE, EXE, "--demo", "--sandbox", win(sandbox), "--gateway", PRIMARY, "--legacy-gateway", LEGACY,
            "--ca", win(CA), *args, "--json"]
    assert KEY not in " ".join(argv)  # the key never rides on a command line
    env = dict(os.environ)
    env.pop("ZEPHRA_KEY", None)
    if key:
        env["ZEPHRA_KEY"] = KEY
    started = time.monotonic()
    # Files, not pipes: under Wine the app the program starts keeps the
    # program's standard output open for as long as it runs.
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=out_file, stderr=err_file,
                              timeout=timeout)
        out_file.seek(0)
        err_file.seek(0)
        out = out_file.read().decode("utf-8", "replace")
        err = err_file.read().decode("utf-8", "replace")
    timings.append((" ".join(args), time.monotonic() - started))
    try:
        value = json.loads(out)
    except ValueError:
        value = None
    return done.returncode, value, err + out


def status_of():
    status, value, err = run("status", "claude-desktop")
    if status != 0 or not value or not value.get("ok"):
        return {}
    return value["connection"]


def app_processes():
    """The stand-in app's live processes, seen from outside Wine: {unix pid: data folder or None}."""
    found = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            argv = (entry / "cmdline").read_bytes().decode("utf-8", "replace").split("\0")
        except OSError:
            continue
        # Wine shows a Windows process's arguments as its argv, quotes taken off.
        if not argv or SCRATCH.rsplit("/", 1)[-1] not in argv[0] or not argv[0].lower().endswith("claude.exe"):
            continue
        folders = [a[len("--user-data-dir="):].strip('"') for a in argv if a.lower().startswith("--user-data-dir=")]
        found[int(entry.name)] = comparable(folders[0]) if folders else None
    return found


def wait_for_app(folder, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        processes = app_processes()
        folders = {f for f in processes.values() if f}
        if len(processes) == 3 and folders == {folder}:
            return processes
        time.sleep(0.3)
    return app_processes()


def index():
    return json.loads(meta_path.read_text(encoding="utf-8"))


def written_form(value):
    """How the program writes a library file: two-space indent, UTF-8 as is, one line feed at the end."""
    return (json.dumps(value, indent=2, ensure_ascii=False) + "\n").encode("utf-8")


def main():
    library.mkdir(parents=True)
    own_meta = {"entries": [OWN_ENTRY], "preferenciaDoUsuario": {"tema": "escuro"}}
    meta_path.write_bytes(json.dumps(own_meta, indent=4).encode())
    (library / f"{OWN_ID}.json").write_bytes(OWN_PROFILE)

    print("the app, started on the account before the program runs")
    first = subprocess.Popen([WINE, CLAUDE], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    before = wait_for_app(ACCOUNT_FOLDER)
    check(len(before) == 3 and set(before.values()) == {None, ACCOUNT_FOLDER},
          "the app runs: a root and two children on the account folder", repr(before))

    print("status")
    connection = status_of()
    check(connection.get("available") is True, "Claude Desktop is available", repr(connection))
    check(connection.get("mode") == "account", "it is on the account", repr(connection))

    print("connect claude-desktop")
    status, value, err = run("connect", "claude-desktop", "--model", MODEL, key=True)
    if not check(status == 0 and value and value.get("ok"), "connect claude-desktop", err):
        return
    details = value.get("details", value)
    profile_id = details.get("profile_id", "")
    profile_path = library / f"{profile_id}.json"
    check(re.fullmatch(r"[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}", profile_id or "") is not None,
          "a new profile id", repr(details))
    check(details.get("restart") == {"was_running": True, "reopened": True, "gateway_mode": True},
          "the restart record: it was running, reopened, gateway mode", repr(details.get("restart")))
    check(first.poll() is not None, "the app that ran before was stopped")
    after = wait_for_app(GATEWAY_FOLDER)
    check(not set(before) & set(after), "none of its processes is left", repr((before, after)))
    check(len(after) == 3 and set(after.values()) == {None, GATEWAY_FOLDER},
          "the app runs again on the gateway data folder (Claude-3p)", repr(after))

    meta = index()
    gateway_entry = {"id": profile_id, "name": DISPLAY_NAME}
    expected_meta = {"entries": [OWN_ENTRY, gateway_entry], "preferenciaDoUsuario": {"tema": "escuro"},
                     "appliedId": profile_id}
    check(meta == expected_meta and list(meta) == list(expected_meta),
          "_meta.json: the user's entry and member kept, the gateway entry added, appliedId last", repr(meta))
    check(meta_path.read_bytes() == written_form(expected_meta), "_meta.json is written in the program's form")
    profile = json.loads(profile_path.read_text(encoding="utf-8")) if profile_path.is_file() else {}
    check(list(profile) == PROFILE_MEMBERS, "the profile has the fourteen members in order", repr(list(profile)))
    check(profile.get("inferenceProvider") == "gateway" and profile.get("inferenceGatewayAuthScheme") == "bearer"
          and profile.get("inferenceGatewayBaseUrl") == PRIMARY.rstrip("/")
          and profile.get("inferenceGatewayApiKey") == KEY and profile.get("deploymentDisplayName") == DISPLAY_NAME,
          "the profile names the gateway root, the key and the display name", repr(profile))
    models = profile.get("inferenceModels") or [{}]
    check(models[0].get("name") == MODEL and models[0].get("supports1m") is True and models[0].get("prefer1m") is True,
          "the chosen model is first, a one-million-token model", repr(models[:2]))
    check(profile_path.read_bytes() == written_form(profile), "the profile is written in the program's form")
    check((library / f"{OWN_ID}.json").read_bytes() == OWN_PROFILE, "the user's own profile is untouched")
    backups = sorted(p.name for p in library.iterdir() if ".bak-zephra-" in p.name)
    check(any(name.startswith("_meta.json.bak-zephra-") for name in backups), "the index was backed up", repr(backups))

    print("status after connect")
    connection = status_of()
    check(connection.get("mode") == "api" and connection.get("model") == MODEL, "status: api with the model",
          repr(connection))

    print("switch claude-desktop account")
    status, value, err = run("switch", "claude-desktop", "account")
    check(status == 0 and value and value.get("ok"), "switch claude-desktop account", err)
    result = (value or {}).get("details", value or {})
    check(result.get("changed") is True and result.get("restart") ==
          {"was_running": True, "reopened": True, "account_mode": True, "gateway_mode": False},
          "the account result: changed, reopened in account mode", repr(result))
    back = wait_for_app(ACCOUNT_FOLDER)
    check(not set(after) & set(back), "the gateway-mode processes are gone", repr((after, back)))
    check(len(back) == 3 and set(back.values()) == {None, ACCOUNT_FOLDER},
          "the app runs again on the account folder", repr(back))
    expected_meta.pop("appliedId")
    check(meta_path.read_bytes() == written_form(expected_meta),
          "_meta.json: appliedId removed, both entries and the user's member kept", meta_path.read_text("utf-8"))
    check(profile_path.is_file() and json.loads(profile_path.read_text("utf-8")) == profile,
          "the gateway profile stays in the library for the next connect")
    check((library / f"{OWN_ID}.json").read_bytes() == OWN_PROFILE, "the user's own profile is still untouched")
    connection = status_of()
    check(connection.get("mode") == "account" and connection.get("has_saved_connection") is True,
          "status: account, with the connection saved", repr(connection))

    print("switch claude-desktop api (the saved connection)")
    status, value, err = run("switch", "claude-desktop", "api")
    check(status == 0 and value and value.get("ok"), "switch claude-desktop api", err)
    again = wait_for_app(GATEWAY_FOLDER)
    check(len(again) == 3 and set(again.values()) == {None, GATEWAY_FOLDER},
          "the app runs on the gateway data folder again", repr(again))
    meta = index()
    check(meta.get("appliedId") == profile_id and meta.get("entries") == [OWN_ENTRY, gateway_entry],
          "the same profile is reused and applied, no new entry", repr(meta))

    stored = b"".join(p.read_bytes() for p in records.rglob("*") if p.is_file()) if records.is_dir() else b""
    check(stored != b"" and KEY.encode() not in stored, "the connection records do not hold the key in clear")
    lines = b"".join(Path(f"/proc/{pid}/cmdline").read_bytes() for pid in app_processes() if
                     Path(f"/proc/{pid}/cmdline").exists())
    check(KEY.encode() not in lines, "no app process carries the key on its command line")


if __name__ == "__main__":
    main()
    for what, seconds in timings:
        print(f"  time {seconds:5.1f} s  {what}")
    print(f"{len(failures)} failure(s)" if failures else "all checks passed")
    sys.exit(1 if failures else 0)
