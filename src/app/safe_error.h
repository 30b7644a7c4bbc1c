#pragma once
// Every failure that reaches the page becomes one short Portuguese text.
#include <exception>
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

}  // namespace zephra::app
