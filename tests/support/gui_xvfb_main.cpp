// The main of GUI tests that need a real X display: an Xvfb server of their own.
#include "tests/support/gui_test.h"

int main(int argc, char** argv) {
    return RunGuiTests(argc, argv, GuiPlatform::Xvfb);
}
