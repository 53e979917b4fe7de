#pragma once
// Qt's own texts (the standard context menu of the log windows, the folder chooser's buttons,
// the message boxes' buttons) in the program's language: Qt's Simplified Chinese translations,
// as the system installs them, loaded into the application.

class QApplication;

// Installs Qt's zh_CN translations into app. False when they are not installed; Qt's texts then
// stay English.
bool LoadQtTranslations(QApplication& app);
