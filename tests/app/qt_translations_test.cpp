// Qt's own texts speak the program's language: the standard context menu of a log window and
// the standard buttons of Qt's dialogs, once Qt's translations are loaded as at start-up.

#include "app/qt_translations.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTranslator>
#include <memory>

namespace {

class QtTranslations : public testing::Test {
protected:
    // Later tests of this program meet Qt's texts as they were.
    void TearDown() override {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
};

TEST_F(QtTranslations, TheLogWindowsMenuAndQtsButtonsAreChinese) {
    ASSERT_TRUE(LoadQtTranslations(*qobject_cast<QApplication*>(qApp)))
        << "Qt's translations are missing (scripts/setup installs qt6-translations-l10n)";
    QPlainTextEdit log;
    log.setReadOnly(true);
    log.setPlainText("line");
    std::unique_ptr<QMenu> menu(log.createStandardContextMenu());
    QStringList texts;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    EXPECT_TRUE(texts.join("|").contains(QString::fromUtf8("复制")))
        << texts.join("|").toStdString();
    EXPECT_TRUE(texts.join("|").contains(QString::fromUtf8("全选")))
        << texts.join("|").toStdString();
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QString::fromUtf8("取消"));
}

}  // namespace
