#pragma once
// The desktop program in a test: a fresh data folder and configuration folder (so autostart is
// unregistered), scripted message boxes, and the frame as the program starts it.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "app/main_frame.h"
#include "tests/support/gui_test.h"
#include "tests/support/scripted_message_boxes.h"
#include "tests/support/temp_data_folder.h"

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { TWINFOLD_REQUIRE_GUI(); }

    std::unique_ptr<CMainFrame> Start(const std::vector<std::string>& arguments = {}) {
        return StartTwinfold(arguments);
    }

    TempDataFolder data_;
    TempConfigFolder config_;
    ScriptedMessageBoxes boxes_;
};

// A menu as the user reads it: item texts, "-" for a separator, " [x]" after a checked item.
inline std::vector<std::string> MenuItems(const QMenu* menu) {
    std::vector<std::string> items;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            items.push_back("-");
        } else {
            items.push_back(action->text().toStdString() + (action->isChecked() ? " [x]" : ""));
        }
    }
    return items;
}
