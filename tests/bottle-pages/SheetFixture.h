#pragma once

#include "bottles/BottleStore.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/TempHome.h"

#include <QApplication>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTest>
#include <QWidget>
#include <memory>

namespace davlo::test {

// A shown window over a temporary home, for sheets opened over it. Make the bottles in `home`,
// then start() the store (with home.services() unless other services are given).
struct SheetHost
{
    TempHome home;
    std::unique_ptr<BottleStore> store;
    QWidget window;

    void start() { start(home.services()); }
    void start(const Services& services)
    {
        store = std::make_unique<BottleStore>(services);
        window.resize(900, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("window not shown");
    }

    FakeFileChooser& chooser() const
    {
        return *static_cast<FakeFileChooser*>(store->services().fileChooser.get());
    }

    // Opens the sheet as the window does and waits until it shows.
    template <typename Sheet> QPointer<Sheet> present(Sheet* sheet)
    {
        QPointer<Sheet> guard(sheet);
        sheet->open();
        if (!QTest::qWaitForWindowExposed(sheet))
            qWarning("sheet not shown");
        return guard;
    }
};

// The Tab stops met from the focused widget, pressing Tab until focus comes back to it.
inline QList<QWidget*> tabCycle()
{
    QList<QWidget*> stops;
    QWidget* start = QApplication::focusWidget();
    QWidget* at = start;
    while (at && stops.size() < 40) {
        stops << at;
        QTest::keyClick(at, Qt::Key_Tab);
        at = QApplication::focusWidget();
        if (at == start)
            break;
    }
    return stops;
}

} // namespace davlo::test
