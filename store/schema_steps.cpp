/*
 * Holds the ordered table of upgrade steps and turns a starting version into the one flat list of
 * statements that carries a database through the rest of that table.
 */
#include "store/schema_steps.h"

const std::vector<SchemaStep>& TaskSchemaSteps() {
    static const std::vector<SchemaStep> steps = {
        {1001,
         1006,
         {
             "alter table tasktab add column timertype INT",
             "alter table tasktab add column timershow INT",
             "alter table tasktab add column timerdate DATE",
         }},
        {1006,
         1007,
         {
             "alter table tasktab add column versionsfolder text",
             "alter table tasktab add column keepversions int",
         }},
    };
    return steps;
}

std::vector<std::string> UpgradeStatements(int version, const std::vector<SchemaStep>& steps) {
    std::vector<std::string> statements;
    for (const SchemaStep& step : steps) {
        if (version < step.first || version >= step.to) continue;
        statements.insert(statements.end(), step.statements.begin(), step.statements.end());
        statements.push_back("update VersionInfotab set VersionNum=" + std::to_string(step.to));
        // Moving version on lets the next step match in the same pass, so the steps must stay
        // sorted: 1003 becomes 1006 here, and the second step then takes it to 1007.
        version = step.to;
    }
    return statements;
}
