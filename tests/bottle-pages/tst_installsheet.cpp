/*
 * Drives the install sheet the way a user would, with clicks, keys and synthetic drag events, and
 * checks what it shows and what gets installed. A test builds an Opened, which makes the bottles,
 * starts the host and then presents the sheet on the host's window. The chooser's answer has to be
 * set before the click that opens it. Results are read from the sheet while it lives, and
 * afterwards from the store's activity and the launcher log in a bottle. Closing and installing
 * finish later than the click, so those checks wait, while a check that nothing happened first
 * lets some time pass.
 */
#include "bottle-pages/ElidedLabel.h"
#include "bottle-pages/InstallSheet.h"
#include "tests/bottle-pages/SheetFixture.h"
#include "tests/support/CallLog.h"
#include "tests/support/PickerKeys.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QtTest>

using namespace davlo;

namespace {

// Everything one test needs, built fresh each time so that no bottle, log or store state carries
// over to the next test or data row.
struct Opened
{
    test::SheetHost host;
    QList<Bottle> bottles;
    // Does not own the sheet. It turns null once the sheet is deleted, which is how the tests
    // recognise that it has closed for good.
    QPointer<InstallSheet> sheet;

    // The position in the list is the index in bottles: by default 0 is Games and 1 is Work. An
    // empty list gives a store without bottles.
    explicit Opened(const QStringList& names = {QStringLiteral("Games"), QStringLiteral("Work")})
    {
        for (const QString& name : names)
            bottles << host.home.makeBottle(name);
        // Starts after the bottles are on disk, so the store has them from the beginning.
        host.start();
    }

    // Without a bottleID the sheet picks a bottle itself, and without a file it opens with no
    // installer selected.
    void open(const std::optional<QString>& bottleID = std::nullopt,
              const std::optional<QString>& file = std::nullopt)
    {
        sheet = host.present(new InstallSheet(*host.store, bottleID, file, &host.window));
    }

    // Writes the same two bytes whatever the name, so differing outcomes between files come from
    // their names and not their contents.
    QString download(const QString& name) const
    {
        const QString path = host.home.home() + QStringLiteral("/Downloads/") + name;
        test::TempHome::writeFile(path, "MZ");
        return path;
    }

    // Reads the picker as it is now, so the sheet must be open. Called again after a reload, it
    // shows the changed list.
    QStringList pickerItems() const
    {
        QStringList items;
        for (int i = 0; i < sheet->bottlePicker()->count(); ++i)
            items << sheet->bottlePicker()->itemText(i);
        return items;
    }
};

// The caller takes ownership of the returned object.
QMimeData* filesData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    data->setUrls(urls);
    return data;
}

// Drags the files onto the widget and drops them; whether the drop was taken.
bool dropFiles(QWidget* target, const QStringList& paths)
{
    // Must outlive both events, because a drag or drop event keeps only a pointer to its data.
    std::unique_ptr<QMimeData> data(filesData(paths));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // Sent even if the drag was refused on entry, so the result reflects how the drop itself was
    // answered.
    QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

class TestInstallSheet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void defaultBottle_data()
    {
        QTest::addColumn<int>("given"); // -1: none
        QTest::addColumn<int>("chosen");
        QTest::newRow("none given: the first") << -1 << 0;
        QTest::newRow("the second given") << 1 << 1;
    }
    void defaultBottle()
    {
        QFETCH(int, given);
        QFETCH(int, chosen);
        Opened o;
        // A row value of -1 becomes "no bottle given", for which index 0 is expected; 1 passes the
        // second bottle's id and expects index 1.
        o.open(given < 0 ? std::nullopt : std::optional<QString>(o.bottles.at(given).id()));
        QCOMPARE(o.sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(o.sheet->width(), 460);
        QCOMPARE(o.pickerItems(), (QStringList{"Games", "Work"}));
        QCOMPARE(o.sheet->bottleID(), o.bottles.at(chosen).id());
        QCOMPARE(o.sheet->bottlePicker()->currentIndex(), chosen);
        QVERIFY(o.sheet->noBottlesNote()->isHidden());
        QCOMPARE(o.sheet->fileLabel()->text(), QStringLiteral("No installer selected"));
        QCOMPARE(o.sheet->fileLabel()->foregroundRole(), QPalette::PlaceholderText);
        QVERIFY(!o.sheet->installButton()->isEnabled());
    }

    // A file is given here, so the missing bottle is what keeps Install disabled.
    void noBottles()
    {
        Opened o(QStringList{});
        o.open(std::nullopt, o.download(QStringLiteral("setup.exe")));
        QCOMPARE(o.sheet->bottlePicker()->count(), 0);
        QVERIFY(!o.sheet->noBottlesNote()->isHidden());
        QVERIFY(!o.sheet->installButton()->isEnabled());
    }

    void installsTheChosenFile()
    {
        Opened o;
        o.open(o.bottles.at(1).id());
        const QString file = o.download(QStringLiteral("setup.exe"));
        // The click below asks the chooser at once, so the answer has to be in place first.
        o.host.chooser().answer = file;
        QTest::mouseClick(o.sheet->chooseButton(), Qt::LeftButton);
        QCOMPARE(o.host.chooser().asked.size(), 1);
        QCOMPARE(o.host.chooser().asked.first().first,
                 QStringLiteral("Choose a Windows program or installer"));
        QCOMPARE(o.host.chooser().asked.first().second, o.host.home.home() + QStringLiteral("/Downloads"));
        QCOMPARE(o.sheet->file(), file);
        QCOMPARE(o.sheet->fileLabel()->text(), QStringLiteral("setup.exe"));
        QCOMPARE(o.sheet->fileLabel()->foregroundRole(), QPalette::WindowText);
        QVERIFY(o.sheet->installButton()->isEnabled());
        // Return on the sheet stands for a click on Install.
        QTest::keyClick(o.sheet, Qt::Key_Return);
        // Compared without waiting: the progress line must already be set when the key press has
        // been handled.
        QCOMPARE(o.host.store->activity(), QStringLiteral("Installing setup.exe into Work…"));
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        // The log is read only after the launcher's one run has ended; the sheet closing does not
        // mean the install is done.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(o.bottles.at(1), 1), 30000);
        QCOMPARE(test::readLauncherLog(o.bottles.at(1)).first().argv, (QStringList{"WSS-installer", file}));
        QTRY_VERIFY_WITH_TIMEOUT(!o.host.store->activity(), 30000);
        // The bottle that was not chosen must have no launcher run at all.
        QVERIFY(test::readLauncherLog(o.bottles.at(0)).isEmpty());
    }

    void pickingAnotherBottle()
    {
        Opened o;
        o.open(std::nullopt, o.download(QStringLiteral("setup.msi")));
        // The next entry, chosen from the keyboard.
        o.sheet->activateWindow();
        // Keyboard focus takes effect only in an active window, so the picker gets it after this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(o.sheet));
        o.sheet->bottlePicker()->setFocus();
        QVERIFY(test::chooseByKeys(o.sheet->bottlePicker(), 1));
        QTRY_COMPARE_WITH_TIMEOUT(o.sheet->bottleID(), o.bottles.at(1).id(), 30000);
    }

    void cancelledChooserKeepsTheFile()
    {
        Opened o;
        const QString file = o.download(QStringLiteral("first.exe"));
        o.open(std::nullopt, file);
        QCOMPARE(o.sheet->fileLabel()->text(), QStringLiteral("first.exe"));
        // No answer was set on the chooser, so this click amounts to a cancel. The count below
        // proves that the chooser was really asked.
        QTest::mouseClick(o.sheet->chooseButton(), Qt::LeftButton);
        QCOMPARE(o.host.chooser().asked.size(), 1);
        QCOMPARE(o.sheet->file(), file);
        QCOMPARE(o.sheet->fileLabel()->text(), QStringLiteral("first.exe"));
    }

    void drops_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("file"); // empty: the earlier file stays
        QTest::newRow("EXE") << QStringList{"a.EXE"} << true << "a.EXE";
        QTest::newRow("Msi") << QStringList{"b.Msi"} << true << "b.Msi";
        QTest::newRow("txt") << QStringList{"c.txt"} << false << "";
        QTest::newRow("no extension") << QStringList{"setup"} << false << "";
        // The first file decides: an exe behind a txt does not rescue the drop, while in the next
        // row the exe is taken and the msi behind it ignored.
        QTest::newRow("txt, then exe") << QStringList{"c.txt", "d.exe"} << false << "";
        QTest::newRow("exe, then msi") << QStringList{"e.exe", "f.msi"} << true << "e.exe";
    }
    void drops()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, taken);
        QFETCH(QString, file);
        Opened o;
        const QString earlier = o.download(QStringLiteral("earlier.exe"));
        o.open(o.bottles.at(1).id(), earlier);
        QStringList paths;
        for (const QString& name : names)
            paths << o.download(name);
        // No event loop runs between this drop and the next check, so a sheet that took the file
        // inside its drop handler would fail there.
        QCOMPARE(dropFiles(o.sheet, paths), taken);
        // Handed over later, never during the drop.
        QCOMPARE(o.sheet->file(), earlier);
        QVERIFY(!o.sheet->dropTargeted());
        // For "c.txt" the row's file is empty and earlier.exe is expected to stay; for "a.EXE" it
        // is that file's path under Downloads, with its case kept.
        const QString expected =
            file.isEmpty() ? earlier : o.host.home.home() + QStringLiteral("/Downloads/") + file;
        if (!file.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(o.sheet->file(), expected, 30000);
        // Gives a handover that is still queued the chance to run, so a refused file arriving late
        // would be noticed too.
        QCoreApplication::processEvents();
        QCOMPARE(o.sheet->file(), expected);
        QCOMPARE(o.sheet->fileLabel()->text(), QFileInfo(expected).fileName());
        // The bottle is not touched.
        QCOMPARE(o.sheet->bottleID(), o.bottles.at(1).id());
    }

    void dragShowsTheDashedFrame()
    {
        Opened o;
        o.open();
        QVERIFY(o.sheet->dropHighlight()->isHidden());
        // A text file on purpose: dragging any file in shows the frame, and the extension counts
        // only at the drop, where drops() sees a txt refused.
        std::unique_ptr<QMimeData> data(filesData({o.download(QStringLiteral("notes.txt"))}));
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(o.sheet, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(o.sheet->dropTargeted());
        QVERIFY(!o.sheet->dropHighlight()->isHidden());
        QCOMPARE(o.sheet->dropHighlight()->geometry(), o.sheet->rect());
        QVERIFY(o.sheet->dropHighlight()->testAttribute(Qt::WA_TransparentForMouseEvents));
        // The frame never takes a click.
        QCOMPARE(o.sheet->childAt(o.sheet->cancelButton()->geometry().center()), o.sheet->cancelButton());
        QDragLeaveEvent leave;
        QApplication::sendEvent(o.sheet, &leave);
        QVERIFY(!o.sheet->dropTargeted());
        QVERIFY(o.sheet->dropHighlight()->isHidden());

        // Text without files is no file drag.
        QMimeData text;
        text.setText(QStringLiteral("/tmp/setup.exe"));
        QDragEnterEvent textEnter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(o.sheet, &textEnter);
        QVERIFY(!textEnter.isAccepted());
        QVERIFY(o.sheet->dropHighlight()->isHidden());
    }

    void longNamesAreCutInTheMiddle()
    {
        Opened o;
        // 212 characters, far too wide for the sheet. Both the start and the extension must
        // survive the cut, and the sheet must keep its width.
        const QString name =
            QStringLiteral("Begin") + QString(200, QLatin1Char('x')) + QStringLiteral("End.exe");
        o.open(std::nullopt, o.download(name));
        const QString shown = o.sheet->fileLabel()->shownText();
        QVERIFY2(shown.startsWith(QStringLiteral("Begin")) && shown.endsWith(QStringLiteral("End.exe")) &&
                     shown.contains(QStringLiteral("…")),
                 qPrintable(shown));
        QCOMPARE(o.sheet->width(), 460);
    }

    void vanishedBottleOnlyCloses()
    {
        Opened o;
        o.open(o.bottles.at(1).id(), o.download(QStringLiteral("setup.exe")));
        QVERIFY(QDir(o.bottles.at(1).url()).removeRecursively());
        // The folder is already gone from disk; this makes the store, and with it the picker,
        // notice.
        o.host.store->reloadBottles();
        QCOMPARE(o.pickerItems(), QStringList{"Games"});
        QVERIFY(o.sheet->installButton()->isEnabled());
        QTest::mouseClick(o.sheet->installButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        // Time for a wrongly started install to show itself. The checks below also make sure that
        // it was not diverted to the remaining bottle.
        QTest::qWait(200);
        QVERIFY(!o.host.store->activity());
        QVERIFY(!o.host.store->riskPrompt());
        QVERIFY(test::readLauncherLog(o.bottles.at(0)).isEmpty());
    }

    void piracyMarkerClosesAndAsks()
    {
        Opened o;
        const QString file = o.download(QStringLiteral("GreenLuma_setup.exe"));
        o.open(o.bottles.at(0).id(), file);
        QTest::mouseClick(o.sheet->installButton(), Qt::LeftButton);
        // The sheet is out of the way before the store asks.
        QVERIFY(!o.sheet || !o.sheet->isVisible());
        QVERIFY(o.host.store->riskPrompt());
        // The marker is in lower case although the file name is not, so matching ignores case.
        QCOMPARE(o.host.store->riskPrompt()->marker, QStringLiteral("greenluma"));
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTest::qWait(100);
        QVERIFY(test::readLauncherLog(o.bottles.at(0)).isEmpty());
        // Continuing installs.
        const std::function<void()> proceed = o.host.store->riskPrompt()->proceed;
        o.host.store->setRiskPrompt(std::nullopt);
        proceed();
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(o.bottles.at(0), 1), 30000);
        QCOMPARE(test::readLauncherLog(o.bottles.at(0)).first().argv, (QStringList{"WSS-installer", file}));
    }

    // No invisible Tab stop: the sheet opens with focus on its first control, and Tab goes
    // round its controls in their order.
    void keyboardFocus()
    {
        Opened o;
        o.open();
        QVERIFY(QTest::qWaitForWindowActive(o.sheet));
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), o.sheet->chooseButton(), 30000);
        // Install waits for an installer.
        QVERIFY(!o.sheet->installButton()->isEnabled());
        // Install is missing from the round because Tab passes over disabled widgets.
        QCOMPARE(test::tabCycle(), (QList<QWidget*>{o.sheet->chooseButton(), o.sheet->bottlePicker(),
                                                    o.sheet->cancelButton()}));
    }

    void escapeInstallsNothing()
    {
        Opened o;
        // Bottle and file are both set, so Install would have worked and the empty log is due to
        // Escape.
        o.open(std::nullopt, o.download(QStringLiteral("setup.exe")));
        QTest::keyClick(o.sheet, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!o.sheet, 30000);
        QTest::qWait(100);
        QVERIFY(!o.host.store->activity());
        QVERIFY(test::readLauncherLog(o.bottles.at(0)).isEmpty());
    }

private:
    // Created before the first test and kept until the test object goes, so the settings cover
    // every test here.
    std::unique_ptr<test::ViewSettings> m_views;
};

QTEST_MAIN(TestInstallSheet)
#include "tst_installsheet.moc"
