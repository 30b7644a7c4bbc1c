// Failures by kind: the program gives each failure a code that says who
// failed and why, a title that names it, the program's own text, a line
// saying who failed when the text does not (the gateway answered, nothing was
// sent), the one next step, and whether trying again as it is can help. The
// gateway's short codes are kept apart as a detail the user may copy.

// The key itself is the problem: the field is marked and gets the focus.
const KEY_KINDS = new Set(["key_format", "invalid_key", "key_expired", "quota_exceeded", "ip_restricted"]);

// "… Código: SERVIDOR/TEMPO." → ["SERVIDOR", "TEMPO"]
export function gatewayCodes(text) {
  const match = /Código:\s*([A-Z/]+)\.?\s*$/u.exec(text ?? "");
  return match ? match[1].split("/").filter(Boolean) : [];
}

// The text without its trailing code (the code is shown as a detail).
export function withoutCode(text) {
  return (text ?? "").replace(/\s*Código:\s*[A-Z/]+\.?\s*$/u, "");
}

// answer: the program's failure form {ok: false, error, code, title, cause,
// next_step, retry}; a failure of the page itself has only an error.
// Returns {kind, title, text, cause, next, retry, codes, key}.
export function describeFailure(answer, what) {
  const error = answer?.error ?? "";
  const kind = typeof answer?.code === "string" && answer.code ? answer.code : "unexpected";
  const title = typeof answer?.title === "string" && answer.title ? answer.title : `Não foi possível ${what}`;
  const codes = gatewayCodes(error);
  return {
    kind,
    title,
    text: withoutCode(error) || title,
    cause: typeof answer?.cause === "string" ? answer.cause : "",
    next: typeof answer?.next_step === "string" ? answer.next_step : "",
    retry: answer?.retry !== false,
    key: KEY_KINDS.has(kind),
    codes: codes.length ? codes : [kind],
  };
}

function localTime(date) {
  const pad = (n) => String(n).padStart(2, "0");
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())} (UTC${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)})`;
}

// What "Copiar detalhes" puts on the clipboard: the operation, the kind, the
// text, the code, the time and the gateway's host. Never the key: no text of
// the program holds it, and the field's value is never read here.
export function failureDetails({ operation, failure, when, gatewayHost, version }) {
  return [
    `Zephra Ondara ${version ?? ""}`.trim(),
    `Operação: ${operation}`,
    `Problema: ${failure.title} (${failure.kind})`,
    `Erro: ${failure.text}`,
    `Código: ${failure.codes.length ? failure.codes.join("/") : "—"}`,
    `Quando: ${localTime(when)}`,
    `Gateway: ${gatewayHost || "—"}`,
  ].join("\n");
}

export function hostOf(url) {
  try {
    return new URL(url).host;
  } catch {
    return "";
  }
}
