/*
 * Declares the about dialog and its OK button, which accepts it.
 */
#pragma once
// The about box.

#include <QDialog>

class QPushButton;

class TFrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAbout(QWidget *parent = nullptr);

    QPushButton *btnOK;
};
