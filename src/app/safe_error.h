#pragma once
// Every failure that reaches the page becomes one short Portuguese text, and
// its kind (the machine "code") says who failed and what to do next.
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace zephra::app {

inline constexpr std::string_view PERMISSION_DENIED_TEXT =
    "Sem permissão para salvar a configuração. Feche a ferramenta e verifique o acesso à pasta do seu "
    "usuário.";
inline constexpr std::string_view FILE_ERROR_TEXT =
    "Não foi possível salvar o arquivo. Verifique espaço em disco, acesso à pasta e tente novamente.";
inline constexpr std::string_view GENERIC_ERROR_TEXT =
    "Não foi possível concluir a operação. Feche e abra o instalador e tente novamente.";

// A ZephraEngineError's own text; permission denied; any other OS or file
// error; anything else (malformed data, JSON library errors, unknown throws).
std::string _safe_error(const std::exception_ptr& failure);

// What the page and the CLI say around a failure's text, by its code: a title
// that names the cause, a line saying who failed when the text does not (the
// gateway answered, nothing was sent...), the one next step that fixes it,
// and whether trying again as it is can help. Empty members are not shown.
struct FailureKind {
  std::string_view code;
  std::string_view title;
  std::string_view cause;
  std::string_view next_step;
  bool retry;
};

// Every kind, in the order of the README's table.
std::span<const FailureKind> failure_kinds();
// The kind of `code`; an unknown code gets the kind of "unexpected".
const FailureKind& failure_kind(std::string_view code);

}  // namespace zephra::app
