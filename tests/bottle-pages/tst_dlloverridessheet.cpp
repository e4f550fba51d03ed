/*
 * Drives the DLL overrides sheet through its own widgets and checks both the rows it shows and the
 * reg commands it sends to wine. An Opened object writes a user.reg into a temporary bottle, puts
 * a program that logs its arguments where wine belongs, and only then starts the host and presents
 * the sheet. Rows change at once while reg runs later in its own process, so tests compare rows
 * directly but poll the log with a timeout.
 */
#include "bottle-pages/DLLOverridesSheet.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/CallLog.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace davlo;

namespace {

// The key as the reg tool takes it: with the HKCU root and single backslashes once C++ has read
// the literal. The section headers in user.reg leave out the root and double each backslash.
const QString kKey = QStringLiteral("HKCU\\Software\\Wine\\DllOverrides");

// A user.reg as Wine writes it, with the given lines in the DllOverrides section (none: no
// such section).
QByteArray userReg(const std::optional<QByteArray>& overrides, const QByteArray& otherSections = {})
{
    // Four backslashes in the source become two in the file, which is how Wine escapes one.
    QByteArray text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n"
                      "#arch=win64\n\n"
                      "[Software\\\\Wine] 1700000000\n#time=1d9a0c5e0f2b3c4\n\"Version\"=\"win10\"\n\n";
    // The extra text must end its own last line, because the next section header is appended
    // straight after it.
    text += otherSections;
    // An engaged but empty value still writes the header, giving a section without entries, which
    // differs from nullopt.
    if (overrides)
        text += "[Software\\\\Wine\\\\DllOverrides] 1700000000\n#time=1d9a0c5e0f2b3c4\n" + *overrides + "\n";
    // A further section follows the overrides, so a reader that ran past the next header would
    // list "Decorated" as a DLL.
    text += "[Software\\\\Wine\\\\X11 Driver] 1700000000\n\"Decorated\"=\"Y\"\n";
    return text;
}

// One open sheet and the bottle behind it. The sheet is held by a QPointer, which turns null when
// the widget is deleted; tests wait for that to see the sheet close, and must not call rows() or
// add() afterwards.
struct Opened
{
    test::SheetHost host;
    Bottle bottle;
    QString wineLog;
    QPointer<DLLOverridesSheet> sheet;

    explicit Opened(const std::optional<QByteArray>& overrides, int wineStatus = 0,
                    const QByteArray& extra = {})
    {
        bottle = host.home.makeBottle(QStringLiteral("Games"));
        wineLog = bottle.contentsURL() + QStringLiteral("/wine-calls.log");
        // The recorder sits at the bottle's wine path, so a reg command lands in wineLog instead
        // of a registry. A non-zero wineStatus makes each run fail.
        test::writeRecordingProgram(bottle.wineURL(), wineLog, wineStatus, "reg: failed\n");
        test::TempHome::writeFile(bottle.prefixURL() + QStringLiteral("/user.reg"),
                                  userReg(overrides, extra));
        host.start();
        sheet = host.present(new DLLOverridesSheet(*host.store, bottle, &host.window));
    }

    // The rows as shown: name and mode text, top to bottom.
    QStringList rows() const
    {
        // findChildren searches the whole tree and doesn't return widgets by screen position,
        // hence the sort by y, which is relative to the parent and so needs rows that share one.
        // Tool buttons with a dllName are passed over, as are rows already hidden.
        QList<QWidget*> widgets;
        for (QWidget* w : sheet->findChildren<QWidget*>())
            if (w->property("dllName").isValid() && !qobject_cast<QToolButton*>(w) && !w->isHidden())
                widgets << w;
        std::sort(widgets.begin(), widgets.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        QStringList shown;
        for (QWidget* row : widgets)
            shown << row->findChild<QLabel*>(QStringLiteral("dllRowName"))->text() + QLatin1Char('=') +
                         row->findChild<QLabel*>(QStringLiteral("dllRowMode"))->text();
        return shown;
    }

    // Works as a user would: typing is what enables the Add button, and a click on a disabled
    // button does nothing. modeIndex is a position in the picker, from 0 for "native, builtin" to
    // 4 for "disabled". Repeated calls rely on the sheet emptying the field after each add, or the
    // names would run together.
    void add(const QString& typed, int modeIndex)
    {
        QTest::keyClicks(sheet->nameField(), typed);
        sheet->modePicker()->setCurrentIndex(modeIndex);
        QTest::mouseClick(sheet->addButton(), Qt::LeftButton);
    }

    // The arguments of every run of the reg tool so far; a run still being written counts
    // once it has recorded its end.
    QList<QStringList> wineRuns() const
    {
        // The log is read afresh on each call, so polling sees new runs. The recorded arguments
        // begin with "reg", not with the program's path.
        QList<QStringList> runs;
        for (const test::RecordedCall& call : test::readCallLog(wineLog))
            if (call.exitStatus != -1)
                runs << call.argv;
        return runs;
    }
};

// A disabled DLL has empty data, which must still be passed as an argument of its own after /d.
// With /f, reg overwrites an existing value without asking.
QStringList regAdd(const QString& name, const QString& data)
{
    return {"reg", "add", kKey, "/v", name, "/t", "REG_SZ", "/d", data, "/f"};
}

// /v limits the deletion to one value; without it, reg would delete the whole key and the other
// overrides with it.
QStringList regDelete(const QString& name)
{
    return {"reg", "delete", kKey, "/v", name, "/f"};
}

} // namespace

// QtTest runs the private slots as tests, calling a matching _data slot first to fill the table.
// Tests that need a sheet build their own host and bottle, so none depends on files left by
// another.
class TestDLLOverridesSheet : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the first test. The object is kept in a member because a local one would be
    // gone before any test began.
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void names_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("blanks and extension") << " D3D9.dll "
                                              << "d3d9";
        QTest::newRow("upper-case extension") << "XInput1_4.DLL"
                                              << "xinput1_4";
        QTest::newRow("extension twice") << "a.dll.dll"
                                         << "a";
        // The extension is taken out wherever it stands, not just at the end: "my.dllhost" loses
        // ".dll" and leaves "myhost".
        QTest::newRow("extension inside") << "my.dllhost"
                                          << "myhost";
        QTest::newRow("extension only") << ".dll"
                                        << "";
        QTest::newRow("tabs only") << "\t \t"
                                   << "";
        QTest::newRow("blanks inside kept") << "\tmy lib "
                                            << "my lib";
    }
    void names()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(DLLOverridesSheet::normalizedName(typed), name);
    }

    // The positions checked here are the ones other tests pass to add(). Shown text has a blank
    // after the comma while the data written to the registry has none, and "disabled" carries
    // empty data.
    void modesInMenuOrder()
    {
        Opened o(std::nullopt);
        QCOMPARE(o.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(o.sheet->width(), 520);
        QStringList shown, data;
        for (int i = 0; i < o.sheet->modePicker()->count(); ++i) {
            shown << o.sheet->modePicker()->itemText(i);
            data << o.sheet->modePicker()->itemData(i).toString();
        }
        QCOMPARE(shown, (QStringList{"native, builtin", "builtin, native", "native", "builtin", "disabled"}));
        QCOMPARE(data, (QStringList{"native,builtin", "builtin,native", "native", "builtin", ""}));
        QCOMPARE(o.sheet->modePicker()->currentIndex(), 0);
        QVERIFY(!o.sheet->addButton()->isEnabled());
        QVERIFY(o.sheet->doneButton()->isDefault());
    }

    // Names from the file keep their case and leading "*", unlike typed ones. The "*" sorts ahead
    // of letters, and D3D11 comes before d3d9. Empty data reads as disabled, and "native,disabled"
    // is shown even though the picker doesn't offer it.
    void readsTheSectionSorted()
    {
        Opened o(
            QByteArray("\"xinput1_3\"=\"builtin\"\n\"d3d9\"=\"native,disabled\"\n\"*d3dx9_43\"=\"native\"\n"
                       "\"D3D11\"=\"\"\n"));
        QCOMPARE(o.rows(), (QStringList{"*d3dx9_43=native", "D3D11=disabled", "d3d9=native, disabled",
                                        "xinput1_3=builtin"}));
    }

    void missingSectionsGiveAnEmptyList_data()
    {
        QTest::addColumn<QByteArray>("userReg");
        QTest::newRow("no section") << userReg(std::nullopt);
        // A header has to match in full: matching just its beginning would bring in d3d9 from this
        // sub-key or from the longer key name below.
        QTest::newRow("only a sub-key") << userReg(
            std::nullopt, "[Software\\\\Wine\\\\DllOverrides\\\\Games] 1700000000\n\"d3d9\"=\"native\"\n\n");
        QTest::newRow("longer key name") << userReg(
            std::nullopt, "[Software\\\\Wine\\\\DllOverridesOld] 1700000000\n\"d3d9\"=\"native\"\n\n");
        QTest::newRow("no file") << QByteArray();
    }
    void missingSectionsGiveAnEmptyList()
    {
        QFETCH(QByteArray, userReg);
        // Opened always writes a user.reg, so this test sets up its host by hand to be able to
        // leave the file out.
        test::SheetHost host;
        const Bottle bottle = host.home.makeBottle(QStringLiteral("Games"));
        // An empty array stands for the "no file" row.
        if (!userReg.isEmpty())
            test::TempHome::writeFile(bottle.prefixURL() + QStringLiteral("/user.reg"), userReg);
        host.start();
        QPointer<DLLOverridesSheet> sheet =
            host.present(new DLLOverridesSheet(*host.store, bottle, &host.window));
        QVERIFY(sheet->overrides().isEmpty());
        QVERIFY(!host.store->alertMessage());
    }

    void addsWithTheChosenMode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("data");
        QTest::newRow("default mode") << "xinput1_4" << 0 << "xinput1_4=native, builtin"
                                      << "native,builtin";
        QTest::newRow("disabled, typed with blanks and extension") << " D3D9.dll " << 4 << "d3d9=disabled"
                                                                   << "";
        QTest::newRow("builtin") << "DInput8" << 3 << "dinput8=builtin"
                                 << "builtin";
    }
    void addsWithTheChosenMode()
    {
        QFETCH(QString, typed);
        QFETCH(int, mode);
        QFETCH(QString, row);
        QFETCH(QString, data);
        Opened o(std::nullopt);
        o.add(typed, mode);
        // Shown at once, before the reg tool has run.
        QCOMPARE(o.rows(), QStringList{row});
        // After an add the name is cleared, which disables the button again, but the chosen mode
        // stays.
        QVERIFY(o.sheet->nameField()->text().isEmpty());
        QCOMPARE(o.sheet->modePicker()->currentIndex(), mode);
        QVERIFY(!o.sheet->addButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(o.wineRuns().size(), 1, 30000);
        // The text before the first "=" is the expected name, so " D3D9.dll " must reach the
        // registry as "d3d9", just as its row shows it.
        QCOMPARE(o.wineRuns().first(), regAdd(row.section(QLatin1Char('='), 0, 0), data));
        QVERIFY(o.sheet->isVisible());
    }

    void extensionOnlyDoesNothing()
    {
        Opened o(std::nullopt);
        QTest::keyClicks(o.sheet->nameField(), QStringLiteral(".dll"));
        // The button goes by the typed text, not by the normalized name, so ".dll" enables it even
        // though nothing is left to add.
        QVERIFY(o.sheet->addButton()->isEnabled());
        QTest::mouseClick(o.sheet->addButton(), Qt::LeftButton);
        QCOMPARE(o.sheet->nameField()->text(), QStringLiteral(".dll"));
        QVERIFY(o.rows().isEmpty());
        // Nothing signals that a run did not happen, so an unwanted one gets 200 ms to appear in
        // the log.
        QTest::qWait(200);
        QVERIFY(o.wineRuns().isEmpty());
    }

    // "D3D9" is normalized before the lookup, so it meets the listed d3d9 and changes that row
    // from native to mode 1 instead of adding a second one.
    void addingAListedNameReplacesItsMode()
    {
        Opened o(QByteArray("\"d3d9\"=\"native\"\n\"xinput1_3\"=\"builtin\"\n"));
        o.add(QStringLiteral("D3D9"), 1);
        QCOMPARE(o.rows(), (QStringList{"d3d9=builtin, native", "xinput1_3=builtin"}));
    }

    void removesTheLastRow()
    {
        Opened o(QByteArray("\"d3d9\"=\"native\"\n"));
        QCOMPARE(o.rows(), QStringList{"d3d9=native"});
        QToolButton* remove = o.sheet->removeButton(QStringLiteral("d3d9"));
        QVERIFY(remove);
        QCOMPARE(remove->toolTip(), QStringLiteral("Remove override"));
        QCOMPARE(remove->accessibleName(), QStringLiteral("Remove override for d3d9"));
        QCOMPARE(remove->property("symbolName").toString(), QStringLiteral("minus.circle"));
        // The click takes the row away, so the button pointer must not be used after this.
        QTest::mouseClick(remove, Qt::LeftButton);
        QVERIFY(o.rows().isEmpty());
        QVERIFY(o.sheet->overrides().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(o.wineRuns().size(), 1, 30000);
        QCOMPARE(o.wineRuns().first(), regDelete(QStringLiteral("d3d9")));
        QVERIFY(o.sheet->isVisible());
    }

    void changesReachTheRegistryInOrder()
    {
        Opened o(std::nullopt);
        // A reg tool that takes its time, recording when each run begins and ends.
        const QString order = o.bottle.contentsURL() + QStringLiteral("/order.log");
        // Replaces the recorder before the first change. For "reg add <key> /v <name>", $2 is the
        // verb and $5 the name. The 0.3 s pause makes overlap visible: if the delete started
        // early, its "begin" line would come before "end add xinput1_4".
        test::TempHome::writeFile(o.bottle.wineURL(),
                                  "#!/bin/bash\necho \"begin $2 $5\" >> '" + order.toUtf8() +
                                      "'\nsleep 0.3\necho \"end $2 $5\" >> '" + order.toUtf8() + "'\n",
                                  true);
        o.add(QStringLiteral("xinput1_4"), 0);
        QTest::mouseClick(o.sheet->removeButton(QStringLiteral("xinput1_4")), Qt::LeftButton);
        o.add(QStringLiteral("d3d9"), 2);
        // The changes outlive the sheet.
        QTest::mouseClick(o.sheet->doneButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        const QByteArray expected = "begin add xinput1_4\nend add xinput1_4\n"
                                    "begin delete xinput1_4\nend delete xinput1_4\n"
                                    "begin add d3d9\nend add d3d9\n";
        QTRY_COMPARE_WITH_TIMEOUT(test::TempHome::readFile(order), expected, 30000);
    }

    void aFailingRegCommandIsShown()
    {
        Opened o(std::nullopt, 1);
        o.add(QStringLiteral("d3d9"), 0);
        // On a timeout this macro leaves the test, so the dereference below is reached only with a
        // message present.
        QTRY_VERIFY_WITH_TIMEOUT(o.host.store->alertMessage(), 30000);
        QCOMPARE(*o.host.store->alertMessage(), QStringLiteral("wine reg add failed:\nreg: failed\n"));
        // The list keeps what the user did.
        QCOMPARE(o.rows(), QStringList{"d3d9=native, builtin"});
    }

    // Tab follows the screen, top to bottom, and meets no stop that shows nothing (the list's
    // frame); after Add or a row's remove, from the keyboard, the focus stays where the user
    // carries on: the name field, or the row that took the removed one's place.
    void keyboardFollowsTheScreen()
    {
        Opened o(QByteArray("\"d3d9\"=\"native\"\n\"xinput1_3\"=\"builtin\"\n"));
        // A widget gets keyboard focus only in an active window, so the focus checks have to wait
        // for activation.
        o.sheet->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(o.sheet));
        QLineEdit* name = o.sheet->nameField();
        name->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(name->hasFocus());
        // The typed name is also what puts Add into the tab order, since Tab skips a disabled
        // button.
        QTest::keyClicks(name, QStringLiteral("dxgi"));
        QCOMPARE(test::tabCycle(), (QList<QWidget*>{name, o.sheet->modePicker(), o.sheet->addButton(),
                                                    o.sheet->removeButton(QStringLiteral("d3d9")),
                                                    o.sheet->removeButton(QStringLiteral("xinput1_3")),
                                                    o.sheet->doneButton()}));

        // dxgi sorts between the two listed names, so the new row goes in the middle. Add then
        // becomes disabled and can't keep the focus, which returns to the name field.
        o.sheet->addButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(o.sheet->addButton(), Qt::Key_Space);
        QCOMPARE(o.rows(), (QStringList{"d3d9=native", "dxgi=native, builtin", "xinput1_3=builtin"}));
        QCOMPARE(QApplication::focusWidget(), name);

        o.sheet->removeButton(QStringLiteral("d3d9"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(o.rows(), (QStringList{"dxgi=native, builtin", "xinput1_3=builtin"}));
        QCOMPARE(QApplication::focusWidget(), o.sheet->removeButton(QStringLiteral("dxgi")));
        // The bottom row has none below to take its place, so the focus moves up to dxgi; once
        // that last row goes too, it falls back to the name field.
        o.sheet->removeButton(QStringLiteral("xinput1_3"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(QApplication::focusWidget(), o.sheet->removeButton(QStringLiteral("dxgi")));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(o.rows().isEmpty());
        QCOMPARE(QApplication::focusWidget(), name);
    }

    // Return in the name field triggers Done, the default button. The sheet is gone by the final
    // check, which reads just the log and shows that closing without changes runs no command.
    void returnClosesWithDone()
    {
        Opened o(std::nullopt);
        QTest::keyClick(o.sheet->nameField(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTest::qWait(100);
        QVERIFY(o.wineRuns().isEmpty());
    }

private:
    std::unique_ptr<test::ViewSettings> m_views;
};

// Supplies main() with the application object that the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestDLLOverridesSheet)
#include "tst_dlloverridessheet.moc"
