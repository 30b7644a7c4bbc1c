// Failures by cause: a title that says what went wrong (no connection, the
// gateway refused, the key, the file), the program's own text, and the short
// code kept apart as a detail the user may copy for support.

const KEY_TEXTS = [
  "Cole sua chave Zephra Ondara completa.",
  "Cole a chave Zephra Ondara completa",
  "A chave foi recusada ou está desativada.",
  "O período desta chave terminou.",
  "O limite de uso desta chave foi atingido.",
  "Esta rede não está autorizada para a chave.",
  "A chave não autorizou a inferência",
];

const CONNECTION_CODES = new Set(["DNS", "TEMPO", "REDE", "CERTIFICADO"]);

// "… Código: SERVIDOR/TEMPO." → ["SERVIDOR", "TEMPO"]
export function gatewayCodes(text) {
  const match = /Código:\s*([A-Z/]+)\.?\s*$/u.exec(text ?? "");
  return match ? match[1].split("/").filter(Boolean) : [];
}

// The text without its trailing code (the code is shown as a detail).
export function withoutCode(text) {
  return (text ?? "").replace(/\s*Código:\s*[A-Z/]+\.?\s*$/u, "");
}

// answer: {ok: false, error, code?}. Returns {cause, title, text, codes}.
export function describeFailure(answer, what) {
  const error = answer?.error ?? "";
  const code = answer?.code ?? "";
  const codes = gatewayCodes(error);
  const onlyAnswered = codes.length > 0 && codes.every((c) => !CONNECTION_CODES.has(c));
  let cause;
  if (code === "busy") cause = "busy";
  else if (code === "unavailable") cause = "unavailable";
  else if (code === "invalid_key" || code === "test_key" || (!code && KEY_TEXTS.some((t) => error.startsWith(t)))) cause = "key";
  else if (code === "permission" || code === "file" || code === "invalid_file" || /arquivo|\bTOML\b|\bJSON\b|salvar|pasta/iu.test(error)) cause = "file";
  else if (code === "refused" || code === "test_refused" || code === "test_http") cause = "refused";
  else if (code === "network" || code === "test_network" || code === "test_timeout" || codes.length > 0)
    cause = onlyAnswered ? "refused" : "offline";
  else if (code === "not_connected" || code === "test_not_gateway") cause = "not_connected";
  else cause = "other";
  const titles = {
    busy: "Outra alteração está em andamento",
    unavailable: "Indisponível neste sistema",
    key: "A chave foi recusada",
    refused: "O gateway recusou o pedido",
    offline: "Sem conexão com o gateway",
    file: "Problema com o arquivo da ferramenta",
    not_connected: "A ferramenta não está no gateway",
    other: `Não foi possível ${what}`,
  };
  const allCodes = codes.length ? codes : code ? [code] : [];
  return { cause, title: titles[cause], text: withoutCode(error) || titles[cause], codes: allCodes };
}

function localTime(date) {
  const pad = (n) => String(n).padStart(2, "0");
  const offset = -date.getTimezoneOffset();
  const sign = offset >= 0 ? "+" : "-";
  const abs = Math.abs(offset);
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())} (UTC${sign}${pad(Math.floor(abs / 60))}:${pad(abs % 60)})`;
}

// What "Copiar detalhes" puts on the clipboard: the operation, the text, the
// code, the time and the gateway's host. Never the key: no text of the
// program holds it, and the field's value is never read here.
export function failureDetails({ operation, failure, when, gatewayHost, version }) {
  return [
    `Zephra Ondara ${version ?? ""}`.trim(),
    `Operação: ${operation}`,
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
