/*
 * Keeps the Portuguese messages that the access check, the model list and the inference check put
 * into their errors, plus the table that turns a gateway refusal code into a message and a failure
 * kind. The constants are views of string literals, so they stay valid for the whole run, and
 * throwing code copies them into std::string. Names ending in PREFIX or SUFFIX are fragments to be
 * joined with a value, so their spaces and punctuation matter.
 */
#pragma once
// The user texts of the gateway layer, exactly as the page shows them.
#include <string_view>

namespace zephra::texts {

// Access validation.
inline constexpr std::string_view ACCESS_NOT_CONFIRMED =
    "O gateway não confirmou a validação do acesso. Tente novamente.";
// For a model answer whose top level is not an object; CATALOG_INVALID is for an answer whose
// model list is not an array.
inline constexpr std::string_view CATALOG_INVALID_RETRY =
    "A API retornou um catálogo inválido. Tente novamente.";
inline constexpr std::string_view CATALOG_INVALID = "A API retornou um catálogo inválido.";
inline constexpr std::string_view TOO_MANY_ATTEMPTS =
    "Muitas tentativas. Aguarde alguns instantes e tente novamente.";
// Ends with a space so that a short code can follow directly.
inline constexpr std::string_view CANNOT_CONNECT_PREFIX =
    "Não foi possível conectar à Zephra. Confira sua rede e tente novamente. Código: ";
// libcurl or OpenSSL could not be loaded: nothing left this computer.
inline constexpr std::string_view LIBRARY_MISSING =
    "O componente de conexão segura (libcurl/OpenSSL) não pôde ser carregado neste computador; nada foi "
    "enviado. Reinstale o Zephra Ondara. Código: REDE.";
// Also used when the list has entries but none of them has a usable id.
inline constexpr std::string_view NO_MODELS =
    "Seu acesso não retornou modelos disponíveis. Confira seu plano pelo site Zephra.";
inline constexpr std::string_view NO_CLAUDE_MODEL =
    "Nenhum modelo Claude está disponível neste acesso. Confira seu plano ou selecione outra ferramenta.";
inline constexpr std::string_view MODEL_NOT_AVAILABLE =
    "O modelo selecionado não está disponível neste acesso. Valide a chave novamente.";

// Refusal codes of a 401/403 answer, their texts and the failure kind each
// one is reported as (the page's title and the CLI's --json "code").
struct Refusal {
  // Compared exactly, case included, with the "code" member of the refusal's JSON body.
  std::string_view code;
  std::string_view text;
  // Becomes the code of the thrown Coded error, so several refusals may share one: KEY_REQUIRED
  // and KEY_INVALID are both invalid_key.
  std::string_view kind;
};
// _access_error searches from the top and takes the first match; a code without a row gives no
// specific error. For example, KEY_EXPIRED gives the kind key_expired with its own text.
inline constexpr Refusal REFUSALS[] = {
    {"KEY_REQUIRED", "Cole sua chave Zephra Ondara completa.", "invalid_key"},
    {"KEY_INVALID", "A chave foi recusada ou está desativada. Confira se foi copiada por completo.", "invalid_key"},
    {"KEY_EXPIRED", "O período desta chave terminou. Confira a validade do seu acesso.", "key_expired"},
    {"QUOTA_EXCEEDED", "O limite de uso desta chave foi atingido. Fale com o suporte.", "quota_exceeded"},
    {"IP_RESTRICTED",
     "Esta rede não está autorizada para a chave. Use Redefinir meu IP no site ou fale com o suporte.",
     "ip_restricted"},
};

// Streaming inference check.
inline constexpr std::string_view INFERENCE_KEY_REFUSED =
    "A chave não autorizou a inferência nesta conexão. Confira a validade do acesso e o IP autorizado no "
    "site "
    "Zephra.";
// The status number goes between this and the suffix, which closes the parenthesis: "(HTTP 500)."
inline constexpr std::string_view INFERENCE_HTTP_PREFIX = "O gateway não concluiu o teste do modelo (HTTP ";
inline constexpr std::string_view INFERENCE_HTTP_SUFFIX = "). Nenhuma conexão foi marcada como concluída.";
inline constexpr std::string_view INFERENCE_CONNECTION_FAILED =
    "A conexão de teste com o modelo falhou. Confira a internet e tente novamente.";
// Covers a line that is not UTF-8, data that is not JSON, and an event, message or delta of the
// wrong JSON type.
inline constexpr std::string_view INFERENCE_INVALID_STREAM =
    "O gateway retornou um streaming inválido. A configuração do Desktop não foi alterada.";
inline constexpr std::string_view INFERENCE_NOT_STREAMING =
    "O gateway não retornou streaming Anthropic. A configuração do Desktop não foi alterada.";
inline constexpr std::string_view INFERENCE_UNFINISHED =
    "O teste de streaming não foi concluído. Tente conectar novamente.";
inline constexpr std::string_view INFERENCE_REFUSED =
    "O gateway recusou a inferência do modelo escolhido. Selecione outro modelo ou confira seu acesso.";
inline constexpr std::string_view INFERENCE_NO_TEXT =
    "O gateway não concluiu uma resposta de texto. A configuração do Desktop não foi alterada.";

}  // namespace zephra::texts
