#include "app/SettingsWindow.h"
#include "look/AppSettings.h"
#include "tests/support/FakeVolumes.h"
#include "tests/support/TempHome.h"
#include "tests/support/UrlCatcher.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QtTest>

using namespace davlo;

class TestSettingsWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::TempHome> m_home;
    Services m_services;
    std::unique_ptr<AppSettings> m_settings;

    test::FakeVolumes& volumes() { return static_cast<test::FakeVolumes&>(*m_services.volumes); }
    QString volume(const QString& name)
    {
        const QString path = m_home->volumesFolder() + QLatin1Char('/') + name;
        QDir().mkpath(path);
        return path;
    }
    QComboBox* storagePicker(SettingsWindow& window)
    {
        for (QComboBox* box : window.findChildren<QComboBox*>())
            if (box->findData(QStringLiteral("local")) >= 0)
                return box;
        return nullptr;
    }
    QCheckBox* box(SettingsWindow& window, const QString& text)
    {
        for (QCheckBox* b : window.findChildren<QCheckBox*>())
            if (b->text() == text)
                return b;
        return nullptr;
    }

private slots:
    void init()
    {
        m_home = std::make_unique<test::TempHome>();
        m_services = m_home->services();
        auto hosts = std::make_shared<WebHosts>(*m_services.webHosts);
        hosts->updateHost = QStringLiteral("davlo.example");
        m_services.webHosts = hosts;
        m_settings = std::make_unique<AppSettings>(m_services.defaults);
        AppSettings::setShared(m_settings.get());
    }
    void cleanup()
    {
        AppSettings::setShared(nullptr);
        m_settings.reset();
    }

    void openingWritesNothing()
    {
        volumes().mount(test::FakeVolumes::external(volume(QStringLiteral("Disk"))));
        const QString file = m_services.defaults->fileName();
        const bool existed = QFileInfo::exists(file);
        const QByteArray before = existed ? test::TempHome::readFile(file) : QByteArray();
        {
            SettingsWindow window(*m_settings, m_services);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
        m_services.defaults->sync();
        QCOMPARE(QFileInfo::exists(file), existed);
        QCOMPARE(existed ? test::TempHome::readFile(file) : QByteArray(), before);
        QVERIFY(m_settings->defaults().value(QStringLiteral("bottleStorage")).isNull());
    }

    void storagePicker_data()
    {
        QTest::addColumn<QStringList>("mounted");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing stored, no volume") << QStringList{} << "" << "This Mac";
        QTest::newRow("nothing stored, two volumes") << QStringList{"Games & More", "Other"} << "" << "Games & More";
        QTest::newRow("local stored") << QStringList{"Games & More"} << "local" << "This Mac";
        QTest::newRow("second volume stored") << QStringList{"Games & More", "Other"} << "Other" << "Other";
        QTest::newRow("stored volume unplugged") << QStringList{"Other"} << "Gone" << "";
    }
    void storagePicker()
    {
        QFETCH(QStringList, mounted);
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        for (const QString& name : mounted)
            volumes().mount(test::FakeVolumes::external(volume(name)));
        if (!stored.isEmpty())
            m_settings->setValue(QStringLiteral("bottleStorage"),
                                 stored == QLatin1String("local") ? stored : m_home->volumesFolder() + QLatin1Char('/') + stored);
        SettingsWindow window(*m_settings, m_services);
        QComboBox* picker = storagePicker(window);
        QVERIFY(picker);
        QCOMPARE(picker->count(), mounted.size() + 1);
        // Combo-box items are no mnemonics: a volume's name is shown exactly as it is.
        QCOMPARE(picker->currentIndex() < 0 ? QString() : picker->currentText(), shown);
        for (int i = 1; i < picker->count(); ++i)
            QCOMPARE(picker->itemText(i), mounted.at(i - 1));
        // Choosing an entry stores its tag.
        QTest::keyClick(picker, Qt::Key_Home);
        picker->activated(0);
        QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("bottleStorage")), QStringLiteral("local"));
    }

    void switchesShowTheirDefaults()
    {
        SettingsWindow window(*m_settings, m_services);
        QCheckBox* gameMode = box(window, QStringLiteral("Game Mode: lower background apps' priority while playing"));
        QCheckBox* cap = box(window, QStringLiteral("Limit display to 60 Hz while playing"));
        QCheckBox* advanced = box(window, QStringLiteral("Show advanced bottle options by default"));
        QVERIFY(gameMode && cap && advanced);
        QVERIFY(gameMode->isChecked());
        QVERIFY(!cap->isChecked());
        QVERIFY(!advanced->isChecked());
        QVERIFY(!m_settings->defaults().contains(QStringLiteral("gameMode")));

        QSignalSpy changed(m_settings.get(), &AppSettings::changed);
        cap->click();
        QCOMPARE(m_settings->defaults().boolValue(QStringLiteral("cap60Hz"), false), true);
        QCOMPARE(changed.count(), 1);
        // A change made elsewhere (the side panel's advanced button) shows at once.
        m_settings->setValue(QStringLiteral("showAdvancedOptions"), true);
        QVERIFY(advanced->isChecked());
        QVERIFY(!m_settings->defaults().contains(QStringLiteral("gameMode")));
    }

    void appearanceAndTextSizeWrite()
    {
        SettingsWindow window(*m_settings, m_services);
        auto* group = window.findChild<QButtonGroup*>();
        QVERIFY(group);
        QStringList labels;
        for (QAbstractButton* b : group->buttons())
            labels << b->text();
        QCOMPARE(labels, (QStringList{"System", "Light", "Dark"}));
        QVERIFY(group->buttons().at(0)->isChecked());
        group->buttons().at(2)->click();
        QCOMPARE(m_settings->defaults().stringValue(QStringLiteral("appearance")), QStringLiteral("Dark"));

        QComboBox* sizes = nullptr;
        for (QComboBox* b : window.findChildren<QComboBox*>())
            if (b->findText(QStringLiteral("Extra Large")) >= 0)
                sizes = b;
        QVERIFY(sizes);
        QCOMPARE(sizes->currentText(), QStringLiteral("Default"));
        sizes->activated(sizes->findText(QStringLiteral("Extra Large")));
        QCOMPARE(m_settings->defaults().doubleValue(QStringLiteral("textScale"), 0), 1.3);
    }

    void replayTourAndLinks()
    {
        m_settings->setValue(QStringLiteral("tutorialDone"), true);
        SettingsWindow window(*m_settings, m_services);
        window.findChild<QPushButton*>(QStringLiteral("replayTour"))->click();
        QCOMPARE(m_settings->defaults().boolValue(QStringLiteral("tutorialDone"), true), false);

        test::UrlCatcher catcher;
        window.findChild<QPushButton*>(QStringLiteral("donate"))->click();
        window.findChild<QPushButton*>(QStringLiteral("legal"))->click();
        const QString host = m_services.webHosts->updateHost;
        QCOMPARE(catcher.opened, (QList<QUrl>{QUrl(QStringLiteral("https://%1/#donate").arg(host)),
                                              QUrl(QStringLiteral("https://%1/legal.html").arg(host))}));
    }

    void helpEntries()
    {
        SettingsWindow window(*m_settings, m_services);
        const QList<HelpItem*> items = window.findChildren<HelpItem*>();
        QCOMPARE(items.size(), 10);
        QCOMPARE(items.at(0)->title(), QStringLiteral("Home"));
        QCOMPARE(items.at(9)->title(), QStringLiteral("Something not working?"));
        QCOMPARE(items.at(6)->text(), QString::fromUtf8("Run the game at 1600×900 and MetalFX sharpens it to your screen at "
                                                        "a steady 60 FPS. DirectX 11 games only."));
        QCOMPARE(items.at(8)->text().left(46), QStringLiteral("When DAVLO checks for updates it sends a rando"));
        for (HelpItem* item : items)
            QVERIFY(!item->isExpanded());
        window.show();
        QTest::mouseClick(items.at(2)->header(), Qt::LeftButton);
        QVERIFY(items.at(2)->isExpanded());
        QVERIFY(!items.at(3)->isExpanded());
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
