#pragma once
// Task panels in a test: a fresh data folder with the task database open (g_pDatabase), scripted
// message boxes, temporary trees, and a stand-in main window that holds the panel container,
// records the messages the panels send it and, as the task list does, removes a panel whose
// task was deleted.
//
//   PanelTest: CSyncItem* panel = host.Open(MakeTask("备份", Path("src"), Path("dst")));
//   Click(panel, IDC_SYNC);
//   ASSERT_TRUE(WaitIdle(panel));
//   EXPECT_EQ(DiffTrees(Path("src"), Path("dst")), "");

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "engine/folder_analyzer.h"
#include "engine/sync_executor.h"
#include "gui/tasks/engine_retire.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/sync_item_form.h"
#include "gui/tasks/task_messages.h"
#include "gui/tasks/view_ex.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "store/ado_control.h"
#include "store/task_table.h"
#include "tasks/task_store.h"
#include "tests/support/gui_test.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

struct HostMessage {
    uint32_t message;
    int32_t id;
    LPARAM lParam;
};

// The main window as the panels see it: the container fills it; WM_TASK_DELETED removes the
// panel from the container, which destroys it.
class PanelHost : public QWidget, public MessageWindow {
public:
    PanelHost() : view(new CViewEx(this)) {
        resize(1000, 600);
        view->setGeometry(rect());
    }
    // The program's end as the frame makes it: every page kept open and destroyed.
    ~PanelHost() override { view->DestroyPages(); }

    // A new panel for the task, created with this window as its parent and added to the
    // container, as the task list opens a task. engine: null for one on the disk.
    CSyncItem* Open(const SyncTask& task, std::unique_ptr<SyncEngine> engine = nullptr) {
        auto* panel = new CSyncItem(std::move(engine));
        panel->Create(this, task);
        view->AddItem(panel, QString::fromStdString(task.TaskName));
        return panel;
    }

    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override {
        messages.push_back({message, static_cast<int32_t>(wParam), lParam});
        if (message == WM_TASK_CLOSED)
            closedNames.push_back(reinterpret_cast<const SyncTask*>(lParam)->TaskName);
        if (message == WM_TASK_DELETED) view->RemoveItem(reinterpret_cast<CSyncItem*>(lParam));
        return 1;
    }

    size_t Count(uint32_t message) const {
        size_t n = 0;
        for (const HostMessage& m : messages) n += m.message == message;
        return n;
    }

    CViewEx* view;
    std::vector<HostMessage> messages;
    std::vector<std::string> closedNames;  // TaskName of each WM_TASK_CLOSED record
};

class PanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        TWINFOLD_REQUIRE_GUI();
        ASSERT_TRUE(OpenTaskDatabase(database));
        host = std::make_unique<PanelHost>();
        host->show();
    }
    void TearDown() override {
        host.reset();  // the panels save themselves while the database is open
        EXPECT_TRUE(WaitForRetiredEngines(std::chrono::seconds(60)));
        EXPECT_TRUE(WaitForSyncWorkers(std::chrono::seconds(60)));
        EXPECT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
        if (g_pDatabase == &database) g_pDatabase = nullptr;
    }

    std::string Path(const std::string& relative) const { return temp.Path(relative); }

    // A stored task (its row inserted) over two folders, 1 -> 2, compare size and time.
    SyncTask MakeTask(const std::string& name, const std::string& folder1,
                      const std::string& folder2, uint32_t options = CMP_SIZE | CMP_WRITE_TIME) {
        SyncTask task;
        task.TaskName = name;
        task.Folder1 = folder1;
        task.Folder2 = folder2;
        task.syncoption = options;
        EXPECT_TRUE(InsertTask(task));
        return task;
    }

    TempDataFolder data;
    TempFolder temp;
    CADOControl database;
    ScriptedMessageBoxes boxes;
    std::unique_ptr<PanelHost> host;
};

template <typename T = QWidget>
T* Control(CSyncItem* panel, int id) {
    return FindControl<T>(panel, std::to_string(id).c_str());
}

inline void Click(CSyncItem* panel, int id) {
    QTest::mouseClick(Control<QAbstractButton>(panel, id), Qt::LeftButton);
}

inline std::string Text(CSyncItem* panel, int id) {
    return Control<QLabel>(panel, id)->text().toStdString();
}

// The log window in a log frame (IDC_DIFF_LOG, IDC_SYNC_LOG).
inline QPlainTextEdit* LogWidget(CSyncItem* panel, int frame) {
    QWidget* host = Control(panel, frame);
    return host ? host->findChild<QPlainTextEdit*>() : nullptr;
}

inline bool Enabled(CSyncItem* panel, int id) {
    return Control(panel, id)->isEnabled();
}

// Until the panel is idle with both run buttons enabled and its engine at rest.
inline bool WaitIdle(CSyncItem* panel, int timeoutMs = 60000) {
    return QTest::qWaitFor(
        [&] {
            return !panel->Busy() && Enabled(panel, IDC_ANALYSE) && Enabled(panel, IDC_SYNC) &&
                   !panel->Engine().AnalysisRunning() && !panel->Engine().SyncRunning();
        },
        timeoutMs);
}

// The text of the log file of a stream (the data folder's log/<folded name>.log).
inline std::string LogFileText(const std::string& streamName) {
    return ReadFileText(DataFolder() + "/log/" + FoldAscii(streamName) + ".log");
}
