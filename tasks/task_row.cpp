#include "tasks/task_row.h"

#include <cmath>

namespace {

void SetInt(const Variant& value, int32_t& field) {
    if (auto number = value.ToInt32()) field = *number;
}

// The direction, the thread count and the count of kept run folders decide where a run writes
// and what it deletes: a stored value
// without an exact 32-bit reading never leaves the field at its default (which could run the
// task the other way) but makes it UNREADABLE_SETTING, which every run refuses. A number with a
// fraction is no reading here, where other fields round it.
void SetSetting(const Variant& value, int32_t& field) {
    double number = 0.0;
    switch (value.Type()) {
        case VariantType::Float:
            number = value.FloatValue();
            break;
        case VariantType::Double:
        case VariantType::Date:
            number = value.Number();
            break;
        default:
            break;
    }
    const bool whole = std::nearbyint(number) == number;  // false for NaN too
    const std::optional<int32_t> reading = value.ToInt32();
    field = reading && whole ? *reading : UNREADABLE_SETTING;
}

void SetText(const Variant& value, std::string& field) {
    if (auto text = value.ToText()) field = *text;
}

}  // namespace

void RowToTask(const Variant* values, const std::string* names, int count, SyncTask& task,
               int& active) {
    for (int i = 0; i < count; ++i) {
        const Variant& value = values[i];
        const std::string& name = names[i];
        if (value.IsEmptyOrNull()) continue;
        if (name == "id") {
            SetInt(value, task.id);
        } else if (name == "taskname") {
            SetText(value, task.TaskName);
        } else if (name == "folder1") {
            SetText(value, task.Folder1);
        } else if (name == "folder2") {
            SetText(value, task.Folder2);
        } else if (name == "filefilter") {
            SetText(value, task.filefilter);
        } else if (name == "folderfilter") {
            SetText(value, task.folderfilter);
        } else if (name == "syncmode") {
            SetSetting(value, task.syncmode);
        } else if (name == "syncoption") {
            if (auto number = value.ToInt32()) task.syncoption = static_cast<uint32_t>(*number);
        } else if (name == "threadcount") {
            SetSetting(value, task.threadcount);
        } else if (name == "active") {
            SetInt(value, active);
        } else if (name == "timertype") {
            SetInt(value, task.timertype);
        } else if (name == "timershow") {
            SetInt(value, task.timershow);
        } else if (name == "versionsfolder") {
            SetText(value, task.versionsFolder);
        } else if (name == "keepversions") {
            SetSetting(value, task.keepVersions);
        } else if (name == "timerdate") {
            if (auto date = value.ToDate()) task.timerdate = *date;
        }
    }
}
