#pragma once
// Temporary files of the fail-safe copy. A copy writes the new content into a temporary file in
// the target's folder and renames it over the target only once content, times, mode and
// attributes are complete, so an interrupted copy leaves the old target as it was. What an
// interrupted copy can leave behind is such a temporary file, a "leftover":
//
//   .twinfold-tmp-<8 random letters or digits><4 check letters or digits>
//   e.g. ".twinfold-tmp-DJa9Ld6mL0BO"
//
// The names of this form (the prefix and 12 letters or digits) belong to the copies; the four
// check characters, a hash of the eight before them, tell the names the copies made from any
// other name of the form (one in about 15 million passes by chance). The listings skip the
// copies' names (so their items are neither copied, compared nor deleted as items, but the
// listing tells that it saw some), and a later sync removes them: the workers clear the stale
// leftovers of every target folder in which the analysis saw any, and a folder deletion that
// fails because of leftovers clears them and tries once more. Any other item whose name has the
// form (a user's, or one that an older program left without a check) is the user's: the
// listings name it and skip it, and it is never removed as a leftover.
//
// While a copy runs, its temporary file is held with an exclusive flock; a leftover whose lock
// can be taken belongs to no running copy (a process that dies loses its locks), so it is stale.
// A leftover link (a link copy stopped between creating and renaming it) cannot be locked; it is
// stale once its status has not changed for a minute. Only a regular file or a link is ever
// removed as a leftover, never a folder, a pipe or a device, whatever its name.

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::string_view COPY_LEFTOVER_PREFIX = ".twinfold-tmp-";
inline constexpr size_t COPY_LEFTOVER_RANDOM_LENGTH = 12;  // random and check characters

// True for a name of the form above, with or without a valid check (the name alone, not a path).
bool LooksLikeCopyLeftover(std::string_view name);
// True for a name that a copy made: of the form above, with a valid check.
bool IsCopyLeftover(std::string_view name);

// A fresh temporary name (without folder) that IsCopyLeftover accepts.
std::string MakeCopyLeftoverName();

// Creates a new temporary file in folder (no trailing '/' needed; "/" for the root), opened for
// writing, owner-only (0600), held with an exclusive flock. Returns the descriptor and sets
// tempPath, or returns -errno.
int CreateCopyTemp(const std::string& folder, std::string& tempPath);
// The same in the folder behind the handle dirFd; sets the temporary file's name.
int CreateCopyTempAt(int dirFd, std::string& tempName);

// Removes the stale leftovers directly in folder; returns how many were removed. Leftovers of
// copies that are still running are left alone.
size_t RemoveStaleLeftovers(const std::string& folder);
// The same in the folder opened for reading as dirFd.
size_t RemoveStaleLeftoversAt(int dirFd);
// Removes the entry `name` of dirFd (of directory entry type `type`, DT_UNKNOWN when not known)
// if it is a stale leftover: a name a copy made, on a regular file whose lock can be taken or
// on a link unchanged for a minute. True when it was removed.
bool RemoveIfStaleLeftover(int dirFd, const char* name, unsigned char type);
// The same for folder and every folder below it (links not followed).
size_t RemoveStaleLeftoversBelow(const std::string& folder);
