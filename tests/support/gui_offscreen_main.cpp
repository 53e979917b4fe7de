// The main of GUI tests on Qt's offscreen platform.
#include "tests/support/gui_test.h"

int main(int argc, char** argv) {
    return RunGuiTests(argc, argv, GuiPlatform::Offscreen);
}
