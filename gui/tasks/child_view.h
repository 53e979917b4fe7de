#pragma once
// The main frame's client view: the panel container, with the arrow cursor and no border.

#include "gui/tasks/view_ex.h"

constexpr int AFX_IDW_PANE_FIRST = 0xE900;

class CChildView : public CViewEx {
    Q_OBJECT
public:
    explicit CChildView(QWidget* parent = nullptr);
    ~CChildView() override;
};
