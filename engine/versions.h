#pragma once
// Where a sync keeps the target files that it deletes or replaces, and how many of its run
// folders stay (engine/versions_run.h does the keeping).
//
//   engine.SetVersions({"/backup/.twinfold-versions", 10});  // read when the next analysis starts

#include <string>

struct VersionsSettings {
    std::string folder;  // empty: nothing is kept, deletions and replacements are final
    int keep = 10;       // the most recent run folders kept; 0 keeps all
};
