#pragma once

#include <QObject>

// Keeps every dialog the program shows within the free area of the screen it is on, as
// KavrelScreenFit keeps the program's windows: a question or notice comes wherever Qt puts it,
// over the middle of its parent or of the screen, whichever part of the program asked it. Installed
// once on the application, before any window. Main thread only.
class KavrelDialogsOnScreen final : public QObject
{
    Q_OBJECT

public:
    static void install();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KavrelDialogsOnScreen(QObject *parent);
};
