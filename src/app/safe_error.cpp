/*
 * Turns failures into text that can be shown to the user, in two independent steps. _safe_error
 * maps a caught exception to one message, and failure_kind maps a machine code to the title,
 * cause, next step and retry flag shown around it. The kinds live in one constant table, which
 * failure_kinds also exposes whole. Nothing here keeps mutable state, so the lookups can run on
 * several threads at once.
 */
#include "app/safe_error.h"

#include <system_error>

#include "core/errors.h"
#include "platform/os_error.h"

namespace zephra::app {

// Rethrows the stored exception so that the catch clauses can sort it by type, the portable way to
// look inside an exception_ptr. The clauses are tried from top to bottom and the first match wins,
// so a specific type must stay above a more general one.
std::string _safe_error(const std::exception_ptr& failure) {
  try {
    // Rethrowing a null exception_ptr is undefined behaviour, so an empty one skips the throw and
    // falls through to the generic text.
    if (failure) std::rethrow_exception(failure);
  } catch (const ZephraEngineError& e) {
    // Passed on word for word, so whatever is put in a ZephraEngineError's message is what the
    // user reads.
    return e.what();
  } catch (const std::system_error& e) {
    // std::filesystem::filesystem_error and std::ios_base::failure are
    // system_errors too. EPERM counts as a permission refusal, as EACCES does,
    // and so do Windows' access-denied and sharing-violation codes.
    if (platform::is_permission_refusal(e.code())) return std::string(PERMISSION_DENIED_TEXT);
    // The remaining system errors end here, whatever the operation was: a full disk (ENOSPC) gets
    // this text, while EACCES has already returned the permission one.
    return std::string(FILE_ERROR_TEXT);
  } catch (...) {
  }
  // Reached by a null pointer and by the empty catch-all above. A std::bad_alloc, for example,
  // lands here, and its own what() is dropped rather than shown.
  return std::string(GENERIC_ERROR_TEXT);
}

namespace {

// These shared texts are string literals behind string_views, so the constexpr table can refer to
// them without copying. This one is the cause for kinds where a reply did arrive, such as
// rate_limited, and steers the user away from checking their own network.
constexpr std::string_view GATEWAY_ANSWERED = "O gateway respondeu: a sua rede está funcionando.";
// Goes with the kinds where the gateway's reply was an error or malformed; those rows all set
// retry, since the same request may work later.
constexpr std::string_view TRY_LATER =
    "Tente de novo em alguns minutos; se continuar, fale com o suporte e informe o código.";
// For the kinds where no complete answer came back: network, test_timeout and test_network.
constexpr std::string_view CHECK_NETWORK =
    "Confira a internet, o proxy e o firewall deste computador e tente de novo.";
// Shared by certificate and test_certificate. A wrong clock makes a valid certificate look expired
// or not yet valid, hence the advice on date and time.
constexpr std::string_view CHECK_CERTIFICATE =
    "Confira a data e a hora do computador e se um antivírus ou proxy examina as conexões seguras; depois "
    "tente de novo.";

// code, title, cause, next step, retry.
constexpr FailureKind KINDS[] = {
    // The command line and the program.
    {"usage", "Comando incompleto ou incorreto", "", "Veja os comandos e as opções em: zephra-ondara --help.",
     false},
    {"busy", "Outra alteração está em andamento", "", "Aguarde ela terminar e tente de novo.", true},
    {"unsupported_tool", "Ferramenta não suportada", "", "", false},
    {"unknown_mode", "Modo desconhecido", "", "Use api, account ou previous.", false},
    {"unavailable", "Indisponível neste sistema", "",
     "O Claude Desktop só pode ser conectado no Windows, onde o aplicativo existe. Aqui, conecte o Claude Code "
     "CLI ou o Codex.",
     false},
    {"missing_library", "Um componente do programa não pôde ser carregado",
     "Nada foi enviado: a falha é deste computador, não da rede nem do gateway.",
     "Reinstale o Zephra Ondara e abra o programa de novo.", false},
    {"unexpected", "Erro inesperado", "", "", true},
    {"unknown_link", "Link indisponível", "", "", false},
    // The key.
    {"key_format", "A chave está incompleta",
     "Nada foi enviado ao gateway: o texto colado não tem a forma de uma chave Zephra Ondara.",
     "Copie de novo a chave inteira no site Zephra e cole no campo.", false},
    {"invalid_key", "O gateway recusou a chave", "",
     "Copie de novo a chave inteira no site Zephra; se ela foi desativada, gere outra.", false},
    {"key_expired", "A chave expirou", "", "Renove o acesso no site Zephra e use a chave nova.", false},
    {"quota_exceeded", "Limite de uso da chave atingido", "", "Fale com o suporte Zephra para ampliar o limite.",
     false},
    {"ip_restricted", "Esta rede não está autorizada", "", "Use Redefinir meu IP no site Zephra e tente de novo.",
     true},
    // What the gateway answered.
    {"rate_limited", "Muitas tentativas seguidas", GATEWAY_ANSWERED, "Aguarde um minuto e tente de novo.", true},
    {"no_models", "A chave não libera nenhum modelo",
     "O gateway respondeu e aceitou a chave, mas a lista de modelos veio vazia.",
     "Confira o seu plano no site Zephra.", false},
    {"no_claude_models", "Nenhum modelo Claude nesta chave", "",
     "Confira o seu plano, ou conecte o Codex, que usa os outros modelos.", false},
    {"model_unavailable", "Modelo indisponível para esta chave", "",
     "Valide a chave de novo e escolha um dos modelos listados.", false},
    {"model_refused", "O gateway recusou o modelo", GATEWAY_ANSWERED,
     "Escolha outro modelo ou confira o seu acesso no site Zephra.", false},
    {"gateway_error", "O gateway respondeu com erro",
     "O gateway respondeu, mas com um erro: a sua rede está funcionando.", TRY_LATER, true},
    {"gateway_answer", "O gateway deu uma resposta inválida",
     "O gateway respondeu, mas a resposta veio malformada: a sua rede está funcionando.", TRY_LATER, true},
    // Reaching the gateway.
    {"certificate", "Conexão segura não confirmada",
     "O certificado apresentado não foi aceito: a conexão pode estar sendo interceptada.", CHECK_CERTIFICATE, true},
    {"network", "Sem conexão com o gateway", "Nenhum endereço do gateway respondeu.", CHECK_NETWORK, true},
    // The tools' files.
    {"invalid_file", "Arquivo da ferramenta inválido", "",
     "Corrija o arquivo ou restaure uma cópia de segurança dele; depois tente de novo.", false},
    {"permission", "Sem permissão no arquivo ou na pasta", "", "", true},
    {"file", "Não foi possível gravar o arquivo", "", "", true},
    {"refused", "Operação recusada", "", "", false},
    {"not_connected", "A ferramenta não está no gateway", "", "Conecte a ferramenta ao gateway primeiro.", false},
    {"no_previous", "Nenhum provedor anterior guardado", "", "", false},
    {"other_provider", "A ferramenta usa outro provedor", "", "", false},
    {"restore_failed", "Não foi possível restaurar", "", "", true},
    // Backups.
    {"not_found", "Cópia de segurança não encontrada", "",
     "Veja as cópias que existem na lista de cópias de segurança (no terminal: zephra-ondara backups "
     "FERRAMENTA).",
     false},
    {"invalid_backup", "Cópia de segurança inválida", "", "Escolha outra cópia.", false},
    {"not_text", "Comparação indisponível", "", "", false},
    // The test of a tool as it is configured.
    {"test_not_gateway", "A ferramenta não aponta para o gateway", "", "", false},
    {"test_key_format", "A ferramenta não tem uma chave completa", "", "", false},
    {"test_key", "O gateway recusou a chave gravada na ferramenta", GATEWAY_ANSWERED,
     "Confira a validade do acesso no site Zephra, ou conecte de novo com uma chave ativa.", false},
    {"test_refused", "O gateway recusou o teste", GATEWAY_ANSWERED,
     "Escolha outro modelo, ou confira o seu plano e o IP autorizado no site Zephra.", false},
    {"test_http", "O gateway respondeu com erro ao teste", GATEWAY_ANSWERED, TRY_LATER, true},
    {"test_stream", "O gateway deu uma resposta de teste inválida",
     "O gateway respondeu, mas o streaming veio malformado ou incompleto.", TRY_LATER, true},
    {"test_timeout", "O teste não terminou a tempo", "", CHECK_NETWORK, true},
    {"test_certificate", "Conexão segura não confirmada",
     "O certificado apresentado não foi aceito: a conexão pode estar sendo interceptada.", CHECK_CERTIFICATE, true},
    {"test_network", "Sem conexão com o gateway", "O pedido de teste não chegou ao gateway.", CHECK_NETWORK, true},
};

}  // namespace

// A view of the static table, valid for the whole run; the order is that of the rows above.
std::span<const FailureKind> failure_kinds() { return KINDS; }

// Scans the table once and compares whole codes, case included. "busy" returns its row at once;
// "Busy" matches nothing, runs to the end and gets the "unexpected" row. The reference points into
// the static table, so callers may keep it.
const FailureKind& failure_kind(std::string_view code) {
  const FailureKind* unexpected = nullptr;
  for (const FailureKind& kind : KINDS) {
    if (kind.code == code) return kind;
    // Remembered in passing, so an unknown code needs no second scan.
    if (kind.code == "unexpected") unexpected = &kind;
  }
  // Relies on the table having a row with the code "unexpected". Renaming or removing that row
  // would leave a null pointer here.
  return *unexpected;
}

}  // namespace zephra::app
