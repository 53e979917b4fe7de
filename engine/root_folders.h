#pragma once
// The two root folders of an analysis: the form the analysis works with, and the test that
// refuses a pair that would copy a folder into itself or delete its own source.
//
//   NormaliseRoot("/data/photos/")            -> "/data/photos"  (what tab completion types)
//   NormaliseRoot("/")                        -> "/"
//   RootsOverlap("/data", "/data/backup")     -> true   (one inside the other)
//   RootsOverlap("/data/a", "/data/./a/")     -> true   (the same folder)
//   RootsOverlap("/data/a", "/data/ab")       -> false
//
// Both paths are compared after resolving symbolic links and ".." on the part of each that
// exists (the rest, still to be created, is taken as written). An existing folder is also
// recognised by its identity (device and inode), so a bind mount, or another spelling of a name
// on a file system that ignores letter case, is still the same folder.
//
// A remote folder is spelled in its canonical URL form ("sftp://backup@nas:2222/srv/photos",
// remote/remote_url.h). Such a path is never resolved on this machine: two remote folders are
// the same or nested when their host parts ("sftp://backup@nas:2222") are equal and their paths
// are nested as written; a remote folder and a local one never overlap.
//
//   RootsOverlap("sftp://nas/srv", "sftp://nas/srv/a")   -> true
//   RootsOverlap("sftp://nas/srv", "sftp://pi/srv")      -> false  (another host)
//   RootsOverlap("sftp://nas/srv", "/srv")               -> false  (another machine)

#include <string>

// Whether path is a remote folder's path in the canonical URL form (it starts with "sftp://").
bool IsRemotePath(const std::string& path);

// The folder without trailing '/' characters; "/" stays "/" (and a remote folder's "/" too).
std::string NormaliseRoot(const std::string& folder);

// The absolute path with "." and empty components dropped, ".." applied, and every existing
// prefix replaced by its real path (links resolved). A relative path is returned unchanged.
std::string ResolveExistingPart(const std::string& path);

// True when the two absolute folders are the same folder or one lies inside the other.
// Relative paths never overlap here (they are refused elsewhere).
bool RootsOverlap(const std::string& first, const std::string& second);

// True when the two absolute folders are the same folder (after resolving as above, or by
// identity).
bool SameFolder(const std::string& first, const std::string& second);

// The folder below root spelled from root ("/backup" and "/mnt/disk/backup/.v" where /backup
// is a link to /mnt/disk/backup -> "/backup/.v"); empty when it is not below root.
//
//   FolderBelow("/backup", "/backup/.twinfold-versions") -> "/backup/.twinfold-versions"
//   FolderBelow("/backup", "/elsewhere/v")               -> ""
std::string FolderBelow(const std::string& root, const std::string& folder);
