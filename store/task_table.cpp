#include "store/task_table.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/folders.h"
#include "store/ado_control.h"
#include "store/connection_string.h"
#include "store/sample_folders.h"
#include "store/schema_steps.h"

std::string TaskDatabasePath() {
    return DataFolder() + "/database.mdb";
}

std::string TaskConnectionString(const std::string& databasePath) {
    return "Provider=SQLite;Data Source=" + QuoteConnectionValue(databasePath) + ";";
}

std::string SampleFolder1() {
    return DataFolder() + "/Test1";
}

std::string SampleFolder2() {
    return DataFolder() + "/Test1-copy";
}

std::string TaskCreationScript() {
    const char* const statements[] = {
        "create table tasktab(id integer primary key autoincrement,taskname text,folder1  text,"
        "folder2  text,syncmode int,syncoption int,filefilter text,folderfilter text,"
        "threadcount int,active int,timertype int,timershow int,timerdate date,"
        "versionsfolder text,keepversions int)",
        "insert into tasktab(TaskName,Folder1,Folder2,syncmode,syncoption,filefilter,"
        "folderfilter,threadcount,active,timertype,timershow,timerdate,versionsfolder,"
        "keepversions) "
        "values('测试任务',?,?,0,12,'测试文件.txt|*.txt|*测试?.*','测试文件夹1|测试文件夹2|*文件夹?"
        "',"
        "0,1,0,0,'00:00:00','',10)",
        "create table VersionInfotab(VersionNum int)",
        "insert into VersionInfotab(VersionNum) values(1007)",
    };
    std::string script;
    for (const char* statement : statements) script += std::string(statement) + " GO ";
    return script;
}

std::vector<std::vector<Variant>> TaskCreationParameters() {
    return {{}, {Variant::Text(SampleFolder1()), Variant::Text(SampleFolder2())}};
}

const char* DatabaseOpenFailedText(ConnectionFailure failure) {
    switch (failure) {
        case ConnectionFailure::IN_USE:
            return DATABASE_IN_USE_TEXT;
        case ConnectionFailure::READ_ONLY:
            return DATABASE_READ_ONLY_TEXT;
        case ConnectionFailure::CANNOT_OPEN:
            return DATABASE_CANNOT_OPEN_TEXT;
        case ConnectionFailure::NEWER_DATABASE:
            return DATABASE_NEWER_TEXT;
        default:
            return DATABASE_OPEN_FAILED_TEXT;
    }
}

std::string SelectTaskQuery(int id) {
    return "Select * from TaskTab where id=" + std::to_string(id);
}

bool OpenTaskDatabase(CADOControl& database) {
    std::string path = TaskDatabasePath();
    std::string connection = TaskConnectionString(path);
    // Anything at the path (a file, a folder, a link, one we may not even look at) is the
    // user's: only a path that names nothing gets a new database.
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 && errno == ENOENT) {
        database.CreateAccessDB(connection, TaskCreationScript(), TaskCreationParameters());
        // The sample task's folders come with the database that holds it, and only then.
        if (database.LastConnectionFailure() == ConnectionFailure::NONE) {
            CreateSampleFolders(SampleFolder1(), SampleFolder2());
        }
    }
    if (!database.TestDatabase(connection)) {
        g_pDatabase = nullptr;
        return false;
    }
    g_pDatabase = &database;
    int version = 0;
    database.ReadValue(0, SELECT_VERSION_QUERY, SQL_TEXT_COMMAND, VERSION_FORMAT, &version);
    if (version > TASK_SCHEMA_VERSION) {
        // Its tasks may hold settings this program does not know (such as files to keep): run
        // or saved without them, they would lose what the user asked for. Nothing is written.
        database.Disconnect(ConnectionFailure::NEWER_DATABASE);
        g_pDatabase = nullptr;
        return false;
    }
    const std::vector<std::string> upgrade = UpgradeStatements(version, TaskSchemaSteps());
    if (!upgrade.empty()) database.RunSqlTransaction(upgrade, SQL_TEXT_COMMAND);
    return true;
}
