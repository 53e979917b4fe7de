#!/usr/bin/env bash
# The layer check on trees of its own: a clean one passes, an upward include and a Qt header in a
# Qt-free folder each fail it, named by file and line.
set -euo pipefail
check=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,engine,tasks,gui,app}
printf '#include "platform/a.h"\n' >"$tree/engine/ok.cpp"
printf '#include "engine/ok.h"\n#include <QWidget>\n' >"$tree/gui/ok.cpp"
printf '#include "gui/ok.h"\n' >"$tree/app/ok.cpp"
bash "$check" "$tree" >/dev/null || { echo "a clean tree failed"; exit 1; }

printf '#include <cstdio>\n#include "tasks/up.h"\n' >"$tree/engine/up.cpp"
printf '#include <QString>\n' >"$tree/tasks/qt.h"
if out=$(bash "$check" "$tree" 2>&1); then
    echo "faults passed the check"
    exit 1
fi
grep -q "engine/up.cpp:2: engine/ includes tasks/up.h" <<<"$out" || { echo "$out"; exit 1; }
grep -q "tasks/qt.h:1: tasks/ is kept free of Qt" <<<"$out" || { echo "$out"; exit 1; }
