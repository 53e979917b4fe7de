#pragma once
// The task configuration dialog (dialog 133), in which the user creates a task or changes one.
// It works on its own copy of the task; OK checks the input, builds the record, writes the
// autostart entry when a timer asks for it the first time, and sends the record to the parent
// as WM_TASK_APPLY with lParam 1 (handled before the dialog closes). It never touches the task
// table itself.
//
//   CTaskDialog dialog(frame, "新建同步任务", nullptr);   // a new task: the frame inserts it
//   dialog.exec();
//   CTaskDialog edit(panel, "配置同步任务", &task);       // the panel keeps the changed copy
//   edit.exec();
//
// The edits are checked in this order, and the first failure moves the focus to its edit, then
// says why in a message box with the warning icon, and leaves the dialog open: an empty name,
// an empty folder 1, an empty folder 2 (blanks count as text), a relative folder 1 or 2, two
// folders that are the same folder or one inside the other (links resolved), and with
// "保留被删除或被替换的文件" ticked: an empty or relative versions folder, or one that is the
// source, lies inside it or holds it.
//
// Versions: an unticked box stores an empty versions folder (the folder typed stays in the
// edit while the dialog is open); ticking it with an empty folder edit proposes
// "<target folder>/.twinfold-versions". The count is 0..100000 run folders, 0 keeping all.

#include <QDialog>
#include <QTime>
#include <cstdint>
#include <optional>
#include <string>

#include "tasks/sync_task.h"

class QButtonGroup;

constexpr int IDD_TASK_DIALOG = 133;

// The dialog's controls.
enum : int {
    IDC_TASK_MODE_1_TO_2 = 1002,
    IDC_TASK_MODE_2_TO_1 = 1003,
    IDC_TASK_BROWSE_1 = 1005,
    IDC_TASK_FOLDER_1 = 1006,
    IDC_TASK_FOLDER_2 = 1007,
    IDC_TASK_BROWSE_2 = 1008,
    IDC_TASK_FOLDER_FILTER = 1009,
    IDC_TASK_FILE_FILTER = 1010,
    IDC_TASK_CMP_ATTRIBUTES = 1011,
    IDC_TASK_CMP_SIZE = 1012,
    IDC_TASK_CMP_CREATION_TIME = 1013,
    IDC_TASK_CMP_WRITE_TIME = 1014,
    IDC_TASK_THREADS = 1015,
    IDC_TASK_NAME = 1016,
    IDC_TASK_DELETE_SURPLUS = 1017,
    IDC_TASK_TIME = 1025,
    IDC_TASK_TIMER_DAILY = 1026,
    IDC_TASK_TIMER_INTERVAL = 1027,
    IDC_TASK_AUTOSTART = 1028,
    IDC_TASK_TIMER_NONE = 1029,
    IDC_TASK_TIMER_SHOW = 1030,
    IDC_TASK_KEEP_VERSIONS = 1031,  // "保留被删除或被替换的文件"
    IDC_TASK_VERSIONS_FOLDER = 1032,
    IDC_TASK_BROWSE_VERSIONS = 1033,
    IDC_TASK_KEEP_COUNT = 1034,  // run folders kept, 0: all
};

constexpr int TASK_NAME_LIMIT = 200;    // characters
constexpr int TASK_FOLDER_LIMIT = 500;  // characters
constexpr int TASK_THREAD_CHOICES = 10;
constexpr int TASK_KEEP_COUNT_LIMIT = 100000;  // run folders; 0 keeps all

// The versions folder proposed in a target folder.
inline constexpr const char* VERSIONS_FOLDER_NAME = ".twinfold-versions";

inline constexpr const char* BROWSE_FOLDER_TITLE = "请选择要同步的目录";

class CTaskDialog : public QDialog {
    Q_OBJECT
public:
    // parent: where the record goes (a MessageWindow). caption: UTF-8, or null for "配置".
    // task: copied; null for a new task (a fresh record).
    CTaskDialog(QWidget* parent, const char* caption, const SyncTask* task);
    ~CTaskDialog() override;
    CTaskDialog(const CTaskDialog&) = delete;
    CTaskDialog& operator=(const CTaskDialog&) = delete;

    // OK: see the top of this file.
    void accept() override;

private:
    void CreateDialogControls();
    void OnInitDialog();
    // Members into the controls (false) or the controls into the members (true).
    void DoDataExchange(bool saveAndValidate);
    // False (after the focus moved and the message was shown) when the input is refused.
    bool ValidateInput();
    void Refuse(int controlId, const char* message);
    void OnTimerRadio(int index);
    void OnBrowse(int editId);
    // The box was ticked or cleared: the versions controls follow it.
    void OnKeepVersions(bool checked);
    void EnableVersionsControls(bool enable);
    double TimerValueFromPicker() const;

    SyncTask record;
    QWidget* parentWnd;
    std::optional<QString> caption;
    std::string folder1Text;
    std::string folder2Text;
    std::string folderFilterText;
    std::string fileFilterText;
    int32_t threadIndex = 0;
    std::string nameText;
    int32_t modeIndex = 0;
    int32_t checkAttributes = 0;
    int32_t checkSize = 0;
    int32_t checkWriteTime = 0;
    int32_t checkCreationTime = 0;
    int32_t checkDelete = 0;
    int32_t checkAutostart = 0;
    int32_t autostartAtOpen = 0;
    int32_t timerIndex = 0;
    int32_t checkTimerShow = 0;
    int32_t checkKeepVersions = 0;
    std::string versionsFolderText;
    int32_t keepCount = DEFAULT_KEEP_VERSIONS;
    double timerValue = 0.0;  // an OLE date: only its time is shown, its date part is kept

    QButtonGroup* modeGroup_ = nullptr;
    QButtonGroup* timerGroup_ = nullptr;
    QTime shownTime_;  // the picker's time as the exchange set it
};
