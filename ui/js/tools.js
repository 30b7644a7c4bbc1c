// The three tools and how their live status reads.

export const TOOLS = [
  { id: "claude-desktop", name: "Claude Desktop", kind: "Aplicativo · Windows", slow: true },
  { id: "claude-code", name: "Claude Code CLI", kind: "Terminal · Anthropic" },
  { id: "codex", name: "Codex", kind: "Terminal · OpenAI" },
];

export function toolById(id) {
  return TOOLS.find((tool) => tool.id === id);
}

export const MODES = {
  api: { label: "Gateway Zephra", tone: "api", text: "Usa o gateway Zephra Ondara." },
  account: { label: "Conta própria", tone: "account", text: "Usa a conta do próprio fornecedor." },
  other: { label: "Outro provedor", tone: "other", text: "Configurada para outro serviço; ele é preservado." },
};

export const TOOL_ICONS = {
  "claude-desktop":
    '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="3" y="4" width="18" height="13" rx="2.5"/><path d="M8 21h8M12 17v4"/></svg>',
  "claude-code":
    '<svg viewBox="0 0 24 24" aria-hidden="true"><rect x="3" y="4" width="18" height="16" rx="2.5"/><path d="M7 9l3 3-3 3M12.5 15H17"/></svg>',
  codex:
    '<svg viewBox="0 0 24 24" aria-hidden="true"><path d="M8 7l-5 5 5 5M16 7l5 5-5 5M13.5 5l-3 14"/></svg>',
};
