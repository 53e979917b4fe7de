#pragma once
// The program's compiled-in resources (res/twinfold.qrc): pictures and icons by file name.

#include <QString>

// ":/res/<name>", with the resources registered first (they live in a static library, whose
// registration would otherwise be left out by the linker).
QString ResourcePath(const char* name);
