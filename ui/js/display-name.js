// Model display names, by the same rules as the program's own display_name,
// so a model reads the same in the status as in the model list.

const CONTEXT_MARKERS = /\[(?:1m|200k)\]/giu;
const DATE_SUFFIX = /-\p{Nd}{8}$/u;
const CLAUDE =
  /^claude-(?:(\p{Nd}+(?:-\p{Nd}+)*)-)?(sonnet|opus|haiku|fable|mythos)(?:-(\p{Nd}+(?:[.-]\p{Nd}+)*))?$/iu;
// A trailing "1M" marker, with "\b" before it: the character before "1" must
// not be a letter, digit or "_".
const TRAILING_1M = /\s*\(?(?<![\p{L}\p{N}_])1M\)?\s*$/iu;

function titleCase(text) {
  let out = "";
  let afterLetter = false;
  for (const ch of text) {
    const letter = /\p{L}/u.test(ch);
    out += letter ? (afterLetter ? ch.toLowerCase() : ch.toUpperCase()) : ch;
    afterLetter = letter;
  }
  return out;
}

export function displayName(modelId, supplied) {
  if (typeof modelId !== "string") return "";
  let name = modelId.replace(CONTEXT_MARKERS, "").replace(DATE_SUFFIX, "");
  const claude = CLAUDE.exec(name);
  if (claude) {
    const version = (claude[3] ?? claude[1] ?? "").replaceAll("-", ".");
    return `Claude ${titleCase(claude[2])}${version ? " " + version : ""}`;
  }
  if (typeof supplied === "string" && supplied !== "" && supplied !== modelId) {
    return supplied.replace(CONTEXT_MARKERS, "").replace(TRAILING_1M, "").trim();
  }
  if (name.toLowerCase().startsWith("gpt-")) return "GPT " + titleCase(name.slice(4).replaceAll("-", " "));
  return name;
}
