#pragma once
// The task database's schema steps: each brings a database from one range of versions to the
// next version, and the steps chain, so that a database of any version this program knows is
// upgraded in one transaction to the newest (the version changes only together with every new
// column). A later version adds one step at the end.
//
//   steps {1001 -> 1006: add the timer columns, 1006 -> 1007: add the versions columns}
//   UpgradeStatements(1003, steps)   the three alters, "update VersionInfotab set VersionNum=1006",
//                                    the two alters, "update VersionInfotab set VersionNum=1007"
//   UpgradeStatements(1007, steps)   nothing: up to date

#include <string>
#include <vector>

struct SchemaStep {
    int first;                            // the oldest version that takes this step
    int to;                               // the version after it; versions first..to-1 take it
    std::vector<std::string> statements;  // the step's changes, without the version's update
};

// The steps up to TASK_SCHEMA_VERSION, oldest first.
const std::vector<SchemaStep>& TaskSchemaSteps();

// The statements that bring a database of `version` through every step that follows, each
// step's followed by its version's update; empty when no step takes that version (a version
// older than the first step, the newest, or one newer than this program).
std::vector<std::string> UpgradeStatements(int version, const std::vector<SchemaStep>& steps);
