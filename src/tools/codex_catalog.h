#pragma once
// The model catalog Codex reads (zephra-models.json beside config.toml): one
// entry per model of the key, with the id Codex sends ("slug"), the name it
// shows ("display_name") and the capabilities the gateway reports.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "gateway/validation.h"

namespace zephra {

// Descriptions of the known reasoning efforts (exact, case-sensitive keys).
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 8> EFFORT_DESCRIPTIONS = {{
    {"none", "Sem raciocínio adicional"},
    {"minimal", "Raciocínio mínimo"},
    {"low", "Baixo: prioriza rapidez"},
    {"medium", "Médio: equilíbrio entre rapidez e profundidade"},
    {"high", "Alto: raciocínio mais aprofundado"},
    {"xhigh", "Muito alto"},
    {"max", "Máximo"},
    {"ultra", "Ultra"},
}};

// Catalog files larger than this are never read.
inline constexpr std::uintmax_t CATALOG_MAX_BYTES = 4194304;

// {"models": [...]}: OpenAI-family ids first (gpt-, o1, o3, o4), each group in
// the given order. Never fails on odd metadata: what does not fit is skipped
// or replaced by the fixed value.
Json native_catalog(const ModelList& models);
// The name under which the Codex configurator builds its catalog.
Json codex_model_catalog(const ModelList& models);

// The catalog file's text (JSON text form), refused with
// catalog_too_large_text (a ZephraEngineError) when it is larger than
// CATALOG_MAX_BYTES: the catalog we write is never one we would then read as
// needing repair.
std::string codex_catalog_text(const ModelList& models);
std::string catalog_too_large_text(std::uintmax_t bytes);

// Whether an effort name is acceptable: 1 to 40 code points, each a Unicode
// letter, a character with a numeric value, "_" or "-".
bool is_valid_effort(std::string_view effort);

// Whether Codex loads `value` as the member `member` of a catalog entry.
// The accepted forms were measured by running the Codex CLI against hand-made
// catalogs (README.md): a refused form anywhere in the file stops Codex from
// starting at all. Members Codex does not read take any value that is not
// nested deeper than its reader allows.
bool codex_accepts_member(std::string_view member, const Json& value);
// Whether Codex loads `entry`: every member it requires is present, and every
// member has a form it accepts.
bool codex_accepts_entry(const Json& entry);

// True when the file is missing, unreadable, over CATALOG_MAX_BYTES, not a
// catalog this program would accept as complete, or one Codex would refuse.
// Never throws; opens only `path`.
bool catalog_needs_repair(const std::filesystem::path& path);

}  // namespace zephra
