#include "gui/widgets/resources.h"

#include <QtGlobal>

// Outside any namespace: the macro declares the registration function of the resource file.
static void RegisterResources() {
    Q_INIT_RESOURCE(twinfold);
}

QString ResourcePath(const char* name) {
    static const bool registered = (RegisterResources(), true);
    (void)registered;
    return QStringLiteral(":/res/") + QString::fromUtf8(name);
}
