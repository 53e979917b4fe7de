#pragma once
// The task database: its file, connection string, schema with a sample task, schema version
// and upgrade, and the statements the program issues against TaskTab. Values that come from
// the user are bound as statement parameters, never spliced into statement text.
//
// Start-up (the main frame, or twinfold-sync):
//
//   CADOControl database;
//   if (!OpenTaskDatabase(database)) {
//       ShowMessageBox(nullptr, DatabaseOpenFailedText(database.LastConnectionFailure()), ...,
//                      MB_ICONERROR | MB_OK);
//       return;  // g_pDatabase is null
//   }
//   // g_pDatabase == &database; load the tasks (tasks/task_store.h)

#include <string>
#include <vector>

#include "store/sqlite_statement.h"
#include "store/variant.h"

class CADOControl;

constexpr int TASK_SCHEMA_VERSION = 1007;

// Shown by the caller when OpenTaskDatabase fails because the file is no database (or is
// damaged or empty); the program then ends.
inline constexpr const char* DATABASE_OPEN_FAILED_TEXT =
    "连接配置数据库失败，请删除“database.mdb”(所有任务会丢失)，再启动程序";
// The other reasons: deleting the file would lose the tasks for nothing.
inline constexpr const char* DATABASE_IN_USE_TEXT =
    "配置数据库“database.mdb”正被其他程序使用，请稍后再试";
inline constexpr const char* DATABASE_READ_ONLY_TEXT =
    "配置数据库“database.mdb”只能读取、不能写入，任务无法保存；请检查它和所在文件夹的权限";
inline constexpr const char* DATABASE_CANNOT_OPEN_TEXT =
    "无法打开配置数据库“database.mdb”，请检查它和所在文件夹的权限";
// A database of a later schema version than TASK_SCHEMA_VERSION (the number in the text).
inline constexpr const char* DATABASE_NEWER_TEXT =
    "配置数据库“database.mdb”来自更新版本的 Twinfold，本程序（版本 " TWINFOLD_VERSION
    "）只能使用数据库版本 1007 及以前的数据库；为免丢失任务的设置，程序没有修改它。"
    "请使用更新版本的 Twinfold";

// The message for a failed OpenTaskDatabase, by CADOControl::LastConnectionFailure().
const char* DatabaseOpenFailedText(ConnectionFailure failure);

// <data folder>/database.mdb
std::string TaskDatabasePath();
// "Provider=SQLite;Data Source=<path>;" (the path quoted when it holds ';' or '"').
std::string TaskConnectionString(const std::string& databasePath);

// The creation script: create TaskTab, insert the sample task "测试任务" (open at first
// start), create VersionInfotab, store the version; each statement followed by " GO ". The
// sample task's two folders are the bound values of the insert (TaskCreationParameters).
std::string TaskCreationScript();
std::vector<std::vector<Variant>> TaskCreationParameters();
// The sample task's folders: below the user's own data folder, where no other local user can
// prepare them beforehand.
std::string SampleFolder1();  // <data folder>/Test1
std::string SampleFolder2();  // <data folder>/Test1-copy

// The start-up steps: build the path and connection string; create the database, and with it
// the sample task's folders, when neither a file nor a folder (nor anything else) is at the
// path; connect (a failure shows the connection message box, leaves the file as it is and
// g_pDatabase null, and returns false); publish g_pDatabase; read the schema version (0 when
// unreadable) and upgrade an older database through the schema steps (store/schema_steps.h)
// in one transaction: the version changes only together with every new column (a failure is
// only logged, and the next start tries again). A database newer than TASK_SCHEMA_VERSION is
// left as it is, closed, with NEWER_DATABASE as the connection failure and g_pDatabase null:
// false, since running or saving its tasks would ignore the settings of the columns this
// program does not know (a mirror would delete files the user asked to keep). True when
// g_pDatabase is usable. The file is created under a temporary name and linked in when complete.
bool OpenTaskDatabase(CADOControl& database);

// Statements and formats (options are always SQL_TEXT_COMMAND).
inline constexpr const char* SELECT_VERSION_QUERY = "select * from VersionInfotab";
inline constexpr const char* VERSION_FORMAT = "VersionNum=%d";
inline constexpr const char* SELECT_ALL_TASKS_QUERY = "Select * from TaskTab";
// "Select * from TaskTab where id=<id>"
std::string SelectTaskQuery(int id);

inline constexpr const char* TASK_TABLE = "TaskTab";
// InsertSql of a new task; arguments: TaskName, Folder1, Folder2, syncmode, syncoption,
// filefilter, folderfilter, threadcount, timertype, timershow, the date text of timerdate,
// versionsfolder, keepversions, and last the id, which receives the generated id. The Active
// column stays null.
inline constexpr const char* TASK_INSERT_FORMAT =
    "TaskName=%os,Folder1=%os,Folder2=%os,syncmode=%od,syncoption=%od,filefilter=%os,"
    "folderfilter=%os,threadcount=%od,timertype=%od,timershow=%od,timerdate=%os,"
    "versionsfolder=%os,keepversions=%od,ID=%id";

// Saving: parameters TaskName, Folder1, Folder2, syncmode, syncoption, filefilter,
// folderfilter, threadcount, Active, timertype, timershow, the date text, versionsfolder,
// keepversions, and for the update the id last.
inline constexpr const char* TASK_UPDATE_STATEMENT =
    "update TaskTab set TaskName=?,Folder1=?,Folder2=?,syncmode=?,syncoption=?,filefilter=?,"
    "folderfilter=?,threadcount=?,Active=?,timertype=?,timershow=?,timerdate=?,"
    "versionsfolder=?,keepversions=? where ID=?";
inline constexpr const char* TASK_SAVE_INSERT_STATEMENT =
    "insert into TaskTab(TaskName,Folder1,Folder2,syncmode,syncoption,filefilter,folderfilter,"
    "threadcount,Active,timertype,timershow,timerdate,versionsfolder,keepversions) "
    "values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
// Parameter: the id.
inline constexpr const char* TASK_DELETE_STATEMENT = "delete from TaskTab where id=?";
