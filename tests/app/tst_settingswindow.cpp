/*
 * Drives a real SettingsWindow with key, wheel and mouse events, then checks what it stored, what
 * it shows and how it is drawn. For each test row, init builds a temporary home, services on top
 * of it and an AppSettings on the services' defaults, and cleanup takes the settings down again.
 * Tests set up volumes and stored values before they construct the window, since its first state
 * is part of what they check. The drawing tests also create a RootView, which applies the stored
 * appearance to the application, and they measure colours in a rendered image of the window.
 */
#include "app/SettingsWindow.h"
#include "look/AppSettings.h"
#include "look/Look.h"
#include "look/RootView.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/RenderedColours.h"
#include "tests/support/TabStops.h"
#include "tests/support/TempHome.h"
#include "tests/support/UrlCatcher.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QtTest>

using namespace davlo;

class TestSettingsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    // Filled by init from the temporary home. The settings are built on its defaults, so a test
    // can look at the same store through either of them.
    Services m_services;
    std::unique_ptr<AppSettings> m_settings;

    // The cast is unchecked and relies on the temporary home's services carrying a FakeVolumes.
    test::FakeVolumes& volumes() { return static_cast<test::FakeVolumes&>(*m_services.volumes); }
    // Makes the folder that stands for a volume and returns its path. The window learns of it only
    // when the caller also mounts that path in volumes().
    QString volume(const QString& name)
    {
        const QString path = m_home->volumesFolder() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    // Recognises the picker by the entry whose data is "local", so the wording of its entries does
    // not matter. Returns null when no combo box has such an entry.
    QComboBox* storagePicker(SettingsWindow& window)
    {
        for (QComboBox* box : window.findChildren<QComboBox*>())
            if (box->findData(QStringLiteral("local")) >= 0)
                return box;
        return nullptr;
    }
    // Recognises the picker by one of its entry texts, so renaming "Extra Large" makes this return
    // null.
    QComboBox* textSizePicker(SettingsWindow& window)
    {
        for (QComboBox* box : window.findChildren<QComboBox*>())
            if (box->findText(QStringLiteral("Extra Large")) >= 0)
                return box;
        return nullptr;
    }
    // Needs the exact label, and returns null when no check box carries it.
    QCheckBox* box(SettingsWindow& window, const QString& text)
    {
        for (QCheckBox* b : window.findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    // Qt Test calls this before each row of each test, so nothing stored or mounted by one row
    // reaches the next.
    void init()
    {
        m_home = std::make_unique<test::TempHome>();
        m_services = m_home->services();
        // The hosts are copied before the change and the copy is put into this test's services, so
        // the object that the home handed out keeps its own update host.
        auto hosts = std::make_shared<WebHosts>(*m_services.webHosts);
        hosts->updateHost = QStringLiteral("davlo.example");
        m_services.webHosts = hosts;
        m_settings = std::make_unique<AppSettings>(m_services.defaults);
        // Code that asks for the shared settings must see the same object that the test passes to
        // the window.
        AppSettings::setShared(m_settings.get());
    }
    void cleanup()
    {
        // The shared pointer is cleared before the object is destroyed, so it never points at
        // freed settings.
        AppSettings::setShared(nullptr);
        m_settings.reset();
    }

    void openingWritesNothing()
    {
        // With a volume mounted and nothing stored, the picker preselects that volume. This gives
        // the window a value it could store by mistake on opening.
        volumes().mount(test::FakeVolumes::external(volume(QStringLiteral("Disk"))));
        const QString file = m_services.defaults->fileName();
        // The settings file may not exist yet, and in that case opening the window must not create
        // it either.
        const bool existed = QFileInfo::exists(file);
        const QByteArray before = existed ? test::TempHome::readFile(file) : QByteArray();
        {
            // The inner block destroys the window before the file is compared, so a write made
            // while closing would be noticed as well.
            SettingsWindow window(*m_settings, m_services);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        // Syncing first brings a write that is still pending into the file, where the comparison
        // can see it.
        m_services.defaults->sync();
        QCOMPARE(QFileInfo::exists(file), existed);
        QCOMPARE(existed ? test::TempHome::readFile(file) : QByteArray(), before);
        QVERIFY(m_settings->defaults().value(QStringLiteral("bottleStorage")).isNull());
    }

    void closesFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Escape") << int(Qt::Key_Escape) << int(Qt::NoModifier);
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << int(Qt::ControlModifier);
    }
    void closesFromTheKeyboard()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        SettingsWindow window(*m_settings, m_services);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Pressed where the user is: on the focused control, else on the window.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        // The window need not be hidden by the time keyClick returns, so the test polls for it.
        QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), 30000);
    }

    void storagePicker_data()
    {
        QTest::addColumn<QStringList>("mounted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored, no volume") << QStringList{} << "" << "This Mac";
        // With nothing stored, the first mounted volume is preferred to This Mac.
        QTest::newRow("nothing stored, two volumes") << QStringList{"Games & More", "Other"} << "" << "Games & More";
        QTest::newRow("local stored") << QStringList{"Games & More"} << "local" << "This Mac";
        QTest::newRow("second volume stored") << QStringList{"Games & More", "Other"} << "Other" << "Other";
        // A stored volume that is not mounted leaves the picker without a selection. It does not
        // fall back to This Mac or to another volume, which would hide what is stored.
        QTest::newRow("stored volume unplugged") << QStringList{"Other"} << "Gone" << "";
    }
    void storagePicker()
    {
        QFETCH(QStringList, mounted);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        for (const QString& name : mounted)
            volumes().mount(test::FakeVolumes::external(volume(name)));
        // What gets stored is a tag, not the visible name: "local" as it stands, or the volume's
        // full path. "Other" in the table becomes the volumes folder followed by /Other.
        if (!stored.isEmpty())
            m_settings->setValue(QStringLiteral("bottleStorage"),
                                 stored == QLatin1String("local") ? stored : m_home->volumesFolder() + QLatin1Char('/') + stored);
        SettingsWindow window(*m_settings, m_services);
        QComboBox* picker = storagePicker(window);
        QVERIFY(picker);
        // One entry for This Mac plus one for each mounted volume, so two volumes give three
        // entries. An unplugged volume gets no entry: "Gone" stored with "Other" mounted gives
        // two.
        QCOMPARE(picker->count(), mounted.size() + 1);
        // Combo-box items are no mnemonics: a volume's name is shown exactly as it is.
        QCOMPARE(picker->currentIndex() < 0 ? QString() : picker->currentText(), shown);
        // Entry 0 is This Mac, so entry i belongs to the volume mounted at i - 1.
        for (int i = 1; i < picker->count(); ++i)
            QCOMPARE(picker->itemText(i), mounted.at(i - 1));
        // Choosing an entry stores its tag.
        QTest::keyClick(picker, Qt::Key_Home);
        // The signal is raised by hand for entry 0, in place of a user choosing it from the open
        // list.
        picker->activated(0);
        QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("bottleStorage")), QStringLiteral("local"));
    }

    void switchesShowTheirDefaults()
    {
        SettingsWindow window(*m_settings, m_services);
        QCheckBox* gameMode = box(window, QStringLiteral("Game Mode: lower background apps' priority while playing"));
        QCheckBox* cap = box(window, QStringLiteral("Limit display to 60 Hz while playing"));
        QCheckBox* advanced = box(window, QStringLiteral("Show advanced bottle options by default"));
        // A changed label makes box() return null, so the pointers are checked before they are
        // used.
        QVERIFY(gameMode && cap && advanced);
        QVERIFY(gameMode->isChecked());
        QVERIFY(!cap->isChecked());
        QVERIFY(!advanced->isChecked());
        // Game Mode shows as on although its key is absent. A default is displayed without being
        // written, so a stored value still means that somebody chose it.
        QVERIFY(!m_settings->defaults().contains(QStringLiteral("gameMode")));

        // Created after the window, so the spy counts only what the click causes: one change for
        // one click.
        QSignalSpy changed(m_settings.get(), &AppSettings::changed);
        cap->click();
        QCOMPARE(m_settings->defaults().boolValue(QStringLiteral("cap60Hz"), false), true);
        QCOMPARE(changed.count(), 1);
        // A change made elsewhere (the side panel's advanced button) shows at once.
        m_settings->setValue(QStringLiteral("showAdvancedOptions"), true);
        QVERIFY(advanced->isChecked());
        // Changing the two other settings must not write this default along with them.
        QVERIFY(!m_settings->defaults().contains(QStringLiteral("gameMode")));
    }

    void appearanceAndTextSizeWrite()
    {
        SettingsWindow window(*m_settings, m_services);
        // Found by type alone, so this relies on the appearance group being the first QButtonGroup
        // in the window.
        auto* group = window.findChild<QButtonGroup*>();
        QVERIFY(group);
        QStringList labels;
        for (QAbstractButton* b : group->buttons())
            labels << b->text();
        // The order matters too, because the test picks segments by index: 0 is System and 2 is
        // Dark.
        QCOMPARE(labels, (QStringList{"System", "Light", "Dark"}));
        // With no appearance stored, System is the chosen segment.
        QVERIFY(group->buttons().at(0)->isChecked());
        group->buttons().at(2)->click();
        QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("appearance")), QStringLiteral("Dark"));

        QComboBox* sizes = nullptr;
        for (QComboBox* b : window.findChildren<QComboBox*>())
            if (b->findText(QStringLiteral("Extra Large")) >= 0)
                sizes = b;
        QVERIFY(sizes);
        QCOMPARE(sizes->currentText(), QStringLiteral("Default"));
        // Raises the signal of a user's choice. What must be stored is the scale 1.3, not the
        // entry's index or its label.
        sizes->activated(sizes->findText(QStringLiteral("Extra Large")));
        QCOMPARE(m_settings->defaults().doubleValue(QStringLiteral("textScale"), 0), 1.3);
    }

    // The Appearance segments from the keyboard: the arrows move the focus among them and write
    // nothing; Space, Return or Enter chooses the focused one.
    void appearanceSegmentsFromTheKeyboard_data()
    {
        // The keys are pressed in order, starting on segment 0. The second column is the index
        // that must have the focus afterwards, and the third is the stored appearance, empty when
        // nothing may be written.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("focused");
        QTest::addColumn<QString>("written");
        const int right = Qt::Key_Right;
        const int left = Qt::Key_Left;
        const int down = Qt::Key_Down;
        const int up = Qt::Key_Up;
        QTest::newRow("Right") << QList<int>{right} << 1 << "";
        QTest::newRow("Down") << QList<int>{down} << 1 << "";
        QTest::newRow("Right twice") << QList<int>{right, right} << 2 << "";
        // The focus does not wrap: it goes from 0 to 1 to 2, and the third Right leaves it at 2.
        QTest::newRow("Right past the last") << QList<int>{right, right, right} << 2 << "";
        QTest::newRow("Left at the first") << QList<int>{left} << 0 << "";
        // Up steps back just as Left does, so the focus goes from 0 to 1 and returns to 0.
        QTest::newRow("Right, then Up") << QList<int>{right, up} << 0 << "";
        QTest::newRow("Right, Space") << QList<int>{right, int(Qt::Key_Space)} << 1 << "Light";
        QTest::newRow("Right twice, Return") << QList<int>{right, right, int(Qt::Key_Return)} << 2 << "Dark";
        QTest::newRow("Right, Enter") << QList<int>{right, int(Qt::Key_Enter)} << 1 << "Light";
        // A key that comes with a modifier (Shift held, or the X server's own state) moves too.
        QTest::newRow("Shift+Right") << QList<int>{(Qt::SHIFT | Qt::Key_Right).toCombined()} << 1 << "";
        // Ctrl is the exception: with it held, the arrow leaves the focus where it was.
        QTest::newRow("Ctrl+Right") << QList<int>{(Qt::CTRL | Qt::Key_Right).toCombined()} << 0 << "";
    }
    void appearanceSegmentsFromTheKeyboard()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, focused);
        QFETCH(QString, written);
        SettingsWindow window(*m_settings, m_services);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        auto* group = window.findChild<QButtonGroup*>();
        QVERIFY(group);
        const QList<QAbstractButton*> segments = group->buttons();
        QVERIFY(segments.at(0)->isChecked());
        segments.at(0)->setFocus(Qt::TabFocusReason);
        QVERIFY(segments.at(0)->hasFocus());
        // Watches from after the focus is set, so a change counted here comes from the keys.
        QSignalSpy changed(m_settings.get(), &AppSettings::changed);
        // Each key goes to whichever segment has the focus by then, since the key before may have
        // moved it. A packed entry is split again with the modifier mask: Shift+Right becomes
        // Key_Right with ShiftModifier.
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key & ~Qt::KeyboardModifierMask),
                            Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
        QVERIFY(segments.at(focused)->hasFocus());
        // In these rows the focus may have moved away while System stays the chosen segment. Focus
        // and choice are separate states.
        if (written.isEmpty()) {
            QVERIFY(!m_settings->defaults().contains(QStringLiteral("appearance")));
            QCOMPARE(changed.count(), 0);
            QVERIFY(segments.at(0)->isChecked());
        } else {
            QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("appearance")), written);
            QVERIFY(segments.at(focused)->isChecked());
        }
    }

    // A wheel passing over a closed picker changes no setting.
    void wheelOverAPickerWritesNothing_data()
    {
        QTest::addColumn<bool>("storage");
        QTest::newRow("Text Size") << false;
        QTest::newRow("Store new bottles on") << true;
    }
    void wheelOverAPickerWritesNothing()
    {
        QFETCH(bool, storage);
        volumes().mount(test::FakeVolumes::external(volume(QStringLiteral("Disk"))));
        SettingsWindow window(*m_settings, m_services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QComboBox* picker = storage ? storagePicker(window) : textSizePicker(window);
        // A picker with a single entry could not change under the wheel, and the test would then
        // prove nothing.
        QVERIFY(picker && picker->count() > 1);
        const int index = picker->currentIndex();
        // Both directions are needed. The storage picker has two entries and already stands on the
        // last, so a notch down has nowhere to go, and only a notch up could change it.
        for (const int notch : {-120, 120, 120}) {
            const QPointF at = QRectF(picker->rect()).center();
            // The angle delta of 120 is one notch of an ordinary mouse wheel. The pixel delta
            // stays empty, as it does for a wheel without fine scrolling.
            QWheelEvent event(at, picker->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(picker, &event);
            QCOMPARE(picker->currentIndex(), index);
        }
        // Both keys are checked in both rows, so a wheel over one picker may not write the other's
        // setting either.
        QVERIFY(m_settings->defaults().value(QStringLiteral("textScale")).isNull());
        QVERIFY(m_settings->defaults().value(QStringLiteral("bottleStorage")).isNull());
    }

    // Keys on a closed picker change no setting: the arrows and Space open its list, letters
    // and the other stepping keys do nothing.
    void closedPickerKeysWriteNothing_data()
    {
        QTest::addColumn<bool>("storage");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("opens");
        // Five keys on each of the two pickers make ten rows.
        for (bool storage : {false, true}) {
            const char* name = storage ? "Store new bottles on" : "Text Size";
            QTest::addRow("%s, Down", name) << storage << int(Qt::Key_Down) << true;
            QTest::addRow("%s, Up", name) << storage << int(Qt::Key_Up) << true;
            QTest::addRow("%s, Space", name) << storage << int(Qt::Key_Space) << true;
            // The letter begins an existing entry, "Disk" or "Large", so a search by typing would
            // have something to find.
            QTest::addRow("%s, a letter", name) << storage << int(storage ? Qt::Key_D : Qt::Key_L) << false;
            QTest::addRow("%s, End", name) << storage << int(Qt::Key_End) << false;
        }
    }
    void closedPickerKeysWriteNothing()
    {
        QFETCH(bool, storage);
        QFETCH(int, key);
        QFETCH(bool, opens);
        volumes().mount(test::FakeVolumes::external(volume(QStringLiteral("Disk"))));
        SettingsWindow window(*m_settings, m_services);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QComboBox* picker = storage ? storagePicker(window) : textSizePicker(window);
        QVERIFY(picker && picker->count() > 1);
        picker->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(picker->hasFocus());
        // The index is noted before the key, because a picker could move its selection without
        // storing anything, and that must fail as well.
        const int index = picker->currentIndex();
        QTest::keyClick(picker, Qt::Key(key), Qt::NoModifier);
        // A list that was opened is closed again with Escape, without choosing an entry. Both
        // kinds of row then end in the same checks: list closed, same index, nothing stored.
        if (opens) {
            QTRY_VERIFY_WITH_TIMEOUT(picker->view()->isVisible(), 30000);
            QTest::keyClick(picker->view(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!picker->view()->isVisible(), 30000);
        }
        QVERIFY(!picker->view()->isVisible());
        QCOMPARE(picker->currentIndex(), index);
        QVERIFY(m_settings->defaults().value(QStringLiteral("textScale")).isNull());
        QVERIFY(m_settings->defaults().value(QStringLiteral("bottleStorage")).isNull());
    }

    // Escape in an open list closes the list, and only the list: the window stays open.
    void escapeInAnOpenListKeepsTheWindow()
    {
        SettingsWindow window(*m_settings, m_services);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QComboBox* picker = textSizePicker(window);
        picker->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(picker->hasFocus());
        QTest::keyClick(picker, Qt::Key_Down);
        QTRY_VERIFY_WITH_TIMEOUT(picker->view()->isVisible(), 30000);
        // Sent to the widget that has the focus, as a real key press would be, so the test also
        // covers where the key travels from there.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!picker->view()->isVisible(), 30000);
        // Lets events that are still queued run first, so a close of the window that comes late is
        // seen by the next check.
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
        QVERIFY(m_settings->defaults().value(QStringLiteral("textScale")).isNull());
    }

    void replayTourAndLinks()
    {
        // Starts from true, so that only the button can account for the false that is read below.
        m_settings->setValue(QStringLiteral("tutorialDone"), true);
        SettingsWindow window(*m_settings, m_services);
        window.findChild<QPushButton*>(QStringLiteral("replayTour"))->click();
        // The fallback is true, so a key that was merely removed would fail: false has to be
        // stored.
        QCOMPARE(m_settings->defaults().boolValue(QStringLiteral("tutorialDone"), true), false);

        // Must exist before the clicks, as it collects the addresses they open.
        test::UrlCatcher catcher;
        window.findChild<QPushButton*>(QStringLiteral("donate"))->click();
        window.findChild<QPushButton*>(QStringLiteral("legal"))->click();
        // This is the host that init put into the services, so the links must be built from the
        // services and not from a fixed name.
        const QString host = m_services.webHosts->updateHost;
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://%1/#donate").arg(host)),
                                              QUrl(QStringLiteral("https://%1/legal.html").arg(host))}));
    }

    // In the appearance it opens in, and after the user switches it here: the chosen segment
    // stands out from the others and reads, and the two links are drawn as links, not as the
    // window's plain text.
    void appearanceChoiceAndLinksShow_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("switched");
        QTest::newRow("light, then dark") << "Light" << "Dark";
        QTest::newRow("dark, then light") << "Dark" << "Light";
    }
    void appearanceChoiceAndLinksShow()
    {
        QFETCH(QString, stored);
        QFETCH(QString, switched);
        // The appearance belongs to the application and would leak into later tests. The guard
        // also runs when a check fails and returns early. Being declared first, it runs last,
        // after the window and the root view are gone.
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        m_settings->setValue(QStringLiteral("appearance"), stored);
        // The main window's root view applies the stored appearance and its changes.
        RootView root([] { return new QWidget; });
        SettingsWindow window(*m_settings, m_services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* group = window.findChild<QButtonGroup*>();
        QVERIFY(group);

        // Returns an empty string when everything shows properly, otherwise the first problem with
        // its colours. QTRY_COMPARE can therefore call it again until the window is repainted, and
        // a failure names the reason.
        const auto check = [&](const QString& chosen) -> QString {
            const QImage image = test::rendered(&window);
            // Gives a widget's rectangle in the window's coordinates, as the image shows the whole
            // window.
            const auto area = [&](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
            QAbstractButton* selected = nullptr;
            for (QAbstractButton* b : group->buttons())
                if (b->text() == chosen)
                    selected = b;
            // Buttons are drawn with a gradient: their average stands for their fill.
            const QColor selectedFill = test::meanColour(image, area(selected));
            for (QAbstractButton* b : group->buttons()) {
                if (b == selected)
                    continue;
                const QColor fill = test::meanColour(image, area(b));
                // Equal colours have a contrast ratio of 1, so 1.5 asks for a visible difference
                // between the chosen segment and each of the others.
                if (test::contrastRatio(fill, selectedFill) < 1.5)
                    return QStringLiteral("%1 %2 like %3 %4").arg(chosen, selectedFill.name(), b->text(), fill.name());
            }
            // The colour in the segment that differs most from its fill is taken as that of its
            // label.
            if (test::contrastRatio(test::mostContrasting(image, selectedFill, area(selected)), selectedFill) < 4.5)
                return QStringLiteral("%1 unreadable").arg(chosen);
            // Read on each call, because the palette changes when the appearance is switched.
            const QColor plain = window.palette().color(QPalette::WindowText);
            for (const char* name : {"donate", "legal"}) {
                const QRect link = area(window.findChild<QWidget*>(QLatin1String(name)));
                const QColor background = test::dominantColour(image, link);
                const QColor ink = test::mostContrasting(image, background, link);
                if (test::contrastRatio(ink, background) < 4.5)
                    return QStringLiteral("%1 faint: %2 on %3").arg(name, ink.name(), background.name());
                // Contrast with the background is not enough, since plain text has that too. The
                // link's colour must also differ from the window's text colour.
                if (test::contrastRatio(ink, plain) < 1.5)
                    return QStringLiteral("%1 like plain text: %2").arg(name, ink.name());
            }
            return QString();
        };
        QTRY_COMPARE_WITH_TIMEOUT(check(stored), QString(), 30000);
        for (QAbstractButton* b : group->buttons())
            if (b->text() == switched)
                QTest::mouseClick(b, Qt::LeftButton);
        // The setting must be stored as soon as the click returns, while the new colours may take
        // a moment to be drawn, hence the polling below.
        QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("appearance")), switched);
        QTRY_COMPARE_WITH_TIMEOUT(check(switched), QString(), 30000);
    }

    // From the keys alone: every Tab stop is a control (the scroll area, which only scrolls, is
    // none), and the Appearance segments, the chosen one filled with the accent too, and the two
    // links show the focus with a ring that reads on their own fill, in Light and Dark.
    void tabStopsShowTheFocus_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void tabStopsShowTheFocus()
    {
        QFETCH(QString, stored);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        m_settings->setValue(QStringLiteral("appearance"), stored);
        RootView root([] { return new QWidget; });
        SettingsWindow window(*m_settings, m_services);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const QList<QWidget*> stops = test::tabStops(&window, 60);
        QVERIFY(QApplication::focusWidget());
        for (QWidget* stop : stops)
            QVERIFY2(!qobject_cast<QAbstractScrollArea*>(stop), stop->metaObject()->className());

        auto* scroll = window.findChild<QScrollArea*>();
        QVERIFY(scroll);
        // Moving through the stops can scroll the area, so the measurements start from the top
        // again.
        scroll->verticalScrollBar()->setValue(0);
        // The picker that is not the storage one. It is left out of the controls measured below
        // and goes to focusRingPixelsOf as the second control.
        QComboBox* textSize = nullptr;
        for (QComboBox* box : window.findChildren<QComboBox*>())
            if (box != storagePicker(window))
                textSize = box;
        QVERIFY(textSize);
        // Gathers the controls whose focus ring is measured. A lookup that finds nothing puts a
        // null pointer in the list, which the loop below turns into a failure.
        QList<QWidget*> marked;
        for (QAbstractButton* segment : window.findChild<QButtonGroup*>()->buttons())
            marked << segment;
        marked << window.findChild<QWidget*>(QStringLiteral("donate"))
               << window.findChild<QWidget*>(QStringLiteral("legal"))
               << window.findChild<QWidget*>(QStringLiteral("replayTour")) << storagePicker(window);
        for (QCheckBox* box : window.findChildren<QCheckBox*>())
            marked << box;
        // Help entries, the first one open: an open one must not look focused.
        const QList<HelpItem*> help = window.findChildren<HelpItem*>();
        // The entries at 0 and 1 are used next, one opened and one left closed, so both states of
        // the header are measured.
        QVERIFY(help.size() > 2);
        help.at(0)->setExpanded(true);
        marked << help.at(0)->header() << help.at(1)->header();
        for (QWidget* control : marked) {
            QVERIFY(control);
            const auto* button = qobject_cast<QAbstractButton*>(control);
            // Used only in failure messages: the object name if there is one, else the button's
            // text, else the class name.
            const QString name = !control->objectName().isEmpty() ? control->objectName()
                                 : button                         ? button->text()
                                          : QString::fromLatin1(control->metaObject()->className());
            // The segments are one stop, as an exclusive group; the arrows move among them.
            const bool reached = button && button->group()
                                     ? std::any_of(stops.cbegin(), stops.cend(),
                                                   [&](QWidget* stop) {
                                                       // Only one segment appears among the stops, so a
                                                       // stop with the same parent widget counts as
                                                       // reaching its siblings.
                                                       return stop->parentWidget() == control->parentWidget();
                                                   })
                                     : stops.contains(control);
            QVERIFY2(reached, qPrintable(name));
            // A control scrolled out of sight would show no ring pixels, so it is brought into
            // view before measuring.
            scroll->ensureWidgetVisible(control);
            const int ring = test::focusRingPixelsOf(control, textSize);
            const QRect area(control->mapTo(&window, QPoint(0, 0)), control->size());
            // Width plus height is half the way round the control. One of 100 by 30 needs 130 ring
            // pixels, while a full outline one pixel wide has about 260, which leaves room for
            // rounded corners and gaps.
            QVERIFY2(ring >= area.width() + area.height(),
                     qPrintable(QStringLiteral("%1: %2 ring pixels").arg(name).arg(ring)));
        }
    }

    // Only a link's text is clickable: the rest of its row is no part of it.
    void linksAreTheirTextOnly()
    {
        SettingsWindow window(*m_settings, m_services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        test::UrlCatcher catcher;
        for (const char* name : {"donate", "legal"}) {
            auto* link = window.findChild<QPushButton*>(QLatin1String(name));
            QVERIFY(link);
            // A link stretched across its row by the layout would be wider than its size hint.
            QCOMPARE(link->width(), link->sizeHint().width());
            // A point 30 pixels to the right of the link, at half its height. The next check makes
            // sure that it still lies well inside the window, where a stretched link would have
            // covered it.
            const QPoint beside = link->mapTo(&window, QPoint(link->width() + 30, link->height() / 2));
            QVERIFY(beside.x() < window.width() - 30);
            QWidget* hit = window.childAt(beside);
            // Passes when another widget or none is at that point, and fails when it is the link
            // or something inside it.
            QVERIFY2(hit != link && !link->isAncestorOf(hit), name);
            QTest::mouseClick(link, Qt::LeftButton, {}, link->rect().center());
        }
        // One address for each link: the click in the middle of the text must still work.
        QCOMPARE(catcher.opened.size(), 2);
    }

    // An unchecked box keeps an edge that stands 3:1 off the window around it, in Light and Dark.
    void uncheckedBoxesShowTheirEdge_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("light") << "Light";
        QTest::newRow("dark") << "Dark";
    }
    void uncheckedBoxesShowTheirEdge()
    {
        QFETCH(QString, stored);
        const auto restore = qScopeGuard([] { applyAppearance(AppAppearance::system); });
        m_settings->setValue(QStringLiteral("appearance"), stored);
        RootView root([] { return new QWidget; });
        SettingsWindow window(*m_settings, m_services);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QList<QCheckBox*> boxes = window.findChildren<QCheckBox*>();
        // Fixes the number of boxes, so that a new switch is noticed here and an empty list cannot
        // pass.
        QCOMPARE(boxes.size(), 3);
        for (QCheckBox* b : boxes) {
            // With its signals blocked the box is unchecked for drawing only, and the settings
            // hear nothing of it. Game Mode is checked by default, so at least that one really
            // changes.
            const QSignalBlocker blocker(b);
            b->setChecked(false);
        }
        const QImage image = test::rendered(&window);
        for (QCheckBox* b : boxes) {
            QStyleOptionButton option;
            option.initFrom(b);
            // The style gives the indicator's place within the check box, without the label. It is
            // then moved to window coordinates to match the image.
            const QRect box = b->style()
                                  ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, b)
                                  .translated(b->mapTo(&window, QPoint(0, 0)));
            // The rectangle grows by 4 pixels on each side so that the window's background is in
            // it. A box of 16 by 16 becomes 24 by 24, and 320 of its 576 pixels then lie outside
            // the box.
            const QColor around = test::dominantColour(image, box.adjusted(-4, -4, 4, 4));
            // Searched inside the indicator only: the colour that differs most from the
            // surroundings is taken as the edge.
            const QColor edge = test::mostContrasting(image, around, box);
            QVERIFY2(test::contrastRatio(edge, around) >= 3.0,
                     qPrintable(QStringLiteral("%1: %2 on %3").arg(b->text(), edge.name(), around.name())));
        }
    }

    void helpEntries()
    {
        SettingsWindow window(*m_settings, m_services);
        const QList<HelpItem*> items = window.findChildren<HelpItem*>();
        // The entries are picked by position from here on, so adding or moving one means changing
        // these indexes.
        QCOMPARE(items.size(), 10);
        QCOMPARE(items.at(0)->title(), QStringLiteral("Home"));
        QCOMPARE(items.at(9)->title(), QStringLiteral("Something not working?"));
        // Decoded from UTF-8 because of the multiplication sign, which is not ASCII.
        QCOMPARE(items.at(6)->text(), QString::fromUtf8("Run the game at 1600×900 and MetalFX sharpens it to your screen at "
                                                        "a steady 60 FPS. DirectX 11 games only."));
        // Compares the first 46 characters only, so the rest of this text can change without
        // failing here.
        QCOMPARE(items.at(8)->text().left(46), QStringLiteral("When DAVLO checks for updates it sends a rando"));
        // Every entry starts closed, so the open one below can only come from the click.
        for (HelpItem* item : items)
            QVERIFY(!item->isExpanded());
        window.show();
        QTest::mouseClick(items.at(2)->header(), Qt::LeftButton);
        QVERIFY(items.at(2)->isExpanded());
        // Opening one entry must leave the next one closed.
        QVERIFY(!items.at(3)->isExpanded());
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
