/*
 * Reads and writes tasks through SQL. A read passes a TaskRowHandler by address through the
 * query's untyped context, and HandleRow turns each row into a fresh SyncTask and calls that
 * handler. A write takes the opposite way, with the record flattened into a list of values or
 * pointers whose order has to follow the columns of its statement.
 */
#include "tasks/task_store.h"

#include <optional>
#include <utility>
#include <vector>

#include "platform/ole_date.h"
#include "store/task_table.h"
#include "tasks/task_row.h"

namespace {

// Brings the context back to the type both loaders put in, so anything passed with this callback
// must be a TaskRowHandler. The 1 asks for the next row, the 0 ends the query early.
int HandleRow(void* context, const Variant* values, const std::string* names, int count) {
    SyncTask task;
    int active = 0;
    RowToTask(values, names, count, task, active);
    return (*static_cast<const TaskRowHandler*>(context))(task, active) ? 1 : 0;
}

// The values of the save statements, in column order, with Active after threadcount.
std::vector<Variant> SaveValues(const SyncTask& task, int active) {
    // Fourteen values without the id, so the list serves the insert as it is and the update once
    // the id is appended.
    return {Variant::Text(task.TaskName),
            Variant::Text(task.Folder1),
            Variant::Text(task.Folder2),
            Variant::Int32(task.syncmode),
            Variant::Int32(static_cast<int32_t>(task.syncoption)),
            Variant::Text(task.filefilter),
            Variant::Text(task.folderfilter),
            Variant::Int32(task.threadcount),
            Variant::Int32(active),
            Variant::Int32(task.timertype),
            Variant::Int32(task.timershow),
            Variant::Text(OleDateToText(task.timerdate)),
            Variant::Text(task.versionsFolder),
            Variant::Int32(task.keepVersions)};
}

}  // namespace

bool LoadAllTasks(const TaskRowHandler& handler, CADOControl* database) {
    if (!database) return false;
    // The context is a plain void pointer, hence the const_cast; HandleRow restores the const
    // before it calls the handler.
    return database->BackQuery(SELECT_ALL_TASKS_QUERY, SQL_TEXT_COMMAND, HandleRow,
                               const_cast<TaskRowHandler*>(&handler));
}

bool LoadTask(int id, SyncTask& task, int& active, CADOControl* database) {
    std::optional<std::pair<SyncTask, int>> found;
    // Declared as a TaskRowHandler and not with auto, because HandleRow casts the context to
    // exactly that type.
    TaskRowHandler keep = [&found](const SyncTask& row, int rowActive) {
        found.emplace(row, rowActive);
        return false;  // ids are unique
    };
    // A query without a matching row can succeed, so an empty found is tested as well.
    if (!database ||
        !database->BackQuery(SelectTaskQuery(id), SQL_TEXT_COMMAND, HandleRow, &keep) || !found) {
        return false;
    }
    // Assigned only after every check, which keeps the caller's variables unchanged on failure.
    task = found->first;
    active = found->second;
    return true;
}

bool InsertTask(SyncTask& task, CADOControl* database) {
    if (!database) return false;
    // InsertSql takes addresses, so the converted option and date need variables that live until
    // the call returns.
    int syncoption = static_cast<int>(task.syncoption);
    std::string date = OleDateToText(task.timerdate);
    return database->InsertSql(TASK_TABLE, TASK_INSERT_FORMAT, &task.TaskName, &task.Folder1,
                               &task.Folder2, &task.syncmode, &syncoption, &task.filefilter,
                               &task.folderfilter, &task.threadcount, &task.timertype,
                               &task.timershow, &date, &task.versionsFolder, &task.keepVersions,
                               &task.id);
}

bool SaveTask(const SyncTask& task, int active, CADOControl* database) {
    if (!database) return false;
    std::vector<Variant> values = SaveValues(task, active);
    if (task.id <= 0) {
        return database->RunSqlCommand(TASK_SAVE_INSERT_STATEMENT, SQL_TEXT_COMMAND, values);
    }
    // The id follows the column values as the fifteenth.
    values.push_back(Variant::Int32(task.id));
    return database->RunSqlCommand(TASK_UPDATE_STATEMENT, SQL_TEXT_COMMAND, values);
}

bool DeleteTask(int id, CADOControl* database) {
    if (!database) return false;
    return database->RunSqlCommand(TASK_DELETE_STATEMENT, SQL_TEXT_COMMAND, {Variant::Int32(id)});
}
