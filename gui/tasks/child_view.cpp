/*
 * A CViewEx whose object name is the decimal pane id, "59648".
 */
#include "gui/tasks/child_view.h"

CChildView::CChildView(QWidget* parent) : CViewEx(parent) {
    setObjectName(QString::number(AFX_IDW_PANE_FIRST));
    setCursor(Qt::ArrowCursor);
}

CChildView::~CChildView() = default;
