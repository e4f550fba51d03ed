#pragma once

#include "bottles/BottleStore.h"
#include "tests/support/FakeFileChooser.h"
#include "tests/support/TempHome.h"

#include <QDialog>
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

} // namespace davlo::test
