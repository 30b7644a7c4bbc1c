#pragma once
// The temporary files of our atomic writes, and the leftovers of writers that
// were killed before they could remove theirs (they may hold the key).
//
// Name: "." + the destination's name + "." + the writer's process id + "-" +
// 16 random hex digits + ".tmp". Earlier versions wrote the same name without
// the process id; those are recognised too.
#include <filesystem>

namespace zephra {

// A new temporary name beside `file` for this process.
std::filesystem::path temporary_beside(const std::filesystem::path& file);

// Removes from `folder` the temporary files of ours whose writer is gone: the
// process named in the file name runs no more, and the file was last changed
// before `written_before` (nanoseconds since the epoch). Names without a
// process id are removed when older than `written_before` too: callers pass a
// time only they can vouch for (a write under the user's lock: its own start;
// a read: long enough ago). Only regular files, never this process's own;
// failures are passed over.
void remove_temporaries_of_gone_writers(const std::filesystem::path& folder, long long written_before,
                                        long long unnamed_written_before);

// The sweep any command makes when it touches a folder (reads included), at
// most once every few seconds per folder in one process: leftovers of a
// writer that is gone and that were written before this process started (or
// more than ten seconds ago); leftovers without a process id once they are
// ten minutes old.
void sweep_stale_temporaries(const std::filesystem::path& folder);

}  // namespace zephra
