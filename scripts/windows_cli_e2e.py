#!/usr/bin/env python3
"""The Windows zephra-ondara.exe, end to end under Wine, against the gateway
simulator on loopback: status, validate, connect, test, backups, switch
api/account/previous and restore, for Codex and Claude Code, in a sandbox
whose path has spaces and non-ASCII letters. The user's files must come back
byte for byte, the protected records must not hold the key in clear, and the
key travels only through the environment (never a command line).

Run by scripts/test-windows-e2e.sh, which makes the Wine prefix and starts the
simulator; this file only drives the program and checks what it did.
Usage: windows_cli_e2e.py EXE SANDBOX PRIMARY LEGACY CA
"""
import json
import os
import re
import subprocess
import sys
from pathlib import Path

EXE, SANDBOX, PRIMARY, LEGACY, CA = sys.argv[1:6]
WINE = os.environ["WINE"]
KEY = "zp_test_demo_ondara"
CODEX_MODEL = "gpt-6-astra[1m]"
CLAUDE_MODEL = "claude-sonnet-5[1m]"

sandbox = Path(SANDBOX)
home = sandbox / "home"
codex_config = home / ".codex" / "config.toml"
claude_settings = home / ".claude" / "settings.json"
records = sandbox / "local" / "Zephra"

failures = []
checks = 0


def win(path):
    """Wine's name for a Unix path (Z: is the Unix root)."""
    return "Z:" + str(path).replace("/", "\\")


def check(condition, what, detail=""):
    global checks
    checks += 1
    if condition:
        print(f"  ok   {what}")
    else:
        print(f"  FAIL {what}" + (f"\n       {detail}" if detail else ""))
        failures.append(what)


def run(*args, key=False, demo_gateway=True, timeout=120):
    argv = [WINE, EXE, "--demo", "--sandbox", win(sandbox)]
    if demo_gateway:
        argv += ["--gateway", PRIMARY, "--legacy-gateway", LEGACY, "--ca", win(CA)]
    argv += list(args)
    assert KEY not in " ".join(argv)  # the key never rides on a command line
    env = dict(os.environ)
    env.pop("ZEPHRA_KEY", None)
    if key:
        env["ZEPHRA_KEY"] = KEY
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    out = done.stdout.decode("utf-8", "replace")
    err = done.stderr.decode("utf-8", "replace")
    return done.returncode, out, err


def run_json(*args, key=False, demo_gateway=True):
    status, out, err = run(*args, "--json", key=key, demo_gateway=demo_gateway)
    try:
        value = json.loads(out)
    except ValueError:
        value = None
    return status, value, err


def status_of(tool):
    status, value, err = run_json("status", tool)
    if status != 0 or not value or not value.get("ok"):
        return {}
    return value["connection"]


# The user's files as Windows users have them: a byte-order mark and CR LF in
# Codex's (every rewrite writes UTF-8 without the mark, with LF line ends), a
# Claude Code file in the JSON text form the program writes.
CODEX_ORIGINAL_CRLF = (
    "\ufeff# Minha configuração do Codex\r\n"
    'model = "o3"\r\n'
    'approval_policy = "on-request"  # comentário ao lado\r\n'
    "\r\n"
    "[tui]\r\n"
    "notifications = true\r\n"
    '# theme = "dark"\r\n'
    "\r\n"
    "[projects.'C:\\Users\\João Silva\\código']\r\n"
    'trust_level = "trusted"\r\n'
).encode("utf-8")
CODEX_ORIGINAL = CODEX_ORIGINAL_CRLF.decode("utf-8").lstrip("\ufeff").replace("\r\n", "\n").encode("utf-8")

CLAUDE_OTHER_PROVIDER = (
    "{\n"
    '  "$schema": "https://json.schemastore.org/claude-code-settings.json",\n'
    '  "env": {\n'
    '    "ANTHROPIC_BASE_URL": "https://llm.exemplo.com.br",\n'
    '    "ANTHROPIC_AUTH_TOKEN": "tok-do-outro-provedor",\n'
    '    "MEU_AJUSTE": "ação"\n'
    "  },\n"
    '  "model": "claude-outro",\n'
    '  "permissions": {\n'
    '    "allow": [\n'
    '      "Bash(npm test)"\n'
    "    ]\n"
    "  }\n"
    "}\n"
).encode("utf-8")


def main():
    codex_config.parent.mkdir(parents=True, exist_ok=True)
    claude_settings.parent.mkdir(parents=True, exist_ok=True)
    codex_config.write_bytes(CODEX_ORIGINAL_CRLF)
    claude_settings.write_bytes(CLAUDE_OTHER_PROVIDER)

    print("status before anything")
    status, value, err = run_json("status")
    check(status == 0 and isinstance(value, list) and len(value) == 3, "status lists the three tools", err)
    if isinstance(value, list) and len(value) == 3:
        by_tool = {entry["connection"]["tool"]: entry["connection"] for entry in value}
        check(by_tool.get("codex", {}).get("mode") == "account", "Codex starts on its account")
        check(by_tool.get("claude-code", {}).get("mode") == "other", "Claude Code starts on another provider")
        check(by_tool.get("claude-desktop", {}).get("tool") == "claude-desktop", "Claude Desktop is listed")

    print("validate")
    status, value, err = run_json("validate", "codex", key=True)
    ok = status == 0 and value and value.get("ok")
    check(ok, "validate codex answers the key's models", err)
    if ok:
        ids = [m["id"] for m in value["models"]]
        check(CODEX_MODEL in ids, f"{CODEX_MODEL} is among them")
        check(value["config_path"].lower().startswith("z:\\") and "config.toml" in value["config_path"],
              "the configuration path is a Windows path", value["config_path"])

    for tool, path, model, original in (("codex", codex_config, CODEX_MODEL, CODEX_ORIGINAL),
                                        ("claude-code", claude_settings, CLAUDE_MODEL, CLAUDE_OTHER_PROVIDER)):
        print(f"{tool}: connect, test, backups")
        status, value, err = run_json("connect", tool, "--model", model, key=True)
        check(status == 0 and value and value.get("ok"), f"connect {tool}", err)
        conn = status_of(tool)
        check(conn.get("mode") == "api" and conn.get("model") == model and not conn.get("needs_repair"),
              f"{tool} is on the gateway with {model}", json.dumps(conn))
        text = path.read_text(encoding="utf-8")
        if tool == "codex":
            check('model_provider = "zephra"' in text, "config.toml names the gateway provider")
            check("# Minha configuração do Codex" in text and '# theme = "dark"' in text
                  and "código" in text, "comments and the user's tables survive")
            catalog = re.search(r'model_catalog_json = "([^"]*)"', text)
            check(catalog is not None and re.match(r"^[A-Za-z]:/", catalog.group(1)) is not None,
                  "the catalog is named by an absolute Windows path", catalog.group(1) if catalog else text)
            check((path.parent / "zephra-models.json").is_file(), "the catalog is written beside config.toml")
        else:
            settings = json.loads(text)
            check(settings["env"].get("MEU_AJUSTE") == "ação" and settings.get("permissions"),
                  "unknown members survive")
        status, value, err = run_json("test", tool)
        check(status == 0 and value and value.get("ok"), f"test {tool} streams an answer", err)
        status, value, err = run_json("backups", tool)
        backups = value.get("backups", []) if value else []
        check(status == 0 and len(backups) >= 1, f"backups of {tool} are listed", err)
        check(all(Path(str(b["path"]).replace("\\", "/").replace("Z:", "", 1)).is_file() for b in backups),
              "every listed backup exists")

    print("codex: back to the account, again to the gateway, back again")
    status, value, err = run_json("switch", "codex", "account")
    check(status == 0 and value and value.get("ok"), "switch codex account", err)
    check(codex_config.read_bytes() == CODEX_ORIGINAL,
          "config.toml is back: the same text, written without the byte-order mark and with LF line ends")
    # From here on the original is in the program's own text form: it must
    # come back byte for byte.
    status, value, err = run_json("switch", "codex", "api")
    check(status == 0 and value and value.get("ok") and status_of("codex").get("mode") == "api",
          "switch codex api uses the saved key", err)
    status, value, err = run_json("switch", "codex", "account")
    check(status == 0 and codex_config.read_bytes() == CODEX_ORIGINAL, "and back again, byte for byte", err)

    print("claude-code: back to the previous provider")
    status, value, err = run_json("switch", "claude-code", "previous")
    check(status == 0 and value and value.get("ok"), "switch claude-code previous", err)
    check(claude_settings.read_bytes() == CLAUDE_OTHER_PROVIDER, "settings.json is back byte for byte")
    check(status_of("claude-code").get("mode") == "other", "Claude Code is on the other provider again")

    print("restore a gateway backup")
    status, value, err = run_json("backups", "claude-code")
    on_gateway = [b for b in (value or {}).get("backups", []) if b.get("mode") == "api"]
    check(len(on_gateway) >= 1, "a backup on the gateway is listed", json.dumps(value)[:400])
    if on_gateway:
        status, value, err = run_json("restore", "claude-code", on_gateway[0]["id"])
        check(status == 0 and value and value.get("ok"), "restore claude-code", err)
        check(status_of("claude-code").get("mode") == "api", "the restored file is on the gateway")
        status, value, err = run_json("switch", "claude-code", "previous")
        check(status == 0 and claude_settings.read_bytes() == CLAUDE_OTHER_PROVIDER,
              "previous after the restore gives the other provider back", err)

    print("the protected records")
    files = [p for p in records.rglob("*") if p.is_file()] if records.is_dir() else []
    check(any(p.suffix == ".json" or "connections" in str(p) for p in files), "records were written", str(files))
    leaked = [str(p) for p in files if KEY.encode() in p.read_bytes()]
    check(not leaked, "no record holds the key in clear", ", ".join(leaked))

    print("the demo's own simulator, inside the Windows program")
    demo_sandbox = sandbox.parent / "demo própria"
    argv = [WINE, EXE, "--demo", "--sandbox", win(demo_sandbox), "validate", "claude-code", "--json"]
    env = dict(os.environ, ZEPHRA_KEY=KEY)
    done = subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    try:
        value = json.loads(done.stdout.decode("utf-8", "replace"))
    except ValueError:
        value = None
    check(done.returncode == 0 and value and value.get("ok") and value.get("models"),
          "validate against the built-in simulator", done.stderr.decode("utf-8", "replace")[-600:])

    if failures and os.environ.get("ZEPHRA_E2E_SHOW"):
        print(repr(codex_config.read_bytes()))
        print(repr(claude_settings.read_bytes()))
    print(f"{checks - len(failures)} of {checks} checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
