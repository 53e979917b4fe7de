#pragma once
// Message boxes in tests: every box shown while the object lives is recorded (text, caption,
// type with its icon and buttons) and answered from the script, or with the box's default
// answer once the script is used up.
//
//   ScriptedMessageBoxes boxes;
//   boxes.answers = {IDNO};
//   frame.close();
//   ASSERT_EQ(boxes.shown.size(), 1u);
//   EXPECT_EQ(boxes.shown[0].type, MB_YESNO | MB_ICONQUESTION);

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"

struct ShownBox {
    std::string text;
    std::string caption;
    unsigned type = 0;
};

class ScriptedMessageBoxes {
public:
    ScriptedMessageBoxes() {
        previous_ = SetMessageBoxHandler(
            [this](void*, const std::string& text, const std::string& caption, unsigned type) {
                shown.push_back({text, caption, type});
                if (onShow) onShow(shown.back());
                if (answers.empty()) return DefaultMessageBoxAnswer(type);
                int answer = answers.front();
                answers.pop_front();
                return answer;
            });
    }
    ~ScriptedMessageBoxes() { SetMessageBoxHandler(previous_); }
    ScriptedMessageBoxes(const ScriptedMessageBoxes&) = delete;
    ScriptedMessageBoxes& operator=(const ScriptedMessageBoxes&) = delete;

    std::vector<ShownBox> shown;
    std::deque<int> answers;
    // Called as each box is shown, before it is answered (to look at the windows behind it).
    std::function<void(const ShownBox&)> onShow;

private:
    MessageBoxHandler previous_;
};
