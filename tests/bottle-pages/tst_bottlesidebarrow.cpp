/*
 * Works one sidebar row against a temporary home whose volumes and workspace are fakes, and checks
 * its context menu and what the entries do to the bottle on disk. Each test makes its bottles and
 * mounts its volumes first, then builds the BottleStore, then the row, and asks the row for a new
 * menu whenever the bottle may have changed. Duplicating, moving, deleting and renaming end in the
 * background, so their results are polled for up to 30 seconds, and a step that follows another
 * first waits until the store reports no activity.
 */
#include "bottle-pages/BottleSidebarRow.h"
#include "bottle-pages/TextPromptSheet.h"
#include "bottles/BottleStore.h"
#include "bottles/L10n.h"
#include "bottles/LifeCycle.h"
#include "tests/support/CallLog.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/FakeWorkspace.h"
#include "tests/support/MenuEntries.h"
#include "tests/support/TempHome.h"
#include "tests/support/ViewSettings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QtTest>

using namespace davlo;
using test::actionNamed;
using test::actionTexts;

namespace {

// A row for the bottle in a shown window, as the sidebar holds it.
struct Row
{
    // Owns the row as its Qt parent, so destroying this struct destroys the row too.
    QWidget window;
    BottleSidebarRow* row = nullptr;
    // Counts the calls of the callback given to the row: 1 after a confirmed delete, 0 after a
    // cancelled one.
    int deleted = 0;

    // The store must outlive this struct. The callback keeps a pointer to it, so it has to stay
    // where it was built; the QWidget member already rules out copying.
    Row(BottleStore& store, const Bottle& bottle)
    {
        row = new BottleSidebarRow(
            store, bottle, store.services(), [this] { ++deleted; }, &window);
        window.resize(800, 500);
        // Shown after the row was added: a child present by then appears with its parent, while
        // one added later would stay hidden until shown itself.
        window.show();
    }
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data fills the table, and its
// partner then runs once per row of it.
class TestBottleSidebarRow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { m_views = std::make_unique<test::ViewSettings>(); }

    void menu_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("linkedOn"); // empty: stored on this machine
        // Names of the volumes to mount, each a folder inside the home's volumes folder.
        QTest::addColumn<QStringList>("volumes");
        QTest::addColumn<QStringList>("entries");
        const QString show = QStringLiteral("Show in Finder");
        const QString duplicate = QStringLiteral("Duplicate");
        const QStringList manage{QStringLiteral("Rename…"), QStringLiteral("--"),
                                 QStringLiteral("Delete Bottle…")};
        const QString thisMac = QStringLiteral("Move to This Mac");
        QTest::newRow("local, no volume") << "Games"
                                          << "" << QStringList{} << (QStringList{show, duplicate} + manage);
        // Exactly this name loses Rename and Delete; the next row shows that the comparison
        // respects case.
        QTest::newRow("Steam") << "Steam"
                               << "" << QStringList{} << QStringList{show, duplicate};
        QTest::newRow("steam is not Steam") << "steam"
                                            << "" << QStringList{} << (QStringList{show, duplicate} + manage);
        QTest::newRow("local, two volumes")
            << "Games"
            << "" << QStringList{"Disk", "Disk2"}
            << (QStringList{show, duplicate, "Move to Disk", "Move to Disk2"} + manage);
        // The volume that holds the bottle is not offered as a target, and the way back to this
        // Mac is added after the other volumes.
        QTest::newRow("on Disk") << "Games"
                                 << "Disk" << QStringList{"Disk", "Disk2"}
                                 << (QStringList{show, duplicate, "Move to Disk2", thisMac} + manage);
        QTest::newRow("on Disk2") << "Games"
                                  << "Disk2" << QStringList{"Disk", "Disk2"}
                                  << (QStringList{show, duplicate, "Move to Disk", thisMac} + manage);
        QTest::newRow("Steam on Disk") << "Steam"
                                       << "Disk" << QStringList{"Disk", "Disk2"}
                                       << QStringList{show, duplicate, "Move to Disk2", thisMac};
        // Qt reads a single & in an action's text as a shortcut mark, so R&D has to be written
        // R&&D to appear with its ampersand.
        QTest::newRow("a volume name with &")
            << "Games"
            << "" << QStringList{"R&D"} << (QStringList{show, duplicate, "Move to R&&D"} + manage);
    }
    void menu()
    {
        QFETCH(QString, name);
        QFETCH(QString, linkedOn);
        QFETCH(QStringList, volumes);
        QFETCH(QStringList, entries);
        test::TempHome home;
        const Services services = home.services();
        auto* fakeVolumes = static_cast<test::FakeVolumes*>(services.volumes.get());
        // Mounted before the store and the row are built, so both start with the volumes in place.
        for (const QString& volume : volumes)
            fakeVolumes->mount(test::FakeVolumes::external(home.volumesFolder() + QLatin1Char('/') + volume));
        const Bottle bottle =
            linkedOn.isEmpty()
                ? home.makeBottle(name)
                : home.makeLinkedBottle(name, home.volumesFolder() + QLatin1Char('/') + linkedOn);
        BottleStore store(services);
        BottleSidebarRow row(store, bottle, services, {});
        // The caller owns the menu that makeContextMenu() returns, here and in the tests below.
        std::unique_ptr<QMenu> menu(row.makeContextMenu());
        QCOMPARE(actionTexts(*menu), entries);
    }

    // Takes one bottle through reveal, duplicate, move to a volume and move back, in that order,
    // since each step starts from the state the one before left.
    void showDuplicateAndMove()
    {
        test::TempHome home;
        const Services services = home.services();
        auto* fakeVolumes = static_cast<test::FakeVolumes*>(services.volumes.get());
        const QString disk = home.volumesFolder() + QStringLiteral("/Disk");
        fakeVolumes->mount(test::FakeVolumes::external(disk));
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(services);
        Row r(store, bottle);

        // The user's way in: a right click on the row.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), r.row->mapToGlobal(QPoint(5, 5)));
        // Delivered synchronously, so the menu must be open once this returns. A menu run in a
        // blocking loop of its own would keep the test from going on.
        QCoreApplication::sendEvent(r.row, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        actionNamed(*menu, QStringLiteral("Show in Finder"))->trigger();
        menu->close();
        QCOMPARE(static_cast<test::FakeWorkspace*>(services.workspace.get())->revealed.last(),
                 QStringList{bottle.url()});

        std::unique_ptr<QMenu> second(r.row->makeContextMenu());
        actionNamed(*second, QStringLiteral("Duplicate"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()),
                                  (QStringList{QStringLiteral("Games"), QStringLiteral("Games copy")}),
                                  30000);
        // The copy can be in the list before the work has ended; the move below must not start
        // until then.
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);

        std::unique_ptr<QMenu> third(r.row->makeContextMenu());
        actionNamed(*third, QStringLiteral("Move to Disk"))->trigger();
        // The move leaves a symbolic link at the bottle's old path, pointing into the volume. The
        // path in the Bottle value therefore still leads to the bottle.
        QTRY_COMPARE_WITH_TIMEOUT(symlinkTarget(bottle.url()),
                                  std::optional<QString>(disk + QStringLiteral("/Fennow Bottles/Games.app")),
                                  30000);
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);

        // The Bottle value was made before the move, so this row's entries have to come from where
        // the bottle lies now.
        BottleSidebarRow moved(store, bottle, services, {});
        std::unique_ptr<QMenu> fourth(moved.makeContextMenu());
        QVERIFY(!actionNamed(*fourth, QStringLiteral("Move to Disk")));
        actionNamed(*fourth, QStringLiteral("Move to This Mac"))->trigger();
        // isDir() follows links and would be true for the moved bottle as well; only together with
        // the link check does it prove that a real folder is back.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo(bottle.url()).isSymLink() && QFileInfo(bottle.url()).isDir(),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!store.activity(), 30000);
        QVERIFY(!store.alertMessage());
        // Each change stopped the bottle first and nothing is left running.
        QTRY_VERIFY_WITH_TIMEOUT(test::launcherEnded(bottle, 2), 30000);
    }

    void deleteConfirmation_data()
    {
        // Either an object name (moveToTrash), the text of a button (Cancel) or the Escape key;
        // deleteConfirmation() tells them apart.
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deletes");
        QTest::newRow("Move to Trash") << "moveToTrash" << true;
        QTest::newRow("Cancel") << "Cancel" << false;
        QTest::newRow("Escape") << "escape" << false;
    }
    void deleteConfirmation()
    {
        QFETCH(QString, answer);
        QFETCH(bool, deletes);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        BottleStore store(home.services());
        Row r(store, bottle);
        std::unique_ptr<QMenu> menu(r.row->makeContextMenu());
        actionNamed(*menu, QStringLiteral("Delete Bottle…"))->trigger();
        // A QPointer turns null when the alert is destroyed, which is how the test later sees that
        // it has closed.
        QPointer<QMessageBox> alert = r.row->deleteConfirmation();
        QVERIFY(alert);
        QTRY_VERIFY_WITH_TIMEOUT(alert->isVisible(), 30000);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(alert->text(), QStringLiteral("Delete Games?"));
        QCOMPARE(alert->informativeText(),
                 QStringLiteral("The bottle and every program installed in it will be moved to the Trash."));
        QPushButton* trash = alert->findChild<QPushButton*>(QStringLiteral("moveToTrash"));
        QCOMPARE(alert->buttonRole(trash), QMessageBox::DestructiveRole);

        if (answer == QLatin1String("escape")) {
            QTest::keyClick(alert, Qt::Key_Escape);
        } else if (answer == QLatin1String("moveToTrash")) {
            QTest::mouseClick(trash, Qt::LeftButton);
        } else {
            for (QAbstractButton* button : alert->buttons())
                if (button->text() == answer)
                    QTest::mouseClick(button, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!alert, 30000);
        if (deletes) {
            QTRY_COMPARE_WITH_TIMEOUT(r.deleted, 1, 30000);
            QVERIFY(store.bottles().isEmpty());
            QVERIFY(!QFileInfo::exists(bottle.url()));
        } else {
            QCOMPARE(r.deleted, 0);
            QCOMPARE(test::bottleNames(store.bottles()), QStringList{QStringLiteral("Games")});
            // An empty launcher log shows that cancelling did not even stop the bottle.
            QVERIFY(test::readLauncherLog(bottle).isEmpty());
        }
    }

    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("bottles");
        QTest::addColumn<QString>("alert"); // empty: none
        // Only the outer blanks go: "  Play Time " becomes "Play Time", with its inner space kept.
        QTest::newRow("new name, blanks trimmed") << "  Play Time " << QStringList{"Play Time", "Work"} << "";
        QTest::newRow("name of another bottle")
            << "Work" << QStringList{"Games", "Work"}
            << "“Games.app” couldn’t be moved to “Sikarugir”: an item with the same name already exists";
        QTest::newRow("invalid name")
            << "a/b" << QStringList{"Games", "Work"} << L10n::tr("bottle.invalidName");
    }
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, bottles);
        QFETCH(QString, alert);
        test::TempHome home;
        const Bottle bottle = home.makeBottle(QStringLiteral("Games"));
        // The second bottle provides the name that the collision row types.
        home.makeBottle(QStringLiteral("Work"));
        BottleStore store(home.services());
        Row r(store, bottle);
        std::unique_ptr<QMenu> menu(r.row->makeContextMenu());
        actionNamed(*menu, QStringLiteral("Rename…"))->trigger();
        QPointer<TextPromptSheet> sheet = r.row->renameSheet();
        QVERIFY(sheet);
        QTRY_VERIFY_WITH_TIMEOUT(sheet->isVisible(), 30000);
        QCOMPARE(sheet->windowTitle(), QStringLiteral("Rename Bottle"));
        QCOMPARE(sheet->field()->text(), QStringLiteral("Games"));
        // The field starts with the old name; without selecting it, the typed text would be added
        // to "Games" instead of replacing it.
        sheet->field()->selectAll();
        QTest::keyClicks(sheet->field(), typed);
        QTest::keyClick(sheet->field(), Qt::Key_Return);
        // The sheet closes whether or not the name is accepted; a refusal shows up as the store's
        // alert, not in the sheet.
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 30000);
        if (alert.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(test::bottleNames(store.bottles()), bottles, 30000);
            QVERIFY(!store.alertMessage());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(store.alertMessage(), 30000);
            QCOMPARE(*store.alertMessage(), alert);
            QCOMPARE(test::bottleNames(store.bottles()), bottles);
        }
    }

private:
    // Created once in initTestCase() and kept until the test object goes, so it spans all tests.
    std::unique_ptr<test::ViewSettings> m_views;
};

// Provides main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_MAIN(TestBottleSidebarRow)
#include "tst_bottlesidebarrow.moc"
